#!/usr/bin/env bash
# Measures the lineage page of generated projects of 10,000 and 50,000 models (large_page.mjs on
# each). Not part of CTest: generating the 50,000-model project alone takes minutes.
# Usage: large_pages.sh <tovu binary> <work dir with node_modules (the browser test's)> [out dir]
set -euo pipefail
TOVU_BIN=$1
WORK=$2
OUT=${3:-$WORK/large}
HERE=$(cd "$(dirname "$0")" && pwd)
GEN=${TOVU_GEN_PROJECT:-$HERE/../../../bench/gen_project.py}
CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
mkdir -p "$OUT"
for models in 10000 50000; do
  project=$OUT/project_$models
  [ -f "$project/target/manifest.json" ] || python3 "$GEN" "$project" --models "$models" --catalog
  "$TOVU_BIN" lineage --project-dir "$project" --html "$OUT/page_$models.html" >/dev/null
  echo "== $models models: page $(stat -c %s "$OUT/page_$models.html") bytes"
  (cd "$WORK" && node "$HERE/large_page.mjs" "$CHROMIUM" "$OUT/page_$models.html" "$OUT/shot_$models")
done

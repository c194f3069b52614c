#!/usr/bin/env bash
# Builds lineage pages with the tovu binary and drives them in headless Chromium.
# Usage: run.sh <tovu binary> <work dir>. Exits 77 (skipped) when node, npm or Chromium is
# missing or the test's npm dependencies cannot be installed.
set -euo pipefail

TOVU_BIN=$1
WORK=$2
HERE=$(cd "$(dirname "$0")" && pwd)
TESTDATA=$HERE/../testdata

skip() { echo "SKIPPED: $*"; exit 77; }

command -v node >/dev/null 2>&1 || skip "node is not installed"
CHROMIUM=${CHROMIUM:-}
if [ -z "$CHROMIUM" ]; then
  for candidate in /usr/bin/chromium /usr/bin/chromium-browser; do
    if [ -x "$candidate" ]; then CHROMIUM=$candidate; break; fi
  done
fi
[ -n "$CHROMIUM" ] || skip "chromium is not installed"

# Each file of the viewer script must at least parse on its own.
for part in "$HERE"/../assets/viewer/*.js; do node --check "$part"; done

mkdir -p "$WORK"
# npm dependencies live in the build tree, installed once from the committed lock file.
if [ ! -f "$WORK/node_modules/playwright-core/package.json" ] ||
   ! cmp -s "$HERE/package-lock.json" "$WORK/package-lock.json"; then
  command -v npm >/dev/null 2>&1 || skip "npm is not installed"
  cp "$HERE/package.json" "$HERE/package-lock.json" "$WORK/"
  (cd "$WORK" && npm ci --no-audit --no-fund --loglevel=error >npm.log 2>&1) ||
    skip "could not install the npm dependencies (see $WORK/npm.log)"
fi

# Fresh copies of the fixture projects, and their pages.
rm -rf "$WORK/projects" "$WORK/pages"
mkdir -p "$WORK/projects" "$WORK/pages" "$WORK/screenshots"
cp -r "$TESTDATA/shop" "$TESTDATA/odd" "$WORK/projects/"
SHOP=$WORK/projects/shop
ODD=$WORK/projects/odd
"$TOVU_BIN" lineage --project-dir "$SHOP" --html "$WORK/pages/whole.html" >/dev/null
"$TOVU_BIN" lineage orders --project-dir "$SHOP" --html "$WORK/pages/target.html" >/dev/null
"$TOVU_BIN" lineage orders.customer_id --project-dir "$SHOP" --html "$WORK/pages/column.html" >/dev/null
"$TOVU_BIN" lineage --project-dir "$ODD" --html "$WORK/pages/odd_whole.html" >/dev/null
"$TOVU_BIN" lineage 'weird</script><img src=x onerror=alert(1)>' --project-dir "$ODD" \
  --html "$WORK/pages/odd_target.html" >/dev/null

# The repository's example project and real projects of the corpus (beside the checkout unless
# TOVU_CORPUS_DIR says otherwise); the page test skips the checks of pages that are missing.
cp -r "$HERE/../../../examples/shop" "$WORK/projects/example"
"$TOVU_BIN" lineage --project-dir "$WORK/projects/example" --html "$WORK/pages/example.html" >/dev/null
CORPUS=${TOVU_CORPUS_DIR:-$HERE/../../../../shared/corpus}
[ -d "$CORPUS" ] || echo "SKIPPED: no real-artefact corpus at $CORPUS (set TOVU_CORPUS_DIR); its pages are not checked" >&2
corpus_page() { # <name> <manifest and catalog prefix> <page> [target]
  local dir=$WORK/projects/$1 manifests=$CORPUS/manifests/$2
  [ -f "$manifests.manifest.json" ] || return 0
  mkdir -p "$dir/target"
  printf 'name: %s\nversion: "1.0.0"\nprofile: %s\n' "$1" "$1" >"$dir/dbt_project.yml"
  cp "$manifests.manifest.json" "$dir/target/manifest.json"
  [ ! -f "$manifests.catalog.json" ] || cp "$manifests.catalog.json" "$dir/target/catalog.json"
  "$TOVU_BIN" lineage ${4:+"$4"} --project-dir "$dir" --html "$WORK/pages/$3" >/dev/null
}
corpus_page zendesk fivetran-dbt_zendesk/postgres-1.11.11-2026-06-08 zendesk_target.html \
  zendesk__ticket_summary
corpus_page hubspot fivetran-dbt_hubspot/postgres-1.11.11-2026-06-10 hubspot.html
corpus_page axelar flipside-axelar-snowflake-1.3.2/2023-02-10 axelar_target.html \
  silver__daily_balances

cd "$WORK"
NODE_PATH=$WORK/node_modules exec node "$HERE/page_test.mjs" "$CHROMIUM" "$WORK/pages" "$WORK/screenshots"

#!/usr/bin/env bash
# Recompiles the example's two manifests with the fake dbt of tools/: target/manifest.json from
# this project, baseline/manifest.json from this project with ../shop-baseline laid over it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fake="$here/../../tools/fake_dbt.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$here/dbt_project.yml" "$here/models" "$here/seeds" "$tmp/"
cp -r "$here/../shop-baseline/models/." "$tmp/models/"
(cd "$tmp" && python3 "$fake" compile >/dev/null)
mkdir -p "$here/baseline"
cp "$tmp/target/manifest.json" "$here/baseline/manifest.json"
(cd "$here" && python3 "$fake" compile >/dev/null)

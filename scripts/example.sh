#!/usr/bin/env bash
# Installs what is needed, builds tovu and reviews the bundled example project's change against
# its compiled baseline manifest (no dbt needed).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${TOVU_SKIP_DEPS:-}" != 1 ]; then
  scripts/deps.sh
fi
cmake -S . -B build -G Ninja
cmake --build build --target tovu
# The example's files all carry their checkout time, so the stale-manifest gate is skipped.
build/cli/main/tovu diff --state examples/shop/baseline/manifest.json \
  --project-dir examples/shop --allow-stale-manifest

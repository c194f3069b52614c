#!/usr/bin/env bash
# Installs what is needed, builds tovu and runs it once.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target tovu
build/cli/main/tovu --help

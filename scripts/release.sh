#!/usr/bin/env bash
# Builds the release archive of tovu for the platform of this machine:
#   scripts/release.sh OUTDIR
# writes OUTDIR/tovu-<target triple>.tar.gz (one entry, the executable `tovu`, mode 755) and
# OUTDIR/tovu-<target triple>.tar.gz.sha256 (its SHA-256 digest, as sha256sum writes it), the two
# files `tovu update` downloads from a release.
#
# The binary is a stripped Release build that needs nothing at run time but glibc, made in a fresh
# build folder ($TOVU_RELEASE_BUILD_DIR, default build-release) from the committed sources: a
# working tree with uncommitted changes is refused unless TOVU_RELEASE_ALLOW_DIRTY=1. It is
# distributed by the release page, so its `tovu update` replaces it in place. Extra CMake
# settings can be given in $TOVU_RELEASE_CMAKE_ARGS (for example another -DTOVU_RELEASE_BASE_URL).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: scripts/release.sh OUTDIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
build=${TOVU_RELEASE_BUILD_DIR:-$root/build-release}
jobs=${TOVU_RELEASE_JOBS:-$(nproc)}

if [ "${TOVU_RELEASE_ALLOW_DIRTY:-}" != 1 ] && [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "error: $root has uncommitted changes; commit them or set TOVU_RELEASE_ALLOW_DIRTY=1" >&2
  exit 2
fi

rm -rf "$build"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTOVU_BENCH=OFF -DTOVU_PORTABLE=ON -DTOVU_MANAGING_PACKAGE_MANAGER= \
  ${TOVU_RELEASE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs" --target tovu

triple=$(cat "$build/tovu-target-triple")
asset=tovu-$triple.tar.gz
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
install -m 755 "$build/cli/main/tovu" "$stage/tovu"
# Reproducible: fixed owner, the last commit's time, no gzip timestamp.
mtime=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)
tar --format=ustar --owner=0 --group=0 --numeric-owner --mode=755 --mtime="@$mtime" \
  -C "$stage" -cf - tovu | gzip -n -9 >"$out/$asset"
(cd "$out" && sha256sum "$asset" >"$asset.sha256")
echo "$out/$asset"
echo "$out/$asset.sha256"

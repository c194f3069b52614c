#!/usr/bin/env bash
# Installs what is needed, builds tovu and runs every test.
# Under CI (CI=true) it also runs the tests under AddressSanitizer/UBSan and each fuzz target
# for a fixed number of runs from a fixed seed. Each build has its own folder, build-<preset>
# (see CMakePresets.json), configured afresh every run; build/ is left to builds by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

if [ "${TOVU_SKIP_DEPS:-}" != 1 ]; then
  scripts/deps.sh
fi

werror=OFF
if [ "${CI:-}" = true ]; then werror=ON; fi

cmake --preset default --fresh -DTOVU_WERROR=$werror
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

if [ "${CI:-}" = true ] || [ "${TOVU_FULL_TESTS:-}" = 1 ]; then
  echo "== sanitizers"
  # Warnings are judged by the main build: g++ warns falsely under the sanitizers
  # (maybe-uninitialized), so the preset does not make them fail this one.
  cmake --preset sanitize --fresh
  cmake --build --preset sanitize -j "$jobs"
  ctest --preset sanitize -j "$jobs"

  echo "== fuzzing"
  cmake --preset fuzz --fresh
  fuzz_sources=$(find lib core cli -name '*_fuzz.cc' | sort)
  if [ -n "$fuzz_sources" ]; then
    fuzzers=$(for src in $fuzz_sources; do basename "$src" .cc; done)
    # shellcheck disable=SC2086
    cmake --build --preset fuzz -j "$jobs" --target $fuzzers
    # Some code keys hash tables by address, so the runs are the same only with address-space
    # randomisation off (where the machine lets a process turn it off).
    same_addresses=()
    if setarch "$(uname -m)" -R true 2>/dev/null; then same_addresses=(setarch "$(uname -m)" -R); fi
    for src in $fuzz_sources; do
      f=$(basename "$src" .cc)
      exe=build-fuzz/$(dirname "$src")/$f
      corpus_dir=build-fuzz/corpus/$f
      rm -rf "$corpus_dir"
      mkdir -p "$corpus_dir"
      seeds=$(dirname "$src")/testdata/fuzz_seeds/$f
      args=("$corpus_dir")
      [ -d "$seeds" ] && args+=("$seeds")
      echo "-- $f"
      log=build-fuzz/corpus/$f.log
      # A fixed seed and number of runs from an empty corpus make the run the same on every
      # machine, so what passes here passes in CI; longer runs with a random seed are for hunting
      # faults (see the README).
      if ! (cd build-fuzz && "${same_addresses[@]}" "../$exe" -seed="${TOVU_FUZZ_SEED:-1}" \
              -runs="${TOVU_FUZZ_RUNS:-300000}" -max_total_time="${TOVU_FUZZ_SECONDS:-180}" -reload=0 \
              -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
              "${args[@]/#/../}") >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzzing $f failed"
        exit 1
      fi
      tail -n 3 "$log"
    done
  fi
fi

# -- release archive ---------------------------------------------------------------------------
# Under CI, the release archive is built (a lean Release build of the tovu target alone) and
# checked as users meet it: contents, digest, glibc-only and old-enough symbol versions,
# --version, and `tovu update` end to end against a loopback HTTPS server.
if [ "${CI:-}" = true ] || [ "${TOVU_FULL_TESTS:-}" = 1 ]; then
  echo "== release archive"
  TOVU_RELEASE_ALLOW_DIRTY=1 TOVU_RELEASE_JOBS=$jobs scripts/check_release.sh build-release-out
fi

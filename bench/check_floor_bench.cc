// `tovu check --state` beside its floor, in one run: the floor reads both manifests of a
// generated project with simdjson on-demand, extracting the fields a dbt reader needs and keeping
// both, as check keeps both projects.
//
//   bench/gen_project.py /tmp/gen10k_c5 --models 10000 --change-percent 5
//   build/bench/check_floor_bench /tmp/gen10k_c5 build/cli/main/tovu [runs]
//
// Each side runs as a fresh child process (the floor is this program run again with --floor), so
// that each peak resident set is that side's own. Prints the best wall time and the lowest peak
// of `runs` runs (default 3) and the ratios of tovu to the floor.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_run.h"
#include "bench/simdjson_manifest.h"

namespace {
namespace fs = std::filesystem;

using Run = tovu::bench::ChildRun;

// The floor itself: each file read whole and extracted, its text given up before the next.
int floor_run(const std::vector<std::string>& manifests) {
  simdjson::ondemand::parser parser;
  std::vector<tovu::bench::RawManifest> kept;
  for (const std::string& path : manifests) {
    simdjson::padded_string json;
    if (simdjson::padded_string::load(path).get(json) != simdjson::SUCCESS) return 2;
    kept.push_back(tovu::bench::simdjson_extract(parser, json));
    if (kept.back().nodes.empty()) return 3;
  }
  return 0;
}

Run best_of(int runs, const std::vector<std::string>& args) {
  Run best{1e30, 1e30, 0};
  for (int i = 0; i < runs; ++i) {
    const Run r = tovu::bench::run_child(args);
    if (r.exit < 0 || (r.exit != 0 && r.exit != 1)) return r;
    best.seconds = std::min(best.seconds, r.seconds);
    best.peak_mb = std::min(best.peak_mb, r.peak_mb);
    best.exit = r.exit;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--floor") {
    return floor_run(std::vector<std::string>(argv + 2, argv + argc));
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <generated project> <tovu binary> [runs]\n", argv[0]);
    return 2;
  }
  const fs::path project = argv[1];
  const std::string baseline = (project / "baseline/manifest.json").string();
  const std::string current = (project / "target/manifest.json").string();
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::string self = fs::canonical("/proc/self/exe").string();

  const Run floor = best_of(runs, {self, "--floor", baseline, current});
  const Run check = best_of(runs, {argv[2], "check", "--state", baseline, "--project-dir",
                                   project.string(), "--allow-stale-manifest", "--format", "json"});
  if (floor.exit != 0 || (check.exit != 0 && check.exit != 1)) {
    std::fprintf(stderr, "a run failed (floor exit %d, check exit %d)\n", floor.exit, check.exit);
    return 1;
  }
  std::printf("manifests: %.1f MB + %.1f MB, best of %d\n",
              static_cast<double>(fs::file_size(baseline)) / 1e6,
              static_cast<double>(fs::file_size(current)) / 1e6, runs);
  std::printf("floor (simdjson, both manifests): %.3f s, peak RSS %.1f MB\n", floor.seconds,
              floor.peak_mb);
  std::printf("tovu check --state:               %.3f s, peak RSS %.1f MB\n", check.seconds,
              check.peak_mb);
  std::printf("tovu / floor: time %.2fx, peak memory %.2fx\n", check.seconds / floor.seconds,
              check.peak_mb / floor.peak_mb);
  return 0;
}

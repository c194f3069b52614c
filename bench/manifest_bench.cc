// Manifest reading speed and memory: read_manifest against simdjson on-demand extracting the
// same fields, side by side on one file. Usage:
//   manifest_bench <manifest.json>
// Generate one with: bench/gen_project.py /tmp/gen10k --models 10000 (then /tmp/gen10k/target/manifest.json)
#include <sys/resource.h>

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/simdjson_manifest.h"
#include "core/adapters/dbt/manifest/manifest.h"
#include "lib/json/utf8.h"

namespace {

using tovu::adapters::dbt::RawManifest;
using tovu::adapters::dbt::RawNode;
using tovu::adapters::dbt::RawSource;

// Elapsed wall time since t0, read from the monotonic clock, as fractional seconds (1500 ms gives
// 1.5).
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ru_maxrss is the highest resident set the process has reached so far, in kilobytes on Linux. It
// never drops, so the difference between two readings shows only growth of the peak.
long peak_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <manifest.json> (write one with bench/gen_project.py)\n",
                 argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  // Taken before anything is read. Peak RSS only grows, so the file text loaded further down would
  // hide read_manifest's own growth if this came later.
  const long rss_before = peak_rss_kb();
  const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  // Memory first, in a clean state: read_manifest from the file, as the loader calls it.
  std::size_t node_count = 0;
  {
    auto t0 = std::chrono::steady_clock::now();
    // read_manifest opens and reads the file itself, so this time includes I/O, unlike the timed
    // loops below.
    auto m = tovu::adapters::dbt::read_manifest(path);
    double s = seconds_since(t0);
    if (!m) {
      std::fprintf(stderr, "%s\n", m.error().message().c_str());
      return 1;
    }
    // The node count becomes the reference that both timed loops must reproduce.
    node_count = m->nodes.size();
    // The RSS growth in kilobytes is divided by 1024 to give MB; 512000 KB of growth prints as
    // 500.
    std::printf(
        "read_manifest (file, cold)  %7.3f s  %8.1f MB/s  peak RSS +%ld MB (file %.1f MB)\n", s,
        file_mb / s, (peak_rss_kb() - rss_before) / 1024, file_mb);
  }

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s (generate it with gen_project.py)\n", path.c_str());
    return 1;
  }
  std::ostringstream ss;
  // The whole file goes into memory once, so the loops below time parsing alone and not file
  // reading.
  ss << in.rdbuf();
  const std::string text = ss.str();
  const double mb = static_cast<double>(text.size()) / 1e6;

  // Each side is run three times and only its fastest run is kept, which cuts noise from the cache
  // and the scheduler.
  const int kRuns = 3;
  double best_ours = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    // The UTF-8 check is timed together with parse_manifest. A failed check, a failed parse or a
    // differing node count exits with status 1 and prints nothing.
    bool ok = tovu::json::is_utf8(text);
    auto m = tovu::adapters::dbt::parse_manifest(text);
    double s = seconds_since(t0);
    if (!ok || !m || m->nodes.size() != node_count) return 1;
    best_ours = std::min(best_ours, s);
  }

  // The padded copy and the parser are both made outside the timed loop. The parser is reused, so
  // after the first run its buffers already exist.
  simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  double best_simd = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    RawManifest m = tovu::bench::simdjson_extract(parser, padded);
    double s = seconds_since(t0);
    if (m.nodes.size() != node_count) {
      std::fprintf(stderr, "simdjson node count differs\n");
      return 1;
    }
    best_simd = std::min(best_simd, s);
  }

  std::printf("nodes: %zu, file: %.1f MB\n", node_count, mb);
  std::printf("tovu utf8+parse_manifest   %7.3f s  %8.1f MB/s\n", best_ours, mb / best_ours);
  std::printf("simdjson on-demand         %7.3f s  %8.1f MB/s\n", best_simd, mb / best_simd);
  // Above 1 means tovu is faster: simdjson at 0.2 s and tovu at 0.1 s prints 2.00.
  std::printf("speed ratio (tovu / simdjson): %.2f\n", best_simd / best_ours);
  return 0;
}

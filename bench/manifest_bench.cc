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

#include "core/adapters/dbt/manifest/manifest.h"
#include "lib/json/utf8.h"

namespace {

using tovu::adapters::dbt::RawManifest;
using tovu::adapters::dbt::RawNode;
using tovu::adapters::dbt::RawSource;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peak_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Texts are copied into the manifest's arena, as read_manifest keeps them.
std::optional<std::string_view> opt_text(tovu::adapters::dbt::TextArena& arena,
                                         simdjson::ondemand::value v) {
  if (v.is_null()) return std::nullopt;
  std::string_view s = v.get_string();
  return arena.keep(s);
}

// The same fields read_manifest keeps, into the same records.
RawManifest simdjson_extract(simdjson::ondemand::parser& parser, simdjson::padded_string& json) {
  RawManifest out;
  auto keep = [&](std::string_view text) { return out.text.keep(text); };
  auto opt_string = [&](simdjson::ondemand::value v) { return opt_text(out.text, v); };
  simdjson::ondemand::document doc = parser.iterate(json);
  for (auto top : doc.get_object()) {
    std::string_view key = top.unescaped_key();
    if (key == "nodes") {
      for (auto entry : top.value().get_object()) {
        std::string_view id = keep(entry.unescaped_key());
        RawNode node;
        for (auto f : entry.value().get_object()) {
          std::string_view k = f.unescaped_key();
          if (k == "unique_id") node.unique_id = keep(f.value().get_string());
          else if (k == "resource_type") node.resource_type = keep(f.value().get_string());
          else if (k == "name") node.name = keep(f.value().get_string());
          else if (k == "database") node.database = opt_string(f.value());
          else if (k == "schema") node.schema = opt_string(f.value());
          else if (k == "alias") node.alias = opt_string(f.value());
          else if (k == "compiled_code") node.compiled_code = opt_string(f.value());
          else if (k == "depends_on") {
            for (auto d : f.value().get_object()) {
              if (std::string_view(d.unescaped_key()) == "nodes") {
                std::vector<std::string_view> deps;
                for (auto n : d.value().get_array()) deps.emplace_back(keep(n.get_string()));
                node.depends_on.nodes = out.text.keep_array(std::span<const std::string_view>(deps));
              }
            }
          } else if (k == "columns") {
            tovu::adapters::dbt::RawMap<tovu::adapters::dbt::RawColumnDoc, std::string_view> columns;
            for (auto c : f.value().get_object()) {
              std::string_view name = keep(c.unescaped_key());
              tovu::adapters::dbt::RawColumnDoc doc_;
              for (auto cf : c.value().get_object()) {
                if (std::string_view(cf.unescaped_key()) == "data_type") {
                  doc_.data_type = opt_string(cf.value());
                }
              }
              columns.insert_or_assign(name, std::move(doc_));
            }
            node.columns = tovu::adapters::dbt::RawTable<tovu::adapters::dbt::RawColumnDoc>::freeze(
                columns, out.text);
          } else if (k == "config") {
            for (auto cf : f.value().get_object()) {
              if (std::string_view(cf.unescaped_key()) == "materialized") {
                node.config.materialized = opt_string(cf.value());
              }
            }
          }
        }
        out.nodes.insert_or_assign(id, std::move(node));
      }
    } else if (key == "sources") {
      for (auto entry : top.value().get_object()) {
        std::string_view id = keep(entry.unescaped_key());
        RawSource src;
        for (auto f : entry.value().get_object()) {
          std::string_view k = f.unescaped_key();
          if (k == "unique_id") src.unique_id = keep(f.value().get_string());
          else if (k == "name") src.name = keep(f.value().get_string());
          else if (k == "database") src.database = opt_string(f.value());
          else if (k == "schema") src.schema = opt_string(f.value());
          else if (k == "identifier") src.identifier = opt_string(f.value());
        }
        out.sources.insert_or_assign(id, std::move(src));
      }
    } else if (key == "metadata") {
      for (auto f : top.value().get_object()) {
        if (std::string_view(f.unescaped_key()) == "adapter_type") {
          if (auto t = opt_string(f.value())) {
            out.metadata.adapter_type.emplace(*t);
          } else {
            out.metadata.adapter_type.reset();
          }
        }
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <manifest.json> (write one with bench/gen_project.py)\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const long rss_before = peak_rss_kb();
  const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  // Memory first, in a clean state: read_manifest from the file, as the loader calls it.
  std::size_t node_count = 0;
  {
    auto t0 = std::chrono::steady_clock::now();
    auto m = tovu::adapters::dbt::read_manifest(path);
    double s = seconds_since(t0);
    if (!m) {
      std::fprintf(stderr, "%s\n", m.error().message().c_str());
      return 1;
    }
    node_count = m->nodes.size();
    std::printf("read_manifest (file, cold)  %7.3f s  %8.1f MB/s  peak RSS +%ld MB (file %.1f MB)\n",
                s, file_mb / s, (peak_rss_kb() - rss_before) / 1024, file_mb);
  }

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s (generate it with gen_project.py)\n", path.c_str());
    return 1;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const double mb = static_cast<double>(text.size()) / 1e6;

  const int kRuns = 3;
  double best_ours = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = tovu::json::is_utf8(text);
    auto m = tovu::adapters::dbt::parse_manifest(text);
    double s = seconds_since(t0);
    if (!ok || !m || m->nodes.size() != node_count) return 1;
    best_ours = std::min(best_ours, s);
  }

  simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  double best_simd = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    RawManifest m = simdjson_extract(parser, padded);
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
  std::printf("speed ratio (tovu / simdjson): %.2f\n", best_simd / best_ours);
  return 0;
}

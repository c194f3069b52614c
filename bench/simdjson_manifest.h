// The floor a manifest reader is measured against: simdjson on-demand extracting the fields
// read_manifest keeps, into the same records. Shared by the benchmarks.
#pragma once

#include <simdjson.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/adapters/dbt/manifest/raw_manifest.h"

namespace tovu::bench {

using adapters::dbt::RawManifest;
using adapters::dbt::RawNode;
using adapters::dbt::RawSource;

// Texts are copied into the manifest's arena, as read_manifest keeps them.
inline std::optional<std::string_view> opt_text(tovu::adapters::dbt::TextArena& arena,
                                                simdjson::ondemand::value v) {
  // Null maps to nullopt. Any other value is read as a string.
  if (v.is_null()) return std::nullopt;
  std::string_view s = v.get_string();
  // The view from get_string points into the parser's buffer, which the next iterate reuses, so it
  // is copied into the arena.
  return arena.keep(s);
}

// The same fields read_manifest keeps, into the same records.
inline RawManifest simdjson_extract(simdjson::ondemand::parser& parser,
                                    simdjson::padded_string& json) {
  // Every string in every record is kept in out.text, the arena shared by the whole manifest.
  RawManifest out;
  auto keep = [&](std::string_view text) { return out.text.keep(text); };
  auto opt_string = [&](simdjson::ondemand::value v) { return opt_text(out.text, v); };
  // On-demand iterates the document once, front to back. Each loop must finish with a value before
  // the next key is read, and unmatched values are skipped as iteration moves on.
  simdjson::ondemand::document doc = parser.iterate(json);
  for (auto top : doc.get_object()) {
    std::string_view key = top.unescaped_key();
    // Only nodes, sources and metadata are read. Every other top-level key is passed over.
    if (key == "nodes") {
      for (auto entry : top.value().get_object()) {
        // The map key is the entry's object key, kept in the arena; the unique_id field inside the
        // entry is stored separately.
        std::string_view id = keep(entry.unescaped_key());
        RawNode node;
        for (auto f : entry.value().get_object()) {
          std::string_view k = f.unescaped_key();
          // Required fields use get_string directly. The nullable ones go through opt_string, so a
          // JSON null becomes nullopt.
          if (k == "unique_id") node.unique_id = keep(f.value().get_string());
          else if (k == "resource_type") node.resource_type = keep(f.value().get_string());
          else if (k == "name") node.name = keep(f.value().get_string());
          else if (k == "database") node.database = opt_string(f.value());
          else if (k == "schema") node.schema = opt_string(f.value());
          else if (k == "alias") node.alias = opt_string(f.value());
          else if (k == "compiled_code") node.compiled_code = opt_string(f.value());
          else if (k == "depends_on") {
            for (auto d : f.value().get_object()) {
              // Only depends_on.nodes is kept; depends_on's other keys are skipped.
              if (std::string_view(d.unescaped_key()) == "nodes") {
                std::vector<std::string_view> deps;
                // Each dependency id is copied into the arena first; keep_array then stores the
                // list of views, so the local vector can go out of scope.
                for (auto n : d.value().get_array()) deps.emplace_back(keep(n.get_string()));
                node.depends_on.nodes =
                    out.text.keep_array(std::span<const std::string_view>(deps));
              }
            }
          } else if (k == "columns") {
            tovu::adapters::dbt::RawMap<tovu::adapters::dbt::RawColumnDoc, std::string_view>
                columns;
            for (auto c : f.value().get_object()) {
              // Column names are object keys, kept in the arena like the node ids.
              std::string_view name = keep(c.unescaped_key());
              tovu::adapters::dbt::RawColumnDoc doc_;
              for (auto cf : c.value().get_object()) {
                // From each column, data_type is the only field read.
                if (std::string_view(cf.unescaped_key()) == "data_type") {
                  doc_.data_type = opt_string(cf.value());
                }
              }
              columns.insert_or_assign(name, std::move(doc_));
            }
            // The collected columns are frozen into the node's table using the same arena.
            node.columns = tovu::adapters::dbt::RawTable<tovu::adapters::dbt::RawColumnDoc>::freeze(
                columns, out.text);
          } else if (k == "config") {
            for (auto cf : f.value().get_object()) {
              // From config, materialized is the only field read.
              if (std::string_view(cf.unescaped_key()) == "materialized") {
                node.config.materialized = opt_string(cf.value());
              }
            }
          }
        }
        // The node is stored under the outer key taken at the start of its entry.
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
          // A string sets adapter_type, while a null clears it, so a later adapter_type key
          // replaces any earlier one.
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

}  // namespace tovu::bench

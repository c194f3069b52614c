// `tovu lineage --text`: the upstream and downstream of a model, or of one of its columns, as a
// short plain-text report of full unique ids.
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli/args.h"
#include "core/adapters/adapter.h"
#include "core/lineage/lineage.h"
#include "core/model/model.h"

namespace tovu::lineage_html {

// The report of a model-level walk; sections as the direction asks, "  (none)" for an empty one.
std::string lineage_text_report(const lineage::Trace& trace, lineage::Direction direction,
                                const adapters::AdapterVocabulary& vocabulary);

// The report of a column-level walk, unresolved nodes after the reached columns.
std::string lineage_text_report(const lineage::ColumnTrace& trace, lineage::Direction direction,
                                const adapters::AdapterVocabulary& vocabulary);

// Prints the report on standard output and appends it to the run log. Returns 0, or 2 after
// printing the error when there is no target or it cannot be traced.
std::uint8_t print_lineage_text(const cli::LineageArgs& args, const model::ParsedProject& project);

}  // namespace tovu::lineage_html

#pragma once

#include <string>

#include "cli/report/report.h"

namespace tovu::cli {

// The human-readable report of check and diff. With `color`, only the BREAKING and WARN labels
// are coloured.
std::string render_text_report(const Report& report, const adapters::AdapterVocabulary& vocabulary,
                               bool color);

// The message shown for an actionable finding.
std::string finding_message(const ReportFinding& finding, std::string_view node_term);

}  // namespace tovu::cli

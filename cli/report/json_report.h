#pragma once

#include <string>

#include "cli/report/report.h"
#include "lib/json/writer.h"

namespace tovu::cli {

// The report as a standalone pretty JSON object (no line feed after the closing brace).
std::string report_to_json(const Report& report);

// The report's entries, in key order, into an object the writer has open.
void write_report_entries(json::Writer& writer, const Report& report);

}  // namespace tovu::cli

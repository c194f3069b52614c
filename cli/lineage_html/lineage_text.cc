/*
 * Turns a model-level or column-level lineage trace into a plain-text report and prints it for the
 * --text mode. print_lineage_text parses the target and runs trace_column when the target names a
 * column, trace otherwise. It renders the result with the dbt vocabulary, writes the report to
 * standard output and appends the same text to the run log. Each report builds one Section per
 * shown direction, so the direction decides which headings appear at all. A section with no
 * entries still prints its heading, followed by "  (none)".
 */
#include "cli/lineage_html/lineage_text.h"

#include <iostream>
#include <string_view>

#include "cli/lineage_html/lineage_target.h"
#include "cli/run_log/run_log.h"
#include "lib/output/output.h"
#include "lib/text/text.h"

namespace tovu::lineage_html {
namespace {

using lineage::Direction;

// Escapes control characters so that an id holding, say, a newline cannot split one entry across
// two report lines.
std::string shown(std::string_view value) { return text::escape_controls(value); }

// Collects one section's lines and writes the heading with "  (none)" when it stays empty. Ids and
// column names come from the project, so their control characters are shown escaped.
class Section {
 public:
  void entry(std::string_view noun, std::string_view id) {
    lines_.append("  ").append(noun).append(" ").append(shown(id)).append("\n");
  }
  void column_entry(std::string_view noun, std::string_view id, std::string_view column) {
    lines_.append("  ").append(noun).append(" ").append(shown(id)).append(".").append(
        shown(column));
    lines_.append("\n");
  }
  void unresolved_entry(std::string_view noun, std::string_view id) {
    lines_.append("  ").append(noun).append(" ").append(shown(id)).append(" (unresolved)\n");
  }
  void write_to(std::string& out, std::string_view heading) const {
    out.append(heading).append("\n");
    out.append(lines_.empty() ? std::string_view("  (none)\n") : std::string_view(lines_));
  }

 private:
  std::string lines_;
};

// Both counts as upstream and as downstream, so Both yields two sections and each single direction
// yields one.
bool shows_upstream(Direction direction) { return direction != Direction::DownstreamOnly; }
bool shows_downstream(Direction direction) { return direction != Direction::UpstreamOnly; }

// Exit status 2 marks a missing target, a failed trace or a failed write. The message goes to
// standard error and is flushed right away.
std::uint8_t fail(const std::string& message) {
  std::cerr << "error: " << message << '\n' << std::flush;
  return 2;
}

}  // namespace

std::string lineage_text_report(const lineage::Trace& trace, Direction direction,
                                const adapters::AdapterVocabulary& vocabulary) {
  std::string out;
  if (shows_upstream(direction)) {
    Section section;
    // Origins are listed before upstream nodes, so sources head the Upstream section.
    for (const auto& origin : trace.upstream_origins) {
      section.entry(vocabulary.origin_term(), origin.view());
    }
    for (const auto& node : trace.upstream) section.entry(vocabulary.node_term(), node.view());
    section.write_to(out, "Upstream:");
  }
  if (shows_downstream(direction)) {
    Section section;
    for (const auto& node : trace.downstream) section.entry(vocabulary.node_term(), node.view());
    section.write_to(out, "Downstream:");
  }
  return out;
}

std::string lineage_text_report(const lineage::ColumnTrace& trace, Direction direction,
                                const adapters::AdapterVocabulary& vocabulary) {
  std::string out;
  if (shows_upstream(direction)) {
    Section section;
    for (const auto& ref : trace.upstream_origins) {
      section.column_entry(vocabulary.origin_term(), ref.origin.view(), ref.column.view());
    }
    for (const auto& ref : trace.upstream) {
      section.column_entry(vocabulary.node_term(), ref.node.view(), ref.column.view());
    }
    // Nodes whose columns could not be followed come after the reached columns and are marked
    // (unresolved).
    for (const auto& node : trace.upstream_unresolved) {
      section.unresolved_entry(vocabulary.node_term(), node.view());
    }
    section.write_to(out, "Upstream:");
  }
  if (shows_downstream(direction)) {
    Section section;
    for (const auto& ref : trace.downstream) {
      section.column_entry(vocabulary.node_term(), ref.node.view(), ref.column.view());
    }
    for (const auto& node : trace.downstream_unresolved) {
      section.unresolved_entry(vocabulary.node_term(), node.view());
    }
    section.write_to(out, "Downstream:");
  }
  return out;
}

std::uint8_t print_lineage_text(const cli::LineageArgs& args, const model::ParsedProject& project) {
  if (!args.target) {
    return fail(
        "a target is required for --text output -- omit --text to generate a whole-project HTML "
        "graph instead");
  }
  const LineageTarget target = parse_lineage_target(*args.target);
  // The view borrows args.package, which outlives every call below.
  const std::optional<std::string_view> package =
      args.package ? std::optional<std::string_view>(*args.package) : std::nullopt;
  const adapters::DbtVocabulary vocabulary;

  std::string report;
  // Any column in the target selects the column-level walk, even an empty one left after a
  // trailing dot.
  if (target.column) {
    auto trace =
        lineage::trace_column(project, target.model, package, *target.column, target.direction);
    if (!trace) return fail(trace.error().message());
    report = lineage_text_report(*trace, target.direction, vocabulary);
  } else {
    auto trace = lineage::trace(project, target.model, package, target.direction);
    if (!trace) return fail(trace.error().message());
    report = lineage_text_report(*trace, target.direction, vocabulary);
  }
  auto written = output::write_stdout(report);
  // The run log gets the report even when writing to standard output failed; only the exit status
  // reflects that failure.
  cli::append_run_log(args.project_dir, report);
  return written ? 0 : fail(written.error());
}

}  // namespace tovu::lineage_html

/*
 * Builds and writes the self-contained lineage HTML page. When a target is given,
 * write_lineage_html checks it by running the same walk the text report would and resolves the
 * model to its node id. It then picks the page path, creates the directory, renders and writes the
 * file, and prints and logs where it went. Rendering turns the graph export into the page's two
 * data blocks, compresses each into base64, and places them with the stylesheet, terms and viewer
 * script into the template's slots. The page always carries the whole project's graph; the target
 * only chooses the opening node and column and the file name.
 */
#include "cli/lineage_html/page.h"

#include <array>
#include <cctype>
#include <iostream>

#include "cli/lineage_html/assets.h"
#include "cli/lineage_html/file_output.h"
#include "cli/lineage_html/graph_data.h"
#include "cli/lineage_html/layer_order.h"
#include "cli/lineage_html/page_data.h"
#include "cli/run_log/run_log.h"
#include "core/lineage/lineage.h"
#include "lib/deflate/deflate.h"
#include "lib/output/output.h"
#include "lib/text/text.h"

namespace tovu::lineage_html {
namespace {

std::uint8_t fail(const std::string& message) {
  std::cerr << "error: " << message << '\n' << std::flush;
  return 2;
}

// Fills every "{{name}}" slot in one pass, so that no inserted text is itself searched for slots.
std::string fill_template(std::string_view page, std::string_view stylesheet,
                          std::string_view node_term, std::string_view origin_term,
                          std::string_view graph_data, std::string_view column_data,
                          std::string_view script) {
  const std::array<std::pair<std::string_view, std::string_view>, 6> slots{{
      {"{{stylesheet}}", stylesheet},
      {"{{node_term}}", node_term},
      {"{{origin_term}}", origin_term},
      {"{{graph_data}}", graph_data},
      {"{{column_data}}", column_data},
      {"{{viewer_script}}", script},
  }};
  std::string out;
  out.reserve(page.size() + stylesheet.size() + graph_data.size() + column_data.size() +
              script.size());
  std::size_t pos = 0;
  while (pos < page.size()) {
    const std::size_t open = page.find("{{", pos);
    if (open == std::string_view::npos) break;
    bool filled = false;
    for (const auto& [marker, value] : slots) {
      // The first slot whose marker starts at this brace pair wins: the text before the pair is
      // copied, then the value stands in place of the marker.
      if (page.substr(open).starts_with(marker)) {
        out.append(page.substr(pos, open - pos));
        out.append(value);
        pos = open + marker.size();
        filled = true;
        break;
      }
    }
    // A "{{" that begins no known marker is copied as is and the scan resumes just past it, so
    // "{{other}}" stays in the page verbatim.
    if (!filled) {
      out.append(page.substr(pos, open + 2 - pos));
      pos = open + 2;
    }
  }
  // Whatever follows the last slot is copied unchanged; a template with no slots is copied whole.
  out.append(page.substr(pos));
  return out;
}

// A data block as the page carries it: its bytes deflated into a zlib stream, in base64. The
// page's own script inflates it with the browser's DecompressionStream. Base64 text holds no
// "<", "&" or quote, so nothing in the project's texts can end the script element or be read
// as markup, whatever it holds.
std::string page_block(std::string_view bytes) { return text::base64(deflate::compress(bytes)); }

}  // namespace

std::string render_lineage_html(const GraphData& data,
                                const std::optional<model::NodeId>& initial_target,
                                const std::optional<std::string>& initial_column) {
  // Card order within each layer is worked out here, and the target node id is passed on as its
  // plain string.
  const PageData blocks = page_data(
      data, order_within_layers(data),
      initial_target ? std::optional<std::string>(initial_target->str()) : std::nullopt,
      initial_column);
  return fill_template(assets::page_template(), assets::stylesheet(), data.node_term,
                       data.origin_term, page_block(blocks.graph_json),
                       page_block(blocks.column_block), assets::viewer_script());
}

std::string render_lineage_html(const model::ParsedProject& project,
                                const adapters::AdapterVocabulary& vocabulary,
                                const std::optional<model::NodeId>& initial_target,
                                const std::optional<std::string>& initial_column) {
  return render_lineage_html(build_graph_data(project, vocabulary), initial_target, initial_column);
}

std::string page_name_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A control sequence of any length, as text::control_length measures it, becomes one
    // underscore.
    if (const std::size_t control = text::control_length(text, i)) {
      out.push_back('_');
      i += control;
      continue;
    }
    // Non-ASCII letters stay as they are.
    const bool kept = c >= 0x80 || std::isalnum(c) || c == '.' || c == '_' || c == '-';
    out.push_back(kept ? text[i] : '_');
    ++i;
  }
  return out;
}

std::filesystem::path lineage_page_path(const std::filesystem::path& project_dir,
                                        const std::optional<std::filesystem::path>& html,
                                        const std::optional<std::string>& package,
                                        const std::optional<LineageTarget>& target) {
  // An explicit --html path is used as given, with no name built from the target.
  if (html) return *html;
  std::string name;
  if (!target) {
    name = "full_lineage.html";
  } else {
    name = "partial_lineage_";
    if (package) name += page_name_part(*package) + "_";
    name += page_name_part(target->model);
    if (target->column) name += "_" + page_name_part(*target->column);
    // For example, package "shop" with target "+orders.id" gives
    // partial_lineage_shop_orders_id_upstream_only.html; Both adds no suffix.
    if (target->direction == lineage::Direction::UpstreamOnly) name += "_upstream_only";
    if (target->direction == lineage::Direction::DownstreamOnly) name += "_downstream_only";
    name += ".html";
  }
  return project_dir / "target" / "tovu" / "lineage_graphs" / name;
}

std::string page_file_url(const std::filesystem::path& page) {
  std::error_code error;
  // The error_code overload means a missing or unreadable path does not throw; the path is then
  // used as written.
  std::filesystem::path canonical = std::filesystem::canonical(page, error);
  std::string text = error ? page.string() : canonical.string();
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // After backslashes become slashes, a Windows extended-length prefix reads "//?/" and is
  // dropped, so the URL starts at the drive.
  if (text.starts_with("//?/")) text.erase(0, 4);
  return (text.starts_with('/') ? "file://" : "file:///") + text;
}

std::uint8_t write_lineage_html(const cli::LineageArgs& args, const model::ParsedProject& project,
                                const GraphData& data) {
  const std::optional<std::string_view> package =
      args.package ? std::optional<std::string_view>(*args.package) : std::nullopt;

  std::optional<LineageTarget> target;
  std::optional<model::NodeId> initial_target;
  if (args.target) {
    target = parse_lineage_target(*args.target);
    // The walk runs only to report a bad model, package or column before anything is written; its
    // result is discarded.
    if (target->column) {
      auto walk = lineage::trace_column(project, target->model, package, *target->column,
                                        target->direction);
      if (!walk) return fail(walk.error().message());
    } else {
      auto walk = lineage::trace(project, target->model, package, target->direction);
      if (!walk) return fail(walk.error().message());
    }
    // The page opens on the resolved node id, not on the typed model name.
    auto resolved = lineage::resolve_target(project, target->model, package);
    if (!resolved) return fail(resolved.error().message());
    initial_target = std::move(*resolved);
  }

  const std::filesystem::path page =
      lineage_page_path(args.project_dir, args.html, args.package, target);
  const std::filesystem::path parent = page.parent_path();
  if (!parent.empty()) {
    // make_directories and write_text_file signal failure through a returned error, which is
    // reported with the OS's text for it.
    if (auto error = make_directories(parent)) {
      return fail("could not create " + text::display_path(parent) + ": " +
                  text::os_error_text(error));
    }
  }

  const std::string html =
      render_lineage_html(data, initial_target, target ? target->column : std::nullopt);
  if (auto error = write_text_file(page, html)) {
    return fail("could not write " + text::display_path(page) + ": " + text::os_error_text(error));
  }

  const std::string line =
      "Wrote " + page.string() + " -- open it at " + page_file_url(page) + "\n";
  auto written = output::write_stdout(line);
  // The log gets the line even when printing it failed; only the exit status reports that.
  cli::append_run_log(args.project_dir, line);
  return written ? 0 : fail(written.error());
}

}  // namespace tovu::lineage_html

/*
 * Decides which data transformation tool a project uses and words the errors when it can't.
 * resolve_tool_name runs each detector of a freshly built registry. A single match decides;
 * otherwise the tool setting is checked against detector names; failing both, a
 * ToolResolutionError is returned. Its message() renders one of three texts. DbtVocabulary turns
 * node ids into short display names.
 */
#include "core/adapters/adapter.h"

#include <system_error>

#include "lib/text/text.h"

namespace tovu::adapters {

namespace {

// Joins names with ", ": {"dbt", "other"} gives "dbt, other", and an empty list gives "".
std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

bool DbtDetector::detect(const std::filesystem::path& project_dir) const {
  std::error_code ec;  // an unreadable directory simply has no marker
  // The error_code overload reports failure through ec instead of throwing, so a missing directory
  // also yields false.
  return std::filesystem::is_regular_file(project_dir / "dbt_project.yml", ec);
}

std::string DbtVocabulary::node_display_name(std::string_view unique_id) const {
  // A versioned model's id is model.<package>.<name>.v<version>; its last part alone ("v2")
  // selects nothing in dbt, while "<name>.v<version>" selects that one version.
  constexpr std::string_view kModel = "model.";
  if (unique_id.starts_with(kModel)) {
    const std::size_t name_start = unique_id.find('.', kModel.size());
    // When there is no dot after "model.", npos is passed on rather than searching from npos + 1,
    // which would wrap to 0.
    const std::size_t version_dot =
        name_start == std::string_view::npos ? name_start : unique_id.find('.', name_start + 1);
    // Example: "model.shop.dim_customers.v2" gives name_start 10 and version_dot 24. Since 26 < 27
    // and the character at 25 is 'v', the text from 11, "dim_customers.v2", is returned.
    // "model.shop.dim_customers.v" fails the length test and falls through.
    if (version_dot != std::string_view::npos && version_dot + 2 < unique_id.size() &&
        unique_id[version_dot + 1] == 'v') {
      return std::string(unique_id.substr(name_start + 1));
    }
  }
  // Every other id is shown by its last segment. An id without a dot is shown whole, and a
  // trailing dot gives "".
  std::size_t dot = unique_id.rfind('.');
  if (dot == std::string_view::npos) return std::string(unique_id);
  return std::string(unique_id.substr(dot + 1));
}

std::vector<std::unique_ptr<AdapterDetector>> detector_registry() {
  std::vector<std::unique_ptr<AdapterDetector>> registry;
  registry.push_back(std::make_unique<DbtDetector>());
  return registry;
}

std::string ToolResolutionError::message() const {
  if (const auto* e = std::get_if<NoMarker>(&v_)) {
    return "could not determine this project's transformation tool -- no known project marker "
           "was found in " +
           e->project_dir +
           ", and tovu.yml sets no 'tool:' key either. Set tool: dbt (or whichever adapter "
           "applies) in tovu.yml to resolve this.";
  }
  if (const auto* e = std::get_if<AmbiguousMarkers>(&v_)) {
    return "could not determine this project's transformation tool -- more than one adapter's "
           "project marker matched in " +
           e->project_dir + " (" + join(e->matched) +
           "), and tovu.yml sets no 'tool:' key to disambiguate. Set tool: <name> in tovu.yml "
           "to resolve this.";
  }
  // NoMarker and AmbiguousMarkers were ruled out above, so UnknownTool is the only alternative
  // left.
  const auto& e = std::get<UnknownTool>(v_);
  return "tovu.yml sets tool: " + text::quoted(e.configured) +
         ", which isn't a transformation tool tovu recognizes (expected one of: " + join(e.known) +
         ")";
}

tl::expected<std::string_view, ToolResolutionError> resolve_tool_name(
    const std::filesystem::path& project_dir, const std::optional<std::string>& tool_setting) {
  auto registry = detector_registry();
  // Names are constants of the detector classes, so views of them outlive the registry.
  std::vector<std::string_view> matched;
  for (const auto& d : registry) {
    if (d->detect(project_dir)) matched.push_back(d->name());
  }
  // A single marker decides regardless of the setting.
  if (matched.size() == 1) return matched.front();
  // With zero or several markers, the setting is compared case-sensitively with detector names. A
  // known name is returned even when several markers matched and it was not among them.
  if (tool_setting) {
    for (const auto& d : registry) {
      if (d->name() == *tool_setting) return d->name();
    }
    // The names are listed in registry order for the error text.
    std::vector<std::string> known;
    for (const auto& d : registry) known.emplace_back(d->name());
    return tl::unexpected(
        ToolResolutionError(ToolResolutionError::UnknownTool{*tool_setting, std::move(known)}));
  }
  // Without a setting, no match and several matches give different errors.
  if (matched.empty()) {
    return tl::unexpected(
        ToolResolutionError(ToolResolutionError::NoMarker{text::lossy_utf8(project_dir.string())}));
  }
  return tl::unexpected(ToolResolutionError(ToolResolutionError::AmbiguousMarkers{
      text::lossy_utf8(project_dir.string()),
      std::vector<std::string>(matched.begin(), matched.end())}));
}

}  // namespace tovu::adapters

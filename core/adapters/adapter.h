// How the core reaches a data transformation tool: does a project belong to it (detector), what
// does it call things (vocabulary), and which tool does a project use (resolve_tool_name).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace tovu::adapters {

class AdapterDetector {
 public:
  virtual ~AdapterDetector() = default;
  // The tool's name, a constant text.
  virtual std::string_view name() const = 0;
  // Whether the directory holds the tool's project marker.
  virtual bool detect(const std::filesystem::path& project_dir) const = 0;
};

class AdapterVocabulary {
 public:
  virtual ~AdapterVocabulary() = default;
  virtual std::string_view node_term() const = 0;
  virtual std::string_view origin_term() const = 0;
  // The short name under which a node is listed to the user.
  virtual std::string node_display_name(std::string_view unique_id) const = 0;
};

// dbt: a project is a directory with a regular file dbt_project.yml (symbolic links followed).
class DbtDetector final : public AdapterDetector {
 public:
  std::string_view name() const override { return "dbt"; }
  bool detect(const std::filesystem::path& project_dir) const override;
};

// dbt's words: "model" and "source"; a node is shown by the text after the last "." of its id,
// a versioned model by its name and version ("dim_customers.v2").
class DbtVocabulary final : public AdapterVocabulary {
 public:
  std::string_view node_term() const override { return "model"; }
  std::string_view origin_term() const override { return "source"; }
  std::string node_display_name(std::string_view unique_id) const override;
};

// What a transformation tool adapter offers: loading a compiled project (`parse`), running the
// tool's `deps` and `compile`, and a query executor that reaches the warehouse through the tool.
// Adapters are used through their concrete type, so this is a compile-time contract.
template <typename A>
concept TransformationToolAdapter = requires(const A& a, const std::filesystem::path& path,
                                             const std::string& command,
                                             const std::vector<std::string>& args) {
  a.parse(path);
  a.deps(path, command, args);
  a.compile(path, command, args);
  a.query_executor(path, command, args);
};

// The known tools, in the order matches and names are listed in messages. Built afresh for each
// resolution.
std::vector<std::unique_ptr<AdapterDetector>> detector_registry();

class ToolResolutionError {
 public:
  struct NoMarker {
    std::string project_dir;
  };
  struct AmbiguousMarkers {
    std::string project_dir;
    std::vector<std::string> matched;
  };
  struct UnknownTool {
    std::string configured;
    std::vector<std::string> known;
  };
  using Variant = std::variant<NoMarker, AmbiguousMarkers, UnknownTool>;

  explicit ToolResolutionError(Variant v) : v_(std::move(v)) {}
  const Variant& variant() const { return v_; }
  std::string message() const;

 private:
  Variant v_;
};

// The tool of the project in `project_dir`: the only tool whose marker is there, else the
// `tool` setting when it names a known tool exactly.
tl::expected<std::string_view, ToolResolutionError> resolve_tool_name(
    const std::filesystem::path& project_dir, const std::optional<std::string>& tool_setting);

}  // namespace tovu::adapters

// Results of reading the compiled manifest and of running dbt.
#pragma once

#include <string>
#include <variant>

namespace tovu::adapters {

// The captured output of a dbt run that exited with status zero, decoded as lossy UTF-8 and
// untrimmed.
struct DbtOutput {
  std::string stdout_text;
  std::string stderr_text;
};

// Every failure of a manifest read or a dbt run; `message()` is the complete user-facing text.
class DbtAdapterError {
 public:
  enum class Kind { ManifestRead, ManifestParse, Spawn, CompileFailed, DepsFailed, ShowFailed };

  static DbtAdapterError manifest_read(std::string path, std::string io_error);
  static DbtAdapterError manifest_parse(std::string path, std::string json_error);
  // `command` is the whole dbt command text, shown quoted.
  static DbtAdapterError spawn(std::string command, std::string io_error);
  static DbtAdapterError compile_failed(std::string dir, std::string out, std::string err);
  static DbtAdapterError deps_failed(std::string dir, std::string out, std::string err);
  static DbtAdapterError show_failed(std::string dir, std::string selector, std::string out,
                                     std::string err);

  Kind kind() const { return kind_; }
  // Captured streams of the failed-run variants (empty otherwise); the run log reads them.
  const std::string& dir() const { return dir_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  std::string message() const;

 private:
  Kind kind_ = Kind::ManifestRead;
  std::string path_or_command_;  // manifest path, or dbt command text for Spawn
  std::string detail_;           // I/O or JSON error text
  std::string dir_;
  std::string selector_;
  std::string out_;
  std::string err_;
};

}  // namespace tovu::adapters

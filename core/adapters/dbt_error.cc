/*
 * Builds DbtAdapterError values through named constructors and renders them as text with
 * message(). Each constructor sets the kind and only the fields that kind's message reads.
 * Manifest and spawn errors fill path_or_command_ and detail_; failed runs fill dir_, out_ and
 * err_, and show failures add selector_. deps_failed and show_failed reuse compile_failed and then
 * overwrite the kind.
 */
#include "core/adapters/dbt_error.h"

#include "lib/text/text.h"

namespace tovu::adapters {

DbtAdapterError DbtAdapterError::manifest_read(std::string path, std::string io_error) {
  DbtAdapterError e;
  e.kind_ = Kind::ManifestRead;
  e.path_or_command_ = std::move(path);
  e.detail_ = std::move(io_error);
  return e;
}

DbtAdapterError DbtAdapterError::manifest_parse(std::string path, std::string json_error) {
  DbtAdapterError e;
  e.kind_ = Kind::ManifestParse;
  e.path_or_command_ = std::move(path);
  e.detail_ = std::move(json_error);
  return e;
}

DbtAdapterError DbtAdapterError::spawn(std::string command, std::string io_error) {
  DbtAdapterError e;
  e.kind_ = Kind::Spawn;
  e.path_or_command_ = std::move(command);
  e.detail_ = std::move(io_error);
  return e;
}

DbtAdapterError DbtAdapterError::compile_failed(std::string dir, std::string out, std::string err) {
  DbtAdapterError e;
  e.kind_ = Kind::CompileFailed;
  e.dir_ = std::move(dir);
  e.out_ = std::move(out);
  e.err_ = std::move(err);
  return e;
}

DbtAdapterError DbtAdapterError::deps_failed(std::string dir, std::string out, std::string err) {
  // Reuses compile_failed for the shared directory and stream fields, then replaces the kind.
  DbtAdapterError e = compile_failed(std::move(dir), std::move(out), std::move(err));
  e.kind_ = Kind::DepsFailed;
  return e;
}

DbtAdapterError DbtAdapterError::show_failed(std::string dir, std::string selector, std::string out,
                                             std::string err) {
  DbtAdapterError e = compile_failed(std::move(dir), std::move(out), std::move(err));
  e.kind_ = Kind::ShowFailed;
  e.selector_ = std::move(selector);
  return e;
}

std::string DbtAdapterError::message() const {
  switch (kind_) {
    case Kind::ManifestRead:
      return "could not read manifest at " + path_or_command_ + ": " + detail_;
    case Kind::ManifestParse:
      return "could not parse manifest at " + path_or_command_ + " as a dbt manifest: " + detail_;
    case Kind::Spawn:
      // text::quoted wraps the command in double quotes and escapes inner ones: the text dbt "--x
      // becomes "dbt \"--x".
      return "could not run " + text::quoted(path_or_command_) +
             " -- is dbt installed and on PATH? (" + detail_ + ")";
    // The streams are joined by one newline. Since dbt's output usually ends in a newline, a blank
    // line separates them, and two empty streams give ":\n\n".
    case Kind::CompileFailed: return "dbt compile failed in " + dir_ + ":\n" + out_ + "\n" + err_;
    case Kind::DepsFailed: return "dbt deps failed in " + dir_ + ":\n" + out_ + "\n" + err_;
    case Kind::ShowFailed:
      return "dbt show failed for " + selector_ + " in " + dir_ + ":\n" + out_ + "\n" + err_;
  }
  // Reached only for a kind value outside the listed enumerators, which yields an empty message.
  return {};
}

}  // namespace tovu::adapters

/*
 * Constructs ConfigError values and renders their messages. Each factory stores its kind, the
 * file's display path and up to two texts, first_ and second_, whose meaning depends on the kind,
 * and message() switches on the kind to assemble the sentence from them.
 */
#include "core/config/config_error.h"

#include "lib/text/text.h"

namespace tovu::config {

ConfigError ConfigError::read(std::string path, std::string io_error) {
  return ConfigError(Kind::Read, std::move(path), std::move(io_error));
}

ConfigError ConfigError::parse(std::string path, std::string yaml_error) {
  return ConfigError(Kind::Parse, std::move(path), std::move(yaml_error));
}

ConfigError ConfigError::unknown_preset(std::string path, std::string preset) {
  return ConfigError(Kind::UnknownPreset, std::move(path), std::move(preset));
}

// valid is stored as second_ and shown verbatim inside the parentheses, so the caller supplies the
// whole comma-separated list.
ConfigError ConfigError::unknown_rule(std::string path, std::string rule, std::string valid) {
  return ConfigError(Kind::UnknownRule, std::move(path), std::move(rule), std::move(valid));
}

ConfigError ConfigError::invalid_severity(std::string path, std::string rule,
                                          std::string severity) {
  return ConfigError(Kind::InvalidSeverity, std::move(path), std::move(rule), std::move(severity));
}

ConfigError ConfigError::invalid_log_level(std::string path, std::string level) {
  return ConfigError(Kind::InvalidLogLevel, std::move(path), std::move(level));
}

ConfigError ConfigError::nul_character(std::string path, std::string key, std::string value) {
  return ConfigError(Kind::NulCharacter, std::move(path), std::move(key), std::move(value));
}

// User-supplied values pass through text::quoted, so empty text, tabs and NUL characters show
// escaped inside quotes; the I/O and YAML error texts are appended as they are.
std::string ConfigError::message() const {
  switch (kind_) {
    case Kind::Read: return "could not read " + path_ + ": " + first_;
    case Kind::Parse: return "could not parse " + path_ + " as YAML: " + first_;
    case Kind::UnknownPreset:
      // The preset list here is fixed text, separate from preset_from_text, so adding a preset
      // needs both changed.
      return path_ + ": unknown preset " + text::quoted(first_) +
             " (expected one of: default, strict, lenient)";
    case Kind::UnknownRule:
      return path_ + ": unknown rule " + text::quoted(first_) + " (expected one of: " + second_ +
             ")";
    case Kind::InvalidSeverity:
      return path_ + ": rule " + text::quoted(first_) + " has invalid severity " +
             text::quoted(second_) + " (expected one of: error, warn, pass)";
    case Kind::InvalidLogLevel:
      return path_ + ": log.level " + text::quoted(first_) +
             " is not valid (expected one of: mirror, debug)";
    case Kind::NulCharacter:
      return path_ + ": " + first_ + " " + text::quoted(second_) +
             " contains a NUL character, which no program argument can hold";
  }
  // Only reached if kind_ holds a value outside the enumerators; the message is then empty.
  return {};
}

}  // namespace tovu::config

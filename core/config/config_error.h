// Why tovu.yml could not be loaded; `message()` is the complete user-facing text.
#pragma once

#include <cstdint>
#include <string>

namespace tovu::config {

class ConfigError {
 public:
  enum class Kind : std::uint8_t {
    Read = 0,
    Parse = 1,
    UnknownPreset = 2,
    UnknownRule = 3,
    InvalidSeverity = 4,
    InvalidLogLevel = 5,
    NulCharacter = 6,
  };

  // `path` is the file's display text in every case.
  static ConfigError read(std::string path, std::string io_error);
  static ConfigError parse(std::string path, std::string yaml_error);
  static ConfigError unknown_preset(std::string path, std::string preset);
  // `valid` is the list of Rule names as one text.
  static ConfigError unknown_rule(std::string path, std::string rule, std::string valid);
  static ConfigError invalid_severity(std::string path, std::string rule, std::string severity);
  static ConfigError invalid_log_level(std::string path, std::string level);
  // A setting that becomes a program argument and holds a NUL character.
  static ConfigError nul_character(std::string path, std::string key, std::string value);

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  std::string message() const;

 private:
  ConfigError(Kind kind, std::string path, std::string first, std::string second = {})
      : kind_(kind), path_(std::move(path)), first_(std::move(first)), second_(std::move(second)) {}

  Kind kind_;
  std::string path_;
  std::string first_;   // I/O or YAML error text, preset, Rule name, level or setting key
  std::string second_;  // valid Rule names, the Severity text or the setting's value
};

}  // namespace tovu::config

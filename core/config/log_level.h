// Values of the `log.level` setting and the `--log-level` option. No behaviour depends on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovu::config {

enum class LogLevel : std::uint8_t { Mirror = 0, Debug = 1 };

constexpr std::string_view log_level_text(LogLevel level) {
  return level == LogLevel::Mirror ? "mirror" : "debug";
}

constexpr std::optional<LogLevel> log_level_from_text(std::string_view text) {
  if (text == "mirror") return LogLevel::Mirror;
  if (text == "debug") return LogLevel::Debug;
  return std::nullopt;
}

}  // namespace tovu::config

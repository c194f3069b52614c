// Sets or clears an environment variable for the length of a scope.
#pragma once

#include <optional>
#include <string>

namespace tovu::test_support {

class EnvOverride {
 public:
  // `value` absent: the variable is removed for the scope.
  EnvOverride(const char* name, std::optional<std::string> value);
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace tovu::test_support

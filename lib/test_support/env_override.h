// Sets or clears an environment variable for the length of a scope.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Removes the proxy variables (https_proxy, no_proxy, ... in both cases) for a scope, so that the
// proxy settings of the machine running the tests never stand between a test and its loopback
// servers.
class ProxyVariablesCleared {
 public:
  ProxyVariablesCleared();

 private:
  std::vector<std::unique_ptr<EnvOverride>> cleared_;
};

}  // namespace tovu::test_support

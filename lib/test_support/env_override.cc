/*
 * Saves a variable's old value, sets or removes it, and puts the old state back on destruction.
 * The proxy guard holds one such override per proxy variable.
 */
#include "lib/test_support/env_override.h"

#include <stdlib.h>

#include <cstdlib>

namespace tovu::test_support {

// name_ keeps the caller's pointer, so `name` must outlive the object.
EnvOverride::EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
  // A variable that was absent stays nullopt, so the destructor unsets it rather than setting an
  // empty value.
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

EnvOverride::~EnvOverride() {
  if (saved_) ::setenv(name_, saved_->c_str(), 1);
  else ::unsetenv(name_);
}

ProxyVariablesCleared::ProxyVariablesCleared() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    cleared_.push_back(std::make_unique<EnvOverride>(name, std::nullopt));
  }
}

}  // namespace tovu::test_support

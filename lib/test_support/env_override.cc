#include "lib/test_support/env_override.h"

#include <stdlib.h>

#include <cstdlib>

namespace tovu::test_support {

EnvOverride::EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

EnvOverride::~EnvOverride() {
  if (saved_) ::setenv(name_, saved_->c_str(), 1);
  else ::unsetenv(name_);
}

}  // namespace tovu::test_support

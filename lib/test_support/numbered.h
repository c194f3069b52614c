// Generated names for test projects: "model.p.m" and 12 give "model.p.m12".
#pragma once

#include <string>
#include <string_view>

namespace tovu::test_support {

std::string numbered(std::string_view prefix, int n);

}  // namespace tovu::test_support

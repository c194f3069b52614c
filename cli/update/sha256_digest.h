// SHA-256 of a release archive and the published digest it is checked against.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu::update {

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// Reads a published digest file for `asset_name`: lines "<hex>" or "<hex>  <name>" (sha256sum's
// form, also with its "*" binary marker). The first line that is a bare digest or names the
// asset gives the digest (lower-case hex); nothing when no line does.
std::optional<std::string> parse_published_digest(std::string_view text,
                                                  std::string_view asset_name);

}  // namespace tovu::update

// The release downloads of `tovu update`: a HEAD that reports where redirects ended, and a GET that
// reads a whole body into memory under a size cap.
#pragma once

#include <cstddef>
#include <string>

#include <tl/expected.hpp>

namespace tovu::update {

struct HttpSettings {
  // Plain http is accepted only for loopback URLs and only when this is set (tests serve
  // releases from 127.0.0.1); otherwise every request and redirect must be https.
  bool allow_loopback_http = false;
  // Bodies larger than this are refused rather than buffered.
  std::size_t max_body_bytes = std::size_t{256} << 20;
};

// Follows redirects (at most 5) and returns the final URL. Any network error, TLS failure or
// status 400-599 is an error; the error is the client's own text.
tl::expected<std::string, std::string> head_final_url(const std::string& url,
                                                      const HttpSettings& settings);

// Follows redirects and returns the whole body. Errors as for `head_final_url`, plus a body over
// `settings.max_body_bytes`.
tl::expected<std::string, std::string> get_body(const std::string& url,
                                                const HttpSettings& settings);

// "256 MiB" for 256 << 20; bytes otherwise rounded down to whole KiB/MiB for messages.
std::string describe_size(std::size_t bytes);

}  // namespace tovu::update

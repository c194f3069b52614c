/*
 * Wraps the shared HTTPS client for release downloads. Each call builds client settings from
 * HttpSettings, makes one fetch, and reduces the response to either the final URL or the body.
 * Client failures come back as plain message strings.
 */
#include "cli/update/release_http.h"

#include "lib/https/https.h"

namespace tovu::update {
namespace {

// The client's defaults are what users expect of a release download: verified TLS 1.2+, a 30 s
// connection timeout, at most five redirects, 4xx/5xx reported as errors.
https::Settings client_settings(const HttpSettings& settings) {
  // Only the loopback switch, the body cap and the user agent are set here; every other client
  // setting keeps its default.
  https::Settings client;
  client.allow_loopback_http = settings.allow_loopback_http;
  client.max_body_bytes = settings.max_body_bytes;
  client.user_agent = "tovu-update/" TOVU_VERSION;
  return client;
}

}  // namespace

// Picks the largest unit that divides the size exactly: 1 << 20 gives "1 MiB", 3072 gives "3 KiB",
// and 1536, which is not a whole KiB, gives "1536 bytes".
std::string describe_size(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

tl::expected<std::string, std::string> head_final_url(const std::string& url,
                                                      const HttpSettings& settings) {
  auto response = https::fetch(https::Method::head, url, client_settings(settings));
  if (!response) return tl::unexpected(response.error().text);
  return std::move(response->final_url);
}

tl::expected<std::string, std::string> get_body(const std::string& url,
                                                const HttpSettings& settings) {
  auto response = https::fetch(https::Method::get, url, client_settings(settings));
  if (!response) {
    // The cap gets its own message, naming the limit in describe_size's form such as "1 MiB"; any
    // other failure passes the client's text through as it is.
    if (response.error().kind == https::Error::Kind::body_too_large) {
      return tl::unexpected("the response is larger than the " +
                            describe_size(settings.max_body_bytes) + " download limit");
    }
    return tl::unexpected(response.error().text);
  }
  return std::move(response->body);
}

}  // namespace tovu::update

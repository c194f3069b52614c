// A small HTTPS client: GET and HEAD over HTTP/1.1, redirects followed, certificates verified.
//
// Built on OpenSSL alone so that a release binary can carry it statically. The server's chain is
// checked against the system's trusted roots (Debian's bundle in /etc/ssl/certs, or the files
// named by OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR variables when set) and its name against the
// URL's host; TLS 1.2 and 1.3 only. The proxy variables of the environment (https_proxy,
// no_proxy, ...: see proxy.h) are followed: https goes through an HTTP proxy's CONNECT tunnel,
// with TLS to the origin as without one.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include <tl/expected.hpp>

#include "lib/https/resolve.h"

namespace tovu::https {

enum class Method { get, head };

struct Settings {
  int max_redirects = 5;
  // Name lookup, TCP connection and TLS handshake together; reading has no time limit.
  std::chrono::milliseconds connect_timeout{30'000};
  // Plain http is accepted only with this set, and then every connection, redirects included,
  // must go to a loopback address (tests serve from 127.0.0.1). Otherwise only https.
  bool allow_loopback_http = false;
  std::uint64_t max_body_bytes = std::numeric_limits<std::uint64_t>::max();
  std::string user_agent = "tovu";
  // The name lookup; tests stand in one that never answers.
  LookupFunction lookup = &getaddrinfo;
};

struct Response {
  std::string final_url;  // where the redirects ended
  std::string body;       // empty for HEAD
};

struct Error {
  enum class Kind { failed, body_too_large };
  Kind kind = Kind::failed;
  std::string text;
};

// Status 400-599 is an error ("The requested URL returned error: 404").
tl::expected<Response, Error> fetch(Method method, const std::string& url,
                                    const Settings& settings);

}  // namespace tovu::https

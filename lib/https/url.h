// The parts of an http(s) URL a client needs, and where a redirect's Location leads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovu::https {

struct Url {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // without the brackets of an IPv6 literal
  int port = 0;
  std::string target;  // path and query, "/" at least; the fragment is dropped
  bool ipv6_literal = false;

  // The Host header: the host (bracketed when IPv6) and the port when it is not the default.
  std::string authority() const;
  std::string text() const;
};

// Nothing for a URL that is not absolute http(s) with a host, or that carries user info.
std::optional<Url> parse_url(std::string_view text);

// Schemes and host names compare in ASCII lower case.
std::string lower_case(std::string_view s);

// The absolute URL a Location header value names, relative to the URL that answered.
std::optional<Url> resolve_location(const Url& base, std::string_view location);

}  // namespace tovu::https

// Which HTTP proxy a request goes through, chosen from the environment as curl, git and pip
// choose it: https_proxy (then HTTPS_PROXY) for https URLs, http_proxy (lower case only: a CGI
// program finds a client's "Proxy:" header in HTTP_PROXY) for http URLs, all_proxy (then
// ALL_PROXY) for either, and no_proxy (then NO_PROXY) naming the hosts reached directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lib/https/url.h"

namespace tovu::https {

struct ProxyVariable {
  std::string name;  // as set: "https_proxy" or "HTTPS_PROXY", ...
  std::string value;
};

// The proxy variables as found; an empty value counts as unset.
struct ProxyVariables {
  std::optional<ProxyVariable> https_proxy;  // https_proxy or else HTTPS_PROXY
  std::optional<ProxyVariable> http_proxy;   // http_proxy
  std::optional<ProxyVariable> all_proxy;    // all_proxy or else ALL_PROXY
  std::optional<ProxyVariable> no_proxy;     // no_proxy or else NO_PROXY

  static ProxyVariables from_environment();
};

struct Proxy {
  std::string host;  // without the brackets of an IPv6 literal
  int port = 1080;   // curl's and git's default when the URL names none
  bool ipv6_literal = false;
  // "user:password", percent-decoded; empty when the URL carries none. Sent only in
  // Proxy-Authorization and never part of any message.
  std::string credentials;
  std::string variable;  // the variable that named it, for messages

  // "host:port", what messages name the proxy by.
  std::string address() const;
  // "Proxy-Authorization: Basic ...\r\n" with the credentials; empty without them.
  std::string authorization_header() const;
};

// A proxy URL: "http://host:port" or "host:port", with an optional "user:password@". Other
// schemes (https://, socks5://, ...) are refused rather than reached directly behind the
// user's back. Errors never repeat the credentials.
tl::expected<Proxy, std::string> parse_proxy(const ProxyVariable& variable);

// Whether a no_proxy list sends `url` directly: entries separated by commas or spaces, "*" for
// every host; a name matches itself and its subdomains (a leading dot changes nothing); an IP
// address matches the same address, or an address block written with a prefix length
// ("10.0.0.0/8"); ":port" limits an entry to that port.
bool bypasses_proxy(std::string_view no_proxy, const Url& url);

// The proxy for `url`, none to connect directly, or the error of a proxy variable that cannot
// be used.
tl::expected<std::optional<Proxy>, std::string> choose_proxy(const Url& url,
                                                             const ProxyVariables& variables);

// The proxy URL with any "user:password@" replaced by "***@", for messages.
std::string redact_proxy_url(std::string_view text);

}  // namespace tovu::https

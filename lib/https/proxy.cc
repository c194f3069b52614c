#include "lib/https/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <openssl/evp.h>

namespace tovu::https {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The first of the names that is set to something other than the empty text.
std::optional<ProxyVariable> first_set(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return ProxyVariable{name, value};
  }
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%40" becomes "@"; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// An IP address as bytes in network order: 4 for IPv4, 16 for IPv6.
struct IpAddress {
  std::array<unsigned char, 16> bytes{};
  int length = 0;
};

std::optional<IpAddress> parse_ip(const std::string& text) {
  IpAddress ip;
  if (inet_pton(AF_INET, text.c_str(), ip.bytes.data()) == 1) {
    ip.length = 4;
    return ip;
  }
  if (inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1) {
    ip.length = 16;
    return ip;
  }
  return std::nullopt;
}

bool same_prefix(const IpAddress& a, const IpAddress& b, int bits) {
  if (a.length != b.length || bits < 0 || bits > a.length * 8) return false;
  const int whole = bits / 8;
  if (std::memcmp(a.bytes.data(), b.bytes.data(), static_cast<std::size_t>(whole)) != 0) {
    return false;
  }
  const int rest = bits % 8;
  if (rest == 0) return true;
  const unsigned mask = (0xffu << (8 - rest)) & 0xffu;
  return (a.bytes[static_cast<std::size_t>(whole)] & mask) ==
         (b.bytes[static_cast<std::size_t>(whole)] & mask);
}

std::optional<int> parse_number(std::string_view s, int max) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// One no_proxy entry: a host name, an address or an address block, and perhaps a port.
bool entry_matches(std::string_view entry, const std::string& host,
                   const std::optional<IpAddress>& host_ip, int port) {
  std::string_view name = entry;
  std::optional<int> entry_port;
  if (name.starts_with('[')) {
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 < name.size()) {
      if (name[close + 1] != ':') return false;
      entry_port = parse_number(name.substr(close + 2), 65535);
      if (!entry_port) return false;
    }
    name = name.substr(1, close - 1);
  } else if (std::count(name.begin(), name.end(), ':') == 1) {
    const std::size_t colon = name.find(':');
    entry_port = parse_number(name.substr(colon + 1), 65535);
    if (!entry_port) return false;
    name = name.substr(0, colon);
  }
  if (entry_port && *entry_port != port) return false;

  const std::size_t slash = name.find('/');
  const std::optional<IpAddress> entry_ip = parse_ip(std::string(name.substr(0, slash)));
  if (entry_ip) {
    if (!host_ip) return false;
    std::optional<int> bits = entry_ip->length * 8;
    if (slash != std::string_view::npos) bits = parse_number(name.substr(slash + 1), 128);
    return bits && same_prefix(*entry_ip, *host_ip, *bits);
  }
  // An address is matched by addresses only: no suffix of "10.0.0.1" is a domain of it.
  if (host_ip) return false;
  while (name.starts_with('.')) name.remove_prefix(1);
  while (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return false;
  const std::string domain = lower_case(name);
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

ProxyVariables ProxyVariables::from_environment() {
  ProxyVariables found;
  found.https_proxy = first_set({"https_proxy", "HTTPS_PROXY"});
  found.http_proxy = first_set({"http_proxy"});
  found.all_proxy = first_set({"all_proxy", "ALL_PROXY"});
  found.no_proxy = first_set({"no_proxy", "NO_PROXY"});
  return found;
}

std::string Proxy::address() const {
  return (ipv6_literal ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string Proxy::authorization_header() const {
  if (credentials.empty()) return "";
  std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(credentials.data()),
                                     static_cast<int>(credentials.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return "Proxy-Authorization: Basic " + encoded + "\r\n";
}

std::string redact_proxy_url(std::string_view text) {
  const std::size_t scheme_end = text.find("://");
  const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  return std::string(text.substr(0, start)) + "***" + std::string(text.substr(at));
}

tl::expected<Proxy, std::string> parse_proxy(const ProxyVariable& variable) {
  const std::string_view text = trim(variable.value);
  const std::string shown = redact_proxy_url(text);
  std::string_view rest = text;
  const std::size_t scheme_end = text.find("://");
  if (scheme_end != std::string_view::npos) {
    const std::string scheme = lower_case(text.substr(0, scheme_end));
    if (scheme == "https") {
      return tl::unexpected(variable.name + " names an HTTPS proxy (" + shown +
                            "), which is not supported: give the proxy's http:// address");
    }
    if (scheme.starts_with("socks")) {
      return tl::unexpected(variable.name + " names a SOCKS proxy (" + shown +
                            "), which is not supported: only HTTP proxies are");
    }
    if (scheme != "http") {
      return tl::unexpected(variable.name + " names a proxy with the unsupported scheme \"" +
                            scheme + "\" (" + shown + ")");
    }
    rest = text.substr(scheme_end + 3);
  }
  // A password may hold an unencoded "@": the host follows the last one.
  Proxy proxy;
  proxy.variable = variable.name;
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user_info = rest.substr(0, at);
    proxy.credentials = user_info.find(':') == std::string_view::npos
                            ? percent_decode(user_info) + ":"
                            : percent_decode(user_info);
    rest = rest.substr(at + 1);
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::optional<Url> url = parse_url("http://" + std::string(authority));
  if (!url) {
    return tl::unexpected(variable.name +
                          " does not name a proxy of the form http://host:port: " + shown);
  }
  proxy.host = url->host;
  proxy.ipv6_literal = url->ipv6_literal;
  const std::size_t close = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  const bool port_given = colon != std::string_view::npos &&
                          (close == std::string_view::npos || colon > close) &&
                          colon + 1 < authority.size();
  if (port_given) proxy.port = url->port;
  return proxy;
}

bool bypasses_proxy(std::string_view no_proxy, const Url& url) {
  std::string host = url.host;
  while (host.ends_with('.')) host.pop_back();
  const std::optional<IpAddress> host_ip = parse_ip(host);
  while (!no_proxy.empty()) {
    const std::size_t end = no_proxy.find_first_of(", \t");
    const std::string_view entry = trim(no_proxy.substr(0, end));
    no_proxy = end == std::string_view::npos ? std::string_view() : no_proxy.substr(end + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry_matches(entry, host, host_ip, url.port)) return true;
  }
  return false;
}

tl::expected<std::optional<Proxy>, std::string> choose_proxy(const Url& url,
                                                             const ProxyVariables& variables) {
  if (variables.no_proxy && bypasses_proxy(variables.no_proxy->value, url)) return std::nullopt;
  const std::optional<ProxyVariable>& own =
      url.scheme == "https" ? variables.https_proxy : variables.http_proxy;
  const std::optional<ProxyVariable>& chosen = own ? own : variables.all_proxy;
  if (!chosen) return std::nullopt;
  auto proxy = parse_proxy(*chosen);
  if (!proxy) return tl::unexpected(proxy.error());
  return std::optional<Proxy>(std::move(*proxy));
}

}  // namespace tovu::https

/*
 * Turns absolute http(s) URL text into a Url with a lower-case scheme, a host, a port and a
 * normalised target, prints one back, and resolves redirect Location values against the URL that
 * answered. parse_url splits at "://", takes the authority up to the first "/", "?" or "#", drops
 * the fragment and removes dot segments before splitting host from port. resolve_location hands
 * absolute and scheme-relative values to parse_url and otherwise edits a copy of the base's target
 * with the same fragment and dot-segment helpers.
 */
#include "lib/https/url.h"

#include <algorithm>
#include <cctype>

namespace tovu::https {
namespace {

// Any scheme but "https" gets 80; only "http" and "https" reach it.
int default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

std::string without_fragment(std::string_view target) {
  return std::string(target.substr(0, target.find('#')));
}

// Removes "." and ".." segments of an absolute path, leaving the query alone.
std::string normalise_target(std::string_view target) {
  // The path ends at the first "?", so a "/.." inside the query is left as written.
  const std::size_t query_at = target.find('?');
  const std::string_view path = target.substr(0, query_at);
  const std::string_view query =
      query_at == std::string_view::npos ? std::string_view() : target.substr(query_at);
  std::string out;
  // Each pass takes one segment, from a "/" up to the next one: for "/a/b/../c/./?x" the segments
  // "/a", "/b", "/..", "/c", "/.", "/" build "/a/c/", and the query is appended unchanged as
  // "/a/c/?x".
  std::size_t i = 0;
  while (i < path.size()) {
    // The path must start with "/" or the first segment would lack its slash; both callers pass
    // targets that do.
    std::size_t end = path.find('/', i + 1);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(i, end - i);  // begins with "/"
    if (segment == "/.") {
      // A trailing "." keeps the directory's slash: "/a/." becomes "/a/".
      if (end == path.size()) out += '/';
    } else if (segment == "/..") {
      const std::size_t cut = out.rfind('/');
      // Drops the last segment already written; at the root there is none, so "/../x" gives "/x"
      // and "/.." gives "/".
      out.erase(cut == std::string::npos ? 0 : cut);
      if (end == path.size()) out += '/';
    } else {
      out += segment;
    }
    i = end;
  }
  // Only an empty path leaves nothing here.
  if (out.empty()) out = "/";
  return out + std::string(query);
}

}  // namespace

std::string lower_case(std::string_view s) {
  std::string out(s);
  // Each byte goes through unsigned char because std::tolower needs a value representable as
  // unsigned char; bytes above 0x7F must not arrive as negative values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string Url::authority() const {
  // The host is kept without brackets, so they are put back for an IPv6 literal.
  std::string out = ipv6_literal ? "[" + host + "]" : host;
  // E.g. https on port 443 gives "h", on 8443 gives "h:8443".
  if (port != default_port(scheme)) out += ":" + std::to_string(port);
  return out;
}

// No fragment can appear, since target never holds one.
std::string Url::text() const { return scheme + "://" + authority() + target; }

std::optional<Url> parse_url(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  Url url;
  url.scheme = lower_case(text.substr(0, colon));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  url.target =
      authority_end == std::string_view::npos ? "/" : without_fragment(rest.substr(authority_end));
  if (url.target.empty() || url.target[0] != '/') url.target = "/" + url.target;
  url.target = normalise_target(url.target);
  // User info is refused wherever its "@" stands in the authority.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view port_text;
  // A bracketed host is taken as written, not lower-cased, and only ":port" may follow the closing
  // bracket; "[]" leaves an empty host, refused below.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    url.host = std::string(authority.substr(1, close - 1));
    url.ipv6_literal = true;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else {
    // The last colon splits off the port; with no colon the whole authority is the host, and "h:"
    // leaves empty port text, so the default port applies.
    const std::size_t port_colon = authority.rfind(':');
    url.host = lower_case(authority.substr(0, port_colon));
    if (port_colon != std::string_view::npos) port_text = authority.substr(port_colon + 1);
  }
  if (url.host.empty()) return std::nullopt;
  url.port = default_port(url.scheme);
  if (!port_text.empty()) {
    // At most five digits, so the sum below cannot overflow an int; zero and values above 65535
    // are refused next, so "70000" fails.
    if (port_text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port == 0 || port > 65535) return std::nullopt;
    url.port = port;
  }
  return url;
}

std::optional<Url> resolve_location(const Url& base, std::string_view location) {
  // Only trailing spaces and tabs are trimmed.
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) {
    location.remove_suffix(1);
  }
  if (location.empty()) return std::nullopt;
  if (location.find("://") != std::string_view::npos &&
      location.find("://") < location.find_first_of("/?#")) {
    return parse_url(location);
  }
  // A scheme-relative "//h/p" takes the base's scheme, e.g. "https:" + "//h/p".
  if (location.starts_with("//")) return parse_url(base.scheme + ":" + std::string(location));
  Url url = base;
  if (location.starts_with('/')) {
    url.target = normalise_target(without_fragment(location));
  } else if (location.starts_with('?')) {
    // A query-only value keeps the base path and replaces its query; the base target is already
    // normalised.
    url.target = base.target.substr(0, base.target.find('?')) + without_fragment(location);
  } else if (location.starts_with('#')) {
    // Same resource.
  } else {
    // A relative path joins the base's directory, up to and including its last "/", and is then
    // normalised: base "/a/b?q" with "c/../d" gives "/a/d".
    const std::string path = base.target.substr(0, base.target.find('?'));
    url.target = normalise_target(path.substr(0, path.rfind('/') + 1) + without_fragment(location));
  }
  return url;
}

}  // namespace tovu::https

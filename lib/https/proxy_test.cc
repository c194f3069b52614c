#include "lib/https/proxy.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/test_support/env_override.h"

namespace tovu::https {
namespace {

using test_support::EnvOverride;

Url url_of(const std::string& text) {
  const auto url = parse_url(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(Url{});
}

TEST(Proxy, ParseProxyUrls) {
  struct Case {
    std::string text;
    std::string address;      // empty: an error
    std::string credentials;  // or the error text
  };
  const std::vector<Case> cases = {
      {"http://proxy.example:3128", "proxy.example:3128", ""},
      {"proxy.example:3128", "proxy.example:3128", ""},
      {"  HTTP://Proxy.Example:3128/  ", "proxy.example:3128", ""},
      {"proxy.example", "proxy.example:1080", ""},
      {"http://proxy.example:", "proxy.example:1080", ""},
      {"http://[::1]:3128", "[::1]:3128", ""},
      {"http://user:p%40ss%3a@proxy:8080", "proxy:8080", "user:p@ss:"},
      {"http://user:p@ss@proxy:8080", "proxy:8080", "user:p@ss"},
      {"http://user@proxy:8080", "proxy:8080", "user:"},
      {"user:100%@proxy:8080", "proxy:8080", "user:100%"},
      {"https://u:secret@proxy:443", "",
       "https_proxy names an HTTPS proxy (https://***@proxy:443), which is not supported: give "
       "the proxy's http:// address"},
      {"socks5h://proxy:1080", "",
       "https_proxy names a SOCKS proxy (socks5h://proxy:1080), which is not supported: only "
       "HTTP proxies are"},
      {"ftp://u:secret@proxy", "",
       "https_proxy names a proxy with the unsupported scheme \"ftp\" (ftp://***@proxy)"},
      {"http://u:secret@:3128", "",
       "https_proxy does not name a proxy of the form http://host:port: http://***@:3128"},
      {"u:secret@proxy:99999", "",
       "https_proxy does not name a proxy of the form http://host:port: ***@proxy:99999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto proxy = parse_proxy({"https_proxy", c.text});
    if (c.address.empty()) {
      ASSERT_FALSE(proxy);
      EXPECT_EQ(proxy.error(), c.credentials);
      continue;
    }
    ASSERT_TRUE(proxy) << proxy.error();
    EXPECT_EQ(proxy->address(), c.address);
    EXPECT_EQ(proxy->credentials, c.credentials);
    EXPECT_EQ(proxy->variable, "https_proxy");
  }
}

TEST(Proxy, AuthorizationHeaderCarriesTheDecodedCredentials) {
  EXPECT_EQ(
      parse_proxy({"https_proxy", "http://us%40er:pa%3Ass@proxy:3128"})->authorization_header(),
      "Proxy-Authorization: Basic dXNAZXI6cGE6c3M=\r\n");
  EXPECT_EQ(parse_proxy({"https_proxy", "proxy:3128"})->authorization_header(), "");
}

TEST(Proxy, NoProxyMatching) {
  struct Case {
    std::string no_proxy;
    std::string url;
    bool bypass;
  };
  const std::vector<Case> cases = {
      {"example.com", "https://example.com/", true},
      {"example.com", "https://api.example.com/", true},
      {".example.com", "https://example.com/", true},
      {".example.com", "https://deep.api.example.com/", true},
      {"EXAMPLE.com.", "https://example.com./", true},
      {"example.com", "https://badexample.com/", false},
      {"example.com", "https://example.com.evil.org/", false},
      {"api.example.com", "https://example.com/", false},
      {"*", "https://anything.org/", true},
      {"other.org, example.com", "https://example.com/", true},
      {"other.org,,example.com", "https://example.com/", true},
      {"other.org example.com", "https://example.com/", true},
      {"other.org", "https://example.com/", false},
      {"", "https://example.com/", false},
      {" , ", "https://example.com/", false},
      {"*.example.com", "https://api.example.com/", false},
      {"example.com:8443", "https://example.com:8443/", true},
      {"example.com:8443", "https://example.com/", false},
      {"example.com:443", "https://example.com/", true},
      {"10.1.2.3", "https://10.1.2.3/", true},
      {"10.1.2.3", "https://10.1.2.4/", false},
      {"10.0.0.0/8", "https://10.200.0.1/", true},
      {"10.0.0.0/8", "https://11.0.0.1/", false},
      {"192.168.4.0/22", "https://192.168.7.255/", true},
      {"192.168.4.0/22", "https://192.168.8.0/", false},
      {"10.0.0.0/99", "https://10.0.0.1/", false},
      {"::1", "https://[::1]:8443/", true},
      {"[::1]:8443", "https://[::1]:8443/", true},
      {"[::1]:8443", "https://[::1]/", false},
      {"0:0::1", "https://[::1]/", true},
      {"fd00::/8", "https://[fd12::1]/", true},
      {"fd00::/8", "https://[fe80::1]/", false},
      {"10.0.0.0/8", "https://[::ffff:10.0.0.1]/", false},
      {"127.0.0.1", "https://localhost/", false},
      {"localhost", "https://127.0.0.1/", false},
      {"0.0.1", "https://10.0.0.1/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("no_proxy=\"" + c.no_proxy + "\" " + c.url);
    EXPECT_EQ(bypasses_proxy(c.no_proxy, url_of(c.url)), c.bypass);
  }
}

TEST(Proxy, ChoiceByScheme) {
  const ProxyVariable https_var{"HTTPS_PROXY", "https-proxy:1"};
  const ProxyVariable http_var{"http_proxy", "http-proxy:2"};
  const ProxyVariable all_var{"ALL_PROXY", "all-proxy:3"};
  struct Case {
    ProxyVariables variables;
    std::string url;
    std::string chosen;  // "variable address", "" for none, or the error
  };
  const std::vector<Case> cases = {
      {{https_var, http_var, all_var, {}}, "https://example.com/", "HTTPS_PROXY https-proxy:1"},
      {{https_var, http_var, all_var, {}}, "http://example.com/", "http_proxy http-proxy:2"},
      {{https_var, {}, {}, {}}, "http://example.com/", ""},
      {{{}, http_var, {}, {}}, "https://example.com/", ""},
      {{{}, http_var, all_var, {}}, "https://example.com/", "ALL_PROXY all-proxy:3"},
      {{{}, {}, all_var, {}}, "http://example.com/", "ALL_PROXY all-proxy:3"},
      {{https_var, {}, {}, ProxyVariable{"no_proxy", "example.com"}}, "https://example.com/", ""},
      {{https_var, {}, {}, ProxyVariable{"no_proxy", "example.com"}},
       "https://example.org/",
       "HTTPS_PROXY https-proxy:1"},
      // A host that bypasses the proxy does not care whether the proxy URL is usable.
      {{ProxyVariable{"https_proxy", "socks5://p:1"}, {}, {}, ProxyVariable{"NO_PROXY", "*"}},
       "https://example.com/",
       ""},
      {{ProxyVariable{"https_proxy", "socks5://p:1"}, {}, {}, {}},
       "https://example.com/",
       "https_proxy names a SOCKS proxy (socks5://p:1), which is not supported: only HTTP "
       "proxies are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " expecting " + c.chosen);
    const auto proxy = choose_proxy(url_of(c.url), c.variables);
    const std::string chosen = !proxy   ? proxy.error()
                               : *proxy ? (*proxy)->variable + " " + (*proxy)->address()
                                        : "";
    EXPECT_EQ(chosen, c.chosen);
  }
}

TEST(Proxy, EnvironmentLowerCaseWinsAndEmptyIsUnset) {
  const EnvOverride https_lower("https_proxy", "lower:1");
  const EnvOverride https_upper("HTTPS_PROXY", "upper:1");
  // Never read: a CGI program finds a request's "Proxy:" header in HTTP_PROXY.
  const EnvOverride http_lower("http_proxy", std::nullopt);
  const EnvOverride http_upper("HTTP_PROXY", "upper:2");
  const EnvOverride all_lower("all_proxy", "");
  const EnvOverride all_upper("ALL_PROXY", "upper:3");
  const EnvOverride no_lower("no_proxy", std::nullopt);
  const EnvOverride no_upper("NO_PROXY", "example.com");
  const ProxyVariables found = ProxyVariables::from_environment();
  ASSERT_TRUE(found.https_proxy);
  EXPECT_EQ(found.https_proxy->name + "=" + found.https_proxy->value, "https_proxy=lower:1");
  EXPECT_FALSE(found.http_proxy);
  ASSERT_TRUE(found.all_proxy);
  EXPECT_EQ(found.all_proxy->name + "=" + found.all_proxy->value, "ALL_PROXY=upper:3");
  ASSERT_TRUE(found.no_proxy);
  EXPECT_EQ(found.no_proxy->name + "=" + found.no_proxy->value, "NO_PROXY=example.com");
}

}  // namespace
}  // namespace tovu::https

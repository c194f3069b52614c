// The client against a real TLS server on 127.0.0.1, with a certificate authority made for the
// test by the openssl command.
#include "lib/https/https.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/https/url.h"
#include "lib/test_support/background.h"
#include "lib/test_support/env_override.h"
#include "lib/test_support/files.h"
#include "lib/test_support/run_program.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::https {
namespace {

namespace fs = std::filesystem;
using test_support::EnvOverride;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(Url, ParseAndResolve) {
  struct Case {
    std::string base;
    std::string location;  // empty: `base` parsed alone
    std::string expected;  // empty: rejected
  };
  const std::vector<Case> cases = {
      {"https://example.com", "", "https://example.com/"},
      {"HTTPS://Example.COM:443/a/b?x=1#frag", "", "https://example.com/a/b?x=1"},
      {"https://127.0.0.1:8443/r/./s/../t", "", "https://127.0.0.1:8443/r/t"},
      {"https://[::1]:9000/x", "", "https://[::1]:9000/x"},
      {"http://host:80/", "", "http://host/"},
      {"https://user@host/", "", ""},
      {"ftp://host/", "", ""},
      {"https://host:0/", "", ""},
      {"https://host:65536/", "", ""},
      {"https:///path", "", ""},
      {"https://a.com/releases/latest", "https://b.com/releases/tag/v1",
       "https://b.com/releases/tag/v1"},
      {"https://a.com/releases/latest", "/releases/tag/v1/", "https://a.com/releases/tag/v1/"},
      {"https://a.com/x/y/z", "../w?q#f", "https://a.com/x/w?q"},
      {"https://a.com/x/y", "z", "https://a.com/x/z"},
      {"https://a.com:8443/x", "//c.com/y", "https://c.com/y"},
      {"https://a.com/x?old", "?new", "https://a.com/x?new"},
      {"https://a.com/x", "", "https://a.com/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.location);
    const auto base = parse_url(c.base);
    const auto url = c.location.empty() || !base ? base : resolve_location(*base, c.location);
    EXPECT_EQ(url ? url->text() : "", c.expected);
  }
}

// A resolver that does not answer until the test lets it go, and then finds nothing.
struct SilentResolver {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline bool released = false;
  static inline int waiting = 0;

  static int lookup(const char*, const char*, const addrinfo*, addrinfo** found) {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [] { return released; });
    --waiting;
    changed.notify_all();
    *found = nullptr;
    return EAI_AGAIN;
  }

  SilentResolver() {
    const std::lock_guard lock(mutex);
    released = false;
  }
  // Lets every lookup go and waits until they have all returned.
  ~SilentResolver() {
    std::unique_lock lock(mutex);
    released = true;
    changed.notify_all();
    changed.wait(lock, [] { return waiting == 0; });
  }
};

TEST(NameLookup, ASilentResolverTimesOutWithinTheConnectionDeadline) {
  const test_support::ProxyVariablesCleared no_proxy_variables;
  const SilentResolver silent;
  Settings settings;
  settings.connect_timeout = std::chrono::milliseconds(100);
  settings.lookup = &SilentResolver::lookup;
  const auto started = std::chrono::steady_clock::now();
  auto direct = fetch(Method::get, "https://tovu-test.example/ok", settings);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().text, "Resolving timed out after 100 milliseconds");
  {
    // The proxy's name, and in test mode the origin's too, are looked up within the same time.
    const EnvOverride via("https_proxy", "http://proxy.tovu-test.example:3128");
    auto proxied = fetch(Method::get, "https://tovu-test.example/ok", settings);
    ASSERT_FALSE(proxied);
    EXPECT_EQ(proxied.error().text, "Resolving timed out after 100 milliseconds");
    const EnvOverride plain_via("http_proxy", "http://127.0.0.1:1");
    Settings test_mode = settings;
    test_mode.allow_loopback_http = true;
    auto checked = fetch(Method::get, "http://tovu-test.example/ok", test_mode);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text, "Resolving timed out after 100 milliseconds");
  }
  // Three deadlines of 100 ms, not the resolver's own timeouts.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

  // A lookup that answers is waited for and its addresses kept.
  auto found = resolve("127.0.0.1", 443, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->ai_family, AF_INET);
  EXPECT_EQ(resolve("tovu-test.invalid", 443,
                    std::chrono::steady_clock::now() + std::chrono::seconds(30))
                .error(),
            ResolveFailure::not_found);
}

// The test server, with its certificates; skips the test when openssl or python3 is missing.
class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string testdata = TOVU_TESTDATA_DIR;
    const auto made =
        test_support::run_program({testdata + "/make_test_ca.sh", {(dir_ / "pki").string()}, {}});
    if (made.status != 0) GTEST_SKIP() << "could not make test certificates: " << made.err;
    server_ = std::make_unique<test_support::BackgroundProgram>(
        process::Command{"python3",
                         {testdata + "/tls_server.py", (dir_ / "pki/server.pem").string(),
                          (dir_ / "pki/server.key").string()},
                         {}},
        dir_);
    if (!server_->wait_for_text(dir_ / "stdout", "\n")) {
      GTEST_SKIP() << "the python3 TLS server did not start: "
                   << test_support::read_file(dir_ / "stderr");
    }
    port_ = std::stoi(test_support::read_file(dir_ / "stdout"));
  }

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

  struct Started {
    int port = 0;
    fs::path log;  // the proxy's: one line per request it received
  };

  // Another Python program of the testdata folder, which prints its port when it is ready.
  Started start(const std::string& name, std::vector<std::string> args) {
    const fs::path out = dir_ / (name + std::to_string(others_.size()));
    fs::create_directories(out);
    args.insert(args.begin(), std::string(TOVU_TESTDATA_DIR) + "/" + name + ".py");
    others_.push_back(std::make_unique<test_support::BackgroundProgram>(
        process::Command{"python3", args, {}}, out));
    if (!others_.back()->wait_for_text(out / "stdout", "\n")) {
      ADD_FAILURE() << name << " did not start: " << test_support::read_file(out / "stderr");
      return {};
    }
    return {std::stoi(test_support::read_file(out / "stdout")), out / "log"};
  }

  // A proxy that demands `credentials` ("user:password") when given.
  Started start_proxy(const std::string& credentials = "") {
    const fs::path log = dir_ / ("proxy" + std::to_string(others_.size()) + ".log");
    std::vector<std::string> args{log.string()};
    if (!credentials.empty()) args.push_back(credentials);
    Started proxy = start("connect_proxy", args);
    proxy.log = log;
    return proxy;
  }

  static std::string log_of(const Started& proxy) {
    return fs::exists(proxy.log) ? test_support::read_file(proxy.log) : "";
  }

  const test_support::ProxyVariablesCleared no_proxy_variables_;
  test_support::TempDir scratch_{"tovu-https-test-"};
  const fs::path dir_ = scratch_.path();
  std::unique_ptr<test_support::BackgroundProgram> server_;
  int port_ = 0;
  std::vector<std::unique_ptr<test_support::BackgroundProgram>> others_;
};

TEST_F(HttpsTest, BodiesOfEveryFraming) {
  const EnvOverride trust("SSL_CERT_FILE", (dir_ / "pki/ca.pem").string());
  const EnvOverride no_dir("SSL_CERT_DIR", std::nullopt);
  for (const auto& [path, body] :
       std::vector<std::pair<std::string, std::string>>{{"/ok", "hello"},
                                                        {"/chunked", "hello, chunked"},
                                                        {"/unsized", "hello, unsized"},
                                                        {"/big/300000", std::string(300000, 'b')},
                                                        {"/hop/3", "hello"}}) {
    auto r = fetch(Method::get, url(path), Settings{});
    ASSERT_TRUE(r) << path << ": " << r.error().text;
    EXPECT_EQ(r->body, body) << path;
  }
  auto head = fetch(Method::head, url("/hop/2"), Settings{});
  ASSERT_TRUE(head) << head.error().text;
  EXPECT_EQ(head->final_url, url("/ok"));
  EXPECT_EQ(head->body, "");
}

TEST_F(HttpsTest, Errors) {
  const EnvOverride trust("SSL_CERT_FILE", (dir_ / "pki/ca.pem").string());
  const EnvOverride no_dir("SSL_CERT_DIR", std::nullopt);
  Settings capped;
  capped.max_body_bytes = 1000;
  struct Case {
    std::string url;
    Settings settings;
    Error::Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {url("/missing"), {}, Error::Kind::failed, "The requested URL returned error: 404"},
      {url("/hop/5"), {}, Error::Kind::failed, ""},
      {url("/hop/6"), {}, Error::Kind::failed, "Maximum (5) redirects followed"},
      {url("/big/1001"), capped, Error::Kind::body_too_large, "the response is too large"},
      {url("/endless"), capped, Error::Kind::body_too_large, "the response is too large"},
      {"http://127.0.0.1:" + std::to_string(port_) + "/ok",
       {},
       Error::Kind::failed,
       "Protocol \"http\" not supported: only https is allowed"},
      {"https://127.0.0.1:1/ok",
       {},
       Error::Kind::failed,
       "Failed to connect to 127.0.0.1 port 1: Connection refused"},
      {"https://tovu-test.invalid/ok",
       {},
       Error::Kind::failed,
       "Could not resolve host: tovu-test.invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = fetch(Method::get, c.url, c.settings);
    if (c.text.empty()) {
      EXPECT_TRUE(r) << r.error().text;
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().text, c.text);
  }
}

TEST_F(HttpsTest, CertificateChainAndNameAreVerified) {
  const EnvOverride no_dir("SSL_CERT_DIR", std::nullopt);
  {
    // The system's roots do not know the test authority.
    const EnvOverride system_roots("SSL_CERT_FILE", std::nullopt);
    auto r = fetch(Method::get, url("/ok"), Settings{});
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().text, StartsWith("SSL certificate problem: "));
  }
  {
    const EnvOverride other("SSL_CERT_FILE", (dir_ / "pki/other-ca.pem").string());
    auto r = fetch(Method::get, url("/ok"), Settings{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "SSL certificate problem: unable to get local issuer certificate");
  }
  {
    // Trusted chain, wrong name: the certificate is for 127.0.0.1, not for localhost.
    const EnvOverride trust("SSL_CERT_FILE", (dir_ / "pki/ca.pem").string());
    auto r = fetch(Method::get, "https://localhost:" + std::to_string(port_) + "/ok", Settings{});
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().text, HasSubstr("mismatch"));
  }
}

TEST_F(HttpsTest, ProxyTunnelsEveryHopAndTlsStillChecksTheOrigin) {
  const EnvOverride trust("SSL_CERT_FILE", (dir_ / "pki/ca.pem").string());
  const EnvOverride no_dir("SSL_CERT_DIR", std::nullopt);
  const Started proxy = start_proxy();
  const EnvOverride via("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port));
  auto r = fetch(Method::get, url("/hop/2"), Settings{});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->body, "hello");
  const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(port_) + " HTTP/1.1\t-\n";
  EXPECT_EQ(log_of(proxy), connect + connect + connect);

  // The certificate is checked against the origin's name, as without a proxy.
  auto wrong_name =
      fetch(Method::get, "https://localhost:" + std::to_string(port_) + "/ok", Settings{});
  ASSERT_FALSE(wrong_name);
  EXPECT_THAT(wrong_name.error().text, HasSubstr("mismatch"));
}

TEST_F(HttpsTest, ProxyCredentialsAreSentButNeverShown) {
  const EnvOverride trust("SSL_CERT_FILE", (dir_ / "pki/ca.pem").string());
  const EnvOverride no_dir("SSL_CERT_DIR", std::nullopt);
  const Started proxy = start_proxy("us@er:pa:ss");
  const std::string at = "127.0.0.1:" + std::to_string(proxy.port);
  {
    const EnvOverride via("https_proxy", "http://us%40er:pa%3Ass@" + at);
    auto r = fetch(Method::get, url("/ok"), Settings{});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(log_of(proxy),
              "CONNECT 127.0.0.1:" + std::to_string(port_) + " HTTP/1.1\tBasic dXNAZXI6cGE6c3M=\n");
  }
  {
    // Plain http (test mode) asks the proxy for the whole URL, with the same credentials.
    const EnvOverride via("http_proxy", "http://us%40er:pa%3Ass@" + at);
    const Started plain = start("tls_server", {});
    const std::string origin = "http://127.0.0.1:" + std::to_string(plain.port) + "/ok";
    Settings test_mode;
    test_mode.allow_loopback_http = true;
    auto r = fetch(Method::get, origin, test_mode);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->body, "hello");
    const std::string asked = "the proxy " + at + " refused the request for " + origin +
                              ": \"HTTP/1.1 407 Proxy Authentication Required\" -- ";
    for (const auto& [value, expected] : std::vector<std::pair<std::string, std::string>>{
             {"http://us%40er:wrong-secret@" + at,
              asked + "check the user name and password in http_proxy"},
             {at, asked + "give its user name and password in http_proxy "
                          "(http://user:password@host:port)"},
         }) {
      SCOPED_TRACE(value);
      const EnvOverride wrong("http_proxy", value);
      auto refused = fetch(Method::get, origin, test_mode);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().text, expected);
      EXPECT_THAT(refused.error().text, Not(HasSubstr("secret")));
    }
  }
  const std::string refused = "the proxy " + at +
                              " refused the tunnel to 127.0.0.1:" + std::to_string(port_) +
                              ": \"HTTP/1.1 407 Proxy Authentication Required\" -- ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://us%40er:wrong-secret@" + at,
       refused + "check the user name and password in HTTPS_PROXY"},
      {at, refused + "give its user name and password in HTTPS_PROXY "
                     "(http://user:password@host:port)"},
      {"http://us%40er:wrong-secret@127.0.0.1:1",
       "Failed to connect to the proxy 127.0.0.1 port 1: Connection refused"},
      {"http://us%40er:wrong-secret@tovu-test.invalid:3128",
       "Could not resolve proxy: tovu-test.invalid"},
      {"https://us%40er:wrong-secret@" + at,
       "HTTPS_PROXY names an HTTPS proxy (https://***@" + at +
           "), which is not supported: give the proxy's http:// address"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    const EnvOverride via("HTTPS_PROXY", value);
    auto r = fetch(Method::get, url("/ok"), Settings{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, expected);
    EXPECT_THAT(r.error().text, Not(HasSubstr("secret")));
    EXPECT_THAT(r.error().text, Not(HasSubstr("us@er")));
  }
}

TEST_F(HttpsTest, NoProxyGoesDirectAndRedirectsChooseAgain) {
  const EnvOverride trust("SSL_CERT_FILE", (dir_ / "pki/ca.pem").string());
  const EnvOverride no_dir("SSL_CERT_DIR", std::nullopt);
  const Started proxy = start_proxy();
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port);
  const EnvOverride via_https("https_proxy", proxy_url);
  const EnvOverride via_http("http_proxy", proxy_url);
  const EnvOverride direct("no_proxy", "127.0.0.1");
  auto r = fetch(Method::get, url("/ok"), Settings{});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(log_of(proxy), "");

  // Plain http (test mode) asks the proxy for the whole URL; the redirect to 127.0.0.1 then
  // goes direct.
  const Started plain = start("tls_server", {});
  const std::string origin = "http://127.0.0.1:" + std::to_string(plain.port) + "/ok";
  const std::string first =
      "http://localhost:" + std::to_string(plain.port) + "/redirect?to=" + origin;
  Settings test_mode;
  test_mode.allow_loopback_http = true;
  auto hop = fetch(Method::get, first, test_mode);
  ASSERT_TRUE(hop) << hop.error().text;
  EXPECT_EQ(hop->body, "hello");
  EXPECT_EQ(hop->final_url, origin);
  EXPECT_EQ(log_of(proxy), "GET " + first + " HTTP/1.1\t-\n");

  // Test mode keeps the origin on this machine even though the proxy would reach it.
  auto away = fetch(Method::get, "http://tovu-test.invalid/ok", test_mode);
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().text, "only loopback addresses may be reached in test mode");
}

}  // namespace
}  // namespace tovu::https

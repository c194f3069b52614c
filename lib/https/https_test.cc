// The client against a real TLS server on 127.0.0.1, with a certificate authority made for the
// test by the openssl command.
#include "lib/https/https.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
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

  test_support::TempDir scratch_{"tovu-https-test-"};
  const fs::path dir_ = scratch_.path();
  std::unique_ptr<test_support::BackgroundProgram> server_;
  int port_ = 0;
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

}  // namespace
}  // namespace tovu::https

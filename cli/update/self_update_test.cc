// The self-update path against a release page served from 127.0.0.1 by a small Python server.
#include "cli/update/self_update.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/update/sha256_digest.h"
#include "lib/test_support/background.h"
#include "lib/test_support/env_override.h"
#include "lib/test_support/files.h"
#include "lib/test_support/temp_dir.h"

namespace tovu::update {
namespace {

namespace fs = std::filesystem;
using test_support::EnvOverride;
using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One archive member for make_tar_gz: with directory set it is a directory, with a non-empty
// symlink_target it is a link, and otherwise it is a regular file holding data.
struct Entry {
  std::string path;
  std::string data;
  bool directory = false;
  std::string symlink_target = {};  // non-empty: a symbolic link
};

// Uses libarchive to write a gzip-compressed, pax-restricted tar into a fixed 1 MiB memory buffer
// and returns the bytes used, so a test archive must compress to less than that buffer.
std::string make_tar_gz(const std::vector<Entry>& entries) {
  std::vector<char> buffer(1 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // Directories and links carry no data, so their size is 0 and nothing is written after the
    // header.
    const bool has_data = !e.directory && e.symlink_target.empty();
    archive_entry_set_filetype(entry, e.directory                 ? AE_IFDIR
                                      : !e.symlink_target.empty() ? AE_IFLNK
                                                                  : AE_IFREG);
    if (!e.symlink_target.empty()) archive_entry_set_symlink(entry, e.symlink_target.c_str());
    archive_entry_set_perm(entry, 0755);
    archive_entry_set_size(entry, has_data ? static_cast<la_int64_t>(e.data.size()) : 0);
    archive_write_header(a, entry);
    if (has_data) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// Collects names starting with ".tmp", which the tests treat as leftover temporary files; an empty
// result after a run shows that nothing was left beside the executable.
std::vector<std::string> temp_files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tmp")) names.push_back(name);
  }
  return names;
}

// The release server child process, stopped when the fixture ends.
class ReleaseServer {
 public:
  // Forks python3 running release_server.py on root, with the child's stdout sent into a pipe, and
  // reads the first line the child prints as the port. If pipe, fork or exec fails, or no line
  // arrives, port_ stays 0, and the fixture then skips the test.
  explicit ReleaseServer(const fs::path& root) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string script = std::string(TOVU_TESTDATA_DIR) + "/release_server.py";
      execlp("python3", "python3", script.c_str(), root.c_str(), static_cast<char*>(nullptr));
      // Reached only if exec failed; _exit ends the child without running the parent's exit
      // handlers or flushing its copied stdio buffers.
      _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    // A 64-byte buffer holds the one port line, and atoi gives 0 for anything that is not a
    // number.
    char line[64] = {};
    if (stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr)
      port_ = std::atoi(line);
    if (stream != nullptr) std::fclose(stream);
  }
  // SIGTERM, then waitpid, reaps the child so that no server outlives its fixture.
  ~ReleaseServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class SelfUpdateTest : public ::testing::Test {
 protected:
  // Each test gets a fresh scratch directory, with www as the served tree and bin/tovu as the
  // executable to replace, starting out as "old binary".
  void SetUp() override {
    fs::create_directories(dir_ / "www");
    fs::create_directories(dir_ / "bin");
    exe_ = dir_ / "bin" / "tovu";
    write_file(exe_, "old binary");
    server_ = std::make_unique<ReleaseServer>(dir_ / "www");
    // GTEST_SKIP in SetUp skips the test body, so no test runs against a server without a port.
    if (server_->port() == 0) GTEST_SKIP() << "python3 release server could not start";
  }
  void TearDown() override { server_.reset(); }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  std::string asset() const { return "tovu-" + std::string(target_triple()) + ".tar.gz"; }

  // Publishes an archive (and, unless told otherwise, its digest file) at a release path.
  void publish(const std::string& release_path, const std::string& archive,
               std::optional<std::string> digest_file = std::nullopt) {
    // The file lands at www/<release_path>/<asset>, matching the URL path that run_self_update
    // requests, for example releases/download/v1 for tag v1.
    const fs::path asset_path = dir_ / "www" / release_path / asset();
    write_file(asset_path, archive);
    // By default the digest file is "<hex>  <asset>\n"; a given digest_file replaces that text, so
    // a test can publish a wrong, foreign or malformed digest.
    write_file(fs::path(asset_path.string() + ".sha256"),
               digest_file ? *digest_file : sha256_hex(archive) + "  " + asset() + "\n");
  }

  std::uint8_t run(const std::string& requested) {
    out_.str("");
    err_.str("");
    UpdateEnvironment env{exe_, base(), std::string(target_triple()), {}, &out_, &err_};
    env.http.allow_loopback_http = true;
    env.http.max_body_bytes = max_body_;
    return run_self_update(requested, env);
  }

  const test_support::ProxyVariablesCleared no_proxy_variables_;
  test_support::TempDir scratch_{"tovu-update-test-"};
  // dir_ is initialised from scratch_, which is declared above it; members are initialised in
  // declaration order, so this order must stay.
  const fs::path dir_ = scratch_.path();
  fs::path exe_;
  std::unique_ptr<ReleaseServer> server_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::size_t max_body_ = std::size_t{256} << 20;
};

// latest_location gives the tag the server redirects /releases/latest to, here with a trailing
// slash. The slash is trimmed and the v dropped, so 0.6.0 is reported while the archive still
// comes from the latest/download path.
TEST_F(SelfUpdateTest, LatestFollowsTheRedirectForTheVersionButDownloadsTheLatestPath) {
  write_file(dir_ / "www" / "latest_location", "/releases/tag/v0.6.0/");
  publish("releases/latest/download", make_tar_gz({{"tovu", "new binary"}}));

  ASSERT_EQ(run("latest"), 0) << err_.str();
  const std::string p = "tovu update: ";
  EXPECT_EQ(out_.str(),
            p + "Current exe at " + exe_.string() + "\n" + p +
                "Target: " + std::string(target_triple()) + "\n" + p +
                "Checking for the requested version\n" + p + "Latest available version: 0.6.0\n" +
                p + "Current installed version: " + std::string(kProgramVersion) + "\n" + p +
                "Downloading: " + base() + "/releases/latest/download/" + asset() + "\n" + p +
                "Installing tovu to " + exe_.string() + "\n" + p +
                "Successfully updated tovu from " + std::string(kProgramVersion) + " to 0.6.0\n");
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(read_file(exe_), "new binary");
  struct stat st {};
  ASSERT_EQ(stat(exe_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(temp_files_in(dir_ / "bin").empty());
}

// No latest_location is written, so no tag is resolved. Progress then shows "Requested version:
// latest" and the success line ends "to latest", yet the download still works.
TEST_F(SelfUpdateTest, FailedLatestLookupNamesTheVersionLatest) {
  publish("releases/latest/download", make_tar_gz({{"tovu", "new binary"}}));
  ASSERT_EQ(run("latest"), 0) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("tovu update: Requested version: latest\n"));
  EXPECT_THAT(out_.str(), HasSubstr(" to latest\n"));
  EXPECT_EQ(read_file(exe_), "new binary");
}

TEST_F(SelfUpdateTest, NightlyAndPinnedTagsDownloadFromTheirTagPaths) {
  publish("releases/download/nightly", make_tar_gz({{"tovu", "nightly binary"}}));
  ASSERT_EQ(run("nightly"), 0) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("tovu update: Requested version: nightly\n"));
  EXPECT_THAT(out_.str(),
              HasSubstr("Downloading: " + base() + "/releases/download/nightly/" + asset() + "\n"));
  EXPECT_THAT(out_.str(), HasSubstr(" to nightly\n"));
  EXPECT_EQ(read_file(exe_), "nightly binary");

  // dist/tovu matches by its last path component, and the pinned tag's v is dropped in the success
  // line as "0.1.1".
  publish("releases/download/v0.1.1", make_tar_gz({{"dist/tovu", "pinned binary"}}));
  ASSERT_EQ(run("v0.1.1"), 0) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("tovu update: Requested version: v0.1.1\n"));
  EXPECT_THAT(out_.str(), HasSubstr("/releases/download/v0.1.1/" + asset() + "\n"));
  EXPECT_THAT(out_.str(), HasSubstr(" to 0.1.1\n"));
  EXPECT_EQ(read_file(exe_), "pinned binary");
}

// Nothing is published for v9.9.9, so the GET fails with the client's 404 text and the hint quotes
// the tag.
TEST_F(SelfUpdateTest, MissingTagReportsTheStatusAndTheQuotedTag) {
  EXPECT_EQ(run("v9.9.9"), 2);
  EXPECT_EQ(err_.str(), "error: could not download " + base() + "/releases/download/v9.9.9/" +
                            asset() + ": The requested URL returned error: 404 -- check that " +
                            "\"v9.9.9\" is a real release tag at " + base() + "/releases\n");
  EXPECT_EQ(read_file(exe_), "old binary");
}

TEST_F(SelfUpdateTest, DigestProblemsLeaveTheBinaryUntouched) {
  const std::string archive = make_tar_gz({{"tovu", "new binary"}});
  struct Case {
    std::optional<std::string> digest_file;  // nothing: no digest file published
    std::string message_start;
  };
  const std::string other = sha256_hex("something else");
  // The cases reach different checks: a well-formed line with a wrong digest, a bare wrong digest,
  // the right digest under another asset's name, text that is no digest, and no digest file at
  // all.
  const std::vector<Case> cases = {
      {other + "  " + asset() + "\n",
       "error: the downloaded " + asset() + " does not match its published SHA-256 digest"},
      {other, "error: the downloaded " + asset() + " does not match"},
      {sha256_hex(archive) + "  tovu-other-platform.tar.gz\n",
       "error: " + base() + "/releases/download/v1/" + asset() +
           ".sha256 does not hold a SHA-256 digest for " + asset()},
      {"not a digest\n", "error: " + base() + "/releases/download/v1/"},
      {std::nullopt, "error: could not download the published SHA-256 digest of " + asset()},
  };
  for (const Case& c : cases) {
    // For the no-file case an empty digest file is published first and then removed.
    publish("releases/download/v1", archive, c.digest_file.value_or(""));
    if (!c.digest_file) {
      fs::remove(dir_ / "www" / "releases/download/v1" / (asset() + ".sha256"));
    }
    EXPECT_EQ(run("v1"), 2);
    EXPECT_THAT(err_.str(), StartsWith(c.message_start));
    EXPECT_EQ(read_file(exe_), "old binary");
    EXPECT_TRUE(temp_files_in(dir_ / "bin").empty());
    // No "Installing" line shows that each failure stopped before a temporary file was created.
    EXPECT_THAT(out_.str(), ::testing::Not(HasSubstr("Installing")));
  }
}

TEST_F(SelfUpdateTest, ArchiveContents) {
  struct Case {
    std::string name;
    std::string archive;
    std::optional<std::string> installed;  // nothing: the update fails
    std::string error;
  };
  const std::string missing = "error: the " + std::string(target_triple()) +
                              " release archive doesn't contain a `tovu` binary\n";
  // The cases test lookup by last component. Nested paths and "./tovu" match, while names that
  // only start with tovu do not; a directory or link named tovu is passed over for a later regular
  // file, and of two matches the first wins.
  const std::vector<Case> cases = {
      {"nested", make_tar_gz({{"README.md", "hi"}, {"dist/tovu", "nested binary"}}),
       "nested binary", ""},
      {"no tovu", make_tar_gz({{"README.md", "hi"}, {"tovu-cli", "x"}, {"tovux", "y"}}),
       std::nullopt, missing},
      {"directory first",
       make_tar_gz({{"tovu", "", true}, {"tovu/README", "docs"}, {"bin/tovu", "real binary"}}),
       "real binary", ""},
      {"only a directory", make_tar_gz({{"tovu", "", true}, {"tovu/readme", "x"}}), std::nullopt,
       missing},
      {"dot-relative path", make_tar_gz({{"./tovu", "dot binary"}}), "dot binary", ""},
      {"symbolic link first",
       make_tar_gz({{"tovu", "", false, "/usr/bin/env"}, {"release/tovu", "linked-past binary"}}),
       "linked-past binary", ""},
      {"first match wins", make_tar_gz({{"a/tovu", "first"}, {"b/tovu", "second"}}), "first", ""},
      {"empty archive", make_tar_gz({}), std::nullopt, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old binary is rewritten before every case, so a success must install that case's own
    // content and a failure must leave "old binary".
    write_file(exe_, "old binary");
    publish("releases/download/v2", c.archive);
    const std::uint8_t status = run("v2");
    if (c.installed) {
      EXPECT_EQ(status, 0) << err_.str();
      EXPECT_EQ(read_file(exe_), *c.installed);
    } else {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(err_.str(), c.error);
      EXPECT_EQ(read_file(exe_), "old binary");
    }
    EXPECT_TRUE(temp_files_in(dir_ / "bin").empty());
  }
}

TEST_F(SelfUpdateTest, ArchiveThatIsNotGzippedTarIsAnError) {
  // 4096 bytes of 'x' pass the digest check, which publish computes for them, but they are not
  // gzip, so opening the archive fails with "could not read ".
  publish("releases/download/v3", std::string(4096, 'x'));
  EXPECT_EQ(run("v3"), 2);
  EXPECT_THAT(err_.str(), StartsWith("error: could not read "));
  EXPECT_EQ(read_file(exe_), "old binary");
}

TEST_F(SelfUpdateTest, FailedRenameLeavesNoTemporaryFile) {
  // A non-empty directory where the executable should be cannot be renamed over.
  fs::remove(exe_);
  // bin/tovu becomes a non-empty directory. The temp file is written, but persist fails, and the
  // test checks that the directory's file survives and no .tmp file remains.
  write_file(exe_ / "keep", "still here");
  publish("releases/download/v4", make_tar_gz({{"tovu", "new binary"}}));
  EXPECT_EQ(run("v4"), 2);
  EXPECT_THAT(err_.str(), StartsWith("error: could not replace " + exe_.string() + ": "));
  EXPECT_THAT(err_.str(),
              HasSubstr("(os error 21) -- the previous binary is still in place, untouched\n"));
  EXPECT_EQ(read_file(exe_ / "keep"), "still here");
  EXPECT_TRUE(temp_files_in(dir_ / "bin").empty());
}

TEST_F(SelfUpdateTest, MissingDirectoryGivesTheTempFileError) {
  publish("releases/download/v5", make_tar_gz({{"tovu", "new binary"}}));
  // exe_ points into a directory that does not exist, so download and verification pass, create_in
  // fails, and the test checks that the directory is not created.
  exe_ = dir_ / "gone" / "tovu";
  EXPECT_EQ(run("v5"), 2);
  EXPECT_EQ(err_.str(), "error: could not create a temp file in " + (dir_ / "gone").string() +
                            ": No such file or directory (os error 2)\n");
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(SelfUpdateTest, EndlessResponseStopsAtTheDownloadCap) {
  max_body_ = std::size_t{1} << 20;
  // No file is published for "endless", yet the expected error is the cap message, so the server
  // answers this path with a body over 1 MiB; 1 << 20 is described as "1 MiB".
  EXPECT_EQ(run("endless"), 2);
  EXPECT_THAT(err_.str(),
              StartsWith("error: could not download " + base() + "/releases/download/endless/" +
                         asset() + ": the response is larger than the 1 MiB download limit"));
  EXPECT_EQ(read_file(exe_), "old binary");

  // A server that announces a length over the cap is refused before the body is read.
  publish("releases/download/big", std::string((1 << 20) + 1, 'x'));
  EXPECT_EQ(run("big"), 2);
  // The trailing " -- " shows that the download hint still follows the cap message.
  EXPECT_THAT(err_.str(), HasSubstr(": the response is larger than the 1 MiB download limit -- "));
}

TEST_F(SelfUpdateTest, UnknownExecutablePathIsAnError) {
  UpdateEnvironment env{tl::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)),
                        base(),
                        std::string(target_triple()),
                        {},
                        &out_,
                        &err_};
  env.http.allow_loopback_http = true;
  // The missing path is checked first, so no request is made and out stays empty.
  EXPECT_EQ(run_self_update("latest", env), 2);
  EXPECT_EQ(err_.str(),
            "error: could not determine the current executable's path: No such file or directory "
            "(os error 2)\n");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(SelfUpdateTest, PlainHttpIsRefusedOutsideTheTestSeam) {
  publish("releases/download/v6", make_tar_gz({{"tovu", "new binary"}}));
  UpdateEnvironment env{exe_, base(), std::string(target_triple()), {}, &out_, &err_};
  // allow_loopback_http keeps its default of false here, so the http base URL is refused and the
  // binary is kept.
  EXPECT_EQ(run_self_update("v6", env), 2);
  EXPECT_THAT(err_.str(), StartsWith("error: could not download " + base()));
  EXPECT_EQ(read_file(exe_), "old binary");
}

TEST_F(SelfUpdateTest, ReleasesSuffixOfTheBaseUrlIsNotDoubled) {
  publish("releases/download/v7", make_tar_gz({{"tovu", "new binary"}}));
  // release_root trims "/releases/" from this base, so the request goes to /releases/download/v7
  // and not to a doubled path.
  UpdateEnvironment env{exe_, base() + "/releases/", std::string(target_triple()), {}, &out_,
                        &err_};
  env.http.allow_loopback_http = true;
  EXPECT_EQ(run_self_update("v7", env), 0) << err_.str();
  EXPECT_EQ(read_file(exe_), "new binary");
}

TEST_F(SelfUpdateTest, DownloadsThroughTheProxyOfTheEnvironment) {
  const fs::path log = dir_ / "proxy.log";
  // The proxy script is given a log file and the credentials it accepts; its port is read from its
  // stdout. The log must then show the HEAD, the archive GET and the digest GET, each carrying
  // Basic credentials.
  test_support::BackgroundProgram proxy(
      process::Command{"python3",
                       {std::string(TOVU_SOURCE_DIR) + "/lib/https/testdata/connect_proxy.py",
                        log.string(), "tovu:s3cret"},
                       {}},
      dir_);
  ASSERT_TRUE(proxy.wait_for_text(dir_ / "stdout", "\n")) << read_file(dir_ / "stderr");
  // The proxy prints its port as its first output line, and stoi reads it.
  const std::string at = "127.0.0.1:" + std::to_string(std::stoi(read_file(dir_ / "stdout")));
  write_file(dir_ / "www" / "latest_location", "/releases/tag/v0.6.0");
  publish("releases/latest/download", make_tar_gz({{"tovu", "new binary"}}));

  const EnvOverride via("http_proxy", "http://tovu:s3cret@" + at);
  ASSERT_EQ(run("latest"), 0) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr(" to 0.6.0\n"));
  EXPECT_EQ(read_file(exe_), "new binary");
  const std::string download = base() + "/releases/latest/download/" + asset();
  EXPECT_THAT(read_file(log), StartsWith("HEAD " + base() +
                                         "/releases/latest HTTP/1.1\tBasic "
                                         "dG92dTpzM2NyZXQ=\n"));
  EXPECT_THAT(read_file(log), HasSubstr("GET " + download + " HTTP/1.1\tBasic "));
  EXPECT_THAT(read_file(log), HasSubstr("GET " + download + ".sha256 HTTP/1.1\tBasic "));

  // The proxy's own refusal of the download leaves the binary alone and keeps the password out.
  const EnvOverride wrong("http_proxy", "http://tovu:wrong-secret@" + at);
  // Reset so that the "new binary" left by the first run cannot pass for the untouched old one.
  write_file(exe_, "old binary");
  EXPECT_EQ(run("latest"), 2);
  EXPECT_THAT(err_.str(), StartsWith("error: could not download " + download + ": the proxy " + at +
                                     " refused the request for " + download +
                                     ": \"HTTP/1.1 407 Proxy Authentication Required\" -- check "
                                     "the user name and password in http_proxy"));
  EXPECT_THAT(err_.str(), Not(HasSubstr("secret")));
  EXPECT_EQ(read_file(exe_), "old binary");
}

}  // namespace
}  // namespace tovu::update

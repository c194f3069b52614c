#include "core/adapters/dbt/manifest/manifest_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/adapters/dbt/manifest/manifest.h"
#include "lib/json/utf8.h"
#include "lib/test_support/corpus.h"

namespace tovu::adapters::dbt {
namespace {

namespace fs = std::filesystem;

// Hands out `text` at most `chunk` bytes per read; fails with `error` once `fail_at` bytes
// have been given (never when `fail_at` is npos).
class TextSource final : public ByteSource {
 public:
  TextSource(std::string_view text, std::size_t chunk, std::size_t fail_at = std::string::npos,
             int error = EIO)
      : text_(text), chunk_(chunk), fail_at_(fail_at), error_(error) {}
  long read(char* into, std::size_t size) override {
    if (pos_ >= fail_at_) {
      errno = error_;
      return -1;
    }
    std::size_t n = std::min({size, chunk_, text_.size() - pos_});
    if (fail_at_ != std::string::npos) n = std::min(n, fail_at_ - pos_);
    std::memcpy(into, text_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string_view text_;
  std::size_t chunk_;
  std::size_t fail_at_;
  int error_;
  std::size_t pos_ = 0;
};

// Every field of a manifest as text, so that two reads compare in one assertion.
// With ModelsAndSeeds, other nodes are shown as the reader keeps them: id and type only.
std::string dump(const RawManifest& m, NodeDetail detail = NodeDetail::All) {
  std::ostringstream o;
  auto opt = [&](const auto& s) {
    if (s) {
      o << "\"" << *s << "\" ";
    } else {
      o << "- ";
    }
  };
  opt(m.metadata.adapter_type);
  o << "\n";
  for (const auto& [key, n] : m.nodes) {
    if (detail == NodeDetail::ModelsAndSeeds && n.resource_type != "model" &&
        n.resource_type != "seed") {
      o << key << ": " << n.unique_id << " " << n.resource_type << " only\n";
      continue;
    }
    o << key << ": " << n.unique_id << " " << n.resource_type << " " << n.name << " ";
    opt(n.database);
    opt(n.schema);
    opt(n.alias);
    opt(n.compiled_code);
    opt(n.config.materialized);
    o << "[";
    for (const auto& d : n.depends_on.nodes) o << d << ",";
    o << "] {";
    for (const auto& [c, doc] : n.columns) {
      o << c << ":";
      opt(doc.data_type);
    }
    o << "}\n";
  }
  for (const auto& [key, s] : m.sources) {
    o << key << ": " << s.unique_id << " " << s.name << " ";
    opt(s.database);
    opt(s.schema);
    opt(s.identifier);
    o << "\n";
  }
  return o.str();
}

// What reading the whole text at once gives: "read: ", "utf8", "parse: " or the dump.
std::string whole(std::string_view text, NodeDetail detail = NodeDetail::All) {
  if (!json::is_utf8(text)) return "utf8";
  auto m = parse_manifest(text);
  return m ? dump(*m, detail) : "parse: " + m.error().message();
}

std::string streamed(ByteSource& source, std::size_t window, NodeDetail detail = NodeDetail::All,
                     NodeDetail shown = NodeDetail::All) {
  auto m = read_manifest_stream(source, window, detail);
  if (m) return dump(*m, shown);
  switch (m.error().kind) {
    case ManifestStreamError::Kind::Read:
      return "read: " + std::string(std::strerror(m.error().os_error));
    case ManifestStreamError::Kind::NotUtf8: return "utf8";
    case ManifestStreamError::Kind::Parse: break;
  }
  return "parse: " + m.error().parse.message();
}

// Windows small enough that every entry and most tokens straddle a window's end somewhere.
void expect_same_as_whole(std::string_view text) {
  for (NodeDetail detail : {NodeDetail::All, NodeDetail::ModelsAndSeeds}) {
    const std::string expected = whole(text, detail);
    for (std::size_t window : {16, 17, 40, 100, 4096}) {
      for (std::size_t chunk : {1, 7, 1 << 20}) {
        TextSource source(text, chunk);
        ASSERT_EQ(streamed(source, window, detail, detail), expected)
            << "window " << window << ", chunk " << chunk << ", text:\n"
            << text.substr(0, 400);
      }
    }
  }
}

// A pretty-printed manifest with what real ones have: escapes, non-ASCII text, nested values
// in skipped keys and sections, one compiled query far larger than the small windows.
std::string sample_manifest(int nodes) {
  std::string j =
      "{\n  \"metadata\": {\"dbt_version\": \"1.8.0\", \"env\": {}, \"adapter_type\": \"duckdb\"},\n";
  j += "  \"nodes\": {\n";
  for (int i = 0; i < nodes; ++i) {
    const std::string id = "model.shop.m" + std::to_string(i);
    if (i > 0) j += ",\n";
    j += "    \"" + id +
         "\": {\n      \"database\": \"db\", \"schema\": \"s\u00e9\", \"name\": \"m" +
         std::to_string(i) + "\",\n      \"resource_type\": \"" + (i % 5 == 4 ? "test" : "model") +
         "\", \"unique_id\": \"" + id + "\",\n      \"tags\": [\"a\", [1.5e3, -0, null, true]],\n" +
         "      \"meta\": {\"k\": {\"deep\": [{}, [], \"\\u00e9\\ud83d\\ude00\"]}},\n" +
         "      \"depends_on\": {\"macros\": [], \"nodes\": [\"model.shop.m" +
         std::to_string(i / 2) +
         "\", \"source.shop.raw.t\"]},\n      \"compiled_code\": \"select a, \\\"b\\\"\\n" +
         (i == nodes / 2 ? std::string(300, 'x') : "") + " from t \\u2603\",\n" +
         "      \"columns\": {\"a\": {\"name\": \"a\", \"data_type\": \"int\"}, \"b\": {}},\n" +
         "      \"config\": {\"materialized\": \"table\", \"enabled\": true}, \"alias\": \"m" +
         std::to_string(i) + "\"\n    }";
  }
  // A model replaced by a test, and a test replaced by a model: each keeps its first place.
  j +=
      ",\n    \"model.shop.m1\": {\"unique_id\": \"t\", \"resource_type\": \"test\", \"name\": \"t\", "
      "\"compiled_code\": \"select 1\", \"depends_on\": {\"nodes\": [\"a\"]}}";
  j +=
      ",\n    \"model.shop.m4\": {\"unique_id\": \"m4\", \"resource_type\": \"model\", \"name\": \"m4\"}";
  j += "\n  },\n  \"sources\": {\"source.shop.raw.t\": {\"unique_id\": \"source.shop.raw.t\", "
       "\"name\": \"t\", \"database\": \"db\", \"schema\": \"raw\", \"identifier\": \"t\"}},\n";
  j +=
      "  \"macros\": {\"macro.a\": {\"x\": [1, 2, {\"y\": \"\\\"}\"}]}, \"macro.b\": 12345678901234567890},\n";
  j +=
      "  \"parent_map\": [[\"a\"], [], \"b\", 7.25e-3, false],\n  \"docs\": 1,\n  \"exposures\": {}\n}\n";
  return j;
}

TEST(ReadManifestStream, SameRecordsAsTheWholeText) {
  const std::string text = sample_manifest(12);
  ASSERT_EQ(whole(text).substr(0, 6), "\"duckd");
  // Tests keep only id and type when asked; the model that replaced one keeps its details.
  const std::string brief = whole(text, NodeDetail::ModelsAndSeeds);
  EXPECT_NE(brief.find("model.shop.m9: model.shop.m9 test only\n"), std::string::npos) << brief;
  EXPECT_NE(brief.find("model.shop.m1: t test only\n"), std::string::npos) << brief;
  EXPECT_NE(brief.find("model.shop.m4: m4 model m4 - - - - - [] {}\n"), std::string::npos) << brief;
  TextSource source(text, 1 << 20);
  const std::string kept = streamed(source, 64, NodeDetail::ModelsAndSeeds, NodeDetail::All);
  EXPECT_NE(kept.find("model.shop.m9: model.shop.m9 test  - - - - - [] {}\n"), std::string::npos)
      << kept;
  expect_same_as_whole(text);
  for (const char* t : {"{}", " {}\n", "[]", "{\"nodes\":{}}", "  \n\n  {\"docs\":[]}   \n\n",
                        R"({"nodes":{},"nodes":{}})", R"({"metadata":{},"metadata":5})"}) {
    expect_same_as_whole(t);
  }
}

TEST(ReadManifestStream, SameErrorsAsTheWholeText) {
  // The reader's own cases, where the window's end falls anywhere.
  const std::string head = R"({"nodes":{"a":{"unique_id":"a","resource_type":"model","name":"a",)";
  const std::string cases[] = {
      "",
      "5",
      "\"x\"",
      "{} {}",
      "{} 5",
      "{\"nodes\":{\"a\":{\"unique_id\":\"a\"",
      R"({"nodes":{} "sources":{}})",
      R"({"nodes":null})",
      R"({"nodes":[]})",
      R"({"metadata":null})",
      R"({"metadata":{"adapter_type":5}})",
      R"({"nodes":{"a":{}}})",
      R"({"nodes":{"a":{"unique_id":"a","name":"n"}}})",
      R"({"nodes":{"a":{"unique_id":7}}})",
      R"({"nodes":{"a":{"unique_id":"a","unique_id":"b"}}})",
      head + R"("config":null}}})",
      head + R"("depends_on":{"nodes":[1]}}}})",
      head + R"("columns":{"c":{"data_type":true}}}}})",
      R"({"sources":{"s":{"unique_id":"s"}}})",
      R"({"nodes":{"a":["id","model","n"]}})",
      "{\n  \"nodes\": 5\n}",
      R"({"x":[1,]})",
      R"({"x":{"a":1,}})",
      R"({"x":1.})",
      R"({"x":"a\qb"})",
      R"({"x":{"a" 1}})",
      R"({"x":{"a":1 "b":2}})",
      R"({"x":[1 2]})",
      R"({"x":{1:2}})",
      R"({"x":[)",
      R"({"x":{)",
      R"({"x":{"a":)",
      R"({"x":12)",
      R"({"nodes":{"a":{"unique_id":"a"},})",
      R"({"nodes":{,}})",
      R"({"nodes",1})",
      R"({"nodes":{"a":{"unique_id":"\ud800"}}})",
      R"({"x":"\ud800"})",
      R"({"x":tru})",
      "{\"x\":1}\n\n   \n x",
      "{\"x\":1} \n",
      "{\"x\":1}\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n,",
      "{\"nodes\":" + std::string(200, ' ') + "{\"a\":{\"unique_id\":1}}}",
      "{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}",
      "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}",
      "{\"nodes\":{\"a\":{\"unique_id\":\"a\",\"resource_type\":\"model\",\"name\":\"n\","
      "\"meta\":" +
          std::string(125, '[') + std::string(125, ']') + "}}}",
  };
  for (const std::string& c : cases) expect_same_as_whole(c);

  // Errors placed all over a larger document: lines and columns count from its start even
  // once the text before them is no longer held.
  const std::string text = sample_manifest(6);
  for (std::size_t at = 0; at < text.size(); at += 37) {
    expect_same_as_whole(text.substr(0, at));
    std::string broken = text;
    broken[at] = broken[at] == '"' ? '}' : '"';
    expect_same_as_whole(broken);
  }
}

TEST(ReadManifestStream, Utf8IsCheckedAcrossReadsAndDecidesBeforeParsing) {
  // A four-byte character split by every read size and window is fine.
  const std::string ok = "{\"metadata\":{\"adapter_type\":\"\xF0\x9F\x98\x80\xE2\x98\x83\"}}";
  expect_same_as_whole(ok);
  // Invalid bytes anywhere outrank a parse error before them; so does a cut sequence at the end.
  const std::string later = R"({"nodes":5,"docs":")" + std::string(300, ' ') + "\xE9\"}";
  EXPECT_EQ(whole(later), "utf8");
  expect_same_as_whole(later);
  expect_same_as_whole("{}\n\xF0\x9F\x98");
  expect_same_as_whole("{\"x\":\"\xED\xA0\x80\"}");  // an encoded surrogate
  // The window grew (and moved) on the read that found the bad byte; unwinding must not read
  // the old buffer.
  const std::string moved =
      "{\"nodes\":{\"a\":{\"unique_id\"\x05\x03[\"\xBEodel.p.x\",\"model\",\"x\",null,null,null,:"
      "\"a\",\"uniq{\"nodes\":[]},null,{},{}ue_id\":]\"b\"}}}";
  TextSource source(moved, 4);
  EXPECT_EQ(streamed(source, 21), "utf8");
}

TEST(ReadManifestStream, ReadErrorsOutrankEverythingElse) {
  const std::string bad = R"({"nodes":5,"docs":")" + std::string(300, ' ') + "\xE9\"}";
  for (std::size_t fail_at : {0, 5, 250, 320}) {
    TextSource source(bad, 7, fail_at);
    EXPECT_EQ(streamed(source, 16), "read: " + std::string(std::strerror(EIO))) << fail_at;
  }
  const std::string text = sample_manifest(4);
  TextSource source(text, 1 << 20, text.size() - 1, EINVAL);
  EXPECT_EQ(streamed(source, 64), "read: " + std::string(std::strerror(EINVAL)));
}

TEST(ReadManifestStream, InterruptedReadsAreRetried) {
  struct Interrupting final : ByteSource {
    TextSource inner;
    bool interrupt = true;
    explicit Interrupting(std::string_view t) : inner(t, 5) {}
    long read(char* into, std::size_t size) override {
      interrupt = !interrupt;
      if (!interrupt) {
        errno = EINTR;
        return -1;
      }
      return inner.read(into, size);
    }
  };
  const std::string text = sample_manifest(3);
  Interrupting source(text);
  EXPECT_EQ(streamed(source, 32), whole(text));
}

// The shared corpus's real manifests read the same through a small window.
TEST(ReadManifestStream, CorpusManifests) {
  const fs::path root = test_support::corpus_dir() / "manifests";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) GTEST_SKIP() << test_support::corpus_skip_reason(root);
  int read = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || !entry.path().filename().string().ends_with("manifest.json")) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TextSource source(text, 1000);
    // Compared whole: a difference would print megabytes.
    EXPECT_TRUE(streamed(source, 4096) == whole(text)) << entry.path();
    ++read;
  }
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace tovu::adapters::dbt

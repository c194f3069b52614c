/*
 * Checks the reader against fixture files: every codec and page version from two writers, the
 * mapping of physical and logical types to `Type`, corrupt pages, input that is not Parquet, bytes
 * flipped in real files, and an optional external corpus. Values are rendered to short tagged
 * strings by `show`, so whole rows can be compared as string vectors. `read_all` reads row by row,
 * `read_batches` reads column-wise, and `project` cuts the row-by-row result down to the chosen
 * fields. `expect_batches_agree` runs both ways over the same bytes under several choices of
 * fields and demands the same rows and the same failure.
 */
#include "lib/parquet/parquet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/test_support/corpus.h"

namespace tovu::parquet {
namespace {

namespace fs = std::filesystem;

// TOVU_TESTDATA_DIR is a macro that must be defined when this test is compiled; every fixture name
// is resolved against it.
fs::path testdata(const std::string& name) { return fs::path(TOVU_TESTDATA_DIR) / name; }

fs::path corpus_manifests() { return test_support::corpus_dir() / "manifests"; }

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads every row; the error text when a row cannot be read.
struct ReadResult {
  std::vector<std::vector<std::string>> rows;  // each value rendered by `show`
  std::string error;
};

// The type tag is part of the text, so a wrong type fails a comparison even when the number
// matches. Double goes through an ostream with default precision, so 0.5 shows as "f64:0.5" and
// 5.0 as "f64:5". Float goes through std::to_string, which gives six fixed decimals, such as
// "f32:1.500000". Date, Time, Timestamp, Decimal, Int96 and Other all fall to "other", so the
// tests compare those only by their type.
std::string show(const Value& v) {
  switch (v.type) {
    case Type::Null: return "null";
    case Type::Boolean: return v.integer ? "true" : "false";
    case Type::Int32: return "i32:" + std::to_string(v.integer);
    case Type::Int64: return "i64:" + std::to_string(v.integer);
    case Type::UInt32: return "u32:" + std::to_string(v.integer);
    // The cast prints all 64 bits as unsigned, so values at or above 2^63 are not shown as
    // negative.
    case Type::UInt64: return "u64:" + std::to_string(static_cast<std::uint64_t>(v.integer));
    case Type::Double: {
      std::ostringstream s;
      s << "f64:" << v.real;
      return s.str();
    }
    case Type::Float: return "f32:" + std::to_string(v.real);
    case Type::String: return "str:" + std::string(v.bytes);
    case Type::Bytes: return "bytes:" + std::string(v.bytes);
    case Type::Nested: return "nested";
    default: return "other";
  }
}

// Takes the result of `open` or `from_bytes`, so a failure to open is recorded the same way as a
// failure to read. The rows read before an error are kept.
ReadResult read_all(tl::expected<Reader, Error> opened) {
  ReadResult result;
  if (!opened) {
    result.error = opened.error().message();
    return result;
  }
  for (;;) {
    auto more = opened->next();
    if (!more) {
      result.error = more.error().message();
      return result;
    }
    if (!*more) return result;
    std::vector<std::string> row;
    for (const Value& v : opened->row()) row.push_back(show(v));
    result.rows.push_back(std::move(row));
  }
}

// Reads the chosen fields column-wise; each row holds the chosen fields' values in field order.
ReadResult read_batches(tl::expected<Reader, Error> opened,
                        const std::vector<std::size_t>& fields) {
  ReadResult result;
  if (!opened) {
    result.error = opened.error().message();
    return result;
  }
  // `select` must come before the first `next_batch`.
  opened->select(fields);
  // Turns the caller's list into the fields that exist, in ascending order without duplicates,
  // which is the order `project` keeps. For example {1, 99} becomes {1}, and {2, 0} becomes {0,
  // 2}.
  std::vector<std::size_t> chosen;
  for (std::size_t f = 0; f < opened->fields().size(); ++f) {
    if (std::find(fields.begin(), fields.end(), f) != fields.end()) chosen.push_back(f);
  }
  for (;;) {
    auto rows = opened->next_batch();
    if (!rows) {
      result.error = rows.error().message();
      return result;
    }
    if (*rows == 0) return result;
    // A field not chosen must give an empty span, also after a batch has been read.
    for (std::size_t f = 0; f < opened->fields().size(); ++f) {
      // Fields not chosen give nothing.
      if (std::find(chosen.begin(), chosen.end(), f) == chosen.end()) {
        EXPECT_TRUE(opened->batch(f).empty());
      }
    }
    for (std::size_t r = 0; r < *rows; ++r) {
      std::vector<std::string> row;
      for (std::size_t f : chosen) {
        // Each chosen field holds exactly one value per row of the batch.
        EXPECT_EQ(opened->batch(f).size(), *rows);
        row.push_back(show(opened->batch(f)[r]));
      }
      result.rows.push_back(std::move(row));
    }
  }
}

// Row-by-row reading cut down to the chosen fields, for comparison with `read_batches`.
ReadResult project(const ReadResult& all, const std::vector<std::size_t>& fields) {
  // Keeps the error text but cuts every row, so the two results can be compared directly.
  ReadResult out;
  out.error = all.error;
  for (const auto& row : all.rows) {
    std::vector<std::string> cut;
    for (std::size_t f = 0; f < row.size(); ++f) {
      if (std::find(fields.begin(), fields.end(), f) != fields.end()) cut.push_back(row[f]);
    }
    out.rows.push_back(std::move(cut));
  }
  return out;
}

// Column-wise reading agrees with row-by-row reading: the same values for the chosen fields, and an
// error exactly when row-by-row reading meets one, whichever fields are chosen.
// With `only`, just that one of the choices is tried.
void expect_batches_agree(const std::string& bytes,
                          std::optional<std::size_t> only = std::nullopt) {
  // Row-by-row reading of the same bytes is the reference.
  ReadResult all = read_all(Reader::from_bytes(bytes));
  auto opened = Reader::from_bytes(bytes);
  // When opening fails, field_count is 0 and every choice is still tried; `read_batches` then
  // records the open error, which the reference shares.
  std::size_t field_count = opened ? opened->fields().size() : 0;
  // Indices past the last field are ignored by `select`, so {0, 1, 2} also covers files with fewer
  // fields.
  std::vector<std::vector<std::size_t>> choices = {{0, 1, 2}, {}, {0}};
  std::vector<std::size_t> every(field_count);
  for (std::size_t f = 0; f < field_count; ++f) every[f] = f;
  choices.push_back(every);
  if (field_count > 0) choices.push_back({field_count - 1});
  // `only` picks one choice modulo the number of choices. With five choices, only = 7 picks index
  // 2, the choice {0}.
  if (only) choices = {choices[*only % choices.size()]};
  for (const auto& fields : choices) {
    SCOPED_TRACE("chosen fields: " + std::to_string(fields.size()));
    ReadResult batches = read_batches(Reader::from_bytes(bytes), fields);
    // Only whether an error occurred is compared. Rows are compared only when the file reads to
    // the end, because the two ways may stop at different rows before an error.
    EXPECT_EQ(batches.error.empty(), all.error.empty()) << batches.error << " / " << all.error;
    if (all.error.empty()) {
      EXPECT_EQ(batches.rows, project(all, fields).rows);
    }
  }
}

// The rows that generate.mjs writes into every codec and encoding fixture.
std::vector<std::string> expected_row(int i) {
  // score is i * 0.5. For row 10: unique_id is null (10 % 11 == 10), column_index is "i64:0" (70 %
  // 10), declared_type is "str:varchar", quote is "false", score is "f64:5", and tags is null (10
  // % 5 == 0).
  std::ostringstream score;
  score << "f64:" << i * 0.5;
  return {
      i % 11 == 10 ? "null" : "str:model.shop.m" + std::to_string(i % 3),
      i % 13 == 12 ? "null" : "str:col_" + std::to_string(i) + "_\xc3\xa9",
      i % 4 == 3 ? "null" : "i64:" + std::to_string((i * 7) % 10),
      i % 2 == 0 ? "str:varchar" : "str:integer",
      i % 3 == 0 ? "true" : "false",
      score.str(),
      i % 5 == 0 ? "null" : "nested",
  };
}

TEST(ParquetReader, ReadsEveryCodecEncodingAndPageVersionOfBothWriters) {
  std::vector<std::pair<std::string, int>> files;
  // Seven codecs times two page versions times two writers gives 28 files; the three below make
  // 31. The rust files hold 40 rows and the duckdb files hold 2100.
  for (std::string codec : {"uncompressed", "snappy", "gzip", "brotli", "lz4", "lz4_raw", "zstd"}) {
    for (std::string version : {"v1", "v2"}) {
      files.emplace_back("rust_" + codec + "_" + version + ".parquet", 40);
      files.emplace_back("duckdb_" + codec + "_" + version + ".parquet", 2100);
    }
  }
  for (std::string name :
       {"rust_plain.parquet", "rust_delta_v1.parquet", "rust_delta_v2.parquet"}) {
    files.emplace_back(name, 40);
  }
  std::size_t file_number = 0;
  for (const auto& [name, rows] : files) {
    SCOPED_TRACE(name);
    auto reader = Reader::open(testdata(name));
    ASSERT_TRUE(reader) << reader.error().message();
    std::vector<std::string> names;
    std::vector<Type> types;
    for (const Field& f : reader->fields()) {
      names.push_back(f.name);
      types.push_back(f.type);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"unique_id", "column_name", "column_index",
                                               "declared_type", "quote", "score", "tags"}));
    EXPECT_EQ(types, (std::vector<Type>{Type::String, Type::String, Type::Int64, Type::String,
                                        Type::Boolean, Type::Double, Type::Nested}));
    EXPECT_EQ(reader->num_rows(), rows);
    ReadResult result = read_all(std::move(reader));
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.rows.size(), static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) ASSERT_EQ(result.rows[i], expected_row(i)) << "row " << i;
    // Passing the file's number as `only` cycles through the five choices of fields across the 31
    // files.
    expect_batches_agree(slurp(testdata(name)), file_number++);  // the choices of fields in turn
  }
}

// A string that is not UTF-8 makes the file unreadable, also when its column is only checked:
// in a plain page, a page of DuckDB's and in a dictionary page.
TEST(ParquetReader, InvalidUtf8FailsInEveryColumnChoice) {
  for (std::string name :
       {"rust_plain.parquet", "duckdb_uncompressed_v1.parquet", "rust_uncompressed_v1.parquet"}) {
    SCOPED_TRACE(name);
    std::string bytes = slurp(testdata(name));
    // at + 6 is the first byte after "col_5_". Setting it to 0xff, a byte that never occurs in
    // UTF-8, makes the string invalid.
    std::size_t at = bytes.find("col_5_\xc3\xa9");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 6] = '\xff';
    EXPECT_NE(read_all(Reader::from_bytes(bytes)).error, "");
    expect_batches_agree(bytes);
  }
}

TEST(ParquetReader, ReadsChosenFieldsInBatches) {
  for (std::string name :
       {"index_fusion_schema.parquet", "index_int32.parquet", "index_blob_id.parquet",
        "index_repeated_fields.parquet", "corrupt_last_row_group.parquet"}) {
    SCOPED_TRACE(name);
    // corrupt_last_row_group.parquet must fail column-wise for every choice, just as it fails row
    // by row.
    expect_batches_agree(slurp(testdata(name)));
  }
  // Choices out of range are ignored; a reader that has failed stays failed.
  auto reader = Reader::open(testdata("corrupt_last_row_group.parquet"));
  ASSERT_TRUE(reader);
  // 99 is past the last field and is ignored, so only field 1 is given.
  const std::size_t fields[] = {1, 99};
  reader->select(fields);
  std::size_t rows = 0;
  for (;;) {
    auto batch = reader->next_batch();
    if (!batch) break;
    // A batch of 0 would mean the end was reached, which cannot happen because the last row group
    // is corrupt.
    ASSERT_NE(*batch, 0u) << "the corrupt row group was read";
    rows += *batch;
  }
  // Two good row groups of 16 rows are read before the error.
  EXPECT_EQ(rows, 32u);
  EXPECT_FALSE(reader->next_batch());
  EXPECT_TRUE(reader->batch(99).empty());
}

TEST(ParquetReader, TellsIntegerAndByteTypesApart) {
  struct Case {
    std::string file;
    std::vector<Type> types;
    std::vector<std::string> first_row;
  };
  std::vector<Case> cases = {
      {"index_int32.parquet",
       {Type::String, Type::String, Type::Int32},
       {"str:model.shop.a", "str:c0", "i32:3"}},
      {"index_blob_id.parquet",
       {Type::Bytes, Type::String, Type::Int64},
       {"bytes:model.shop.b", "str:c0", "i64:0"}},
      {"index_uint64.parquet",
       {Type::String, Type::String, Type::UInt64},
       {"str:model.shop.c", "str:c0", "u64:3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto reader = Reader::open(testdata(c.file));
    ASSERT_TRUE(reader) << reader.error().message();
    std::vector<Type> types;
    for (const Field& f : reader->fields()) types.push_back(f.type);
    EXPECT_EQ(types, c.types);
    ReadResult result = read_all(std::move(reader));
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(result.rows[0], c.first_row);
  }
}

TEST(ParquetReader, GivesAnnotatedIntegersTheirOwnTypes) {
  auto reader = Reader::open(testdata("index_fusion_schema.parquet"));
  ASSERT_TRUE(reader) << reader.error().message();
  std::vector<std::string> described;
  for (const Field& f : reader->fields()) {
    if (f.name == "column_index" || f.name == "ingested_at" || f.name == "tags" ||
        f.name == "quote") {
      // Each field is rendered as name:type:unit with the enums' integer values. The expected
      // order below is the order of `fields()`, not the order of the name test.
      described.push_back(f.name + ":" + std::to_string(static_cast<int>(f.type)) + ":" +
                          std::to_string(static_cast<int>(f.time_unit)));
    }
  }
  auto code = [](Type t, TimeUnit u) {
    return ":" + std::to_string(static_cast<int>(t)) + ":" + std::to_string(static_cast<int>(u));
  };
  EXPECT_EQ(described,
            (std::vector<std::string>{"column_index" + code(Type::Int64, TimeUnit::None),
                                      "quote" + code(Type::Boolean, TimeUnit::None),
                                      "tags" + code(Type::Nested, TimeUnit::None),
                                      "ingested_at" + code(Type::Timestamp, TimeUnit::Micros)}));
  ReadResult result = read_all(std::move(reader));
  ASSERT_EQ(result.error, "");
  ASSERT_EQ(result.rows.size(), 5u);
  EXPECT_EQ(result.rows[2][12], "null");    // tags: null list
  EXPECT_EQ(result.rows[1][12], "nested");  // tags: empty list
  EXPECT_EQ(result.rows[4][2], "null");     // column_index
}

TEST(ParquetReader, CorruptPageInLastRowGroupFailsAfterEarlierRows) {
  ReadResult result = read_all(Reader::open(testdata("corrupt_last_row_group.parquet")));
  EXPECT_NE(result.error, "");
  EXPECT_EQ(result.rows.size(), 32u);  // two good row groups of 16 rows
}

TEST(ParquetReader, RefusesWhatIsNotParquet) {
  std::string good = slurp(testdata("rust_zstd_v1.parquet"));
  // Overwrites the four bytes before the trailing magic, which hold the metadata length in
  // little-endian order.
  auto footer_length = [&](std::uint32_t n) {
    std::string s = good;
    for (int k = 0; k < 4; ++k) s[s.size() - 8 + k] = static_cast<char>((n >> (8 * k)) & 0xff);
    return s;
  };
  std::string encrypted = good;
  // PARE in place of the trailing magic marks an encrypted footer, which the reader refuses.
  encrypted.replace(encrypted.size() - 4, 4, "PARE");
  std::string bad_head = good;
  bad_head[0] = 'X';
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"magic only", "PAR1PAR1"},
      {"wrong head magic", bad_head},
      {"encrypted footer", encrypted},
      {"footer longer than file", footer_length(0x7fffffff)},
      {"footer length zero", footer_length(0)},
      {"footer length off by one", footer_length(static_cast<std::uint32_t>(good.size()))},
      {"text", "hello, this is not a parquet file at all"},
  };
  // The cuts remove the last byte (breaking the trailing magic), half of the file, and all but 12
  // bytes.
  for (std::size_t cut : {good.size() - 1, good.size() / 2, std::size_t{12}}) {
    cases.push_back({"truncated to " + std::to_string(cut), good.substr(0, cut)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult result = read_all(Reader::from_bytes(c.bytes));
    EXPECT_NE(result.error, "");
  }
  EXPECT_FALSE(Reader::open(testdata("does_not_exist.parquet")));
  EXPECT_FALSE(Reader::open(testdata(".")));  // a directory
  // The process id in the name keeps concurrent test runs from colliding on the same fifo.
  fs::path fifo = fs::temp_directory_path() / ("tovu_parquet_fifo_" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(Reader::open(fifo));  // refused at once, without waiting for a writer
  fs::remove(fifo);
}

// Single-byte changes all over real files either read or fail cleanly (run under the sanitizers
// in CI), column-wise as row by row; the fuzz target explores further.
TEST(ParquetReader, SurvivesBytesFlippedInRealFiles) {
  for (std::string name : {"rust_snappy_v2.parquet", "duckdb_zstd_v2.parquet"}) {
    std::string good = slurp(testdata(name));
    std::size_t flips = 0;
    // The step is 97 for the duckdb file (its name starts with 'd') and 5 for the rust file, which
    // keeps the number of flips manageable.
    for (std::size_t i = 0; i < good.size(); i += (name[0] == 'd' ? 97 : 5)) {
      std::string bad = good;
      // XOR with 0x5a always changes the byte, flipping four of its bits.
      bad[i] = static_cast<char>(bad[i] ^ 0x5a);
      expect_batches_agree(bad, flips++);  // one choice of fields per flip keeps this quick
    }
  }
}

TEST(ParquetReader, ReadsFilesWrittenByDbtFusion) {
  fs::path corpus = corpus_manifests();
  // The corpus is optional; without it the test is skipped, with the reason given.
  if (!fs::exists(corpus)) GTEST_SKIP() << test_support::corpus_skip_reason(corpus);
  std::vector<fs::path> files;
  for (const auto& dir : {corpus / "fusion-index", corpus / "fusion-snowflake-ws-temp"}) {
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.path().extension() == ".parquet") files.push_back(entry.path());
    }
  }
  // Once the corpus exists, at least one .parquet file is required in the two directories.
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    auto reader = Reader::open(file);
    ASSERT_TRUE(reader) << reader.error().message();
    std::int64_t declared = reader->num_rows();
    ReadResult result = read_all(std::move(reader));
    EXPECT_EQ(result.error, "");
    // The rows actually read must match the count the metadata declares.
    EXPECT_EQ(static_cast<std::int64_t>(result.rows.size()), declared);
    expect_batches_agree(slurp(file));
  }
}

}  // namespace
}  // namespace tovu::parquet

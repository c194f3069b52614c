#include "core/adapters/dbt/manifest/column_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "lib/parquet/parquet.h"
#include "lib/test_support/corpus.h"

namespace tovu::adapters::dbt {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
  return fs::path(TOVU_TESTDATA_DIR) / "column_index" / name;
}

using Sorted = std::map<std::string, std::vector<std::string>>;

Sorted sorted(const CatalogColumns& columns) { return Sorted(columns.begin(), columns.end()); }

// The map the fixtures written by lib/parquet/testdata/generate.mjs must give: ids and names that
// are null are skipped, null positions sort last, equal positions keep file order.
Sorted expected_from_generated_rows(int rows) {
  std::map<std::string, std::vector<std::pair<std::int64_t, std::string>>> lists;
  for (int i = 0; i < rows; ++i) {
    if (i % 11 == 10 || i % 13 == 12) continue;
    std::int64_t position = i % 4 == 3 ? std::numeric_limits<std::int64_t>::max() : (i * 7) % 10;
    lists["model.shop.m" + std::to_string(i % 3)].emplace_back(
        position, "col_" + std::to_string(i) + "_\xc3\xa9");
  }
  Sorted out;
  for (auto& [id, list] : lists) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [position, name] : list) out[id].push_back(name);
  }
  return out;
}

TEST(ColumnIndex, ReadsRowsOfBothWritersInPositionOrder) {
  for (auto [name, rows] : {std::pair<std::string, int>{"rust_zstd_v1.parquet", 40},
                            {"duckdb_snappy_v2.parquet", 2100}}) {
    SCOPED_TRACE(name);
    auto columns = read_column_index(fixture(name));
    ASSERT_TRUE(columns.has_value());
    EXPECT_EQ(sorted(*columns), expected_from_generated_rows(rows));
  }
}

TEST(ColumnIndex, AppliesTheFieldRules) {
  struct Case {
    std::string file;
    Sorted expected;
  };
  std::vector<Case> cases = {
      // The full schema dbt Fusion writes (lists, a timestamp and more around the three fields).
      {"index_fusion_schema.parquet",
       {{"model.jaffle.orders", {"order_id", "customer_id", "amount", "status"}},
        {"source.jaffle.raw.customers", {"id"}}}},
      // Rows without a name are skipped; a null position sorts last; ties keep file order.
      {"index_rules.parquet",
       {{"model.p.x", {"a", "c"}}, {"model.p.y", {"b"}}, {"source.p.s.t", {"y", "z"}}}},
      // A 32-bit or unsigned position is no position: the columns keep file order.
      {"index_int32.parquet", {{"model.shop.a", {"c0", "c1", "c2"}}}},
      {"index_uint64.parquet", {{"model.shop.c", {"c0", "c1", "c2"}}}},
      // Of a field name that occurs twice the later field holding a value wins; a relation's rows
      // apart in the file are ordered together; a relation whose rows have no name is absent.
      {"index_repeated_fields.parquet",
       {{"model.p.a", {"v", "y", "z"}}, {"model.p.b", {"x"}}, {"model.p.c", {"w"}}}},
      // An id stored as bytes without the string annotation is no id: every row is skipped.
      {"index_blob_id.parquet", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto columns = read_column_index(fixture(c.file));
    ASSERT_TRUE(columns.has_value());
    EXPECT_EQ(sorted(*columns), c.expected);
  }
}

TEST(ColumnIndex, GivesNothingForUnreadableFiles) {
  fs::path dir =
      fs::temp_directory_path() / ("tovu_column_index_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "text.parquet") << "not parquet at all";
  EXPECT_FALSE(read_column_index(fixture("corrupt_last_row_group.parquet")).has_value());
  EXPECT_FALSE(read_column_index(dir / "missing.parquet").has_value());
  EXPECT_FALSE(read_column_index(dir / "text.parquet").has_value());
  EXPECT_FALSE(read_column_index(dir).has_value());
  fs::remove_all(dir);
}

// Whether every row of a file reads, through the row-by-row reader.
bool every_row_reads(const std::string& bytes) {
  auto reader = parquet::Reader::from_bytes(bytes);
  if (!reader) return false;
  for (;;) {
    auto more = reader->next();
    if (!more) return false;
    if (!*more) return true;
  }
}

// A value that cannot be read in a column the index does not use (a string that is not UTF-8 in
// a flat column, and in a list) still makes the whole index unreadable.
TEST(ColumnIndex, GivesNothingForAnUnreadableValueInAnotherColumn) {
  fs::path dir =
      fs::temp_directory_path() / ("tovu_column_index_other_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Plain, uncompressed pages: the values' bytes lie in the file as they are.
  const fs::path plain = fs::path(TOVU_SOURCE_DIR) / "lib/parquet/testdata/rust_plain.parquet";
  std::ifstream in(plain, std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(good.empty());
  for (std::string text : {"integer", "t1"}) {
    SCOPED_TRACE(text);
    // The first copy of the text that is a value (others sit in page statistics, which are not read).
    std::string bad;
    for (std::size_t at = good.find(text); at != std::string::npos; at = good.find(text, at + 1)) {
      std::string changed = good;
      changed[at] = '\xff';
      if (!every_row_reads(changed)) {
        bad = changed;
        break;
      }
    }
    ASSERT_FALSE(bad.empty());
    ASSERT_TRUE(parquet::Reader::from_bytes(bad));  // the file itself still opens
    std::ofstream(dir / "index.parquet", std::ios::binary) << bad;
    EXPECT_FALSE(read_column_index(dir / "index.parquet").has_value());
  }
  EXPECT_TRUE(read_column_index(plain).has_value());
  fs::remove_all(dir);
}

TEST(ColumnIndex, ReadsTheIndexDbtFusionWrites) {
  const fs::path file = test_support::corpus_dir() /
                        "manifests/fusion-index/stored-procs/index/dbt.node_columns.parquet";
  if (!fs::exists(file)) GTEST_SKIP() << test_support::corpus_skip_reason(file);
  auto columns = read_column_index(file);
  ASSERT_TRUE(columns.has_value());  // schema only, no rows
  EXPECT_TRUE(columns->empty());
}

}  // namespace
}  // namespace tovu::adapters::dbt

// Hand-built files with hostile metadata and pages: each must end in an error value, quickly and
// without a large allocation (CI runs these under the sanitizers).
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/parquet/parquet.h"

namespace tovu::parquet {
namespace {

// A minimal writer of the Thrift compact protocol.
class Thrift {
 public:
  // The encoded bytes so far. Every method appends to the end, and callers read or splice the
  // string directly.
  std::string out;

  // Unsigned LEB128: seven bits per byte, low group first, with the high bit set on every byte but
  // the last. For example, 300 becomes 0xAC 0x02.
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<char>(v));
  }
  void zigzag(std::int64_t v) {
    // Maps signed to unsigned so small magnitudes stay short: 0→0, -1→1, 1→2, -3→5. The arithmetic
    // shift v >> 63 is all ones for negative v.
    varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  // Field header with an explicit id (no delta form), so callers need not track the last id.
  void field(int id, int type) {
    // A zero high nibble in the type byte tells the decoder that the id follows as a zigzag
    // varint. This is also what allows ids such as 99.
    out.push_back(static_cast<char>(type));
    zigzag(id);
  }
  void i32(int id, std::int64_t v) {
    // Types 5 and 6 are the compact protocol's i32 and i64. Both take a zigzag varint, and no
    // range is checked, so hostile sizes pass through unchanged.
    field(id, 5);
    zigzag(v);
  }
  void i64(int id, std::int64_t v) {
    field(id, 6);
    zigzag(v);
  }
  void binary(int id, const std::string& s) {
    // Binary (type 8): the varint length, then the raw bytes.
    field(id, 8);
    varint(s.size());
    out += s;
  }
  void list(int id, int element_type, std::size_t count) {
    field(id, 9);
    // Counts below 15 share one byte with the element type. Larger counts put 0xf in the high
    // nibble and follow with a varint; 1 << 40 in the hostile cases takes that long form. List
    // elements carry no field headers.
    if (count < 15) {
      out.push_back(static_cast<char>((count << 4) | static_cast<std::size_t>(element_type)));
    } else {
      out.push_back(static_cast<char>(0xf0 | element_type));
      varint(count);
    }
  }
  // Nothing tracks nesting; each `begin`, and each struct element of a list, must be closed by one
  // `stop`.
  void begin(int id) { field(id, 12); }
  void stop() { out.push_back('\0'); }
};

struct PageSpec {
  // The defaults form a valid data page: three PLAIN (encoding 0) little-endian INT64 values 1, 2
  // and 3, which is 24 bytes.
  int type = 0;                       // DATA_PAGE
  int definition_level_encoding = 3;  // RLE
  std::int64_t num_values = 3;
  int encoding = 0;
  std::optional<std::int64_t> uncompressed;  // default: the data's size
  std::optional<std::int64_t> compressed;
  std::string data = std::string("\x01\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0", 24);
};

// The defaults build the three-row file that HandBuiltFileReads expects. Each hostile case changes
// one of these values.
struct FileSpec {
  PageSpec page;
  // The Parquet codec number: 0 is uncompressed; the cases use 1 snappy, 2 gzip, 3 LZO and 6 ZSTD.
  int codec = 0;
  std::int64_t column_values = 3;
  std::int64_t rows = 3;
  std::int64_t chunk_offset = -1;  // -1: where the page really is
  std::int64_t chunk_size = -1;
  // Makes "v" OPTIONAL (repetition 1) instead of REQUIRED (0), so the page must begin with
  // definition levels.
  bool optional = false;
  std::function<void(Thrift&)> extra_metadata;  // written into FileMetaData as unknown field 99
};

// A PageHeader with type, uncompressed and compressed sizes, and a DataPageHeader (field 5)
// holding the value count and the encodings of values, definition levels and repetition levels.
// The page's data follows right after the header.
std::string page_header(const PageSpec& p) {
  Thrift t;
  t.i32(1, p.type);
  t.i32(2, p.uncompressed.value_or(static_cast<std::int64_t>(p.data.size())));
  t.i32(3, p.compressed.value_or(static_cast<std::int64_t>(p.data.size())));
  t.begin(5);
  t.i32(1, p.num_values);
  t.i32(2, p.encoding);
  t.i32(3, p.definition_level_encoding);
  // Repetition levels are always declared RLE; a flat column has none to read.
  t.i32(4, 3);
  t.stop();
  // The first stop closes the DataPageHeader, the second closes the PageHeader.
  t.stop();
  return t.out + p.data;
}

// One REQUIRED INT64 column "v" in one row group.
std::string build(const FileSpec& f) {
  std::string chunk = page_header(f.page);
  std::string file = "PAR1" + chunk;
  Thrift t;
  // FileMetaData: version 1, then a schema list of two SchemaElement structs (type 12).
  t.i32(1, 1);
  t.list(2, 12, 2);
  // The root element: only a name and one child (field 5).
  t.binary(4, "schema");
  t.i32(5, 1);
  t.stop();
  // The leaf "v": physical type 2 (INT64) and a repetition of 0 or 1.
  t.i32(1, 2);
  t.i32(3, f.optional ? 1 : 0);
  t.binary(4, "v");
  t.stop();
  t.i64(3, f.rows);
  // A single RowGroup whose columns list holds a single ColumnChunk.
  t.list(4, 12, 1);
  {
    t.list(1, 12, 1);
    t.i64(2, 4);
    // ColumnMetaData: type, the encodings list (one PLAIN, as zigzag 0), path_in_schema ["v"],
    // codec, value count, uncompressed and compressed sizes, and the data page offset.
    t.begin(3);
    t.i32(1, 2);
    t.list(2, 5, 1);
    t.zigzag(0);
    t.list(3, 8, 1);
    t.varint(1);
    t.out += "v";
    t.i32(4, f.codec);
    t.i64(5, f.column_values);
    t.i64(6, static_cast<std::int64_t>(chunk.size()));
    t.i64(7, f.chunk_size >= 0 ? f.chunk_size : static_cast<std::int64_t>(chunk.size()));
    t.i64(9, f.chunk_offset >= 0 ? f.chunk_offset : 4);
    // The two stops close the ColumnMetaData, then the ColumnChunk.
    t.stop();
    t.stop();
    t.i64(2, static_cast<std::int64_t>(chunk.size()));
    t.i64(3, f.rows);
    // Closes the RowGroup, after its total size and row count.
    t.stop();
  }
  // Written before the last stop, so field 99 lands inside FileMetaData, where the reader must
  // skip it as unknown.
  if (f.extra_metadata) f.extra_metadata(t);
  t.stop();
  // The footer: the metadata's length as four little-endian bytes, then the magic again.
  std::uint32_t n = static_cast<std::uint32_t>(t.out.size());
  file += t.out;
  for (int k = 0; k < 4; ++k) file.push_back(static_cast<char>((n >> (8 * k)) & 0xff));
  return file + "PAR1";
}

// The values of "v", or the error.
std::string read(const std::string& bytes) {
  auto reader = Reader::from_bytes(bytes);
  if (!reader) return "error: " + reader.error().message();
  // Each value is followed by a space, so a good file gives "1 2 3 ". An error is appended after
  // the values read so far.
  std::string out;
  for (;;) {
    auto more = reader->next();
    if (!more) return out + "error: " + more.error().message();
    if (!*more) return out;
    const Value& v = reader->row()[0];
    out += (v.is_null() ? std::string("null") : std::to_string(v.integer)) + " ";
  }
}

// The same, read column-wise.
std::string read_batches(const std::string& bytes) {
  auto reader = Reader::from_bytes(bytes);
  if (!reader) return "error: " + reader.error().message();
  std::string out;
  for (;;) {
    auto rows = reader->next_batch();
    if (!rows) return out + "error: " + rows.error().message();
    if (*rows == 0) return out;
    // Same format as `read`, so the two results compare as strings.
    for (const Value& v : reader->batch(0))
      out += (v.is_null() ? std::string("null") : std::to_string(v.integer)) + " ";
  }
}

// Whether reading fails when the column is not chosen (it is then only checked).
bool skipping_fails(const std::string& bytes) {
  auto reader = Reader::from_bytes(bytes);
  if (!reader) return true;
  // An empty choice keeps no field, so the column is only decoded and checked.
  reader->select({});
  for (;;) {
    auto rows = reader->next_batch();
    if (!rows) return true;
    if (*rows == 0) return false;
  }
}

TEST(ParquetHostile, HandBuiltFileReads) {
  // A baseline: the valid file must read the same way row by row and column-wise, and must not
  // fail when it is only checked.
  EXPECT_EQ(read(build({})), "1 2 3 ");
  EXPECT_EQ(read_batches(build({})), "1 2 3 ");
  EXPECT_FALSE(skipping_fails(build({})));
}

// Old writers packed definition levels plainly, most significant bit first, without run headers.
TEST(ParquetHostile, ReadsLegacyBitPackedLevels) {
  FileSpec f;
  f.optional = true;
  // Four rows with one null, so the existing three values in the data are exactly enough.
  f.rows = f.column_values = f.page.num_values = 4;
  // Encoding 4 is the legacy BIT_PACKED level encoding.
  f.page.definition_level_encoding = 4;
  f.page.data = std::string("\xb0", 1) + f.page.data;  // levels 1 0 1 1
  EXPECT_EQ(read(build(f)), "1 null 2 3 ");
  EXPECT_EQ(read_batches(build(f)), "1 null 2 3 ");
  EXPECT_FALSE(skipping_fails(build(f)));
  f.page.data =
      std::string("\xb0\x03\0\0\0\0\0\0\0", 9);  // levels promise three values, one is there
  EXPECT_NE(read(build(f)).find("error: "), std::string::npos);
  EXPECT_NE(read_batches(build(f)).find("error: "), std::string::npos);
  EXPECT_TRUE(skipping_fails(build(f)));
}

TEST(ParquetHostile, EveryHostileInputIsAnError) {
  // 64 MiB of zeros compresses at level 1 to a small ZSTD frame, which two cases use as a bomb.
  std::string bomb_data(64 << 20, '\0');
  std::string bomb(ZSTD_compressBound(bomb_data.size()), '\0');
  bomb.resize(ZSTD_compress(bomb.data(), bomb.size(), bomb_data.data(), bomb_data.size(), 1));
  bomb_data.clear();

  struct Case {
    std::string name;
    FileSpec spec;
  };
  std::vector<Case> cases;
  // Each case starts from the valid default file and differs from it in the one respect the lambda
  // changes.
  auto add = [&](std::string name, std::function<void(FileSpec&)> change) {
    FileSpec spec;
    change(spec);
    cases.push_back({std::move(name), std::move(spec)});
  };
  add("page claims more than the page limit",
      [](FileSpec& f) { f.page.uncompressed = std::int64_t{1} << 30; });
  add("negative page sizes", [](FileSpec& f) { f.page.compressed = -5; });
  add("page runs past its chunk", [](FileSpec& f) { f.page.compressed = 1000; });
  add("zstd page that expands far beyond its declared size", [&](FileSpec& f) {
    f.codec = 6;
    f.page.data = bomb;
    // The frame expands to 64 MiB but declares 24 bytes, so decompression must stop at the
    // declared size.
    f.page.uncompressed = 24;
  });
  add("zstd page that claims 200 MB and holds 64 MB", [&](FileSpec& f) {
    f.codec = 6;
    f.page.data = bomb;
    // 200 << 20 is 200 MiB, more than the 64 MiB the frame actually yields.
    f.page.uncompressed = 200 << 20;
  });
  add("snappy page claiming a size its data cannot reach", [](FileSpec& f) {
    f.codec = 1;
    f.page.data = "\x80\x80\x80\x32";  // a varint length of 100 MB, then nothing
    f.page.uncompressed = 100 << 20;
  });
  add("gzip garbage", [](FileSpec& f) {
    f.codec = 2;
    f.page.data = "\x1f\x8b garbage";
    f.page.uncompressed = 24;
  });
  add("LZO is not supported", [](FileSpec& f) { f.codec = 3; });
  add("unknown codec", [](FileSpec& f) { f.codec = 42; });
  add("unsupported value encoding", [](FileSpec& f) { f.page.encoding = 4; });
  add("unknown value encoding", [](FileSpec& f) { f.page.encoding = 77; });
  add("page declares billions of values", [](FileSpec& f) {
    // Billions of values declared, with only 24 bytes behind them.
    f.page.num_values = 0x7fffffff;
    f.column_values = 0x7fffffff;
    f.rows = 0x7fffffff;
  });
  add("page holds fewer values than it declares", [](FileSpec& f) { f.page.data.resize(16); });
  add("dictionary-encoded page without a dictionary", [](FileSpec& f) { f.page.encoding = 8; });
  add("pages hold more values than the chunk", [](FileSpec& f) { f.column_values = 2; });
  add("more values than rows", [](FileSpec& f) { f.rows = 2; });
  add("chunk offset past the file", [](FileSpec& f) { f.chunk_offset = 1 << 20; });
  add("chunk size past the file", [](FileSpec& f) { f.chunk_size = std::int64_t{1} << 40; });
  // Offset 1 points into the head magic.
  add("chunk offset inside the magic", [](FileSpec& f) { f.chunk_offset = 1; });
  add("metadata nested without end", [](FileSpec& f) {
    f.extra_metadata = [](Thrift& t) {
      t.begin(99);
      // 100000 struct headers and no stop: only the bound on nesting ends the parse.
      for (int i = 0; i < 100000; ++i) t.begin(1);
    };
  });
  add("metadata list of absurd length", [](FileSpec& f) {
    // A list header claiming 2^40 elements, with none following.
    f.extra_metadata = [](Thrift& t) { t.list(99, 12, std::size_t{1} << 40); };
  });
  add("metadata string longer than the footer", [](FileSpec& f) {
    f.extra_metadata = [](Thrift& t) {
      t.field(99, 8);
      // A string length of 2^50, with no bytes behind it.
      t.varint(std::uint64_t{1} << 50);
    };
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = build(c.spec);
    std::string result = read(bytes);
    // Every case must fail in all three ways: row by row, column-wise, and when only checked.
    EXPECT_NE(result.find("error: "), std::string::npos) << result;
    result = read_batches(bytes);
    EXPECT_NE(result.find("error: "), std::string::npos) << result;
    EXPECT_TRUE(skipping_fails(bytes));
  }
}

}  // namespace
}  // namespace tovu::parquet

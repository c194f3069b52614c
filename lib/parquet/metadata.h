// Parquet's file metadata and page headers, as far as this reader needs them, decoded from their
// Thrift compact form. Unknown fields are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "lib/parquet/parquet.h"

namespace tovu::parquet {

enum class PhysicalType : std::int32_t {
  Boolean = 0,
  Int32 = 1,
  Int64 = 2,
  Int96 = 3,
  Float = 4,
  Double = 5,
  ByteArray = 6,
  FixedLenByteArray = 7,
};

enum class Repetition : std::int32_t { Required = 0, Optional = 1, Repeated = 2 };

enum class Codec : std::int32_t {
  Uncompressed = 0,
  Snappy = 1,
  Gzip = 2,
  Lzo = 3,
  Brotli = 4,
  Lz4 = 5,
  Zstd = 6,
  Lz4Raw = 7,
};

enum class Encoding : std::int32_t {
  Plain = 0,
  PlainDictionary = 2,
  Rle = 3,
  BitPacked = 4,
  DeltaBinaryPacked = 5,
  DeltaLengthByteArray = 6,
  DeltaByteArray = 7,
  RleDictionary = 8,
  ByteStreamSplit = 9,
};

// The logical annotation, reduced to what the value types need.
struct LogicalType {
  enum class Kind : std::uint8_t {
    None,
    String,
    Map,
    List,
    Enum,
    Decimal,
    Date,
    Time,
    Timestamp,
    Integer,
    Unknown,
    Json,
    Bson,
    Uuid,
    Float16,
    Other,
  };
  Kind kind = Kind::None;
  TimeUnit unit = TimeUnit::None;
  std::int8_t bit_width = 0;
  bool is_signed = true;
};

struct SchemaElement {
  std::optional<PhysicalType> type;
  std::int32_t type_length = 0;
  std::optional<Repetition> repetition;
  std::string name;
  std::int32_t num_children = 0;
  std::optional<std::int32_t> converted_type;
  LogicalType logical;
};

struct ColumnMetaData {
  PhysicalType type = PhysicalType::Boolean;
  Codec codec = Codec::Uncompressed;
  std::int64_t num_values = 0;
  std::int64_t total_compressed_size = 0;
  std::int64_t data_page_offset = 0;
  std::optional<std::int64_t> dictionary_page_offset;
};

struct ColumnChunk {
  bool has_file_path = false;
  bool encrypted = false;
  std::optional<ColumnMetaData> meta_data;
};

struct RowGroup {
  std::vector<ColumnChunk> columns;
  std::int64_t num_rows = 0;
};

struct FileMetaData {
  std::vector<SchemaElement> schema;
  std::int64_t num_rows = 0;
  std::vector<RowGroup> row_groups;
};

enum class PageType : std::int32_t {
  DataPage = 0,
  IndexPage = 1,
  DictionaryPage = 2,
  DataPageV2 = 3
};

struct PageHeader {
  std::int32_t type = -1;
  std::int32_t uncompressed_page_size = 0;
  std::int32_t compressed_page_size = 0;
  // Data page (v1 and v2), dictionary page.
  std::int32_t num_values = 0;
  std::int32_t encoding = 0;
  bool has_data_header = false;
  bool has_dictionary_header = false;
  bool has_data_header_v2 = false;
  // v1 only.
  std::int32_t definition_level_encoding = 3;
  std::int32_t repetition_level_encoding = 3;
  // v2 only.
  std::int32_t num_nulls = 0;
  std::int32_t num_rows = 0;
  std::int32_t definition_levels_byte_length = 0;
  std::int32_t repetition_levels_byte_length = 0;
  bool is_compressed = true;
};

tl::expected<FileMetaData, Error> parse_file_metadata(const std::uint8_t* data, std::size_t size);

// Parses a page header at the start of `data`; gives the header and the bytes it took.
tl::expected<PageHeader, Error> parse_page_header(const std::uint8_t* data, std::size_t size,
                                                  std::size_t& header_size);

}  // namespace tovu::parquet

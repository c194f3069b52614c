/*
 * Decodes the Parquet footer and page headers from Thrift compact bytes into the structs of
 * metadata.h. Each entry point wraps the bytes in one CompactReader and walks nested structs
 * through read_struct callbacks that switch on the field id. Known ids go to typed readers that
 * check the wire type; each field is either read or skipped. Failures are only recorded with
 * r.fail along the way; the entry points check r.ok() once the walk ends and turn the recorded
 * message into an Error.
 */
#include "lib/parquet/metadata.h"

#include "lib/parquet/thrift_compact.h"

namespace tovu::parquet {

namespace {

using thrift::CompactReader;
using thrift::FieldType;

// Typed field readers: a known field id with an unexpected wire type makes the metadata invalid.
bool expect(CompactReader& r, FieldType actual, FieldType wanted) {
  // On a mismatch the value is neither read nor stored, so the target keeps its default. The
  // failure surfaces only when the entry point checks r.ok().
  if (actual == wanted) return true;
  r.fail("metadata field has an unexpected type");
  return false;
}

void read_i32(CompactReader& r, FieldType t, std::int32_t& out) {
  if (expect(r, t, FieldType::I32)) out = r.read_i32();
}

void read_i64(CompactReader& r, FieldType t, std::int64_t& out) {
  if (expect(r, t, FieldType::I64)) out = r.read_i64();
}

// In the compact protocol a bool field carries its value in the field type itself, so read_bool is
// given that type.
void read_bool(CompactReader& r, FieldType t, bool& out) {
  if (t == FieldType::BoolTrue || t == FieldType::BoolFalse) {
    out = r.read_bool(t);
  } else {
    r.fail("metadata field has an unexpected type");
  }
}

// Reads a list of structs, calling `element` for each.
template <typename Element>
void read_struct_list(CompactReader& r, FieldType t, Element&& element) {
  if (!expect(r, t, FieldType::List)) return;
  FieldType et;
  std::size_t count = 0;
  if (!r.read_list_header(et, count)) return;
  if (et != FieldType::Struct) {
    r.fail("metadata list has an unexpected element type");
    return;
  }
  // Stopping at the first failure keeps a count from a damaged list header from driving more
  // element reads.
  for (std::size_t i = 0; i < count && r.ok(); ++i) element();
}

TimeUnit read_time_unit(CompactReader& r, FieldType t) {
  TimeUnit unit = TimeUnit::None;
  if (!expect(r, t, FieldType::Struct)) return unit;
  // TimeUnit is a union of empty structs: MILLIS = 1, MICROS = 2, NANOS = 3.
  r.read_struct([&](std::int16_t id, FieldType ft) {
    // Each id sets the unit and its empty struct is skipped. An unrecognised id leaves None, and
    // if several appear, the last known one wins.
    if (id == 1) unit = TimeUnit::Millis;
    if (id == 2) unit = TimeUnit::Micros;
    if (id == 3) unit = TimeUnit::Nanos;
    r.skip(ft);
  });
  return unit;
}

LogicalType read_logical_type(CompactReader& r, FieldType t) {
  using Kind = LogicalType::Kind;
  LogicalType logical;
  if (!expect(r, t, FieldType::Struct)) return logical;
  r.read_struct([&](std::int16_t id, FieldType ft) {
    // The union's field id picks the kind. Time, Timestamp and Integer read their struct here;
    // other kinds' structs, such as Decimal's parameters, are skipped after the switch.
    switch (id) {
      case 1: logical.kind = Kind::String; break;
      case 2: logical.kind = Kind::Map; break;
      case 3: logical.kind = Kind::List; break;
      case 4: logical.kind = Kind::Enum; break;
      case 5: logical.kind = Kind::Decimal; break;
      case 6: logical.kind = Kind::Date; break;
      case 7:
      case 8:
        logical.kind = id == 7 ? Kind::Time : Kind::Timestamp;
        if (!expect(r, ft, FieldType::Struct)) return;
        // Only field 2, the unit, is kept; other fields of the time struct are skipped.
        r.read_struct([&](std::int16_t fid, FieldType ftt) {
          if (fid == 2) {
            logical.unit = read_time_unit(r, ftt);
          } else {
            r.skip(ftt);
          }
        });
        // Returning here avoids the r.skip below: the struct has already been consumed, and
        // skipping again would read past it.
        return;
      case 10:
        logical.kind = Kind::Integer;
        if (!expect(r, ft, FieldType::Struct)) return;
        r.read_struct([&](std::int16_t fid, FieldType ftt) {
          // A known id with another wire type is skipped rather than failing. bit_width stays 0
          // and is_signed stays true when absent.
          if (fid == 1 && ftt == FieldType::Byte) {
            logical.bit_width = r.read_i8();
          } else if (fid == 2 && (ftt == FieldType::BoolTrue || ftt == FieldType::BoolFalse)) {
            logical.is_signed = r.read_bool(ftt);
          } else {
            r.skip(ftt);
          }
        });
        return;
      case 11: logical.kind = Kind::Unknown; break;
      case 12: logical.kind = Kind::Json; break;
      case 13: logical.kind = Kind::Bson; break;
      case 14: logical.kind = Kind::Uuid; break;
      case 15: logical.kind = Kind::Float16; break;
      // Ids without a case still parse, as Other, and their struct is skipped.
      default: logical.kind = Kind::Other; break;
    }
    r.skip(ft);
  });
  return logical;
}

SchemaElement read_schema_element(CompactReader& r) {
  // An absent type, repetition or converted type stays an empty optional, so callers can tell a
  // missing field from one set to 0.
  SchemaElement e;
  r.read_struct([&](std::int16_t id, FieldType t) {
    std::int32_t v = 0;
    switch (id) {
      case 1:
        read_i32(r, t, v);
        // The range check covers the eight PhysicalType values. The cast still happens, but a
        // failed reader makes parse_file_metadata return an error, so the stored value goes
        // unused.
        if (v < 0 || v > 7) r.fail("unknown physical type in schema");
        e.type = static_cast<PhysicalType>(v);
        return;
      case 2: read_i32(r, t, e.type_length); return;
      case 3:
        read_i32(r, t, v);
        if (v < 0 || v > 2) r.fail("unknown repetition in schema");
        e.repetition = static_cast<Repetition>(v);
        return;
      case 4:
        if (expect(r, t, FieldType::Binary)) e.name = r.read_string();
        return;
      case 5: read_i32(r, t, e.num_children); return;
      case 6:
        read_i32(r, t, v);
        // The converted type is kept as its raw number, with no range check.
        e.converted_type = v;
        return;
      case 10: e.logical = read_logical_type(r, t); return;
      default: r.skip(t); return;
    }
  });
  return e;
}

ColumnMetaData read_column_metadata(CompactReader& r) {
  ColumnMetaData m;
  bool has_type = false, has_codec = false;
  r.read_struct([&](std::int16_t id, FieldType t) {
    std::int32_t v = 0;
    switch (id) {
      case 1:
        read_i32(r, t, v);
        if (v < 0 || v > 7) r.fail("unknown physical type in column metadata");
        m.type = static_cast<PhysicalType>(v);
        has_type = true;
        return;
      case 4:
        read_i32(r, t, v);
        // The codec number is stored as given, with no range check here.
        m.codec = static_cast<Codec>(v);
        has_codec = true;
        return;
      case 5: read_i64(r, t, m.num_values); return;
      case 7: read_i64(r, t, m.total_compressed_size); return;
      case 9: read_i64(r, t, m.data_page_offset); return;
      case 11: {
        std::int64_t offset = 0;
        read_i64(r, t, offset);
        // The offset is stored only when the field is present, so an absent dictionary offset
        // stays distinct from offset 0.
        m.dictionary_page_offset = offset;
        return;
      }
      default: r.skip(t); return;
    }
  });
  // Type and codec are required. This check runs only when nothing failed earlier, so its message
  // is added only in that case.
  if (r.ok() && (!has_type || !has_codec)) r.fail("column metadata lacks its type or codec");
  return m;
}

ColumnChunk read_column_chunk(CompactReader& r) {
  ColumnChunk c;
  r.read_struct([&](std::int16_t id, FieldType t) {
    switch (id) {
      case 1:
        // A path to another file and the encryption fields (8, 9) are only flagged here. meta_data
        // stays an empty optional when field 3 is absent.
        c.has_file_path = true;
        r.skip(t);
        return;
      case 3:
        if (expect(r, t, FieldType::Struct)) c.meta_data = read_column_metadata(r);
        return;
      case 8:
      case 9:
        c.encrypted = true;
        r.skip(t);
        return;
      default: r.skip(t); return;
    }
  });
  return c;
}

RowGroup read_row_group(CompactReader& r) {
  RowGroup g;
  r.read_struct([&](std::int16_t id, FieldType t) {
    switch (id) {
      // Field 1 is the list of column chunks and field 3 the row count.
      case 1: read_struct_list(r, t, [&] { g.columns.push_back(read_column_chunk(r)); }); return;
      case 3: read_i64(r, t, g.num_rows); return;
      default: r.skip(t); return;
    }
  });
  return g;
}

}  // namespace

tl::expected<FileMetaData, Error> parse_file_metadata(const std::uint8_t* data, std::size_t size) {
  CompactReader r(data, size);
  FileMetaData meta;
  bool encrypted = false;
  r.read_struct([&](std::int16_t id, FieldType t) {
    switch (id) {
      case 2:
        // The schema arrives as one flat list, in which each element's num_children says how many
        // of the following elements belong to it.
        read_struct_list(r, t, [&] { meta.schema.push_back(read_schema_element(r)); });
        return;
      case 3: read_i64(r, t, meta.num_rows); return;
      case 4: read_struct_list(r, t, [&] { meta.row_groups.push_back(read_row_group(r)); }); return;
      case 8:
        // The encryption field is only noted, so the whole footer is still walked before deciding.
        encrypted = true;
        r.skip(t);
        return;
      default: r.skip(t); return;
    }
  });
  // Malformed metadata is reported before encryption, so a damaged encrypted footer reads as
  // invalid.
  if (!r.ok()) return tl::unexpected(Error{"invalid Parquet metadata: " + r.error()});
  if (encrypted) return tl::unexpected(Error{"encrypted Parquet files are not supported"});
  return meta;
}

tl::expected<PageHeader, Error> parse_page_header(const std::uint8_t* data, std::size_t size,
                                                  std::size_t& header_size) {
  CompactReader r(data, size);
  PageHeader h;
  r.read_struct([&](std::int16_t id, FieldType t) {
    switch (id) {
      // type stays -1 when absent, which matches no PageType value.
      case 1: read_i32(r, t, h.type); return;
      case 2: read_i32(r, t, h.uncompressed_page_size); return;
      case 3: read_i32(r, t, h.compressed_page_size); return;
      case 5:  // DataPageHeader
        if (!expect(r, t, FieldType::Struct)) return;
        h.has_data_header = true;
        // The v1, dictionary and v2 headers all write num_values and encoding into the same
        // fields. If a header carries more than one of them, the last one read wins.
        r.read_struct([&](std::int16_t fid, FieldType ft) {
          switch (fid) {
            case 1: read_i32(r, ft, h.num_values); return;
            case 2: read_i32(r, ft, h.encoding); return;
            case 3: read_i32(r, ft, h.definition_level_encoding); return;
            case 4: read_i32(r, ft, h.repetition_level_encoding); return;
            default: r.skip(ft); return;
          }
        });
        return;
      case 7:  // DictionaryPageHeader
        if (!expect(r, t, FieldType::Struct)) return;
        h.has_dictionary_header = true;
        r.read_struct([&](std::int16_t fid, FieldType ft) {
          switch (fid) {
            case 1: read_i32(r, ft, h.num_values); return;
            case 2: read_i32(r, ft, h.encoding); return;
            default: r.skip(ft); return;
          }
        });
        return;
      case 8:  // DataPageHeaderV2
        if (!expect(r, t, FieldType::Struct)) return;
        // is_compressed keeps its default of true unless a v2 header sets it.
        h.has_data_header_v2 = true;
        r.read_struct([&](std::int16_t fid, FieldType ft) {
          switch (fid) {
            case 1: read_i32(r, ft, h.num_values); return;
            case 2: read_i32(r, ft, h.num_nulls); return;
            case 3: read_i32(r, ft, h.num_rows); return;
            case 4: read_i32(r, ft, h.encoding); return;
            case 5: read_i32(r, ft, h.definition_levels_byte_length); return;
            case 6: read_i32(r, ft, h.repetition_levels_byte_length); return;
            case 7: read_bool(r, ft, h.is_compressed); return;
            default: r.skip(ft); return;
          }
        });
        return;
      default: r.skip(t); return;
    }
  });
  if (!r.ok()) return tl::unexpected(Error{"invalid page header: " + r.error()});
  // header_size is set only on success; the page body starts that many bytes after data.
  header_size = r.consumed_from(data);
  return h;
}

}  // namespace tovu::parquet

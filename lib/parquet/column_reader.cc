/*
 * Decodes one leaf column of a Parquet column chunk into batches of Value entries, which are then
 * read one row at a time or skipped. start_chunk hands over the chunk's bytes. refill asks
 * load_page for the next data page, which reads page headers, takes in the dictionary page and
 * sets up level decoders (start_levels) and a value decoder (start_values). read_levels counts the
 * present values in a batch, and decode_values builds them, which refill then spreads out around
 * nulls. The dictionary is checked when loaded but decoded only when a page first needs it,
 * skip_rows checks PLAIN and dictionary values without building them, and memory for pages,
 * dictionary, batch arrays and expanded strings is reserved from budget_ before use.
 */
#include "lib/parquet/column_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lib/parquet/codec.h"
#include "lib/parquet/utf8.h"

namespace tovu::parquet {

namespace {

// Bits needed per level are the bit width of the maximum, so a maximum of 1 takes 1 bit, 3 takes 2
// and 4 takes 3, while a maximum of 0 gives width 0.
int level_width(int max_level) {
  return static_cast<int>(std::bit_width(static_cast<unsigned>(max_level)));
}

// Reads four bytes through memcpy, so p need not be aligned; the bytes are taken in host byte
// order.
std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The fewest bits a PLAIN value of this type takes; bounds how many values a buffer can hold.
std::uint64_t min_plain_bits(const LeafColumn& leaf) {
  switch (leaf.physical) {
    case PhysicalType::Boolean: return 1;
    case PhysicalType::Int32:
    case PhysicalType::Float:
    // A byte array takes at least its 4-byte length prefix, even when it is empty.
    case PhysicalType::ByteArray: return 32;
    case PhysicalType::Int64:
    case PhysicalType::Double: return 64;
    case PhysicalType::Int96: return 96;
    // A fixed-length array takes 8 bits per byte of type_length, so 16 bytes give 128 bits.
    case PhysicalType::FixedLenByteArray: return static_cast<std::uint64_t>(leaf.type_length) * 8;
  }
  return 8;
}

// Byte width of one value for the types BYTE_STREAM_SPLIT can split. It returns 0 for Boolean,
// Int96 and ByteArray, which start_values refuses for that encoding and check_plain handles on its
// own.
std::size_t fixed_width(const LeafColumn& leaf) {
  switch (leaf.physical) {
    case PhysicalType::Int32:
    case PhysicalType::Float: return 4;
    case PhysicalType::Int64:
    case PhysicalType::Double: return 8;
    case PhysicalType::FixedLenByteArray: return static_cast<std::size_t>(leaf.type_length);
    default: return 0;
  }
}

}  // namespace

// Prefixes the message with the leaf's path, giving for example "column a.b: levels run past the
// page".
Error ColumnReader::error(const std::string& what) const {
  return Error{"column " + leaf_->path + ": " + what};
}

// Starts the reader over on a new column chunk. The chunk's bytes are taken by swap, so the old
// chunk's bytes leave with the by-value parameter. Every position, count and dictionary flag is
// cleared, so no page or dictionary of the previous chunk carries over.
void ColumnReader::start_chunk(const ColumnMetaData& meta, Buffer chunk) {
  meta_ = meta;
  chunk_.swap(chunk);
  chunk_pos_ = 0;
  values_seen_ = 0;
  have_dictionary_ = false;
  seen_data_page_ = false;
  dictionary_.clear();
  dictionary_size_ = 0;
  page_left_ = 0;
  pos_ = count_ = 0;
}

// Stamps each value with the leaf's logical type. For UInt32 the stored integer is cut to its low
// 32 bits read as unsigned, so -1 becomes 4294967295. Strings are checked for UTF-8 unless the
// caller already knows they are valid.
tl::expected<void, Error> ColumnReader::finish_values(Value* values, std::size_t n,
                                                      bool known_utf8) const {
  const Type type = leaf_->value_type;
  for (std::size_t i = 0; i < n; ++i) values[i].type = type;
  if (type == Type::UInt32) {
    for (std::size_t i = 0; i < n; ++i)
      values[i].integer = static_cast<std::uint32_t>(values[i].integer);
  } else if (type == Type::String && !known_utf8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!valid_utf8(values[i].bytes))
        return tl::unexpected(error("string value is not valid UTF-8"));
    }
  }
  return {};
}

// Sets up the decoder for one kind of level in a v1 page and moves p past its bytes, so the next
// levels or the values start where these end. RLE levels carry a 4-byte length prefix. BIT_PACKED
// levels have no prefix and their size follows from the count: 10 values of width 2 take (20 + 7)
// / 8 = 3 bytes.
tl::expected<void, Error> ColumnReader::start_levels(std::int32_t encoding, const std::uint8_t*& p,
                                                     const std::uint8_t* end, int max_level,
                                                     std::int32_t num_values, RleDecoder& rle,
                                                     BitPackedLevelDecoder& bits,
                                                     bool& bit_packed) {
  int width = level_width(max_level);
  std::size_t available = static_cast<std::size_t>(end - p);
  if (encoding == static_cast<std::int32_t>(Encoding::Rle)) {
    if (available < 4) return tl::unexpected(error("page too short for its levels"));
    std::uint32_t length = load_u32(p);
    // The run data must fit in what is left after the prefix; available is at least 4 here, so the
    // subtraction cannot wrap.
    if (length > available - 4) return tl::unexpected(error("levels run past the page"));
    rle = RleDecoder(p + 4, length, width);
    bit_packed = false;
    p += 4 + length;
    return {};
  }
  if (encoding == static_cast<std::int32_t>(Encoding::BitPacked)) {
    // load_page has already refused a negative num_values, and a width of at most 32 times a
    // 32-bit count fits easily in 64 bits.
    std::uint64_t bytes =
        (static_cast<std::uint64_t>(num_values) * static_cast<std::uint64_t>(width) + 7) / 8;
    if (bytes > available) return tl::unexpected(error("levels run past the page"));
    bits = BitPackedLevelDecoder(p, static_cast<std::size_t>(bytes), width);
    bit_packed = true;
    p += bytes;
    return {};
  }
  return tl::unexpected(error("unsupported level encoding " + std::to_string(encoding)));
}

// Takes in a dictionary page. It must be the chunk's first and only one and come before any data
// page. Its entries are checked at once, so a bad dictionary fails here whether or not a later
// page reads from it.
tl::expected<void, Error> ColumnReader::load_dictionary(const PageHeader& h,
                                                        const std::uint8_t* data,
                                                        std::size_t size) {
  if (!h.has_dictionary_header) return tl::unexpected(error("dictionary page without its header"));
  if (have_dictionary_ || seen_data_page_)
    return tl::unexpected(error("unexpected dictionary page"));
  if (h.encoding != static_cast<std::int32_t>(Encoding::Plain) &&
      h.encoding != static_cast<std::int32_t>(Encoding::PlainDictionary)) {
    return tl::unexpected(error("unsupported dictionary encoding " + std::to_string(h.encoding)));
  }
  if (h.num_values < 0) return tl::unexpected(error("negative dictionary size"));
  // The decoded entries take more room than their bytes (a boolean bit becomes a whole value).
  std::size_t wanted = static_cast<std::size_t>(h.uncompressed_page_size) +
                       static_cast<std::size_t>(h.num_values) * sizeof(Value);
  // The dictionary reserves under its own tag; a 1,000-byte page of 8,000 booleans asks for 1,000
  // + 8,000 × sizeof(Value) bytes.
  if (!budget_->reserve(dictionary_held_, wanted))
    return tl::unexpected(error("pages too large to hold at once"));
  // load_page has already bounded uncompressed_page_size by kMaxPageSize, and decompress fails
  // unless exactly that many bytes come out.
  auto done = decompress(meta_.codec, data, size,
                         static_cast<std::size_t>(h.uncompressed_page_size), dictionary_buffer_);
  if (!done) return tl::unexpected(error(done.error().text));
  // A cheap bound before the full walk: 100 Int64 entries need 6,400 bits, so a 700-byte buffer
  // (5,600 bits) is refused without reading it.
  std::uint64_t needed = static_cast<std::uint64_t>(h.num_values) * min_plain_bits(*leaf_);
  if (needed > static_cast<std::uint64_t>(dictionary_buffer_.size()) * 8) {
    return tl::unexpected(error("dictionary holds fewer values than it declares"));
  }
  // Checked now, as every value is; decoded only when a page of kept values first needs it.
  dictionary_size_ = static_cast<std::size_t>(h.num_values);
  dictionary_.clear();
  // check_plain reads through values_, values_end_ and bool_bit_, so they point at the dictionary
  // for the check and are cleared after it. No data page is active at this point, since a
  // dictionary after a data page was refused above.
  values_ = dictionary_buffer_.data();
  values_end_ = values_ + dictionary_buffer_.size();
  bool_bit_ = 0;
  auto checked = check_plain(dictionary_size_);
  values_ = values_end_ = nullptr;
  if (!checked) return checked;
  // Set only after every check has passed, so a failed dictionary leaves dictionary-encoded pages
  // refused.
  have_dictionary_ = true;
  return {};
}

// Fills dictionary_ with dictionary_size_ entries by running decode_plain over the dictionary
// buffer. The page cursor is restored before the result is looked at, so even a failure leaves the
// page's position as it was.
tl::expected<void, Error> ColumnReader::decode_dictionary() {
  // The data page's own value state is put aside while the dictionary's bytes are decoded.
  const std::uint8_t* page_values = values_;
  const std::uint8_t* page_end = values_end_;
  const std::size_t page_bit = bool_bit_;
  dictionary_.assign(dictionary_size_, Value{});
  values_ = dictionary_buffer_.data();
  values_end_ = values_ + dictionary_buffer_.size();
  bool_bit_ = 0;
  auto decoded = decode_plain(dictionary_size_, dictionary_.data());
  values_ = page_values;
  values_end_ = page_end;
  bool_bit_ = page_bit;
  if (!decoded) return decoded;
  return finish_values(dictionary_.data(), dictionary_.size(),
                       /*known_utf8=*/true);  // checked when loaded
}

// Points the value cursor at a page's value bytes and picks the decoder for its encoding. An
// encoding that does not fit the physical type breaks out of the switch into the
// unsupported-encoding error.
tl::expected<void, Error> ColumnReader::start_values(std::int32_t encoding,
                                                     const std::uint8_t* data, std::size_t size) {
  values_ = data;
  values_end_ = data + size;
  bool_bit_ = 0;
  PhysicalType p = leaf_->physical;
  bool integer = p == PhysicalType::Int32 || p == PhysicalType::Int64;
  bool byte_array = p == PhysicalType::ByteArray;
  switch (static_cast<Encoding>(encoding)) {
    case Encoding::Plain: encoding_ = ValueEncoding::Plain; return {};
    case Encoding::PlainDictionary:
    case Encoding::RleDictionary: {
      if (!have_dictionary_)
        return tl::unexpected(error("dictionary-encoded page without a dictionary"));
      encoding_ = ValueEncoding::Dictionary;
      // A dictionary-encoded value section begins with one byte giving the index bit width, and
      // the indices follow it.
      int width = size > 0 ? data[0] : 0;
      if (width > 32) return tl::unexpected(error("invalid dictionary index width"));
      indices_ = size > 0 ? RleDecoder(data + 1, size - 1, width) : RleDecoder(data, 0, 0);
      return {};
    }
    case Encoding::Rle: {
      // RLE values are accepted only for booleans: a 4-byte length, then runs of 1-bit values read
      // through indices_.
      if (p != PhysicalType::Boolean) break;
      if (size < 4) return tl::unexpected(error("page too short for its values"));
      std::uint32_t length = load_u32(data);
      if (length > size - 4) return tl::unexpected(error("values run past the page"));
      encoding_ = ValueEncoding::RleBoolean;
      indices_ = RleDecoder(data + 4, length, 1);
      return {};
    }
    case Encoding::DeltaBinaryPacked:
      // Delta-packed integers are accepted only for Int32 and Int64; delta_ reads the header now,
      // and the values are read batch by batch.
      if (!integer) break;
      if (!delta_.init(data, size))
        return tl::unexpected(error("invalid DELTA_BINARY_PACKED header"));
      encoding_ = ValueEncoding::DeltaBinary;
      return {};
    // The lengths come first as one delta-packed block. delta_data_ then points at the string
    // bytes after them, which decode_raw consumes in order.
    case Encoding::DeltaLengthByteArray: {
      if (!byte_array) break;
      if (!delta_.init(data, size))
        return tl::unexpected(error("invalid DELTA_LENGTH_BYTE_ARRAY lengths"));
      delta_data_ = delta_.end_of_data();
      if (delta_data_ == nullptr)
        return tl::unexpected(error("invalid DELTA_LENGTH_BYTE_ARRAY lengths"));
      encoding_ = ValueEncoding::DeltaLength;
      return {};
    }
    // Three sections lie back to back: prefix lengths in delta_, suffix lengths in delta_suffix_,
    // then the suffix bytes at delta_data_. previous_ holds the last value built, so it starts
    // empty on each page.
    case Encoding::DeltaByteArray: {
      if (!byte_array && p != PhysicalType::FixedLenByteArray) break;
      const std::uint8_t* suffixes = delta_.init(data, size) ? delta_.end_of_data() : nullptr;
      if (suffixes == nullptr ||
          !delta_suffix_.init(suffixes, static_cast<std::size_t>(values_end_ - suffixes))) {
        return tl::unexpected(error("invalid DELTA_BYTE_ARRAY lengths"));
      }
      delta_data_ = delta_suffix_.end_of_data();
      if (delta_data_ == nullptr) return tl::unexpected(error("invalid DELTA_BYTE_ARRAY lengths"));
      previous_.clear();
      encoding_ = ValueEncoding::DeltaByteArray;
      return {};
    }
    // Byte k of value i lies at k * split_count_ + i; with three Int32 values in 12 bytes, value 1
    // is made of bytes 1, 4, 7 and 10.
    case Encoding::ByteStreamSplit: {
      std::size_t width = fixed_width(*leaf_);
      if (width == 0) break;
      if (size % width != 0)
        return tl::unexpected(error("BYTE_STREAM_SPLIT data is not a whole number of values"));
      split_count_ = size / width;
      split_index_ = 0;
      encoding_ = ValueEncoding::ByteStreamSplit;
      return {};
    }
    default: break;
  }
  return tl::unexpected(error("unsupported encoding " + std::to_string(encoding)));
}

// Moves to the next data page of the chunk and returns true once one is set up, or false when the
// chunk holds no more. Dictionary pages are taken in along the way and other page types are passed
// over. chunk_pos_ moves past each page before its body is used, so no page is read twice.
tl::expected<bool, Error> ColumnReader::load_page() {
  const std::uint8_t* base = chunk_.data();
  const std::size_t size = chunk_.size();
  for (;;) {
    // Whatever follows the declared values (padding, index pages) is not read.
    if (chunk_pos_ >= size || values_seen_ >= meta_.num_values) return false;
    std::size_t header_size = 0;
    auto h = parse_page_header(base + chunk_pos_, size - chunk_pos_, header_size);
    if (!h) return tl::unexpected(error(h.error().text));
    chunk_pos_ += header_size;
    // Checked against what is left after the header, so a page cannot reach past the chunk's
    // bytes.
    if (h->compressed_page_size < 0 ||
        static_cast<std::size_t>(h->compressed_page_size) > size - chunk_pos_) {
      return tl::unexpected(error("page runs past its column chunk"));
    }
    // This bound caps every later buffer and reservation: no page, dictionary or data, may claim
    // more than kMaxPageSize.
    if (h->uncompressed_page_size < 0 ||
        static_cast<std::size_t>(h->uncompressed_page_size) > kMaxPageSize) {
      return tl::unexpected(error("invalid uncompressed page size"));
    }
    const std::uint8_t* data = base + chunk_pos_;
    const std::size_t compressed = static_cast<std::size_t>(h->compressed_page_size);
    const std::size_t uncompressed = static_cast<std::size_t>(h->uncompressed_page_size);
    chunk_pos_ += compressed;
    // Dictionary pages reserve their own, larger amount in load_dictionary. Every other page
    // reserves its uncompressed size under page_held_, including the page types passed over just
    // below.
    if (h->type != static_cast<std::int32_t>(PageType::DictionaryPage) &&
        !budget_->reserve(page_held_, uncompressed)) {
      return tl::unexpected(error("pages too large to hold at once"));
    }

    if (h->type == static_cast<std::int32_t>(PageType::DictionaryPage)) {
      auto loaded = load_dictionary(*h, data, compressed);
      if (!loaded) return tl::unexpected(loaded.error());
      continue;
    }
    bool v1 = h->type == static_cast<std::int32_t>(PageType::DataPage);
    bool v2 = h->type == static_cast<std::int32_t>(PageType::DataPageV2);
    if (!v1 && !v2) continue;  // index pages and page types of later format versions
    if ((v1 && !h->has_data_header) || (v2 && !h->has_data_header_v2)) {
      return tl::unexpected(error("data page without its header"));
    }
    // Checked before the count is added, so a negative count cannot shrink values_seen_ and hide
    // extra pages.
    if (h->num_values < 0) return tl::unexpected(error("negative value count in a page"));
    values_seen_ += h->num_values;
    if (values_seen_ > meta_.num_values)
      return tl::unexpected(error("pages hold more values than the column chunk declares"));
    // From here on load_dictionary refuses any dictionary page.
    seen_data_page_ = true;

    const std::uint8_t* p;
    const std::uint8_t* end;
    // A v1 page is compressed as one whole. Once decompressed it holds repetition levels, then
    // definition levels, then values, and each start_levels call moves p past its part. A level
    // kind whose maximum is 0 is not stored at all.
    if (v1) {
      auto done = decompress(meta_.codec, data, compressed, uncompressed, page_buffer_);
      if (!done) return tl::unexpected(error(done.error().text));
      p = page_buffer_.data();
      end = p + page_buffer_.size();
      if (leaf_->max_rep > 0) {
        auto levels = start_levels(h->repetition_level_encoding, p, end, leaf_->max_rep,
                                   h->num_values, rep_rle_, rep_bits_, rep_bit_packed_);
        if (!levels) return tl::unexpected(levels.error());
      }
      if (leaf_->max_def > 0) {
        auto levels = start_levels(h->definition_level_encoding, p, end, leaf_->max_def,
                                   h->num_values, def_rle_, def_bits_, def_bit_packed_);
        if (!levels) return tl::unexpected(levels.error());
      }
    } else {
      // v2: the levels are stored uncompressed ahead of the (maybe compressed) values.
      std::int64_t rep_len = h->repetition_levels_byte_length;
      std::int64_t def_len = h->definition_levels_byte_length;
      // Both lengths are taken off the front of the page, so together they must fit in the stored
      // size and in the decompressed size.
      if (rep_len < 0 || def_len < 0 || static_cast<std::size_t>(rep_len + def_len) > compressed ||
          static_cast<std::size_t>(rep_len + def_len) > uncompressed) {
        return tl::unexpected(error("invalid level sizes in a page"));
      }
      // v2 levels are always RLE without a length prefix; the byte lengths from the header bound
      // each decoder.
      rep_bit_packed_ = def_bit_packed_ = false;
      rep_rle_ = RleDecoder(data, static_cast<std::size_t>(rep_len), level_width(leaf_->max_rep));
      def_rle_ = RleDecoder(data + rep_len, static_cast<std::size_t>(def_len),
                            level_width(leaf_->max_def));
      std::size_t levels = static_cast<std::size_t>(rep_len + def_len);
      // The values are decompressed only when the page says they are compressed and the chunk has
      // a codec. Otherwise they are read in place from the chunk, which needs both sizes to agree.
      if (h->is_compressed && meta_.codec != Codec::Uncompressed) {
        auto done = decompress(meta_.codec, data + levels, compressed - levels,
                               uncompressed - levels, page_buffer_);
        if (!done) return tl::unexpected(error(done.error().text));
        p = page_buffer_.data();
        end = p + page_buffer_.size();
      } else {
        if (compressed != uncompressed)
          return tl::unexpected(error("uncompressed page size differs from its header"));
        p = data + levels;
        end = data + compressed;
      }
    }
    auto started = start_values(h->encoding, p, static_cast<std::size_t>(end - p));
    if (!started) return tl::unexpected(started.error());
    // The count includes nulls and repeated entries, and refill and skip_rows count it down by
    // level entries, not by stored values.
    page_left_ = h->num_values;
    return true;
  }
}

// Decodes n PLAIN values at the cursor and moves the cursor past them. Each case checks that the
// values fit, up front or value by value for byte arrays, dividing rather than multiplying so a
// large n cannot overflow. Byte-array and fixed-width values are views into the decoded bytes, not
// copies.
tl::expected<void, Error> ColumnReader::decode_plain(std::size_t n, Value* out) {
  std::size_t available = static_cast<std::size_t>(values_end_ - values_);
  auto short_page = [&] {
    return tl::unexpected(error("page holds fewer values than its levels declare"));
  };
  switch (leaf_->physical) {
    case PhysicalType::Boolean: {
      // Booleans are packed 8 to a byte, lowest bit first. bool_bit_ counts bits from values_,
      // which stays where it is, so bit 10 is bit 2 of byte 1.
      if (bool_bit_ + n > available * 8) return short_page();
      for (std::size_t i = 0; i < n; ++i, ++bool_bit_) {
        out[i] = Value{};
        out[i].integer = (values_[bool_bit_ >> 3] >> (bool_bit_ & 7)) & 1;
      }
      break;
    }
    case PhysicalType::Int32:
    case PhysicalType::Float: {
      if (n > available / 4) return short_page();
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = Value{};
        if (leaf_->physical == PhysicalType::Int32) {
          std::int32_t v;
          std::memcpy(&v, values_ + 4 * i, 4);
          out[i].integer = v;
        } else {
          float f;
          std::memcpy(&f, values_ + 4 * i, 4);
          out[i].real = f;
        }
      }
      values_ += 4 * n;
      break;
    }
    case PhysicalType::Int64:
    case PhysicalType::Double: {
      if (n > available / 8) return short_page();
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = Value{};
        if (leaf_->physical == PhysicalType::Int64) {
          std::memcpy(&out[i].integer, values_ + 8 * i, 8);
        } else {
          std::memcpy(&out[i].real, values_ + 8 * i, 8);
        }
      }
      values_ += 8 * n;
      break;
    }
    case PhysicalType::Int96:
    case PhysicalType::FixedLenByteArray: {
      // Int96 values take 12 bytes; fixed-length arrays take the column's type_length.
      std::size_t width = leaf_->physical == PhysicalType::Int96
                              ? 12
                              : static_cast<std::size_t>(leaf_->type_length);
      if (n > available / width) return short_page();
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = Value{};
        out[i].bytes = std::string_view(reinterpret_cast<const char*>(values_ + width * i), width);
      }
      values_ += width * n;
      break;
    }
    case PhysicalType::ByteArray: {
      for (std::size_t i = 0; i < n; ++i) {
        // Each value is a 4-byte length followed by that many bytes, and both are checked against
        // the page end before they are read.
        if (values_end_ - values_ < 4) return short_page();
        std::uint32_t length = load_u32(values_);
        values_ += 4;
        if (length > static_cast<std::size_t>(values_end_ - values_)) return short_page();
        out[i] = Value{};
        out[i].bytes = std::string_view(reinterpret_cast<const char*>(values_), length);
        values_ += length;
      }
      break;
    }
  }
  return {};
}

// Rebuilds DELTA_BYTE_ARRAY values: each is the first prefix bytes of the value before it plus
// suffix new bytes. After "orders_1", a prefix of 7 and the suffix "2" give "orders_2". The built
// strings lie end to end in arena_, which is cleared for each batch, while previous_ carries the
// last value across the batches of a page.
tl::expected<void, Error> ColumnReader::decode_delta_strings(std::size_t n, Value* out) {
  auto bad = [&] { return tl::unexpected(error("invalid DELTA_BYTE_ARRAY data")); };
  // Prefix lengths go to scratch_ and suffix lengths to scratch2_, and each must yield n values.
  if (!delta_.get(scratch_, n) || !delta_suffix_.get(scratch2_, n)) return bad();
  arena_.clear();
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t prefix = scratch_[i];
    std::int64_t suffix = scratch2_[i];
    // A prefix may be no longer than the value it copies from, and a suffix may not reach past the
    // page's bytes.
    if (prefix < 0 || static_cast<std::uint64_t>(prefix) > previous_.size() || suffix < 0 ||
        static_cast<std::uint64_t>(suffix) >
            static_cast<std::uint64_t>(values_end_ - delta_data_)) {
      return bad();
    }
    // Shared prefixes let a small page expand a lot; bound what one batch may hold.
    std::size_t grown =
        arena_.size() + static_cast<std::size_t>(prefix) + static_cast<std::size_t>(suffix);
    if (grown > kMaxPageSize || !budget_->reserve(arena_held_, grown)) {
      return tl::unexpected(error("DELTA_BYTE_ARRAY values too large"));
    }
    previous_.resize(static_cast<std::size_t>(prefix));
    previous_.append(reinterpret_cast<const char*>(delta_data_), static_cast<std::size_t>(suffix));
    delta_data_ += suffix;
    arena_.append(previous_);
    // scratch2_ is reused to hold each value's full length for the second pass.
    scratch2_[i] = static_cast<std::int64_t>(previous_.size());
  }
  // Views are taken once the arena has stopped growing.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto length = static_cast<std::size_t>(scratch2_[i]);
    out[i] = Value{};
    out[i].bytes = std::string_view(arena_.data() + offset, length);
    offset += length;
    // Fixed-length columns must rebuild values of exactly type_length bytes.
    if (leaf_->physical == PhysicalType::FixedLenByteArray &&
        length != static_cast<std::size_t>(leaf_->type_length)) {
      return bad();
    }
  }
  return {};
}

// Gathers n BYTE_STREAM_SPLIT values from their scattered bytes. Numbers are assembled in a local
// 8-byte buffer and copied into the Value. Fixed-length arrays are assembled in arena_, which is
// resized for each batch, so their views last only until arena_ next changes.
tl::expected<void, Error> ColumnReader::decode_split(std::size_t n, Value* out) {
  std::size_t width = fixed_width(*leaf_);
  // split_index_ never passes split_count_, so the subtraction cannot wrap.
  if (n > split_count_ - split_index_)
    return tl::unexpected(error("page holds fewer values than its levels declare"));
  bool fixed = leaf_->physical == PhysicalType::FixedLenByteArray;
  if (fixed) {
    if (!budget_->reserve(arena_held_, n * width))
      return tl::unexpected(error("values too large to hold at once"));
    arena_.resize(n * width);
  }
  for (std::size_t i = 0; i < n; ++i, ++split_index_) {
    std::uint8_t bytes[8] = {};
    std::uint8_t* target =
        fixed ? reinterpret_cast<std::uint8_t*>(arena_.data()) + i * width : bytes;
    for (std::size_t k = 0; k < width; ++k) target[k] = values_[k * split_count_ + split_index_];
    out[i] = Value{};
    switch (leaf_->physical) {
      case PhysicalType::Int32: {
        std::int32_t v;
        std::memcpy(&v, bytes, 4);
        out[i].integer = v;
        break;
      }
      case PhysicalType::Int64: std::memcpy(&out[i].integer, bytes, 8); break;
      case PhysicalType::Float: {
        float f;
        std::memcpy(&f, bytes, 4);
        out[i].real = f;
        break;
      }
      case PhysicalType::Double: std::memcpy(&out[i].real, bytes, 8); break;
      default: out[i].bytes = std::string_view(reinterpret_cast<const char*>(target), width); break;
    }
  }
  return {};
}

// Produces n finished values for the current batch. Dictionary pages copy entries that were
// finished when the dictionary was decoded. Every other encoding decodes raw values, then sets
// their types and checks their strings.
tl::expected<void, Error> ColumnReader::decode_values(std::size_t n, Value* out) {
  if (n == 0) return {};
  if (encoding_ == ValueEncoding::Dictionary) {
    // dictionary_ is built the first time a batch needs any entry, so a chunk whose present values
    // are all skipped never builds it.
    if (dictionary_.size() != dictionary_size_) {
      if (auto decoded = decode_dictionary(); !decoded) return decoded;
    }
    if (!indices_.get(index_scratch_, n))
      return tl::unexpected(error("invalid dictionary indices"));
    const std::size_t size = dictionary_.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Each index is checked against the dictionary's size before use, because the index width
      // alone does not bound it.
      if (index_scratch_[i] >= size) return tl::unexpected(error("dictionary index out of range"));
      out[i] = dictionary_[index_scratch_[i]];
    }
    return {};  // dictionary values were finished when the dictionary was read
  }
  const std::uint8_t* start = values_;
  auto decoded = decode_raw(n, out);
  if (!decoded) return decoded;
  // PLAIN byte arrays lie back to back with their lengths; when that whole stretch is ASCII (as
  // identifiers nearly always are, and lengths below 128 are) every value is valid UTF-8.
  const bool ascii = encoding_ == ValueEncoding::Plain &&
                     leaf_->physical == PhysicalType::ByteArray &&
                     is_ascii(start, static_cast<std::size_t>(values_ - start));
  return finish_values(out, n, ascii);
}

// Decodes n values by the encoding that start_values chose, leaving types and UTF-8 checks to the
// caller.
tl::expected<void, Error> ColumnReader::decode_raw(std::size_t n, Value* out) {
  switch (encoding_) {
    case ValueEncoding::Plain: return decode_plain(n, out);
    case ValueEncoding::Dictionary: break;
    case ValueEncoding::RleBoolean: {
      if (!indices_.get(index_scratch_, n)) return tl::unexpected(error("invalid RLE booleans"));
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = Value{};
        out[i].integer = index_scratch_[i] & 1;
      }
      return {};
    }
    case ValueEncoding::DeltaBinary: {
      if (!delta_.get(scratch_, n))
        return tl::unexpected(error("invalid DELTA_BINARY_PACKED data"));
      bool narrow = leaf_->physical == PhysicalType::Int32;
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = Value{};
        // INT32 columns keep only the low 32 bits of the 64-bit delta result and sign-extend them,
        // so 0xFFFFFFFF comes out as -1.
        out[i].integer = narrow ? static_cast<std::int32_t>(static_cast<std::uint32_t>(scratch_[i]))
                                : scratch_[i];
      }
      return {};
    }
    case ValueEncoding::DeltaLength: {
      if (!delta_.get(scratch_, n))
        return tl::unexpected(error("invalid DELTA_LENGTH_BYTE_ARRAY data"));
      for (std::size_t i = 0; i < n; ++i) {
        std::int64_t length = scratch_[i];
        // Each length must be non-negative and fit in the bytes left after the strings before it.
        if (length < 0 || static_cast<std::uint64_t>(length) >
                              static_cast<std::uint64_t>(values_end_ - delta_data_)) {
          return tl::unexpected(error("invalid DELTA_LENGTH_BYTE_ARRAY data"));
        }
        out[i] = Value{};
        out[i].bytes = std::string_view(reinterpret_cast<const char*>(delta_data_),
                                        static_cast<std::size_t>(length));
        delta_data_ += length;
      }
      return {};
    }
    case ValueEncoding::DeltaByteArray: return decode_delta_strings(n, out);
    case ValueEncoding::ByteStreamSplit: return decode_split(n, out);
  }
  return {};
}

// Allocates the batch arrays once, on first need, after reserving their size from the budget;
// later calls return at once. The rest of the reader uses these arrays through the pointers cached
// here.
tl::expected<void, Error> ColumnReader::allocate_batch() {
  if (batch_) return {};
  if (!budget_->reserve(batch_held_, sizeof(Batch)))
    return tl::unexpected(error("too many columns to read at once"));
  batch_.reset(new Batch);  // no need to zero what every refill overwrites
  rep_ = batch_->rep;
  def_ = batch_->def;
  values_batch_ = batch_->values;
  decoded_ = batch_->decoded;
  scratch_ = batch_->scratch;
  scratch2_ = batch_->scratch2;
  index_scratch_ = batch_->index_scratch;
  return {};
}

// Reads n repetition and definition levels into rep_ and def_. It returns how many of the n
// entries hold a stored value, that is, have a definition level equal to max_def. Where a maximum
// is 0 the levels are not stored, so zeros are filled in, and every entry counts as present.
tl::expected<std::size_t, Error> ColumnReader::read_levels(std::size_t n) {
  const int max_def = leaf_->max_def;
  const int max_rep = leaf_->max_rep;
  if (max_rep > 0) {
    bool ok = rep_bit_packed_ ? rep_bits_.get(rep_, n) : rep_rle_.get(rep_, n);
    if (!ok) return tl::unexpected(error("invalid repetition levels"));
    for (std::size_t i = 0; i < n; ++i) {
      if (rep_[i] > static_cast<std::uint32_t>(max_rep))
        return tl::unexpected(error("repetition level out of range"));
    }
  } else {
    std::fill_n(rep_, n, 0u);
  }
  if (max_def == 0) {
    std::fill_n(def_, n, 0u);
    return n;
  }
  // Most batches lie inside one run of a single level (every value present, or all null): no
  // need to expand and count it.
  std::uint32_t level;
  if (!def_bit_packed_ && def_rle_.take_repeated(n, level)) {
    if (level > static_cast<std::uint32_t>(max_def))
      return tl::unexpected(error("definition level out of range"));
    std::fill_n(def_, n, level);
    // A whole run at max_def means all n entries are present, and any lower level means none are:
    // with max_def 1, a run of 0s is n nulls.
    return level == static_cast<std::uint32_t>(max_def) ? n : 0;
  }
  bool ok = def_bit_packed_ ? def_bits_.get(def_, n) : def_rle_.get(def_, n);
  if (!ok) return tl::unexpected(error("invalid definition levels"));
  std::size_t present = 0;
  bool in_range = true;
  for (std::size_t i = 0; i < n; ++i) {  // branch-free: the loop vectorises
    in_range &= def_[i] <= static_cast<std::uint32_t>(max_def);
    present += def_[i] == static_cast<std::uint32_t>(max_def);
  }
  if (!in_range) return tl::unexpected(error("definition level out of range"));
  return present;
}

// Fills the next batch from the current page, loading pages as needed, and returns false only when
// the chunk has no more data pages. n is capped by page_left_, so a batch never crosses a page.
tl::expected<bool, Error> ColumnReader::refill() {
  if (auto allocated = allocate_batch(); !allocated) return tl::unexpected(allocated.error());
  while (page_left_ == 0) {
    auto loaded = load_page();
    if (!loaded) return tl::unexpected(loaded.error());
    if (!*loaded) return false;
  }
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(page_left_, kBatch));
  auto present = read_levels(n);
  if (!present) return tl::unexpected(present.error());
  if (*present == n) {  // no nulls in this batch: decode in place
    auto decoded = decode_values(n, values_batch_);
    if (!decoded) return tl::unexpected(decoded.error());
  } else {
    // Only present values are stored, so they are decoded densely into decoded_ and then spread
    // out by definition level. With max_def 1, levels 1, 0, 1 turn [a, b] into [a, default Value,
    // b].
    auto decoded = decode_values(*present, decoded_);
    if (!decoded) return tl::unexpected(decoded.error());
    const auto max_def = static_cast<std::uint32_t>(leaf_->max_def);
    for (std::size_t i = 0, j = 0; i < n; ++i) {
      values_batch_[i] = def_[i] == max_def ? decoded_[j++] : Value{};
    }
  }
  page_left_ -= static_cast<std::int64_t>(n);
  // The new batch replaces the old one, so reading starts again at its first entry.
  pos_ = 0;
  count_ = n;
  return true;
}

// Used where the chunk must still have values, so running out becomes an error; it returns the
// size of the new batch.
tl::expected<std::size_t, Error> ColumnReader::buffer_more() {
  auto more = refill();
  if (!more) return tl::unexpected(more.error());
  if (!*more) return tl::unexpected(error("fewer values than rows in the row group"));
  return count_;
}

// Checks that n PLAIN values can be read and are valid, without building them. It moves values_ or
// bool_bit_ exactly as decode_plain would, so decoding after a check carries on from the same
// place.
tl::expected<void, Error> ColumnReader::check_plain(std::size_t n) {
  const std::size_t available = static_cast<std::size_t>(values_end_ - values_);
  auto short_page = [&] {
    return tl::unexpected(error("page holds fewer values than its levels declare"));
  };
  switch (leaf_->physical) {
    case PhysicalType::Boolean:
      if (bool_bit_ + n > available * 8) return short_page();
      bool_bit_ += n;
      return {};
    case PhysicalType::ByteArray: {
      const std::uint8_t* const start = values_;
      // The first pass only checks bounds, so the second pass can walk the same lengths without
      // checks.
      const std::uint8_t* p = values_;
      for (std::size_t i = 0; i < n; ++i) {
        if (values_end_ - p < 4) return short_page();
        std::uint32_t length = load_u32(p);
        p += 4;
        if (length > static_cast<std::size_t>(values_end_ - p)) return short_page();
        p += length;
      }
      values_ = p;
      // As in `decode_values`: an ASCII stretch holds only valid strings; otherwise value by value.
      if (leaf_->value_type != Type::String || is_ascii(start, static_cast<std::size_t>(p - start)))
        return {};
      for (p = start; p < values_;) {
        std::uint32_t length = load_u32(p);
        if (!valid_utf8(std::string_view(reinterpret_cast<const char*>(p + 4), length))) {
          return tl::unexpected(error("string value is not valid UTF-8"));
        }
        p += 4 + length;
      }
      return {};
    }
    // Int32, Int64, Float, Double, Int96 and fixed-length arrays all have a fixed width per value,
    // so one division bounds each of them.
    default: {
      std::size_t width = leaf_->physical == PhysicalType::Int96 ? 12 : fixed_width(*leaf_);
      if (n > available / width) return short_page();
      if (leaf_->physical == PhysicalType::FixedLenByteArray && leaf_->value_type == Type::String) {
        for (std::size_t i = 0; i < n; ++i) {
          if (!valid_utf8(
                  std::string_view(reinterpret_cast<const char*>(values_ + width * i), width))) {
            return tl::unexpected(error("string value is not valid UTF-8"));
          }
        }
      }
      values_ += width * n;
      return {};
    }
  }
}

// Checks n present values for skip_rows without keeping them. Dictionary indices are checked
// against dictionary_size_, so the dictionary itself need not be decoded. The other encodings are
// decoded into decoded_ and the results dropped.
tl::expected<void, Error> ColumnReader::check_values(std::size_t n) {
  if (n == 0) return {};
  switch (encoding_) {
    case ValueEncoding::Dictionary: {
      if (!indices_.get(index_scratch_, n))
        return tl::unexpected(error("invalid dictionary indices"));
      const std::size_t size = dictionary_size_;
      bool in_range = true;
      for (std::size_t i = 0; i < n; ++i) in_range &= index_scratch_[i] < size;
      if (!in_range) return tl::unexpected(error("dictionary index out of range"));
      return {};
    }
    case ValueEncoding::Plain: return check_plain(n);
    default: return decode_values(n, decoded_);
  }
}

// Passes over n rows while still checking what they hold, so skipping fails wherever reading
// would. A nested leaf goes row by row, since one row spans a varying number of entries. A flat
// leaf has one entry per row: it first uses up the buffered batch, then goes page by page.
tl::expected<void, Error> ColumnReader::skip_rows(std::size_t n) {
  if (leaf_->nested) {
    Value ignored;
    for (std::size_t i = 0; i < n; ++i) {
      if (auto read = next_row(ignored); !read) return read;
    }
    return {};
  }
  while (n > 0) {
    if (pos_ < count_) {
      std::size_t take = std::min(n, count_ - pos_);
      pos_ += take;
      n -= take;
      continue;
    }
    if (auto allocated = allocate_batch(); !allocated) return allocated;
    while (page_left_ == 0) {
      auto loaded = load_page();
      if (!loaded) return tl::unexpected(loaded.error());
      if (!*loaded) return tl::unexpected(error("fewer values than rows in the row group"));
    }
    if (encoding_ != ValueEncoding::Dictionary && encoding_ != ValueEncoding::Plain) {
      // The rarer encodings are decoded as reading would, batch for batch (their limits on what
      // one batch may expand to must give the same outcome), and the values then passed over.
      if (auto more = buffer_more(); !more) return tl::unexpected(more.error());
      continue;
    }
    // Checking dictionary indices and PLAIN values does not depend on how the page is cut up.
    const std::size_t k = static_cast<std::size_t>(
        std::min<std::int64_t>(page_left_, static_cast<std::int64_t>(std::min(n, kBatch))));
    // k counts entries and is capped by the page, the rows left and the batch arrays: with 50
    // entries left on the page and more rows to skip than a batch holds, k is 50 and the next turn
    // loads the next page.
    auto present = read_levels(k);
    if (!present) return tl::unexpected(present.error());
    if (auto checked = check_values(*present); !checked) return checked;
    // pos_ still equals count_ here, so the next read refills from the page's remaining entries.
    page_left_ -= static_cast<std::int64_t>(k);
    n -= k;
  }
  return {};
}

// Reads the next row, refilling the batch first once it is used up. A flat leaf gives its value. A
// nested leaf gives only a Null or Nested marker and passes over the rest of the row's entries.
tl::expected<void, Error> ColumnReader::next_row_slow(Value& out) {
  if (pos_ == count_) {
    auto more = refill();
    if (!more) return tl::unexpected(more.error());
    if (!*more) return tl::unexpected(error("fewer values than rows in the row group"));
  }
  if (!leaf_->nested) {
    out = values_batch_[pos_++];
    return {};
  }
  if (rep_[pos_] != 0) return tl::unexpected(error("repeated values do not start a row"));
  // Only an optional field whose definition level is 0 counts as a null row; a row that is empty
  // deeper down is still Nested.
  bool null = leaf_->field_optional && def_[pos_] == 0;
  ++pos_;
  out = Value{};
  out.type = null ? Type::Null : Type::Nested;
  // The row's further entries (list elements and the like) follow with a repetition level above 0.
  for (;;) {
    if (pos_ == count_) {
      auto more = refill();
      if (!more) return tl::unexpected(more.error());
      // The end of the chunk also ends the last row, so it is not an error here.
      if (!*more) break;
    }
    if (rep_[pos_] == 0) break;
    ++pos_;
  }
  return {};
}

// Tells whether the chunk has no more entries. To find out it may load the next data page, which
// the following refill then uses instead of loading it again. An error from that load is returned,
// not taken as the end.
tl::expected<bool, Error> ColumnReader::exhausted() {
  if (pos_ < count_) return false;
  while (page_left_ == 0) {
    auto loaded = load_page();
    if (!loaded) return tl::unexpected(loaded.error());
    if (!*loaded) return true;
  }
  return false;
}

}  // namespace tovu::parquet

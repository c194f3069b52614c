/*
 * Reads a gzip-compressed tar archive held in memory as a stream of entries. Gunzip inflates the
 * input on demand into a fixed buffer and follows concatenated gzip members. Reader::State wraps
 * it with the unread data and padding of the current entry. Reader::next first discards whatever
 * is left of the previous entry, then reads 512-byte headers, folding pax, GNU long-name and 'K'
 * metadata entries into the next ordinary header. read_data may then take that entry's data in one
 * piece.
 */
#include "lib/tar_gz/tar_gz.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace tovu::tar_gz {
namespace {

// Tar headers and data occupy whole 512-byte blocks, and every size is rounded up to this.
constexpr std::size_t kBlock = 512;
// Decompressed data passes through a buffer of this size.
constexpr std::size_t kInflateBuffer = 32 * 1024;
// Pax headers and GNU long names hold a path or two; more is not a real archive.
constexpr std::uint64_t kMaxMetadataBytes = 1 << 20;

// Rounds up to whole blocks: 0 → 0, 1 → 512, 512 → 512, 513 → 1024.
std::uint64_t padded(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// Streams the decompressed bytes of one or more concatenated gzip members.
class Gunzip {
 public:
  // Only a view is kept, so the caller's bytes must outlive the Gunzip and therefore the Reader.
  explicit Gunzip(std::string_view input) : input_(input) {}
  // Copying is deleted because z_ owns zlib's internal state, which the destructor frees with
  // inflateEnd once.
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;
  ~Gunzip() {
    if (initialised_) inflateEnd(&z_);
  }

  // Must succeed before read is called. The two magic bytes are checked before zlib sees anything.
  // 16 + MAX_WBITS makes inflate decode a gzip wrapper with the largest window.
  std::optional<std::string> start() {
    if (input_.size() < 2 || static_cast<unsigned char>(input_[0]) != 0x1f ||
        static_cast<unsigned char>(input_[1]) != 0x8b) {
      return "not gzip-compressed data";
    }
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data()));
    // With no input declared, the first refill loads the first chunk and advances consumed_.
    z_.avail_in = 0;
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) return "could not start gzip decompression";
    initialised_ = true;
    return std::nullopt;
  }

  // Fills `out` with up to `n` bytes; fewer only at the end of the data.
  tl::expected<std::size_t, std::string> read(char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      if (pos_ == filled_) {
        if (finished_) break;
        if (auto error = refill()) return tl::unexpected(*error);
        continue;
      }
      const std::size_t take = std::min(n - done, filled_ - pos_);
      if (out != nullptr) std::memcpy(out + done, buffer_.data() + pos_, take);
      pos_ += take;
      done += take;
    }
    return done;
  }

 private:
  // Empties the buffer, then inflates until at least one byte comes out or the data ends. The loop
  // is needed because inflate can consume input, such as a gzip header, without producing output.
  // Input is given to zlib in chunks of at most the largest uInt, because avail_in has that type.
  std::optional<std::string> refill() {
    pos_ = filled_ = 0;
    while (filled_ == 0 && !finished_) {
      if (z_.avail_in == 0) {
        const std::size_t chunk =
            std::min<std::size_t>(input_.size() - consumed_, std::numeric_limits<uInt>::max());
        // zlib still wants input but none is left, so the gzip stream was cut short.
        if (chunk == 0) return "unexpected end of the gzip data";
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data() + consumed_));
        z_.avail_in = static_cast<uInt>(chunk);
        consumed_ += chunk;
      }
      z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      z_.avail_out = static_cast<uInt>(buffer_.size());
      const int status = inflate(&z_, Z_NO_FLUSH);
      // The bytes inflate wrote. For example, 32768 with 1000 left in avail_out gives 31768.
      filled_ = buffer_.size() - z_.avail_out;
      if (status == Z_STREAM_END) {
        // Another member may follow (concatenated gzip files); anything else after the end
        // (padding from a tape-era writer, say) is ignored.
        const std::size_t rest = z_.avail_in + (input_.size() - consumed_);
        // `rest` counts the bytes not yet inflated: those zlib still holds plus those never handed
        // to it. `next` points at where a following member would begin.
        const char* next = input_.data() + (input_.size() - rest);
        if (rest >= 2 && static_cast<unsigned char>(next[0]) == 0x1f &&
            static_cast<unsigned char>(next[1]) == 0x8b) {
          // inflateReset leaves next_in and avail_in alone, so inflation continues with the next
          // member from the same position. If nothing was produced, the loop goes on.
          inflateReset(&z_);
        } else {
          finished_ = true;
        }
      } else if (status == Z_BUF_ERROR && z_.avail_in == 0) {
        // A buffer error with no input left only means more input is needed. The next pass loads
        // it or reports the truncation.
        continue;  // needs more input
      } else if (status != Z_OK) {
        return std::string("invalid gzip data: ") + (z_.msg != nullptr ? z_.msg : "corrupt stream");
      }
    }
    return std::nullopt;
  }

  std::string_view input_;
  // The number of input_ bytes already handed to zlib. Input from here on has not been seen.
  std::size_t consumed_ = 0;
  z_stream z_{};
  bool initialised_ = false;
  bool finished_ = false;
  std::array<char, kInflateBuffer> buffer_{};
  // The read cursor within buffer_. filled_ is the end of the valid bytes, and pos_ == filled_
  // means the buffer is drained.
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
};

// Cuts a fixed-width header field at its first NUL. A field that fills all its bytes, such as a
// 100-character name, has no NUL and is taken whole.
std::string_view field(const char* header, std::size_t offset, std::size_t length) {
  std::string_view f(header + offset, length);
  const std::size_t nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
}

// Octal (space or NUL terminated) or, with the high bit of the first byte set, base-256.
std::optional<std::uint64_t> number(const char* header, std::size_t offset, std::size_t length) {
  // In base-256 form, the first byte's low six bits are followed by the remaining bytes,
  // big-endian. Each shift is preceded by an overflow check.
  const auto* bytes = reinterpret_cast<const unsigned char*>(header + offset);
  if ((bytes[0] & 0x80) != 0) {
    if ((bytes[0] & 0x40) != 0) return std::nullopt;  // negative
    std::uint64_t value = bytes[0] & 0x3f;
    for (std::size_t i = 1; i < length; ++i) {
      if (value > (std::numeric_limits<std::uint64_t>::max() >> 8)) return std::nullopt;
      value = value << 8 | bytes[i];
    }
    return value;
  }
  std::size_t i = 0;
  while (i < length && bytes[i] == ' ') ++i;
  std::uint64_t value = 0;
  bool any = false;
  // Leading spaces are skipped, then octal digits are read. For example, "0000644\0" gives 420.
  // After the digits only spaces and NULs may follow.
  for (; i < length && bytes[i] >= '0' && bytes[i] <= '7'; ++i) {
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 3)) return std::nullopt;
    value = value << 3 | static_cast<std::uint64_t>(bytes[i] - '0');
    any = true;
  }
  for (; i < length; ++i) {
    if (bytes[i] != ' ' && bytes[i] != '\0') return std::nullopt;
  }
  // An empty or all-blank field reads as 0, not as an error.
  if (!any) return 0;
  return value;
}

// The checksum field (offset 148, 8 bytes) is summed as though it held eight spaces, and both sums
// are taken in one pass.
bool checksum_matches(const char* header) {
  const auto stored = number(header, 148, 8);
  if (!stored) return false;
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const char c = i >= 148 && i < 156 ? ' ' : header[i];
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  // Some old writers summed signed chars.
  return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

// A block of zeros marks the end of the archive.
bool all_zero(const char* block) {
  return std::all_of(block, block + kBlock, [](char c) { return c == '\0'; });
}

// Only these two keys are kept; any other pax key is parsed and dropped.
struct PaxValues {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
};

// Records are "<length> <key>=<value>\n", the length counting the whole record.
tl::expected<PaxValues, std::string> parse_pax(std::string_view text) {
  PaxValues values;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || space == 0) {
      return tl::unexpected(std::string("malformed pax extended header"));
    }
    std::uint64_t length = 0;
    for (char c : text.substr(0, space)) {
      // Accumulation stops once the number already exceeds the remaining text, so the length
      // cannot overflow.
      if (c < '0' || c > '9' || length > text.size()) {
        return tl::unexpected(std::string("malformed pax extended header"));
      }
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The record must reach past the space, fit in the remaining text and end in a newline.
    if (length <= space + 1 || length > text.size() || text[length - 1] != '\n') {
      return tl::unexpected(std::string("malformed pax extended header"));
    }
    const std::string_view record = text.substr(space + 1, length - space - 2);
    text.remove_prefix(length);
    const std::size_t eq = record.find('=');
    if (eq == std::string_view::npos) {
      return tl::unexpected(std::string("malformed pax extended header"));
    }
    const std::string_view key = record.substr(0, eq);
    const std::string_view value = record.substr(eq + 1);
    if (key == "path") {
      values.path = std::string(value);
    } else if (key == "size") {
      std::uint64_t size = 0;
      // At most 19 digits, which always fit in 64 bits.
      if (value.empty() || value.size() > 19) {
        return tl::unexpected(std::string("malformed pax size"));
      }
      for (char c : value) {
        if (c < '0' || c > '9') return tl::unexpected(std::string("malformed pax size"));
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
      }
      values.size = size;
    }
  }
  return values;
}

// '\0' is the pre-POSIX flag for a regular file. Devices, FIFOs and unknown flags all map to
// other.
EntryType type_of(char flag) {
  switch (flag) {
    case '0':
    case '\0':
    case '7':  // contiguous file: an ordinary file to every reader but a few tape systems
      return EntryType::regular;
    case '1': return EntryType::hard_link;
    case '2': return EntryType::symbolic_link;
    case '5': return EntryType::directory;
    default: return EntryType::other;
  }
}

}  // namespace

// data_left + padding_left is exactly what next must discard to reach the following header.
struct Reader::State {
  explicit State(std::string_view bytes) : gunzip(bytes) {}
  Gunzip gunzip;
  std::uint64_t data_left = 0;     // unread data of the current entry
  std::uint64_t padding_left = 0;  // the zero padding after it
  bool at_end = false;

  // Discards in steps of at most 1 MiB. Any short read means the archive ended inside the entry.
  std::optional<std::string> skip(std::uint64_t bytes) {
    while (bytes > 0) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, 1 << 20));
      auto got = gunzip.read(nullptr, step);
      if (!got) return got.error();
      if (*got < step) return std::string("truncated tar archive");
      bytes -= step;
    }
    return std::nullopt;
  }

  // Reads a metadata entry's data and skips its padding. For example, a 30-byte pax header
  // consumes 512 bytes. The 1 MiB cap is checked before anything is allocated.
  tl::expected<std::string, std::string> read_metadata(std::uint64_t size) {
    if (size > kMaxMetadataBytes) {
      return tl::unexpected(std::string("tar extended header larger than 1 MiB"));
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    auto got = gunzip.read(text.data(), text.size());
    if (!got) return tl::unexpected(got.error());
    if (*got < text.size()) return tl::unexpected(std::string("truncated tar archive"));
    if (auto error = skip(padded(size) - size)) return tl::unexpected(*error);
    return text;
  }
};

// These are defined here because std::unique_ptr<State> can only be destroyed where State is
// complete.
Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

// State lives on the heap, so the non-copyable Gunzip and its z_stream keep one address while the
// Reader is moved.
tl::expected<Reader, std::string> Reader::open(std::string_view gzip_bytes) {
  auto state = std::make_unique<State>(gzip_bytes);
  if (auto error = state->gunzip.start()) return tl::unexpected(*error);
  return Reader(std::move(state));
}

tl::expected<std::optional<Entry>, std::string> Reader::next() {
  State& s = *state_;
  if (s.at_end) return std::nullopt;
  // Discarding the leftovers first puts the stream at a header boundary. After read_data,
  // data_left is 0 and only padding_left remains to skip.
  if (auto error = s.skip(s.data_left + s.padding_left)) return tl::unexpected(*error);
  s.data_left = s.padding_left = 0;

  // Long names and pax values collected in this call apply only to the header that ends it.
  std::optional<std::string> long_path;
  PaxValues pax;
  std::array<char, kBlock> block{};
  while (true) {
    auto got = s.gunzip.read(block.data(), block.size());
    if (!got) return tl::unexpected(got.error());
    // The end is two zero blocks; writers that stop after one, or at a block boundary without
    // any, are common enough to accept.
    if (*got == 0) {
      s.at_end = true;
      return std::nullopt;
    }
    // A partial block means the tar data stopped inside a header.
    if (*got < kBlock) return tl::unexpected(std::string("truncated tar archive"));
    const char* h = block.data();
    if (all_zero(h)) {
      s.at_end = true;
      return std::nullopt;
    }
    if (!checksum_matches(h)) return tl::unexpected(std::string("damaged tar header (checksum)"));
    // Metadata entries need this too, because it is the length of their data.
    const auto header_size = number(h, 124, 12);
    if (!header_size) return tl::unexpected(std::string("damaged tar header (size)"));
    const char flag = h[156];

    if (flag == 'x' || flag == 'g' || flag == 'L') {
      auto text = s.read_metadata(*header_size);
      if (!text) return tl::unexpected(text.error());
      if (flag == 'L') {
        // A GNU long name, NUL-terminated within its data.
        long_path = std::string(field(text->data(), 0, text->size()));
      } else if (flag == 'x') {
        auto values = parse_pax(*text);
        if (!values) return tl::unexpected(values.error());
        if (values->path) pax.path = values->path;
        if (values->size) pax.size = values->size;
      }
      // Global pax headers describe defaults nobody relies on for a path; they are skipped.
      continue;
    }
    // A 'K' entry's data is read and dropped.
    if (flag == 'K') {
      if (auto skipped = s.read_metadata(*header_size); !skipped) {
        return tl::unexpected(skipped.error());
      }
      continue;
    }

    Entry entry;
    entry.type = type_of(flag);
    // Precedence: pax path, then GNU long name, then the header's own name with any ustar prefix.
    if (pax.path) {
      entry.path = *pax.path;
    } else if (long_path) {
      entry.path = *long_path;
    } else {
      entry.path = std::string(field(h, 0, 100));
      // POSIX ustar keeps the leading directories of a long name in a prefix field; GNU tar's
      // "ustar  " magic uses that space for other things.
      if (std::memcmp(h + 257, "ustar\0", 6) == 0) {
        const std::string_view prefix = field(h, 345, 155);
        if (!prefix.empty()) entry.path = std::string(prefix) + "/" + entry.path;
      }
    }
    // A pax size, when present, wins over the header's size field.
    entry.size = pax.size.value_or(*header_size);
    // Links, directories and devices carry no data, whatever their size field says.
    const bool has_data = entry.type == EntryType::regular || entry.type == EntryType::other;
    if (!has_data) entry.size = 0;
    s.data_left = entry.size;
    // For example, size 5000 pads to 5120, leaving 120 bytes of padding.
    s.padding_left = padded(entry.size) - entry.size;
    return entry;
  }
}

// Refuses before reading, so an over-limit entry can still be skipped by next. After success
// data_left is 0, and a second call returns an empty string.
tl::expected<std::string, std::string> Reader::read_data(std::uint64_t max_bytes) {
  State& s = *state_;
  if (s.data_left > max_bytes) {
    return tl::unexpected("the entry is " + std::to_string(s.data_left) +
                          " bytes, more than the limit of " + std::to_string(max_bytes));
  }
  std::string data(static_cast<std::size_t>(s.data_left), '\0');
  auto got = s.gunzip.read(data.data(), data.size());
  if (!got) return tl::unexpected(got.error());
  if (*got < data.size()) return tl::unexpected(std::string("truncated tar archive"));
  s.data_left = 0;
  return data;
}

// Trailing slashes are stripped, then a final "." is dropped and the loop repeats. For example,
// "a/tovu/./" becomes "a/tovu/.", then "a/tovu/", then "a/tovu", giving "tovu". "." alone empties
// the path and yields nothing.
std::string_view last_component(std::string_view path) {
  while (true) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      path.remove_suffix(last.size());
      if (path.empty()) return {};
      continue;
    }
    if (last == "..") return {};
    return last;
  }
}

}  // namespace tovu::tar_gz

/*
 * Opens a Parquet file from a path or from bytes in memory and hands out its rows, either one row
 * at a time through next() and row() or in column batches through select(), next_batch() and
 * batch(). read_metadata checks the magic bytes, reads and parses the footer, builds the schema
 * and sets up one ColumnReader per leaf column, all sharing one MemoryBudget. Both reading modes
 * go through enter_group, which loads each row group's column chunks whole into memory and, once
 * the group's rows are used up, checks that every column has no values left. The first error is
 * kept in the state, and every later call returns it again.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "lib/parquet/column_reader.h"
#include "lib/parquet/metadata.h"
#include "lib/parquet/parquet.h"
#include "lib/parquet/schema.h"

namespace tovu::parquet {

namespace {

// Each valid file starts with these four bytes and also ends with them.
constexpr char kMagic[4] = {'P', 'A', 'R', '1'};
constexpr char kEncryptedMagic[4] = {'P', 'A', 'R', 'E'};
// Footers of real files are kilobytes to a few megabytes; beyond this the length is corrupt.
constexpr std::uint64_t kMaxFooterSize = std::uint64_t{256} << 20;

// Formats an errno value as the system's message followed by the number, for error texts.
std::string errno_text(int e) {
  return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

// The bytes of a Parquet file: a descriptor opened read-only, or a buffer in memory.
class Source {
 public:
  // Virtual so that destroying a Source through its unique_ptr runs FileSource's destructor, which
  // closes the descriptor.
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly `length` bytes at `offset` (the caller has checked the range).
  virtual tl::expected<void, Error> read(std::uint64_t offset, std::size_t length,
                                         std::uint8_t* out) const = 0;
};

// Owns the descriptor from construction on, so it is closed on every later path, including when
// reading the metadata fails. The size is the one fstat gave when the file was opened.
class FileSource final : public Source {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  tl::expected<void, Error> read(std::uint64_t offset, std::size_t length,
                                 std::uint8_t* out) const override {
    while (length > 0) {
      // pread takes an explicit offset and does not move the descriptor's file position, so reads
      // at any offset need no shared seek state. A short read is continued from where it stopped.
      ssize_t n = ::pread(fd_, out, length, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return tl::unexpected(Error{"cannot read Parquet file: " + errno_text(errno)});
      }
      // A zero-byte read means the file holds fewer bytes than the size recorded at open.
      if (n == 0) return tl::unexpected(Error{"Parquet file ends unexpectedly"});
      out += n;
      offset += static_cast<std::uint64_t>(n);
      length -= static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// Owns the whole file's bytes. Bounds are not checked here; every caller has checked the range
// against size() first.
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  tl::expected<void, Error> read(std::uint64_t offset, std::size_t length,
                                 std::uint8_t* out) const override {
    // A zero-length read can come with a null `out` (the data() of an empty buffer), and memcpy
    // must not get a null pointer even for zero bytes.
    if (length > 0) std::memcpy(out, bytes_.data() + offset, length);
    return {};
  }

 private:
  std::string bytes_;
};

}  // namespace

// Everything a Reader holds. It sits behind a unique_ptr, so moving a Reader never moves `row`,
// and the pointers in `targets` stay valid.
struct Reader::State {
  std::unique_ptr<Source> source;
  std::uint64_t data_end = 0;  // where the footer starts; column chunks lie before it
  FileMetaData meta;
  Schema schema;
  // Passed by reference to every ColumnReader built in read_metadata.
  MemoryBudget budget;
  // One per leaf column, in the order of schema.leaves, which is also the order of each row
  // group's columns.
  std::vector<std::unique_ptr<ColumnReader>> columns;
  // One value per top-level field, rewritten by each advance().
  std::vector<Value> row;
  Value ignored;                // where the further leaves of a nested field go
  std::vector<Value*> targets;  // per leaf column: its slot in `row`, or `ignored`
  // Column-wise reading.
  static constexpr std::size_t kMaxBatchRows = 4096;
  // 1 where the field is selected for next_batch. All fields are set until select() is called;
  // row-wise reading ignores this.
  std::vector<char> chosen;                     // per field
  std::vector<std::span<const Value>> batches;  // per field: the current batch's values
  std::vector<std::vector<Value>> nested;       // per chosen nested field: where its batch is built
  // Index of the next row group to load; it only grows.
  std::size_t next_group = 0;
  // True while the column readers hold the chunks of a started row group that has not been
  // finished.
  bool in_group = false;
  // Rows of the current row group not yet handed out.
  std::int64_t rows_left = 0;
  // The first error from next() or next_batch(), returned again by every later call.
  std::optional<Error> failure;

  tl::expected<void, Error> start_group(const RowGroup& group);
  tl::expected<void, Error> finish_group();
  tl::expected<bool, Error> advance();
  tl::expected<bool, Error> enter_group();  // false after the last row group
  tl::expected<std::size_t, Error> advance_batch();
};

namespace {

// Expects the layout head magic, data, footer, 4-byte footer length, tail magic, so 12 bytes is
// the least a file can have. For example, with size 1000 and a footer length of 200, the footer is
// read from 792 to 991, and data_end is 792.
tl::expected<std::unique_ptr<Reader::State>, Error> read_metadata(std::unique_ptr<Source> source) {
  std::uint64_t size = source->size();
  if (size < 12) return tl::unexpected(Error{"not a Parquet file: too short"});
  std::uint8_t head[4], tail[8];
  if (auto r = source->read(0, 4, head); !r) return tl::unexpected(r.error());
  if (auto r = source->read(size - 8, 8, tail); !r) return tl::unexpected(r.error());
  // Encrypted-footer files are recognised by their tail before the ordinary magic check, so they
  // get their own message.
  if (std::memcmp(tail + 4, kEncryptedMagic, 4) == 0) {
    return tl::unexpected(Error{"encrypted Parquet files are not supported"});
  }
  if (std::memcmp(head, kMagic, 4) != 0 || std::memcmp(tail + 4, kMagic, 4) != 0) {
    return tl::unexpected(Error{"not a Parquet file: magic bytes missing"});
  }
  // The footer length is a little-endian 32-bit integer just before the tail magic.
  std::uint64_t footer = std::uint64_t{tail[0]} | (std::uint64_t{tail[1]} << 8) |
                         (std::uint64_t{tail[2]} << 16) | (std::uint64_t{tail[3]} << 24);
  // Because size is at least 12, size - 12 cannot underflow. The bound keeps the footer between
  // the head magic and the length field.
  if (footer > size - 12 || footer > kMaxFooterSize) {
    return tl::unexpected(Error{"invalid Parquet file: footer length points outside the file"});
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(footer));
  if (auto r = source->read(size - 8 - footer, bytes.size(), bytes.data()); !r)
    return tl::unexpected(r.error());
  auto meta = parse_file_metadata(bytes.data(), bytes.size());
  if (!meta) return tl::unexpected(meta.error());
  auto schema = build_schema(meta->schema);
  if (!schema) return tl::unexpected(schema.error());

  auto state = std::make_unique<Reader::State>();
  state->data_end = size - 8 - footer;
  state->source = std::move(source);
  state->meta = std::move(*meta);
  state->schema = std::move(*schema);
  // start_group indexes group.columns by leaf position, so every row group must have exactly one
  // chunk per leaf.
  for (const RowGroup& group : state->meta.row_groups) {
    if (group.columns.size() != state->schema.leaves.size()) {
      return tl::unexpected(
          Error{"invalid Parquet metadata: a row group's columns do not match the schema"});
    }
    if (group.num_rows < 0)
      return tl::unexpected(Error{"invalid Parquet metadata: negative row count"});
    if (group.num_rows > 0 && group.columns.empty()) {
      return tl::unexpected(Error{"invalid Parquet metadata: rows without columns"});
    }
  }
  state->columns.reserve(state->schema.leaves.size());
  for (const LeafColumn& leaf : state->schema.leaves)
    state->columns.push_back(std::make_unique<ColumnReader>(leaf, state->budget));
  // `row` must not be resized after this point, because `targets` holds pointers into it.
  state->row.resize(state->schema.fields.size());
  for (const LeafColumn& leaf : state->schema.leaves) {
    // Only the first leaf of a field writes the field's value; the field's other leaves are still
    // read, into `ignored`, so that all columns stay at the same row.
    state->targets.push_back(leaf.first_of_field ? &state->row[leaf.field] : &state->ignored);
  }
  state->chosen.assign(state->schema.fields.size(), 1);
  state->batches.resize(state->schema.fields.size());
  state->nested.resize(state->schema.fields.size());
  return state;
}

}  // namespace

// Validates each column chunk's metadata and reads the chunk into its own buffer. The chunk starts
// at the data page offset, or earlier at a positive dictionary page offset. For example, a data
// page at 100, a dictionary at 40 and a total compressed size of 500 read bytes 40 to 539, which
// needs data_end to be at least 540.
tl::expected<void, Error> Reader::State::start_group(const RowGroup& group) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnChunk& chunk = group.columns[i];
    const LeafColumn& leaf = schema.leaves[i];
    auto fail = [&](const std::string& what) {
      return tl::unexpected(Error{"column " + leaf.path + ": " + what});
    };
    if (chunk.has_file_path) return fail("column data in another file is not supported");
    if (chunk.encrypted) return tl::unexpected(Error{"encrypted Parquet files are not supported"});
    if (!chunk.meta_data) return fail("column chunk without metadata");
    const ColumnMetaData& m = *chunk.meta_data;
    if (m.type != leaf.physical) return fail("column chunk type differs from the schema");
    if (m.num_values < 0) return fail("negative value count");
    std::int64_t start = m.data_page_offset;
    if (m.dictionary_page_offset && *m.dictionary_page_offset > 0 &&
        *m.dictionary_page_offset < start) {
      start = *m.dictionary_page_offset;
    }
    std::int64_t length = m.total_compressed_size;
    // start is compared with data_end before data_end - start is computed, so the subtraction
    // cannot wrap.
    if (start < 4 || length < 0 || static_cast<std::uint64_t>(start) > data_end ||
        static_cast<std::uint64_t>(length) > data_end - static_cast<std::uint64_t>(start)) {
      return fail("column chunk lies outside the file");
    }
    Buffer bytes;
    bytes.resize_uninitialized(static_cast<std::size_t>(length));
    if (auto r = source->read(static_cast<std::uint64_t>(start), bytes.size(), bytes.data()); !r) {
      return tl::unexpected(r.error());
    }
    columns[i]->start_chunk(m, std::move(bytes));
  }
  // Set only after every chunk has loaded; on an error part way through, the group is not marked
  // as entered.
  rows_left = group.num_rows;
  in_group = true;
  return {};
}

// in_group is cleared first, so the group counts as finished even when the check fails. A column
// with values left over after the group's rows means its chunk holds more rows than num_rows.
tl::expected<void, Error> Reader::State::finish_group() {
  in_group = false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto done = columns[i]->exhausted();
    if (!done) return tl::unexpected(done.error());
    if (!*done) {
      return tl::unexpected(
          Error{"column " + schema.leaves[i].path + ": more values than rows in the row group"});
    }
  }
  return {};
}

// Loops so that row groups with zero rows are started, found empty and finished in turn. The last
// group is finished before false is returned, so its leftover-value check also runs at the end of
// the file.
tl::expected<bool, Error> Reader::State::enter_group() {
  while (!in_group || rows_left == 0) {
    if (in_group) {
      if (auto done = finish_group(); !done) return tl::unexpected(done.error());
    }
    if (next_group >= meta.row_groups.size()) return false;
    if (auto started = start_group(meta.row_groups[next_group++]); !started)
      return tl::unexpected(started.error());
  }
  return true;
}

tl::expected<bool, Error> Reader::State::advance() {
  auto entered = enter_group();
  if (!entered || !*entered) return entered;
  // Every leaf reads one row, including unselected fields and the further leaves of nested fields,
  // to keep all column readers at the same row.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto read = columns[i]->next_row(*targets[i]);
    if (!read) return tl::unexpected(read.error());
  }
  --rows_left;
  return true;
}

// Reads up to kMaxBatchRows rows of the current row group into `batches`. Unchosen fields and
// non-first leaves are skipped by n rows, flat chosen fields hand out their buffered values in
// place, and nested chosen fields are read row by row into `nested`. For example, with 10000 rows
// left and two chosen flat columns buffering 1000 and 3000 values, n is 1000.
tl::expected<std::size_t, Error> Reader::State::advance_batch() {
  auto entered = enter_group();
  if (!entered) return tl::unexpected(entered.error());
  if (!*entered) return 0;
  // The batch is as long as every chosen flat column has values buffered for, so that their
  // values are handed out in place.
  std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(rows_left, kMaxBatchRows));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const LeafColumn& leaf = schema.leaves[i];
    // Nested fields are read row by row into their own vector, so they do not limit n.
    if (!leaf.first_of_field || !chosen[leaf.field] || leaf.nested) continue;
    auto available = columns[i]->buffered();
    if (!available) return tl::unexpected(available.error());
    n = std::min(n, *available);
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const LeafColumn& leaf = schema.leaves[i];
    if (!leaf.first_of_field || !chosen[leaf.field]) {
      if (auto skipped = columns[i]->skip_rows(n); !skipped) return tl::unexpected(skipped.error());
    } else if (!leaf.nested) {
      batches[leaf.field] = std::span<const Value>(columns[i]->take(n), n);
    } else {
      std::vector<Value>& values = nested[leaf.field];
      values.resize(n);
      for (Value& value : values) {
        if (auto read = columns[i]->next_row(value); !read) return tl::unexpected(read.error());
      }
      // The span refers to `nested[leaf.field]`, which the next batch overwrites.
      batches[leaf.field] = values;
    }
  }
  // All leaves moved by exactly n rows, so one count still holds for all of them.
  rows_left -= static_cast<std::int64_t>(n);
  return n;
}

Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, as unique_ptr<State> requires for its destructor.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

tl::expected<Reader, Error> Reader::open(const std::filesystem::path& path) {
  // Non-blocking so that a named pipe in the file's place cannot stall the open; only regular
  // files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // Until the FileSource is made, the descriptor has no owner, so each early return below closes
  // it by hand.
  if (fd < 0)
    return tl::unexpected(Error{"cannot open " + path.string() + ": " + errno_text(errno)});
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // errno is saved before close(), which may change it.
    int e = errno;
    ::close(fd);
    return tl::unexpected(Error{"cannot open " + path.string() + ": " + errno_text(e)});
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return tl::unexpected(Error{"cannot open " + path.string() + ": not a regular file"});
  }
  auto state =
      read_metadata(std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size)));
  if (!state) return tl::unexpected(state.error());
  return Reader(std::move(*state));
}

tl::expected<Reader, Error> Reader::from_bytes(std::string bytes) {
  auto state = read_metadata(std::make_unique<MemorySource>(std::move(bytes)));
  if (!state) return tl::unexpected(state.error());
  return Reader(std::move(*state));
}

const std::vector<Field>& Reader::fields() const { return state_->schema.fields; }

// The count from the file metadata, not a sum over the row groups.
std::int64_t Reader::num_rows() const { return state_->meta.num_rows; }

tl::expected<bool, Error> Reader::next() {
  // After a failure, no further reading is tried; the same error is returned.
  if (state_->failure) return tl::unexpected(*state_->failure);
  auto more = state_->advance();
  if (!more) state_->failure = more.error();
  return more;
}

// Valid after next() has returned true; the next call overwrites it.
std::span<const Value> Reader::row() const { return state_->row; }

// Indexes past the last field are ignored, and an empty span selects no field. The selection
// applies to next_batch only.
void Reader::select(std::span<const std::size_t> fields) {
  std::fill(state_->chosen.begin(), state_->chosen.end(), 0);
  for (std::size_t field : fields) {
    if (field < state_->chosen.size()) state_->chosen[field] = 1;
  }
}

tl::expected<std::size_t, Error> Reader::next_batch() {
  if (state_->failure) return tl::unexpected(*state_->failure);
  // Cleared first, so unselected fields, the end of the file and a failed batch all give empty
  // spans.
  for (auto& batch : state_->batches) batch = {};
  auto rows = state_->advance_batch();
  if (!rows) state_->failure = rows.error();
  return rows;
}

// An out-of-range field gives an empty span.
std::span<const Value> Reader::batch(std::size_t field) const {
  return field < state_->batches.size() ? state_->batches[field] : std::span<const Value>();
}

}  // namespace tovu::parquet

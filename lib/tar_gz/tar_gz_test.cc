/*
 * Checks the reader against archives that libarchive writes in four tar formats, each wrapped in a
 * gzip member by zlib. write_tar builds the tar in memory, gzip compresses it, and read_all drives
 * next and read_data the way a caller would. read_all records each entry and the first error,
 * prefixed by the stage that failed. The tests cover the decoded items, the errors for damaged
 * input, the size limit, concatenated members and last_component.
 */
#include "lib/tar_gz/tar_gz.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <vector>

#include <gtest/gtest.h>

namespace tovu::tar_gz {
namespace {

// `link` is the target of a symbolic or hard link. `data` is written only for regular items.
struct Item {
  std::string path;
  std::string data;
  EntryType type = EntryType::regular;
  std::string link = {};
};

// One gzip member holding `data`.
std::string gzip(std::string_view data) {
  // 16 + MAX_WBITS gives a gzip wrapper. A single deflate with Z_FINISH is enough because `out` is
  // sized from deflateBound plus slack.
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // total_out is the length of the finished member.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Archives come from libarchive, an independent writer, in each of the tar dialects it writes.
std::string write_tar(const std::vector<Item>& items, int format) {
  // A fixed 4 MiB buffer, so every archive built here must fit in it; the largest holds about 600
  // KiB of data.
  std::vector<char> buffer(4 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  // `used` receives the number of bytes written.
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const Item& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_perm(entry, 0755);
    switch (item.type) {
      case EntryType::directory: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case EntryType::symbolic_link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.link.c_str());
        break;
      case EntryType::hard_link:
        // A regular-file entry with a hard-link target; the test expects it back as hard_link.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.link.c_str());
        break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
    }
    archive_write_header(a, entry);
    // Only regular items carry data, matching the size set above.
    if (item.type == EntryType::regular) archive_write_data(a, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  // `used` is read after close, which writes the final blocks.
  return std::string(buffer.data(), used);
}

std::string write_tar_gz(const std::vector<Item>& items, int format) {
  return gzip(write_tar(items, format));
}

struct Read {
  std::vector<Item> items;
  std::string error;  // empty when the whole archive was read
};

// Reads every entry; data is read for every other regular entry only, so skipping is exercised.
Read read_all(std::string_view bytes, std::uint64_t limit = 1 << 30) {
  Read out;
  auto reader = Reader::open(bytes);
  if (!reader) {
    out.error = "open: " + reader.error();
    return out;
  }
  for (int i = 0;; ++i) {
    auto entry = reader->next();
    if (!entry) {
      out.error = "next: " + entry.error();
      return out;
    }
    if (!*entry) return out;
    Item item{(*entry)->path, "", (*entry)->type};
    // Regular entries at odd indices are left for next to skip.
    if ((*entry)->type == EntryType::regular && i % 2 == 0) {
      auto data = reader->read_data(limit);
      if (!data) {
        out.error = "data: " + data.error();
        return out;
      }
      item.data = *data;
    }
    out.items.push_back(item);
  }
}

TEST(TarGz, ReadsEveryDialectLibarchiveWrites) {
  const std::string long_dir(120, 'd');
  // 300 KiB is far beyond the 32 KiB inflate buffer.
  const std::string big(300 * 1024, 'x');  // spans several inflate buffers
  // long_dir + "/tovu" is 125 characters, more than the 100-byte name field. Each format therefore
  // needs its long-name mechanism: the ustar prefix, a pax path or a GNU 'L' entry.
  const std::vector<Item> items = {
      {"dist/", "", EntryType::directory},
      {"dist/tovu", "binary\n"},
      {"dist/skipped", big},
      {long_dir + "/tovu", "deep"},
      {"link", "", EntryType::symbolic_link, "dist/tovu"},
      {"hard", "", EntryType::hard_link, "dist/tovu"},
      {"empty", ""},
      {"last", big + "end"},
  };
  for (int format : {ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                     ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE, ARCHIVE_FORMAT_TAR_GNUTAR}) {
    SCOPED_TRACE(format);
    const Read got = read_all(write_tar_gz(items, format));
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.items.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(got.items[i].path, items[i].path);
      EXPECT_EQ(got.items[i].type, items[i].type);
      // Mirrors read_all: only index 2 ("dist/skipped") and index 6 ("empty") are read.
      const bool read = items[i].type == EntryType::regular && i % 2 == 0;
      EXPECT_EQ(got.items[i].data, read ? items[i].data : "") << items[i].path;
    }
  }
}

TEST(TarGz, DamagedInputIsAnErrorNotACrash) {
  const std::string tar =
      write_tar({{"a", std::string(5000, 'a')}, {"tovu", "bin"}}, ARCHIVE_FORMAT_TAR_USTAR);
  const std::string good = gzip(tar);
  std::string flipped = good;
  // Flips a byte in the middle of the compressed stream, so inflation fails there.
  flipped[good.size() / 2] ^= 0x55;
  std::string bad_checksum = tar;
  // Changes the first name byte without updating the stored checksum.
  bad_checksum[0] = 'b';

  struct Case {
    std::string name;
    std::string bytes;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"not gzip", std::string(600, 'x'), "open: not gzip-compressed data"},
      {"empty", "", "open: not gzip-compressed data"},
      {"truncated gzip", good.substr(0, good.size() / 2), "next: unexpected end of the gzip data"},
      {"corrupted gzip", flipped, "next: invalid gzip data: "},
      {"header checksum", gzip(bad_checksum), "next: damaged tar header (checksum)"},
      {"tar cut inside data", gzip(tar.substr(0, 1024)), "data: truncated tar archive"},
      {"tar cut inside a header", gzip(tar.substr(0, 100)), "next: truncated tar archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read got = read_all(c.bytes);
    // Only the start is compared, since zlib's own message may follow.
    EXPECT_EQ(got.error.substr(0, c.error_start.size()), c.error_start) << got.error;
  }
}

TEST(TarGz, DataOverTheLimitIsRefusedBeforeReading) {
  const Read got =
      read_all(write_tar_gz({{"tovu", std::string(2048, 'b')}}, ARCHIVE_FORMAT_TAR_USTAR), 1024);
  EXPECT_EQ(got.error, "data: the entry is 2048 bytes, more than the limit of 1024");
}

TEST(TarGz, ConcatenatedGzipMembersAreOneStream) {
  // What `cat part1.gz part2.gz` gives; a tar split inside an entry's data.
  const std::string tar =
      write_tar({{"a", std::string(3000, 'a')}, {"tovu", "bin"}}, ARCHIVE_FORMAT_TAR_USTAR);
  // A split at 1000 falls inside the data of "a", so that entry's 3000 bytes cross the member
  // boundary.
  const Read got = read_all(gzip(tar.substr(0, 1000)) + gzip(tar.substr(1000)));
  EXPECT_EQ(got.error, "");
  ASSERT_EQ(got.items.size(), 2u);
  EXPECT_EQ(got.items[0].data, std::string(3000, 'a'));
  EXPECT_EQ(got.items[1].path, "tovu");
}

TEST(TarGz, LastComponent) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"tovu", "tovu"},   {"dist/tovu", "tovu"},
      {"./tovu", "tovu"}, {"tovu/", "tovu"},
      {"tovu/.", "tovu"}, {"a/tovu/./", "tovu"},
      {"tovu/..", ""},    {"/", ""},
      {".", ""},          {"", ""},
      {"a//b", "b"},
  };
  for (const auto& [path, last] : cases) EXPECT_EQ(last_component(path), last) << path;
}

}  // namespace
}  // namespace tovu::tar_gz

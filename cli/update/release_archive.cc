#include "cli/update/release_archive.h"

#include "lib/tar_gz/tar_gz.h"

namespace tovu::update {
namespace {

// The real binary is tens of MiB; anything far beyond is a decompression bomb, not a release.
constexpr std::uint64_t kMaxBinaryBytes = std::uint64_t{1} << 30;

}  // namespace

tl::expected<std::string, std::string> extract_tovu_binary(std::string_view archive_bytes,
                                                           std::string_view target_triple) {
  const std::string triple(target_triple);
  auto reader = tar_gz::Reader::open(archive_bytes);
  if (!reader)
    return tl::unexpected("could not read " + triple + "'s release archive: " + reader.error());
  while (true) {
    auto entry = reader->next();
    if (!entry) return tl::unexpected("could not read a release archive entry: " + entry.error());
    if (!*entry) break;
    // Only a regular file with its own data can be the executable: a directory named tovu or a
    // link to elsewhere is not.
    if ((*entry)->type != tar_gz::EntryType::regular) continue;
    if (tar_gz::last_component((*entry)->path) != "tovu") continue;
    auto data = reader->read_data(kMaxBinaryBytes);
    if (!data) {
      return tl::unexpected("could not read the tovu binary from the archive: " + data.error());
    }
    return data;
  }
  return tl::unexpected("the " + triple + " release archive doesn't contain a `tovu` binary");
}

}  // namespace tovu::update

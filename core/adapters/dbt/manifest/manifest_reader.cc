// Decoding manifest.json and catalog.json into their record views in one pass over the text.
// Only the listed keys are read; everything else is skipped by the reader without building
// values, which is what keeps large manifests fast.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "core/adapters/dbt/manifest/manifest.h"
#include "core/adapters/dbt/manifest/manifest_records.h"
#include "core/adapters/dbt/manifest/manifest_stream.h"
#include "lib/json/decode.h"
#include "lib/json/utf8.h"
#include "lib/text/text.h"

namespace tovu::adapters::dbt {

namespace {

using json::Field;
using json::FieldKind;
using json::Reader;

// The one wording for text that is not UTF-8, used by read_file for catalogs and by read_manifest
// for the stream's NotUtf8 error, so both report it in the same words.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// How much of manifest.json is held at a time: large enough that reads are few, small enough
// to stay in the processor's caches.
constexpr std::size_t kManifestWindow = std::size_t{1} << 20;

// One-letter kinds keep the field tables short; a Required field that is absent fails its record
// with "missing field", as the node and source tests show.
constexpr FieldKind R = FieldKind::Required;
constexpr FieldKind O = FieldKind::Optional;
constexpr FieldKind D = FieldKind::Defaulted;

// Each string's view lands in the arena, and the views gather in the shared scratch list. The list
// is cleared first because one NodeBuffers serves every node. Only on success is out set, from
// keep_array on the arena, so it does not point into the list the next call reuses. On failure out
// is left as it was.
bool read_text_list(Reader& r, NodeBuffers& buffers, std::span<const std::string_view>& out) {
  std::vector<std::string_view>& list = buffers.list;
  list.clear();
  const bool ok = json::read_array(r, [&] {
    list.emplace_back();
    return read_text(r, buffers.text, list.back());
  });
  if (ok) out = buffers.text.keep_array(std::span<const std::string_view>(list));
  return ok;
}

// Only depends_on.nodes is kept; other keys such as macros are skipped by the record reader.
bool read_depends_on(Reader& r, NodeBuffers& buffers, RawDependsOn& out) {
  static constexpr std::array<Field, 1> kFields{{{"nodes", D}}};
  return json::read_record(r, "struct RawDependsOn", kFields,
                           [&](std::size_t) { return read_text_list(r, buffers, out.nodes); });
}

bool read_node_config(Reader& r, TextArena& arena, RawNodeConfig& out) {
  static constexpr std::array<Field, 1> kFields{{{"materialized", O}}};
  return json::read_record(r, "struct RawNodeConfig", kFields, [&](std::size_t) {
    return read_optional_text(r, arena, out.materialized);
  });
}

bool read_column_doc(Reader& r, TextArena& arena, RawColumnDoc& out) {
  static constexpr std::array<Field, 1> kFields{{{"data_type", O}}};
  return json::read_record(r, "struct RawColumnDoc", kFields, [&](std::size_t) {
    return read_optional_text(r, arena, out.data_type);
  });
}

// Catalog maps own their keys as std::string, while manifest maps keep their keys in the
// manifest's arena.
std::string owned_key(std::string_view key) { return std::string(key); }

// The lambda's argument is the position in kFields: 0 reads name, 1 reads index as a 64-bit
// integer, so 1.5, 1e2 and 2^63 are refused there.
bool read_catalog_column(Reader& r, RawCatalogColumn& out) {
  static constexpr std::array<Field, 2> kFields{{{"name", O}, {"index", O}}};
  return json::read_record(r, "struct RawCatalogColumn", kFields, [&](std::size_t i) {
    return i == 0 ? json::read_optional_string(r, out.name) : json::read_optional_i64(r, out.index);
  });
}

bool read_catalog_relation(Reader& r, RawCatalogRelation& out) {
  static constexpr std::array<Field, 1> kFields{{{"columns", D}}};
  return json::read_record(r, "struct RawCatalogRelation", kFields, [&](std::size_t) {
    return read_map(r, out.columns, read_catalog_column, owned_key);
  });
}

// nodes and sources share one relation reader; i picks which map is filled, 0 for nodes.
bool read_catalog_record(Reader& r, RawCatalog& out) {
  static constexpr std::array<Field, 2> kFields{{{"nodes", D}, {"sources", D}}};
  return json::read_record(r, "struct RawCatalog", kFields, [&](std::size_t i) {
    return read_map(r, i == 0 ? out.nodes : out.sources, read_catalog_relation, owned_key);
  });
}

// The whole file; a directory or an unreadable file is the operating system's error.
tl::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(text::os_error_text(errno));
  struct stat st {};
  std::string data;
  // Reserving size + 1 lets regular files be read straight into the string and still leaves a
  // little room, so the final zero-length read goes through buf. Example: a 10 MB file reserves 10
  // MB + 1 and fills it in direct reads; the leftover room, under 64 KiB, then sends the
  // end-of-file read to buf. Files under 64 KiB, empty files and non-regular files go through buf
  // and append throughout.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<std::size_t>(st.st_size) + 1);
  }
  char buf[1 << 16];
  for (;;) {
    // Large regular files are read straight into the reserved buffer.
    std::size_t room = data.capacity() - data.size();
    if (room >= sizeof buf) {
      std::size_t old = data.size();
      // Growing size to capacity gives read a target inside the string; afterwards the size is cut
      // back to the bytes actually read, or on EINTR to the old size before retrying.
      data.resize(data.capacity());
      ssize_t got = ::read(fd, data.data() + old, data.size() - old);
      if (got < 0) {
        if (errno == EINTR) {
          data.resize(old);
          continue;
        }
        // errno is saved first because close may overwrite it.
        int err = errno;
        ::close(fd);
        return tl::unexpected(text::os_error_text(err));
      }
      data.resize(old + static_cast<std::size_t>(got));
      if (got == 0) break;
      continue;
    }
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return tl::unexpected(text::os_error_text(err));
    }
    if (got == 0) break;
    data.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // The UTF-8 check runs once on the whole text, so an encoding error is reported before any
  // parsing.
  if (!json::is_utf8(data)) return tl::unexpected(std::string(kNotUtf8));
  return data;
}

// Runs a top-level record reader and then finish, which refuses anything after the value, as in
// "{} {}"; either failure returns the error the Reader recorded.
template <typename T, typename ReadRecord>
tl::expected<T, json::Error> parse_document(std::string_view text, ReadRecord read_record) {
  Reader r(text);
  T out;
  if (!read_record(r, out) || !r.finish()) return tl::unexpected(r.error());
  return out;
}

}  // namespace

// Fills the per-node scratch map, with keys kept in the arena, and on success freezes it into a
// RawTable given the arena. Clearing first matters because the same buffers serve every node.
bool read_columns(Reader& r, NodeBuffers& buffers, RawTable<RawColumnDoc>& out) {
  auto& columns = buffers.columns;
  columns.clear();
  TextArena& arena = buffers.text;
  const bool ok = read_map(
      r, columns, [&](Reader& rr, RawColumnDoc& doc) { return read_column_doc(rr, arena, doc); },
      [&](std::string_view key) { return arena.keep(key); });
  if (ok) out = RawTable<RawColumnDoc>::freeze(columns, arena);
  return ok;
}

bool read_node(Reader& r, NodeBuffers& buffers, RawNode& out) {
  // The switch below maps each kFields position to a member, so adding or moving a field means
  // changing both in step.
  static constexpr std::array<Field, 10> kFields{{
      {"unique_id", R},
      {"resource_type", R},
      {"name", R},
      {"database", O},
      {"schema", O},
      {"alias", O},
      {"depends_on", D},
      {"compiled_code", O},
      {"columns", D},
      {"config", D},
  }};
  TextArena& arena = buffers.text;
  // The mark taken before reading lets a node that is not kept give back everything it wrote to
  // the arena.
  const TextArena::Mark start = arena.mark();
  const bool ok = json::read_record(r, "struct RawNode", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(r, arena, out.unique_id);
      case 1: return read_text(r, arena, out.resource_type);
      case 2: return read_text(r, arena, out.name);
      case 3: return read_optional_text(r, arena, out.database);
      case 4: return read_optional_text(r, arena, out.schema);
      case 5: return read_optional_text(r, arena, out.alias);
      case 6: return read_depends_on(r, buffers, out.depends_on);
      case 7: return read_optional_text(r, arena, out.compiled_code);
      case 8: return read_columns(r, buffers, out.columns);
      default: return read_node_config(r, arena, out.config);
    }
  });
  // Under ModelsAndSeeds any other node keeps only its id and type. Both are copied out to buffers
  // first because they live in the arena region about to be rewound, then kept again after the
  // node is reset. Example: a test node's compiled_code and columns are dropped, while its
  // unique_id and resource_type stay.
  if (ok && buffers.detail == NodeDetail::ModelsAndSeeds && out.resource_type != "model" &&
      out.resource_type != "seed") {
    buffers.id.assign(out.unique_id);
    buffers.type.assign(out.resource_type);
    arena.rewind(start);
    out = RawNode{};
    out.unique_id = arena.keep(buffers.id);
    out.resource_type = arena.keep(buffers.type);
  }
  return ok;
}

bool read_source(Reader& r, TextArena& arena, RawSource& out) {
  static constexpr std::array<Field, 5> kFields{{
      {"unique_id", R},
      {"name", R},
      {"database", O},
      {"schema", O},
      {"identifier", O},
  }};
  return json::read_record(r, "struct RawSource", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(r, arena, out.unique_id);
      case 1: return read_text(r, arena, out.name);
      case 2: return read_optional_text(r, arena, out.database);
      case 3: return read_optional_text(r, arena, out.schema);
      default: return read_optional_text(r, arena, out.identifier);
    }
  });
}

bool read_manifest_metadata(Reader& r, RawManifestMetadata& out) {
  static constexpr std::array<Field, 1> kFields{{{"adapter_type", O}}};
  return json::read_record(r, "struct RawManifestMetadata", kFields, [&](std::size_t) {
    return json::read_optional_string(r, out.adapter_type);
  });
}

// All nodes, sources and map keys go into out.text; one NodeBuffers is made per nodes object, so
// its scratch lists are reused across every node in it.
bool read_manifest_record(Reader& r, RawManifest& out, NodeDetail detail) {
  static constexpr std::array<Field, 3> kFields{{{"nodes", D}, {"sources", D}, {"metadata", D}}};
  const auto keep = [&](std::string_view key) { return out.text.keep(key); };
  return json::read_record(r, "struct RawManifest", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: {
        NodeBuffers buffers(out.text, detail);
        return read_map(
            r, out.nodes, [&](Reader& rr, RawNode& n) { return read_node(rr, buffers, n); }, keep);
      }
      case 1:
        return read_map(
            r, out.sources, [&](Reader& rr, RawSource& s) { return read_source(rr, out.text, s); },
            keep);
      default: return read_manifest_metadata(r, out.metadata);
    }
  });
}

tl::expected<RawManifest, json::Error> parse_manifest(std::string_view text) {
  return parse_document<RawManifest>(
      text, [](Reader& r, RawManifest& out) { return read_manifest_record(r, out); });
}

tl::expected<RawCatalog, json::Error> parse_catalog(std::string_view text) {
  return parse_document<RawCatalog>(text, read_catalog_record);
}

// Streams the file in reads of kManifestWindow bytes instead of loading it whole as read_file
// does.
tl::expected<RawManifest, DbtAdapterError> read_manifest(const std::filesystem::path& manifest,
                                                         NodeDetail detail) {
  // Paths are shown as text; bytes that are not UTF-8 become U+FFFD.
  const auto shown = [&] { return text::display_path(manifest); };
  const int fd = ::open(manifest.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing path fails here. A directory opens with O_RDONLY and fails at its first read with
  // EISDIR, coming back as a Read error.
  if (fd < 0)
    return tl::unexpected(DbtAdapterError::manifest_read(shown(), text::os_error_text(errno)));
  // FileSource owns the descriptor and closes it in its destructor, so every return below closes
  // it. Its read passes on what ::read returns: a count, 0 at end, or -1 with errno set.
  struct FileSource final : ByteSource {
    int fd;
    explicit FileSource(int f) : fd(f) {}
    ~FileSource() override { ::close(fd); }
    long read(char* into, std::size_t size) override { return ::read(fd, into, size); }
  } source(fd);
  auto parsed = read_manifest_stream(source, kManifestWindow, detail);
  if (parsed) return std::move(*parsed);
  const ManifestStreamError& error = parsed.error();
  // Read and NotUtf8 map to manifest_read; Parse falls through to manifest_parse with the reader's
  // message and position.
  switch (error.kind) {
    case ManifestStreamError::Kind::Read:
      return tl::unexpected(
          DbtAdapterError::manifest_read(shown(), text::os_error_text(error.os_error)));
    case ManifestStreamError::Kind::NotUtf8:
      return tl::unexpected(DbtAdapterError::manifest_read(shown(), std::string(kNotUtf8)));
    case ManifestStreamError::Kind::Parse: break;
  }
  return tl::unexpected(DbtAdapterError::manifest_parse(shown(), error.parse.message()));
}

// File errors and parse errors both come back as plain text.
tl::expected<RawCatalog, std::string> read_catalog_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return tl::unexpected(text.error());
  auto parsed = parse_catalog(*text);
  if (!parsed) return tl::unexpected(parsed.error().message());
  return std::move(*parsed);
}

namespace {

// Schema and identifier are always required; a database may be missing only under
// DatabaseOptional, and an empty text counts as present. Example: database null, schema "main",
// identifier "x" gives nothing under ThreePart and {nullopt, "main", "x"} under DatabaseOptional.
std::optional<RelationKey> relation_key(std::optional<std::string_view> database,
                                        std::optional<std::string_view> schema,
                                        std::optional<std::string_view> identifier,
                                        RelationNaming naming) {
  if (!schema || !identifier) return std::nullopt;
  if (!database && naming != RelationNaming::DatabaseOptional) return std::nullopt;
  return RelationKey{database ? std::optional<std::string>(*database) : std::nullopt,
                     std::string(*schema), std::string(*identifier)};
}

}  // namespace

// A node's identifier is its alias; a source's is its identifier field.
std::optional<RelationKey> node_relation_key(const RawNode& node, RelationNaming naming) {
  return relation_key(node.database, node.schema, node.alias, naming);
}

std::optional<RelationKey> source_relation_key(const RawSource& source, RelationNaming naming) {
  return relation_key(source.database, source.schema, source.identifier, naming);
}

}  // namespace tovu::adapters::dbt

/*
 * Keeps every identifier text once, in a pool that is never freed. Also turns join kinds and
 * materializations into text, gives an upstream's id text, finds a node by linear scan, and keeps
 * whole projects alive until the process ends. `intern` is the only way into the pool. The
 * pointers it returns stay valid for the whole run, because entries live in fixed chunks that are
 * never released or moved.
 */
#include "core/model/model.h"

#include <memory>

namespace tovu::model {
namespace {

// The kept texts: entries in fixed chunks (they never move), found through an open-addressing
// table of entry pointers that doubles when half full. Like everything else here it is used from
// the main thread only, so it takes no lock.
class TextPool {
 public:
  // The size must stay a power of two, because probes wrap using `size - 1` as a mask; doubling
  // keeps it so.
  TextPool() { slots_.assign(1024, nullptr); }

  const InternedText* find_or_add(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const InternedText* entry = slots_[i];
      // An empty slot ends the probe; one always exists because the table is kept at most half
      // full.
      if (entry == nullptr) break;
      if (entry->hash == hash && entry->text == text) return entry;
    }
    // The table grows before the new entry is placed. With 1024 slots, adding the 512th text
    // (count_ 511) needs 1024 slots and the table stays; adding the 513th needs 1026 and the table
    // doubles to 2048.
    if (2 * (count_ + 1) > slots_.size()) grow();
    InternedText* entry = next_entry();
    entry->text.assign(text);
    entry->hash = hash;
    ++count_;
    place(entry);
    return entry;
  }

 private:
  static constexpr std::size_t kChunk = 4096;

  InternedText* next_entry() {
    // The empty check creates the first chunk; a full chunk is kept as is, never reallocated, so
    // earlier entry pointers stay valid.
    if (used_in_chunk_ == kChunk || chunks_.empty()) {
      chunks_.push_back(std::make_unique<InternedText[]>(kChunk));
      used_in_chunk_ = 0;
    }
    return &chunks_.back()[used_in_chunk_++];
  }

  void place(const InternedText* entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = entry->hash & mask;
    while (slots_[i] != nullptr) i = (i + 1) & mask;
    slots_[i] = entry;
  }

  void grow() {
    std::vector<const InternedText*> old(slots_.size() * 2, nullptr);
    // After the swap, `old` holds the previous slots, and every entry is placed again under the
    // wider mask.
    old.swap(slots_);
    for (const InternedText* entry : old) {
      if (entry != nullptr) place(entry);
    }
  }

  std::vector<std::unique_ptr<InternedText[]>> chunks_;
  std::size_t used_in_chunk_ = 0;
  std::size_t count_ = 0;
  std::vector<const InternedText*> slots_;
};

}  // namespace

const InternedText* intern(std::string_view text) {
  // Never destroyed: identifiers in static storage may be compared during the exit.
  static TextPool* const pool = new TextPool();
  return pool->find_or_add(text);
}

std::string_view join_kind_text(JoinKind kind) {
  switch (kind) {
    case JoinKind::Inner: return "inner";
    case JoinKind::Left: return "left";
    case JoinKind::Right: return "right";
    case JoinKind::Full: return "full";
    case JoinKind::Cross: return "cross";
  }
  // Reached only for a value outside the named enumerators.
  return "none";
}

Materialization Materialization::from_setting(const std::optional<std::string_view>& setting) {
  if (!setting) return view();
  if (*setting == "table") return table();
  if (*setting == "view") return view();
  if (*setting == "incremental") return incremental();
  if (*setting == "ephemeral") return ephemeral();
  return other(std::string(*setting));
}

std::string_view Materialization::text() const {
  switch (kind_) {
    case Kind::Table: return "table";
    case Kind::View: return "view";
    case Kind::Incremental: return "incremental";
    case Kind::Ephemeral: return "ephemeral";
    case Kind::Other: return other_;
  }
  return other_;
}

const std::string& Upstream::id_text() const {
  return is_node() ? node_id().str() : origin_id().str();
}

void keep_until_exit(ParsedProject&& project) {
  static auto* const kept = new std::vector<ParsedProject>();
  kept->push_back(std::move(project));
}

const Node* ParsedProject::node(const NodeId& id) const {
  for (const Node& n : nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

}  // namespace tovu::model

/*
 * Maps SQL words to Keyword values, in any letter case, and maps each Keyword back to its
 * uppercase spelling. kTexts holds each spelling at its enum index, with an empty entry at 0 for
 * None. Table hashes every spelling into 1024 slots with linear probing and stores the index, so 0
 * marks an empty slot. A lookup hashes the word the same way, probes from its slot and compares
 * the uppercased bytes until it finds a match or an empty slot.
 */
#include "lib/sql/keywords.h"

#include <array>
#include <cstring>

namespace tovu::sql {
namespace {

// NULL_ stands for NULL (the plain name is a macro).
constexpr std::string_view strip_underscore(std::string_view s) {
  // Only the last character is tested, so s must be nonempty, which holds for every listed name.
  return s.back() == '_' ? s.substr(0, s.size() - 1) : s;
}

// The leading empty entry puts each spelling at the same index as its Keyword value, because the
// enum starts with None = 0 and then follows the same X-macro order.
constexpr std::string_view kTexts[] = {"",
#define TOVU_SQL_KW_TEXT(k) strip_underscore(#k),
                                       TOVU_SQL_KEYWORDS(TOVU_SQL_KW_TEXT)
#undef TOVU_SQL_KW_TEXT
};
constexpr std::size_t kCount = sizeof(kTexts) / sizeof(kTexts[0]);
constexpr std::size_t kSlots = 1024;  // power of two, well above twice the keyword count
// Keeping the table less than half full keeps probe runs short and guarantees an empty slot, which
// is what ends the probe loops in the constructor and in lookup.
static_assert(kCount * 2 < kSlots);

inline unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

inline uint32_t hash_upper(std::string_view w) {
  uint32_t h = kKeywordHashSeed;
  for (unsigned char c : w) h = keyword_hash_step(h, c);
  return h;
}

struct Table {
  std::array<uint16_t, kSlots> slots{};
  Table() {
    for (std::size_t i = 1; i < kCount; ++i) {
      // Masking with kSlots - 1 equals taking the remainder only because kSlots is a power of two.
      uint32_t s = hash_upper(kTexts[i]) & (kSlots - 1);
      while (slots[s] != 0) s = (s + 1) & (kSlots - 1);
      slots[s] = static_cast<uint16_t>(i);
    }
  }
};

const Table& table() {
  // A function-local static is built once, on first use, and C++ makes that initialisation
  // thread-safe.
  static const Table t;
  return t;
}

}  // namespace

Keyword lookup_keyword(std::string_view word) {
  // Every listed keyword has 2 to 16 characters, so other lengths return None without hashing.
  if (word.size() < 2 || word.size() > 16) return Keyword::None;
  return lookup_keyword_hashed(word, hash_upper(word));
}

Keyword lookup_keyword_hashed(std::string_view word, uint32_t hash) {
  if (word.size() < 2 || word.size() > 16) return Keyword::None;
  const Table& t = table();
  uint32_t s = hash & (kSlots - 1);
  while (uint16_t k = t.slots[s]) {
    std::string_view text = kTexts[k];
    if (text.size() == word.size()) {
      bool same = true;
      for (std::size_t i = 0; i < word.size(); ++i) {
        // Only the input is folded: the stored texts come from stringized uppercase names.
        if (upper(static_cast<unsigned char>(word[i])) != static_cast<unsigned char>(text[i])) {
          same = false;
          break;
        }
      }
      if (same) return static_cast<Keyword>(k);
    }
    s = (s + 1) & (kSlots - 1);
  }
  return Keyword::None;
}

// There is no bounds check; keyword must be None or a declared enumerator.
std::string_view keyword_text(Keyword keyword) { return kTexts[static_cast<std::size_t>(keyword)]; }

}  // namespace tovu::sql

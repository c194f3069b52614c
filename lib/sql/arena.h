// A bump allocator for syntax trees and the list type the trees are made of. Nodes are trivially
// destructible, so a whole tree is freed at once with its arena and nothing runs per node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovu::sql {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* allocate(std::size_t size, std::size_t align) {
    std::size_t offset = (used_ + align - 1) & ~(align - 1);
    if (offset + size > capacity_) {
      grow(size + align);
      offset = (used_ + align - 1) & ~(align - 1);
    }
    used_ = offset + size;
    return current_ + offset;
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena nodes are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  template <class T>
  T* make_array(std::size_t count) {
    static_assert(std::is_trivially_destructible_v<T>, "arena nodes are never destroyed");
    if (count == 0) return nullptr;
    return static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
  }

  // Copies text into the arena (for unescaped identifier and string values).
  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    char* out = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

  std::size_t bytes_used() const { return total_ + used_; }

 private:
  void grow(std::size_t at_least) {
    std::size_t size = blocks_.empty() ? 16384 : capacity_ * 2;
    if (size > (1u << 20)) size = 1u << 20;
    if (size < at_least) size = at_least;
    // Not value-initialised: every byte handed out is written before it is read, and zeroing a
    // fresh block per parsed statement was a fifth of the parse time.
    blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
    total_ += used_;
    current_ = blocks_.back().get();
    capacity_ = size;
    used_ = 0;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* current_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t total_ = 0;
};

// An immutable array living in an arena.
template <class T>
struct List {
  T* items = nullptr;
  uint32_t count = 0;

  uint32_t size() const { return count; }
  bool empty() const { return count == 0; }
  const T& operator[](std::size_t i) const { return items[i]; }
  T& operator[](std::size_t i) { return items[i]; }
  const T* begin() const { return items; }
  const T* end() const { return items + count; }
  T* begin() { return items; }
  T* end() { return items + count; }
  const T& front() const { return items[0]; }
  const T& back() const { return items[count - 1]; }
};

}  // namespace tovu::sql

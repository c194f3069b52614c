#include <sys/mman.h>

#include <new>

#include "core/adapters/dbt/manifest/raw_manifest.h"

namespace tovu::adapters::dbt {

namespace {
constexpr std::size_t kPage = 4096;
constexpr std::size_t kSmallest = 64 * 1024;
constexpr std::size_t kLargest = 1024 * 1024;
}  // namespace

// Blocks are mapped straight from the system rather than from the heap, so that giving them
// back returns the memory at once, whatever the allocator's thresholds.
void TextArena::add_block(std::size_t at_least) {
  if (!blocks_.empty()) kept_ += blocks_.back().size - left_;
  // Blocks grow with what was kept so far: small manifests stay small.
  std::size_t size = kept_ < kSmallest ? kSmallest : kept_ > kLargest ? kLargest : kept_;
  if (size < at_least) size = (at_least + kPage - 1) / kPage * kPage;
  blocks_.reserve(blocks_.size() + 1);
  // A block is filled front to back: its pages are faulted in by one call rather than one by one.
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  blocks_.push_back(Block{static_cast<char*>(data), size});
  next_ = static_cast<char*>(data);
  left_ = size;
}

void* map_pages(std::size_t bytes) {
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  return data;
}

void unmap_pages(void* p, std::size_t bytes) { ::munmap(p, bytes); }

void TextArena::rewind(const Mark& m) {
  while (blocks_.size() > m.blocks) {
    unmap_pages(blocks_.back().data, blocks_.back().size);
    blocks_.pop_back();
  }
  next_ = m.next;
  left_ = m.left;
  kept_ = m.kept;
}

TextArena::~TextArena() {
  for (const Block& b : blocks_) unmap_pages(b.data, b.size);
}

}  // namespace tovu::adapters::dbt

// A growable byte buffer that does not zero what it is about to overwrite (page buffers are filled
// by a decompressor or a copy right after they are sized).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tovu::parquet {

class Buffer {
 public:
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

  // Sizes the buffer to n bytes; the content is unspecified afterwards.
  void resize_uninitialized(std::size_t n) {
    if (n > capacity_) {
      data_.reset(new std::uint8_t[n]);
      capacity_ = n;
    }
    size_ = n;
  }

  // Sizes the buffer to n bytes keeping the first min(n, size()) bytes.
  void resize_keep(std::size_t n) {
    if (n > capacity_) {
      std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[n]);
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = n;
    }
    size_ = n;
  }

  void swap(Buffer& other) noexcept {
    data_.swap(other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tovu::parquet

#include "core/adapters/dbt/manifest/manifest_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/adapters/dbt/manifest/manifest_records.h"
#include "lib/json/decode.h"
#include "lib/json/utf8.h"

namespace tovu::adapters::dbt {
namespace {

using json::Reader;

// The part of the file held in memory: bytes [0, size) of the buffer, checked as UTF-8 up to
// `checked` (a sequence cut by the end of what was read waits for its remaining bytes).
class Window {
 public:
  Window(ByteSource& source, std::size_t capacity)
      : source_(source), capacity_(capacity < 16 ? 16 : capacity), buffer_(new char[capacity_]) {}

  std::string_view text() const { return {buffer_.get(), size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t checked() const { return checked_; }
  bool at_eof() const { return eof_; }
  int os_error() const { return os_error_; }
  bool utf8() const { return utf8_; }
  bool broken() const { return os_error_ != 0 || !utf8_; }

  // Reads until the buffer is full or the file ends; false once reading failed or the bytes
  // are not UTF-8.
  bool fill() {
    while (size_ < capacity_ && !eof_) {
      const long got = source_.read(buffer_.get() + size_, capacity_ - size_);
      if (got < 0) {
        if (errno == EINTR) continue;
        os_error_ = errno;
        return false;
      }
      if (got == 0) {
        eof_ = true;
      } else {
        size_ += static_cast<std::size_t>(got);
      }
    }
    if (utf8_) check_utf8();
    return !broken();
  }

  // Makes room for as much again as is held (when full), then fills it.
  bool grow() {
    if (size_ == capacity_) {
      std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
      std::memcpy(bigger.get(), buffer_.get(), size_);
      buffer_ = std::move(bigger);
      capacity_ *= 2;
    }
    return fill();
  }

  bool fill_all() {
    while (!eof_ && !broken()) grow();
    return !broken();
  }

  // Forgets the first `n` bytes (at most `checked()`).
  void drop(std::size_t n) {
    std::memmove(buffer_.get(), buffer_.get() + n, size_ - n);
    size_ -= n;
    checked_ -= n;
  }

  // Reads the rest of the file only to find read errors and bytes that are not UTF-8.
  void drain() {
    while (!eof_ && os_error_ == 0) {
      if (utf8_) {
        drop(checked_);
      } else {
        size_ = 0;
        checked_ = 0;
      }
      fill();
    }
  }

 private:
  void check_utf8() {
    std::size_t end = size_;
    if (!eof_) {
      // Hold back a sequence whose lead byte is among the last three bytes read.
      for (std::size_t k = 1; k <= 3 && k <= size_ - checked_; ++k) {
        const auto c = static_cast<unsigned char>(buffer_[size_ - k]);
        if ((c & 0xC0) == 0x80) continue;
        if (c >= 0xC0) end = size_ - k;
        break;
      }
    }
    utf8_ = json::is_utf8(std::string_view(buffer_.get() + checked_, end - checked_));
    checked_ = end;
  }

  ByteSource& source_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t checked_ = 0;
  bool eof_ = false;
  int os_error_ = 0;
  bool utf8_ = true;
};

// Decodes the manifest the way `read_manifest_record` and `finish` do over the whole text, in
// steps small enough to retry: a step that reached the end of the window is read again once
// the window holds more. Between steps, text already read is dropped. The big maps (`nodes`,
// `sources`) and skipped top-level values are read an entry at a time.
class StreamParser {
 public:
  StreamParser(Window& window, NodeDetail detail)
      : w_(window), r_(window.text()), detail_(detail) {}

  const Reader& reader() const { return r_; }

  bool parse(RawManifest& out) {
    if (!w_.fill()) return false;
    r_.replace_text(w_.text());
    int c = 0;
    if (!step([&] {
          c = r_.peek();
          return true;
        })) {
      return false;
    }
    if (c != '{') {
      // Not an object (an array of the fields, or no manifest at all): read it whole.
      if (!w_.fill_all()) return false;
      r_.replace_text(w_.text());
      return read_manifest_record(r_, out, detail_) && r_.finish();
    }
    return top_level(out) && step([&] { return r_.finish(); });
  }

 private:
  template <typename Step>
  bool step(Step&& run) {
    if (stopped_) return false;
    const Reader::Mark mark = r_.mark();
    for (;;) {
      const bool ok = run();
      if (!r_.at_end() || w_.at_eof()) {
        if (!ok) settle();
        return ok;
      }
      r_.rewind(mark);
      const bool grown = w_.grow();
      r_.replace_text(w_.text());  // the buffer may have moved, even when reading then failed
      if (!grown) {
        stopped_ = true;
        return false;
      }
    }
  }

  // After a failure: the rest of the text is held, so that unwinding the enclosing levels
  // reads what it would read in the whole text.
  void settle() {
    if (w_.at_eof()) return;
    if (!w_.fill_all()) stopped_ = true;
    r_.replace_text(w_.text());
  }

  // Between steps: drops what was read once little is left ahead of the cursor.
  void slide() {
    if (stopped_ || w_.at_eof()) return;
    const std::size_t pos = r_.offset();
    if (w_.size() - pos >= w_.capacity() / 16) return;
    const std::size_t n = pos < w_.checked() ? pos : w_.checked();
    r_.drop_front(n);
    w_.drop(n);
    if (!w_.fill()) stopped_ = true;
    r_.replace_text(w_.text());
  }

  // `read_record` for the manifest's fields, all defaulted.
  bool top_level(RawManifest& out) {
    static constexpr std::string_view kNames[] = {"nodes", "sources", "metadata"};
    if (!r_.enter()) return false;
    std::uint32_t seen = 0;
    bool first = true;
    bool ok = true;
    for (;;) {
      slide();
      enum { kNodes, kSources, kMetadata, kSkip, kEnd } next = kEnd;
      ok = step([&] {
        bool f = first;
        std::string_view key;
        const Reader::Next n = r_.next_key(f, key);
        if (n == Reader::Next::End) {
          next = kEnd;
          return true;
        }
        if (n == Reader::Next::Fail) return false;
        std::size_t i = 0;
        while (i < 3 && kNames[i] != key) ++i;
        if (i < 3 && (seen & (1u << i))) return json::detail::fail_duplicate_field(r_, kNames[i]);
        if (!r_.colon()) return false;
        next = i == 0 ? kNodes : i == 1 ? kSources : i == 2 ? kMetadata : kSkip;
        return true;
      });
      if (!ok || next == kEnd) break;
      first = false;
      if (next != kSkip) seen |= 1u << next;
      switch (next) {
        case kNodes: {
          NodeBuffers buffers(out.text, detail_);
          ok = stream_map(out.nodes, out.text,
                          [&](Reader& r, RawNode& n) { return read_node(r, buffers, n); });
          break;
        }
        case kSources:
          ok = stream_map(out.sources, out.text,
                          [&](Reader& r, RawSource& s) { return read_source(r, out.text, s); });
          break;
        case kMetadata: {
          RawManifestMetadata metadata;
          ok = step([&] {
            metadata = RawManifestMetadata{};
            return read_manifest_metadata(r_, metadata);
          });
          if (ok) out.metadata = std::move(metadata);
          break;
        }
        default: ok = stream_skip(); break;
      }
      if (!ok) break;
    }
    r_.leave();
    if (ok && step([&] { return r_.end_object(); })) return true;
    if (!ok) r_.unwind_object();
    r_.fix_position();
    return false;
  }

  // `read_map`, an entry at a time.
  template <typename T, typename ReadOne>
  bool stream_map(RawTextMap<T>& out, TextArena& arena, ReadOne read_one) {
    const auto keep = [&](std::string_view key) { return arena.keep(key); };
    int c = 0;
    if (!step([&] {
          c = r_.peek();
          return true;
        })) {
      return false;
    }
    if (c != '{') return step([&] { return read_map(r_, out, read_one, keep); });
    if (!r_.enter()) return false;
    bool first = true;
    bool ok = true;
    std::string_view key;
    T value;
    for (;;) {
      slide();
      bool end = false;
      const TextArena::Mark kept = arena.mark();
      ok = step([&] {
        arena.rewind(kept);  // what an attempt cut short by the window's end kept
        bool f = first;
        std::string_view k;
        const Reader::Next n = r_.next_key(f, k);
        if (n == Reader::Next::End) {
          end = true;
          return true;
        }
        if (n == Reader::Next::Fail || !r_.colon()) return false;
        key = arena.keep(k);
        value = T{};
        return read_one(r_, value);
      });
      if (!ok || end) break;
      first = false;
      out.insert_or_assign(key, std::move(value));
    }
    r_.leave();
    if (ok && step([&] { return r_.end_object(); })) return true;
    if (!ok) r_.unwind_object();
    r_.fix_position();
    return false;
  }

  // `skip` of a top-level value, a member at a time.
  bool stream_skip() {
    int c = 0;
    if (!step([&] {
          c = r_.peek();
          return true;
        })) {
      return false;
    }
    if (c != '{' && c != '[') return step([&] { return r_.skip(); });
    if (!r_.enter()) return false;
    const char open = static_cast<char>(c);
    bool first = true;
    for (;;) {
      slide();
      Reader::Next n = Reader::Next::Fail;
      if (!step([&] {
            bool f = first;
            n = r_.skip_member(open, f);
            return n != Reader::Next::Fail;
          })) {
        return false;
      }
      if (n == Reader::Next::End) return true;
      first = false;
    }
  }

  Window& w_;
  Reader r_;
  NodeDetail detail_;
  bool stopped_ = false;  // reading the file failed: the window's error is the outcome
};

}  // namespace

tl::expected<RawManifest, ManifestStreamError> read_manifest_stream(ByteSource& source,
                                                                    std::size_t window,
                                                                    NodeDetail detail) {
  Window w(source, window);
  StreamParser parser(w, detail);
  RawManifest out;
  const bool ok = parser.parse(out);
  if (!ok || !w.at_eof()) w.drain();
  ManifestStreamError error;
  if (w.os_error() != 0) {
    error.kind = ManifestStreamError::Kind::Read;
    error.os_error = w.os_error();
    return tl::unexpected(std::move(error));
  }
  if (!w.utf8()) {
    error.kind = ManifestStreamError::Kind::NotUtf8;
    return tl::unexpected(std::move(error));
  }
  if (!ok) {
    error.parse = parser.reader().error();
    return tl::unexpected(std::move(error));
  }
  return out;
}

}  // namespace tovu::adapters::dbt

// Fixed-width integer reads in both byte orders, and ByteView: a read-only
// window over bytes whose reads check their bounds, so a decoder cannot read
// past the page (or the entry) it was given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "layout/layout.h"

namespace orvik {

// Raw reads: the caller guarantees that the bytes are there.
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | uint64_t(be32(p + 4)); }

// One whole page and the header block, as read from the file.
using Page = std::array<uint8_t, kPageSize>;
using HeaderBlock = std::array<uint8_t, kHeaderBlockSize>;

// Bounded reads over a span: a read whose bytes do not all lie inside the
// span gives nothing instead of reading past it.
class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  // True when n bytes from offset lie inside the view (no overflow).
  bool has(uint64_t offset, uint64_t n) const {
    return offset <= bytes_.size() && n <= bytes_.size() - offset;
  }
  const uint8_t* at(uint64_t offset) const { return bytes_.data() + offset; }

  std::optional<uint8_t> u8(uint64_t off) const {
    if (!has(off, 1)) return std::nullopt;
    return bytes_[off];
  }
  std::optional<uint16_t> u16le(uint64_t off) const { return read(off, 2, le16); }
  std::optional<uint32_t> u32le(uint64_t off) const { return read(off, 4, le32); }
  std::optional<uint64_t> u64le(uint64_t off) const { return read(off, 8, le64); }
  std::optional<uint16_t> u16be(uint64_t off) const { return read(off, 2, be16); }
  std::optional<uint32_t> u32be(uint64_t off) const { return read(off, 4, be32); }
  std::optional<uint64_t> u64be(uint64_t off) const { return read(off, 8, be64); }

  // The n bytes from offset, or nothing when they do not all lie inside.
  std::optional<std::span<const uint8_t>> bytes(uint64_t offset, uint64_t n) const {
    if (!has(offset, n)) return std::nullopt;
    return bytes_.subspan(size_t(offset), size_t(n));
  }

 private:
  template <class Reader>
  auto read(uint64_t off, uint64_t n, Reader reader) const
      -> std::optional<decltype(reader(static_cast<const uint8_t*>(nullptr)))> {
    if (!has(off, n)) return std::nullopt;
    return reader(bytes_.data() + off);
  }
  std::span<const uint8_t> bytes_;
};

}  // namespace orvik

// Fixed-width integer writes over a byte pointer: the mirror of the reads in
// layout/byte_order.h. The caller guarantees that the bytes are there.
#pragma once

#include <cstdint>
#include <vector>

namespace orvik {

using Bytes = std::vector<uint8_t>;

inline void putLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline void putLe32(uint8_t* p, uint32_t v) {
  putLe16(p, uint16_t(v));
  putLe16(p + 2, uint16_t(v >> 16));
}

inline void putLe64(uint8_t* p, uint64_t v) {
  putLe32(p, uint32_t(v));
  putLe32(p + 4, uint32_t(v >> 32));
}

inline void putBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

inline void putBe32(uint8_t* p, uint32_t v) {
  putBe16(p, uint16_t(v >> 16));
  putBe16(p + 2, uint16_t(v));
}

inline void putBe64(uint8_t* p, uint64_t v) {
  putBe32(p, uint32_t(v >> 32));
  putBe32(p + 4, uint32_t(v));
}

}  // namespace orvik

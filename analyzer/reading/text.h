// The two text forms of raw file bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvik {

// A fixed-width field read as text: every trailing zero byte removed, all
// other bytes kept as stored.
inline std::string_view trailingZerosTrimmed(std::span<const uint8_t> bytes) {
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == 0) n--;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), n);
}
inline std::string trimTrailingZeros(std::span<const uint8_t> bytes) {
  return std::string(trailingZerosTrimmed(bytes));
}

// Lower-case hexadecimal, two digits per byte, no separators.
inline std::string hexText(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace orvik

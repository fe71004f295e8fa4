// The two text forms of raw file bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvik {

// A fixed-width field read as text: every trailing zero byte removed, all
// other bytes kept as stored.
inline std::string nulTrim(const uint8_t* p, size_t n) {
  while (n > 0 && p[n - 1] == 0) n--;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Lower-case hexadecimal, two digits per byte, no separators.
inline std::string hexText(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; i++) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

}  // namespace orvik

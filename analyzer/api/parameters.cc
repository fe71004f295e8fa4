#include "api/parameters.h"

#include <cstdint>
#include <limits>

namespace orvik {

namespace {

// The longest run of digits after blanks, into 64 bits; false on overflow
// or when there is no digit.
bool scanDigits(std::string_view v, uint64_t& out) {
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) i++;
  if (i == v.size() || v[i] < '0' || v[i] > '9') return false;
  uint64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; i++) {
    uint64_t d = uint64_t(v[i] - '0');
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    n = n * 10 + d;
  }
  out = n;
  return true;
}

}  // namespace

uint32_t pageIdParam(std::string_view v) {
  uint64_t n = 0;
  if (!scanDigits(v, n) || n > std::numeric_limits<uint32_t>::max()) return 0;
  return uint32_t(n);
}

uint64_t keyParam(std::string_view v) {
  uint64_t n = 0;
  return scanDigits(v, n) ? n : 0;
}

uint8_t typeCodeParam(std::string_view v) {
  size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
  if (i == v.size()) return 0;
  // The magnitude saturates; beyond the signed range it clamps to its ends.
  uint64_t mag = 0;
  for (; i < v.size(); i++) {
    if (v[i] < '0' || v[i] > '9') return 0;
    uint64_t d = uint64_t(v[i] - '0');
    mag = mag > (UINT64_MAX - d) / 10 ? UINT64_MAX : mag * 10 + d;
  }
  constexpr uint64_t kMinMag = uint64_t(1) << 63;  // magnitude of INT64_MIN
  int64_t n;
  if (neg) {
    n = mag >= kMinMag ? INT64_MIN : -int64_t(mag);
  } else {
    n = mag >= kMinMag ? INT64_MAX : int64_t(mag);
  }
  return uint8_t(uint64_t(n) & 0xFF);
}

}  // namespace orvik

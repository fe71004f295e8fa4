#include "api/csv_text.h"

#include <array>
#include <cstdint>

namespace orvik {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not start one (overlong forms, surrogates and values past U+10FFFF are
// invalid).
size_t utf8Length(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return uint8_t(s[k]); };
  uint8_t c = at(i);
  size_t n = c < 0x80                 ? 1
             : c >= 0xC2 && c <= 0xDF ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; k++) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  uint8_t c1 = n > 1 ? at(i + 1) : 0;
  if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
  if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
  if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
  if (c == 0xF4 && c1 > 0x8F) return 0;  // past U+10FFFF
  return n;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes that make a field quoted.
constexpr std::array<bool, 256> kNeedsQuotes = [] {
  std::array<bool, 256> t{};
  for (char c : {',', '"', '\r', '\n'}) t[uint8_t(c)] = true;
  return t;
}();

// Bytes a field is not copied as it is for: those that make it quoted, and
// every byte from 0x80 up (UTF-8 to check).
constexpr std::array<bool, 256> kNotPlain = [] {
  std::array<bool, 256> t = kNeedsQuotes;
  for (int c = 0x80; c < 0x100; c++) t[size_t(c)] = true;
  return t;
}();

// Appends s with every byte that does not begin valid UTF-8 written as
// U+FFFD and, when quoted, every quote doubled.
void appendText(std::string& out, std::string_view s, bool quoted) {
  size_t run = 0;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    if (c == '"' && quoted) {
      out.append(s.data() + run, i + 1 - run);
      out += '"';
      run = ++i;
    } else if (c < 0x80) {
      i++;
    } else if (size_t n = utf8Length(s, i)) {
      i += n;
    } else {
      out.append(s.data() + run, i - run);
      out += kReplacement;
      run = ++i;
    }
  }
  out.append(s.data() + run, s.size() - run);
}

}  // namespace

void appendCsvField(std::string& out, std::string_view field) {
  // Most fields are plain ASCII without a separator: one pass, one copy.
  size_t plain = 0;
  while (plain < field.size() && !kNotPlain[uint8_t(field[plain])]) plain++;
  if (plain == field.size()) {
    out.append(field);
    return;
  }
  bool quoted = false;
  for (char c : field) {
    if (kNeedsQuotes[uint8_t(c)]) {
      quoted = true;
      break;
    }
  }
  if (quoted) out += '"';
  appendText(out, field, quoted);
  if (quoted) out += '"';
}

}  // namespace orvik

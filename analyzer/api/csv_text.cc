#include "api/csv_text.h"

#include <array>
#include <cstdint>

#include "output/utf8.h"

namespace orvik {

namespace {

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
    } else if (size_t n = utf8SequenceLength(s, i)) {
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

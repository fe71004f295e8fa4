// Letter case of ASCII text, as HTTP compares header names, tags and file
// extensions: only A to Z fold, whatever the locale.
#pragma once

#include <string_view>

namespace orvik {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace orvik

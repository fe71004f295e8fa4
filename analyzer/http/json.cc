/*
 * Builds JSON text by appending to one string, out_, with no tree of values in between. Callers
 * open and close containers in matching pairs and write a key before each member's value.
 * separate() runs ahead of keys, values and opening brackets and places the commas from two pieces
 * of state: first_, a stack with one flag per open container, and afterKey_, set between a key and
 * its value. Strings are escaped on the way in, and bytes that are not valid UTF-8 are replaced.
 */
#include "http/json.h"

#include <charconv>
#include <cmath>

namespace orvik {

// For {"a":1,"b":2}: key a clears the object's first flag, the value 1 only clears afterKey_, key
// b finds the flag cleared and adds the comma. Outside every container nothing is added.
void JsonWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

void JsonWriter::beginObject() {
  separate();
  out_ += '{';
  first_.push_back(true);
}

void JsonWriter::endObject() {
  out_ += '}';
  first_.pop_back();
}

void JsonWriter::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
}

void JsonWriter::endArray() {
  out_ += ']';
  first_.pop_back();
}

void JsonWriter::key(std::string_view k) {
  separate();
  appendString(k);
  out_ += ':';
  afterKey_ = true;
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

void JsonWriter::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
}

void JsonWriter::integer(int64_t v) {
  separate();
  out_ += std::to_string(v);
}

void JsonWriter::uinteger(uint64_t v) {
  separate();
  out_ += std::to_string(v);
}

void JsonWriter::number(double v) {
  separate();
  out_ += formatDouble(v);
}

// Appends the text unescaped, so the caller must pass finished JSON or blank space.
void JsonWriter::raw(std::string_view encoded) {
  separate();
  out_ += encoded;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not start one (overlong forms, surrogates and values past U+10FFFF are
// invalid).
size_t utf8Len(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return uint8_t(s[k]); };
  uint8_t c = at(i);
  // 80 to BF only continue a sequence, C0 and C1 could only start overlong forms, and F5 and up
  // would pass U+10FFFF.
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

const char kHex[] = "0123456789abcdef";

}  // namespace

void JsonWriter::string(std::string_view s) {
  separate();
  appendString(s);
}

void JsonWriter::appendString(std::string_view s) {
  out_ += '"';
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    if (c >= 0x80) {
      size_t n = utf8Len(s, i);
      if (n == 0) {
        out_ += "\\ufffd";
        i++;
      } else if (n == 3 && c == 0xE2 && uint8_t(s[i + 1]) == 0x80 &&
                 (uint8_t(s[i + 2]) == 0xA8 || uint8_t(s[i + 2]) == 0xA9)) {
        // U+2028 and U+2029 are legal in JSON, but older JavaScript treats them as line ends
        // inside string literals.
        out_ += uint8_t(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out_.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      // With these three escaped, a string cannot form a tag when the JSON is placed inside an
      // HTML page.
      case '<':
        out_ += "\\u003c";
        break;
      case '>':
        out_ += "\\u003e";
        break;
      case '&':
        out_ += "\\u0026";
        break;
      default:
        if (c < 0x20) {
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 15];
        } else {
          out_ += char(c);
        }
    }
    i++;
  }
  out_ += '"';
}

void JsonWriter::bytes(const Bytes& b) {
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  separate();
  out_ += '"';
  size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    // Three bytes make 24 bits, read as four 6-bit indexes from the top: 1, 2, 3 gives 0, 16, 8,
    // 3, which is "AQID".
    uint32_t v = uint32_t(b[i]) << 16 | uint32_t(b[i + 1]) << 8 | b[i + 2];
    for (int s = 18; s >= 0; s -= 6) out_ += kB64[(v >> s) & 63];
  }
  if (size_t rest = b.size() - i) {
    // One or two bytes left over are padded to four characters: 1 gives "AQ==", and 1, 2 gives
    // "AQI=".
    uint32_t v = uint32_t(b[i]) << 16 | (rest == 2 ? uint32_t(b[i + 1]) << 8 : 0);
    out_ += kB64[(v >> 18) & 63];
    out_ += kB64[(v >> 12) & 63];
    out_ += rest == 2 ? kB64[(v >> 6) & 63] : '=';
    out_ += '=';
  }
  out_ += '"';
}

std::string formatDouble(double v) {
  if (!std::isfinite(v)) return "null";  // never produced by our records
  char buf[64];
  double a = std::fabs(v);
  // The same limits at which JavaScript switches to an exponent; they also keep the fixed form
  // short enough for buf.
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, v,
                           exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (exp) {
    // "1e-07" -> "1e-7": no leading zero in the exponent.
    size_t e = s.find('e');
    // Skips the 'e' and the sign that to_chars always writes. The loop stops before the last
    // digit, so the exponent is never emptied.
    size_t d = e + 2;
    while (d + 1 < s.size() && s[d] == '0') s.erase(d, 1);
  }
  return s;
}

void writeJson(JsonWriter& w, const JsonMap& m) {
  w.beginObject();
  for (const auto& [k, v] : m.members()) {
    w.key(k);
    // The members hold encoded JSON already; string() would quote them a second time.
    w.raw(v);
  }
  w.endObject();
}

JsonMap errObj(std::string_view text) { return JsonMap().set("e", std::string(text)); }

}  // namespace orvik

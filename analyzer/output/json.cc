#include "output/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "output/base64.h"
#include "output/utf8.h"

namespace orvik {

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
  appendJsonString(out_, k);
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
  appendInteger(v);
}

void JsonWriter::uinteger(uint64_t v) {
  separate();
  appendInteger(v);
}

void JsonWriter::number(double v) {
  separate();
  char buf[kDoubleChars];
  out_.append(buf, formatDouble(v, buf));
}

void JsonWriter::raw(std::string_view encoded) {
  separate();
  out_ += encoded;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes copied into a JSON string as they are: printable ASCII except the
// quote, the backslash and < > &. Control bytes and bytes from 0x80 up are
// looked at one by one.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; c++) t[size_t(c)] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) t[uint8_t(c)] = false;
  return t;
}();

}  // namespace

void JsonWriter::string(std::string_view s) {
  separate();
  appendJsonString(out_, s);
}

namespace {

void appendEscape(std::string& out, uint8_t c) {
  switch (c) {
    case '"':
      out.append("\\\"", 2);
      return;
    case '\\':
      out.append("\\\\", 2);
      return;
    case '\b':
      out.append("\\b", 2);
      return;
    case '\f':
      out.append("\\f", 2);
      return;
    case '\n':
      out.append("\\n", 2);
      return;
    case '\r':
      out.append("\\r", 2);
      return;
    case '\t':
      out.append("\\t", 2);
      return;
    case '<':
      out.append("\\u003c", 6);
      return;
    case '>':
      out.append("\\u003e", 6);
      return;
    case '&':
      out.append("\\u0026", 6);
      return;
    default: {
      // The other control bytes.
      char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(esc, 6);
    }
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  appendJsonStringPart(out, s);
  out += '"';
}

void appendJsonStringPart(std::string& out, std::string_view s) {
  // Runs of bytes that stand for themselves (printable ASCII other than the
  // escaped ones, and valid UTF-8 other than U+2028/U+2029) are copied in
  // one piece; only the bytes that need an escape are written one by one.
  const char* const data = s.data();
  const size_t n = s.size();
  size_t run = 0;
  size_t i = 0;
  while (i < n) {
    uint8_t c = uint8_t(data[i]);
    if (kPlain[c]) {
      i++;
      continue;
    }
    if (c >= 0x80) {
      size_t len = utf8SequenceLength(s, i);
      bool lineSep = len == 3 && c == 0xE2 && uint8_t(data[i + 1]) == 0x80 &&
                     (uint8_t(data[i + 2]) == 0xA8 || uint8_t(data[i + 2]) == 0xA9);
      if (len != 0 && !lineSep) {
        i += len;
        continue;
      }
      out.append(data + run, i - run);
      if (len == 0) {
        out.append("\\ufffd", 6);
        i++;
      } else {
        out.append(uint8_t(data[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029", 6);
        i += 3;
      }
      run = i;
      continue;
    }
    out.append(data + run, i - run);
    appendEscape(out, c);
    run = ++i;
  }
  out.append(data + run, n - run);
}

void JsonWriter::bytes(const Bytes& b) {
  separate();
  // Sized once, then written in place: '"', the base64 (and the encoder's
  // closing zero byte, overwritten by the closing '"').
  size_t at = out_.size();
  out_.resize(at + base64Length(b.size()) + 2);
  char* p = out_.data() + at;
  *p++ = '"';
  p += encodeBase64(b, p);
  *p = '"';
}

void JsonWriter::hexString(const uint8_t* p, size_t n, std::string_view suffix) {
  separate();
  beginStringValue();
  hexPart(p, n);
  stringPart(suffix);
  endStringValue();
}

void JsonWriter::hexPart(const uint8_t* p, size_t n) {
  // The two digits of every byte value, looked up in pairs.
  static constexpr std::array<char, 512> kPairs = [] {
    std::array<char, 512> t{};
    for (size_t b = 0; b < 256; b++) {
      t[2 * b] = kHex[b >> 4];
      t[2 * b + 1] = kHex[b & 15];
    }
    return t;
  }();
  size_t at = out_.size();
  out_.resize(at + 2 * n);
  char* q = out_.data() + at;
  for (size_t i = 0; i < n; i++) std::memcpy(q + 2 * i, &kPairs[2 * size_t(p[i])], 2);
}

void JsonWriter::beginString() {
  separate();
  beginStringValue();
}

size_t formatDouble(double v, char* buf) {
  if (!std::isfinite(v)) {  // never produced by our records
    std::memcpy(buf, "null", 4);
    return 4;
  }
  double a = std::fabs(v);
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + kDoubleChars, v,
                           exp ? std::chars_format::scientific : std::chars_format::fixed);
  size_t len = size_t(res.ptr - buf);
  if (exp) {
    // "1e-07" -> "1e-7": no leading zero in the exponent.
    size_t d = size_t(std::find(buf, res.ptr, 'e') - buf) + 2;
    size_t z = d;
    while (z + 1 < len && buf[z] == '0') z++;
    std::memmove(buf + d, buf + z, len - z);
    len -= z - d;
  }
  return len;
}

std::string formatDouble(double v) {
  char buf[kDoubleChars];
  return std::string(buf, formatDouble(v, buf));
}

void writeJson(JsonWriter& w, const JsonMap& m) {
  w.beginObject();
  for (const auto& [k, v] : m.members()) {
    w.key(k);
    w.raw(v);
  }
  w.endObject();
}

JsonMap errObj(std::string_view text) { return JsonMap().set("e", std::string(text)); }

}  // namespace orvik

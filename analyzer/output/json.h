// The JSON writer behind every API reply. The reply format is a contract
// down to the byte:
//  - records are objects with their members in declared order; each record
//    type provides writeJson(JsonWriter&, const Record&) next to its fields;
//  - objects built from a JsonMap have their members in ascending byte order
//    of the keys;
//  - a std::vector<T> that never received an element is written null (a list
//    comes into being with its first element); a std::optional<std::vector>
//    that holds an empty vector was created in advance and is written [];
//  - Bytes (a list of bytes) is written as one base64 string, "" when empty;
//  - integers of every width in decimal, doubles in the shortest form that
//    reads back the same ("50", "1.5625", "1e+21", "1e-7");
//  - strings escape " \ and control bytes, < > & as \u003c \u003e \u0026,
//    U+2028/U+2029, and write \ufffd for every byte that is not valid UTF-8.
#pragma once

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvik {

using Bytes = std::vector<uint8_t>;

// s as a JSON string, quotes included, escaped as above, appended to out.
void appendJsonString(std::string& out, std::string_view s);
// The same without the quotes: the inside of a string written in parts.
void appendJsonStringPart(std::string& out, std::string_view s);

// An integer in decimal, appended to out: a JSON number, or a CSV field.
template <class Int>
void appendDecimal(std::string& out, Int v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view k);

  void null();
  void boolean(bool v);
  void integer(int64_t v);
  void uinteger(uint64_t v);
  void number(double v);
  void string(std::string_view s);
  void bytes(const Bytes& b);
  // An already encoded JSON value.
  void raw(std::string_view encoded);
  // A string of the lower-case hex digits of n bytes at p (two per byte)
  // followed by suffix, written in place.
  void hexString(const uint8_t* p, size_t n, std::string_view suffix = {});

  // A string value written in parts: beginString, any number of parts, then
  // endString. Each part is escaped on its own, which equals escaping the
  // whole text as long as no multi-byte UTF-8 sequence is split between
  // two parts.
  void beginString();
  void stringPart(std::string_view s) { appendJsonStringPart(out_, s); }
  template <class Int>
  void integerPart(Int v) {
    appendInteger(v);
  }
  void hexPart(const uint8_t* p, size_t n);
  void endString() { endStringValue(); }

  // Makes room for n more bytes of output.
  void reserve(size_t n) { out_.reserve(out_.size() + n); }

  // One member of a record: the key, then the value by its writeJson.
  template <class T>
  void field(std::string_view k, const T& v);

  const std::string& str() const { return out_; }
  // The output so far, leaving the writer's output empty; the writer goes on
  // where it stopped (inside the same containers).
  std::string take() {
    std::string out = std::move(out_);
    out_.clear();
    return out;
  }

 private:
  void separate();
  void beginStringValue() { out_ += '"'; }
  void endStringValue() { out_ += '"'; }
  template <class Int>
  void appendInteger(Int v) {
    appendDecimal(out_, v);
  }
  std::string out_;
  std::vector<bool> first_;  // one flag per open container
  bool afterKey_ = false;
};

// Value writers for the scalar types. Records add their own overloads.
inline void writeJson(JsonWriter& w, bool v) { w.boolean(v); }
inline void writeJson(JsonWriter& w, double v) { w.number(v); }
inline void writeJson(JsonWriter& w, std::string_view s) { w.string(s); }
inline void writeJson(JsonWriter& w, const std::string& s) { w.string(s); }
inline void writeJson(JsonWriter& w, const char* s) { w.string(s); }
inline void writeJson(JsonWriter& w, const Bytes& b) { w.bytes(b); }

template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
void writeJson(JsonWriter& w, T v) {
  if constexpr (std::is_signed_v<T>) {
    w.integer(int64_t(v));
  } else {
    w.uinteger(uint64_t(v));
  }
}

template <class T>
void writeJson(JsonWriter& w, const std::vector<T>& v) {
  if (v.empty()) return w.null();
  w.beginArray();
  for (const auto& e : v) writeJson(w, e);
  w.endArray();
}

template <class T>
void writeJson(JsonWriter& w, const std::optional<std::vector<T>>& v) {
  if (!v) return w.null();
  w.beginArray();
  for (const auto& e : *v) writeJson(w, e);
  w.endArray();
}

template <class T>
void JsonWriter::field(std::string_view k, const T& v) {
  key(k);
  writeJson(*this, v);
}

// Encodes any value that has a writeJson overload.
template <class T>
std::string toJson(const T& v) {
  JsonWriter w;
  writeJson(w, v);
  return w.take();
}

// An object built from text keys: members come out in ascending byte order
// of the keys, whatever order they were set in.
class JsonMap {
 public:
  template <class T>
  JsonMap& set(std::string k, const T& v) {
    members_[std::move(k)] = toJson(v);
    return *this;
  }
  const std::map<std::string, std::string>& members() const { return members_; }

 private:
  std::map<std::string, std::string> members_;  // key -> encoded value
};

void writeJson(JsonWriter& w, const JsonMap& m);

// The error object {"e": text}.
JsonMap errObj(std::string_view text);

// Shortest round-trip decimal form of a double, with the exponent rules
// above. Exposed for tests.
std::string formatDouble(double v);
// The same written into buf, which holds at least kDoubleChars bytes;
// returns the length.
inline constexpr size_t kDoubleChars = 64;
size_t formatDouble(double v, char* buf);

}  // namespace orvik

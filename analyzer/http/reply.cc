#include "http/reply.h"

#include <limits>
#include <memory>

namespace orvik {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

void sendBody(Response& res, std::string body, const std::string& type) {
  auto text = std::make_shared<const std::string>(std::move(body));
  res.setStreamed(text->size(), type,
                  [text](size_t offset, size_t length, const BodyWriter& write) {
                    return write(text->data() + offset, length);
                  });
}

void sendStatic(Response& res, std::string_view text, const std::string& type) {
  res.setStreamed(text.size(), type, [text](size_t offset, size_t length, const BodyWriter& write) {
    return write(text.data() + offset, length);
  });
}

std::optional<std::string> formDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += char(hi << 4 | lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string queryValue(std::string_view target, std::string_view name) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return "";
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    auto key = formDecode(pair.substr(0, eq));
    auto value = formDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (key && value && *key == name) return *value;
  }
  return "";
}

std::string queryParam(const Request& req, std::string_view name) {
  return queryValue(req.target, name);
}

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

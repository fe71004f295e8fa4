/*
 * Hands reply bodies to the Response as streams over text in memory, and reads parameters out of
 * the raw request target. Query text is split first and decoded afterwards, so an escaped "&" or
 * "=" stays part of its name or value.
 */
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

}  // namespace

void sendBody(Response& res, std::string body, const std::string& type) {
  // The reader runs after this function has returned, so it must own the text. A shared pointer
  // lets copies of the std::function use one buffer instead of duplicating the body.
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
      // Two digits must follow the "%": "%4" is refused, while "%41" gives 4 << 4 | 1 = 65, the
      // letter "A".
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
    // A name without "=" has an empty value, which the caller cannot tell from an absent one.
    auto value = formDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    // A pair with a malformed escape is passed over, and a later pair of the same name can still
    // match.
    if (key && value && *key == name) return *value;
  }
  return "";
}

std::string queryParam(const Request& req, std::string_view name) {
  return queryValue(req.target, name);
}

}  // namespace orvik

#include "http/page_policy.h"

#include "http/sha256.h"

namespace orvik {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Position of needle in html from pos on, ignoring ASCII letter case.
size_t findIgnoringCase(std::string_view html, std::string_view needle, size_t pos) {
  for (; pos + needle.size() <= html.size(); pos++) {
    size_t i = 0;
    while (i < needle.size() && lower(html[pos + i]) == needle[i]) i++;
    if (i == needle.size()) return pos;
  }
  return std::string_view::npos;
}

std::string normalizedLineEnds(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\r') {
      out += s[i];
    } else {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') i++;
    }
  }
  return out;
}

bool hasSrcAttribute(std::string_view tag) {
  size_t at = findIgnoringCase(tag, "src", 0);
  while (at != std::string_view::npos) {
    char before = tag[at - 1];
    bool startsName = before == ' ' || before == '\t' || before == '\n' || before == '\r';
    size_t after = at + 3;
    while (after < tag.size() && tag[after] == ' ') after++;
    if (startsName && after < tag.size() && tag[after] == '=') return true;
    at = findIgnoringCase(tag, "src", at + 3);
  }
  return false;
}

std::string base64(const std::array<uint8_t, 32>& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (n > 1) v |= uint32_t(bytes[i + 1]) << 8;
    if (n > 2) v |= bytes[i + 2];
    for (size_t k = 0; k < 4; k++) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

}  // namespace

std::vector<std::string> inlineScripts(std::string_view html) {
  std::vector<std::string> scripts;
  size_t pos = 0;
  for (;;) {
    size_t open = findIgnoringCase(html, "<script", pos);
    if (open == std::string_view::npos) break;
    size_t tagEnd = html.find('>', open);
    if (tagEnd == std::string_view::npos) break;
    size_t close = findIgnoringCase(html, "</script", tagEnd + 1);
    if (close == std::string_view::npos) break;
    std::string_view tag = html.substr(open, tagEnd - open);
    if (!hasSrcAttribute(tag)) {
      scripts.push_back(normalizedLineEnds(html.substr(tagEnd + 1, close - tagEnd - 1)));
    }
    pos = close;
  }
  return scripts;
}

std::string pagePolicy(std::string_view html) {
  std::string scriptSources;
  for (const auto& script : inlineScripts(html)) {
    scriptSources += " 'sha256-" + base64(sha256(script)) + "'";
  }
  if (scriptSources.empty()) scriptSources = " 'none'";
  return "default-src 'self'; script-src" + scriptSources +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; "
         "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

}  // namespace orvik

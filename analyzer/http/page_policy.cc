/*
 * Builds a page's Content-Security-Policy from the page itself. The HTML is scanned for script
 * elements without a src attribute, each text is brought to the line ends a browser hashes, and
 * its SHA-256 goes into script-src. The policy must be built from the same HTML that is sent,
 * since a changed script no longer matches its hash.
 */
#include "http/page_policy.h"

#include <openssl/evp.h>

#include <span>

#include "http/ascii.h"
#include "output/base64.h"

namespace orvik {

namespace {

// Position of needle in html from pos on, ignoring ASCII letter case.
size_t findIgnoringCase(std::string_view html, std::string_view needle, size_t pos) {
  // Adding on the left instead of subtracting on the right keeps the unsigned sizes from wrapping
  // when html is shorter than needle.
  for (; pos + needle.size() <= html.size(); pos++)
    if (equalsIgnoringCase(html.substr(pos, needle.size()), needle)) return pos;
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
      // The LF of a CR LF pair is skipped because the CR already produced one: "a\r\n\rb" becomes
      // "a\n\nb".
      if (i + 1 < s.size() && s[i + 1] == '\n') i++;
    }
  }
  return out;
}

bool hasSrcAttribute(std::string_view tag) {
  size_t at = findIgnoringCase(tag, "src", 0);
  while (at != std::string_view::npos) {
    // The tag passed in begins with "<script", so a match is never at index 0 and the character
    // before it exists.
    char before = tag[at - 1];
    bool startsName = before == ' ' || before == '\t' || before == '\n' || before == '\r';
    size_t after = at + 3;
    while (after < tag.size() && tag[after] == ' ') after++;
    // Both sides are checked so that only the whole name counts: "data-src=" fails on the "-"
    // before it, "srcset=" on the "s" after it.
    if (startsName && after < tag.size() && tag[after] == '=') return true;
    at = findIgnoringCase(tag, "src", at + 3);
  }
  return false;
}

// The base64 of the SHA-256 digest of text, as a policy names a script.
std::string sha256Base64(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return base64Text(std::span<const uint8_t>(digest, length));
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
    // The search resumes behind the script's text, so a "<script" inside that text is not taken
    // for a new element.
    pos = close;
  }
  return scripts;
}

std::string pagePolicy(std::string_view html) {
  std::string scriptSources;
  for (const auto& script : inlineScripts(html)) {
    scriptSources += " 'sha256-" + sha256Base64(script) + "'";
  }
  // Without inline scripts the list would be empty; 'none' states outright that no script may run.
  if (scriptSources.empty()) scriptSources = " 'none'";
  return "default-src 'self'; script-src" + scriptSources +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; "
         "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

}  // namespace orvik

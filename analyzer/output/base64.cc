#include "output/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace orvik {

size_t encodeBase64(std::span<const uint8_t> bytes, char* out) {
  // The encoder counts in int: long inputs go in pieces of whole groups.
  constexpr size_t kPiece = size_t(3) << 20;
  size_t written = 0;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    size_t n = std::min(kPiece, bytes.size() - at);
    written += size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + written),
                                      bytes.data() + at, int(n)));
  }
  out[written] = '\0';
  return written;
}

std::string base64Text(std::span<const uint8_t> bytes) {
  std::string out(base64Length(bytes.size()) + 1, '\0');
  out.resize(encodeBase64(bytes, out.data()));
  return out;
}

}  // namespace orvik

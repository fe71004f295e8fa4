// Standard base64 (RFC 4648, with padding), through libcrypto's encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvik {

// Characters the base64 of n bytes takes.
constexpr size_t base64Length(size_t n) { return (n + 2) / 3 * 4; }

// Writes the base64 of bytes at out, which has room for
// base64Length(bytes.size()) + 1 characters (the encoder ends with a zero
// byte); returns the characters written, the zero byte not counted.
size_t encodeBase64(std::span<const uint8_t> bytes, char* out);

std::string base64Text(std::span<const uint8_t> bytes);

}  // namespace orvik

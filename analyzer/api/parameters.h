// The rules by which the endpoints read their query parameters: page ids,
// primary keys and index-type codes (doc/api.md states them).
#pragma once

#include <cstdint>
#include <string_view>

namespace orvik {

// Page-id rule: blanks (spaces, tabs) skipped, then the longest run of
// decimal digits; anything after it is ignored. No sign. An empty value, a
// first character that is not a digit and a number of 2^32 or more give 0.
uint32_t pageIdParam(std::string_view v);

// The same rule read into 64 bits (2^64 or more gives 0), for primary keys.
uint64_t keyParam(std::string_view v);

// Type-code rule: the whole value must be an optional sign and decimal
// digits (anything else gives 0); it is clamped to the signed 64-bit range
// and its low 8 bits are used.
uint8_t typeCodeParam(std::string_view v);

}  // namespace orvik

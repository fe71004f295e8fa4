// SHA-256 (FIPS 180-4), for the hashes of the page's inline scripts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvik {

std::array<uint8_t, 32> sha256(std::string_view data);

}  // namespace orvik

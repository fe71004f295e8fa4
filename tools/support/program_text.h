// What the command-line programs say alike: why a file cannot be read, and
// numbers grouped for people.
#pragma once

#include <cstdint>
#include <string>

namespace orvik {

// Why the file at path cannot be read, in the system's words ("No such file
// or directory", "Permission denied", "is a directory"), or empty when it
// can be opened for reading.
std::string unreadableReason(const std::string& path);

// 1234567 as "1,234,567".
std::string groupedDigits(uint64_t n);

}  // namespace orvik

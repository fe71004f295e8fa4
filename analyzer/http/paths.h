// File-system path text: joining and cleaning, without touching the disk.
#pragma once

#include <string>

namespace orvik {

// Joins base and p with "/" and cleans the result: repeated separators
// folded, "." dropped, ".." resolved (never above the root), no trailing
// separator. A relative base stays relative.
std::string joinClean(const std::string& base, const std::string& p);

}  // namespace orvik

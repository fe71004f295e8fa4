// Path text, for URLs and the file system: joining and cleaning, without
// touching the disk. One cleaning rule serves both: repeated separators
// folded, "." elements dropped, ".." removing the element before it (never
// above the root of an absolute path).
#pragma once

#include <string>
#include <string_view>

namespace orvik {

// Joins base and p with "/" and cleans the result; no trailing separator. A
// relative base stays relative, keeping the ".." that lead out of it.
std::string joinClean(const std::string& base, const std::string& p);

// Cleans a URL path; a trailing slash is kept. Always starts with "/".
std::string cleanPath(std::string_view p);

}  // namespace orvik

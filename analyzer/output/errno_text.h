// The system's words for an errno value, as the programs write them in
// their messages.
#pragma once

#include <string>

namespace orvik {

// The text of err, led by a lower-case letter: "no such file or directory".
std::string errnoText(int err);

}  // namespace orvik

// The process log: "YYYY/MM/DD HH:MM:SS file.cc:LINE: message" in local
// time, one line each, on standard error.
#pragma once

#include <string_view>

namespace orvik {

void logLine(const char* file, int line, std::string_view msg);

}  // namespace orvik

#define ORVIK_LOG(msg) ::orvik::logLine(__FILE__, __LINE__, (msg))

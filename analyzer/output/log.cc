/*
 * Builds a whole stamped log line in memory, then hands it to standard error in one call.
 */
#include "output/log.h"

#include <unistd.h>

#include <ctime>
#include <string>

namespace orvik {

void logLine(const char* file, int line, std::string_view msg) {
  std::string_view base = file;
  // Keeps what follows the last slash: output/log.cc becomes log.cc, and a bare name stays whole.
  if (size_t slash = base.rfind('/'); slash != std::string_view::npos)
    base.remove_prefix(slash + 1);
  time_t now = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char stamp[32];
  ::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string out = stamp;
  out += base;
  out += ':';
  out += std::to_string(line);
  out += ": ";
  out += msg;
  // A message that brings its own newline gets no second one.
  if (out.back() != '\n') out += '\n';
  // One write, so concurrent lines never interleave.
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, out.data(), out.size());
}

}  // namespace orvik

#include "http/paths.h"

#include <sstream>
#include <vector>

namespace orvik {

std::string joinClean(const std::string& base, const std::string& p) {
  std::string joined = base.empty() ? p : p.empty() ? base : base + "/" + p;
  bool abs = !joined.empty() && joined[0] == '/';
  std::vector<std::string> parts;
  std::stringstream ss(joined);
  for (std::string el; std::getline(ss, el, '/');) {
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!abs) {
        parts.push_back(el);
      }
      continue;
    }
    parts.push_back(el);
  }
  std::string out = abs ? "/" : "";
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

}  // namespace orvik

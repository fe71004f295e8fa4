/*
 * Cleans paths as text by splitting them into elements, resolving "." and "..", and putting the
 * rest back together. joinClean keeps relative paths relative, while cleanPath treats its input as
 * absolute.
 */
#include "http/paths.h"

#include <vector>

namespace orvik {

namespace {

// The elements of path, cleaned. A ".." that finds no element to remove is
// dropped from an absolute path and kept in a relative one.
std::vector<std::string_view> cleanElements(std::string_view path, bool absolute) {
  std::vector<std::string_view> parts;
  // The views returned point into path, so its text must outlive them. The loop ends once i passes
  // the size, as the last element sets it to size + 1.
  for (size_t i = 0; i <= path.size();) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view element = path.substr(i, slash - i);
    i = slash + 1;
    if (element.empty() || element == ".") continue;
    if (element != "..") {
      parts.push_back(element);
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!absolute) {
      parts.push_back(element);
    }
  }
  return parts;
}

}  // namespace

std::string joinClean(const std::string& base, const std::string& p) {
  // An empty base adds no separator, which would turn a relative p into an absolute path.
  std::string joined = base.empty() ? p : p.empty() ? base : base + "/" + p;
  bool absolute = !joined.empty() && joined[0] == '/';
  std::string out = absolute ? "/" : "";
  bool first = true;
  for (std::string_view element : cleanElements(joined, absolute)) {
    if (!first) out += '/';
    out += element;
    first = false;
  }
  return out.empty() ? "." : out;
}

std::string cleanPath(std::string_view p) {
  std::string out;
  for (std::string_view element : cleanElements(p, true)) {
    out += '/';
    out += element;
  }
  // Only a final "/" counts as trailing: "/a/b/" keeps it, "/a/." becomes "/a".
  bool trailing = !p.empty() && p.back() == '/';
  if (out.empty() || trailing) out += '/';
  return out;
}

}  // namespace orvik

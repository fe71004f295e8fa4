// Request routing: exact patterns and prefix patterns (ending in "/"), the
// longest matching pattern wins, "/" catches everything. Paths are cleaned
// first; a request whose path is not clean is redirected (301) to the clean
// form, and a path equal to a prefix pattern without its final slash is
// redirected to the slashed form. The query is kept in both redirects.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "http/paths.h"

namespace orvik {

using Handler = std::function<void(const Request&, Response&)>;

class Router {
 public:
  void add(std::string pattern, Handler h);
  // Routes one request of any method.
  void serve(const Request& req, Response& res) const;

 private:
  struct Route {
    std::string pattern;
    Handler handler;
  };
  const Route* match(std::string_view path) const;
  std::vector<Route> routes_;
};

// Text made safe for HTML content and attribute values.
std::string htmlEscape(std::string_view s);

// A permanent redirect to location, with a short HTML body.
void redirect(Response& res, const std::string& location);

}  // namespace orvik

/*
 * Sends each request to the handler with the longest matching pattern, after redirecting to the
 * clean or slashed form of its path where needed. Patterns are compared with the path as it was
 * sent, percent escapes included. Without a match the Response is left untouched, its status still
 * -1.
 */
#include "http/router.h"

namespace orvik {

std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void redirect(Response& res, const std::string& location) {
  res.status = 301;
  res.setHeader("Location", location);
  // The location can carry the path and query of the request, so it is escaped before it enters
  // the HTML; the header takes it unescaped.
  std::string body = "<a href=\"" + htmlEscape(location) + "\">Moved Permanently</a>.\n\n";
  res.setText(body, "text/html; charset=utf-8");
}

void Router::add(std::string pattern, Handler h) {
  routes_.push_back({std::move(pattern), std::move(h)});
}

const Router::Route* Router::match(std::string_view path) const {
  const Route* best = nullptr;
  for (const auto& r : routes_) {
    // Patterns must not be empty, since back() needs a last character.
    bool prefix = r.pattern.back() == '/';
    bool hit = prefix ? path.starts_with(r.pattern) : path == r.pattern;
    // The strict comparison keeps the route added first when a pattern was added twice.
    if (hit && (!best || r.pattern.size() > best->pattern.size())) best = &r;
  }
  return best;
}

namespace {

// The escaped path of a request target: "origin-form" as sent, or the path
// of an absolute URI.
std::string_view targetPath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.starts_with(scheme)) {
      target.remove_prefix(scheme.size());
      size_t slash = target.find('/');
      // An absolute URI without a path gives an empty view, which cleanPath turns into "/", so
      // serve answers with a redirect.
      return slash == std::string_view::npos ? std::string_view() : target.substr(slash);
    }
  }
  return target;
}

std::string withQuery(std::string path, std::string_view target) {
  size_t q = target.find('?');
  // A lone "?" with nothing behind it is dropped.
  if (q != std::string_view::npos && q + 1 < target.size()) {
    path += target.substr(q);
  }
  return path;
}

}  // namespace

void Router::serve(const Request& req, Response& res) const {
  std::string_view path = targetPath(req.target);
  std::string clean = cleanPath(path);
  if (clean != path) return redirect(res, withQuery(clean, req.target));
  const Route* r = match(clean);
  bool exact = r && r->pattern == clean;
  // An exact match goes first, so a route "/s" is served even if "/s/" exists too. Otherwise
  // "/s?x=1" is redirected to "/s/?x=1", even when a shorter prefix such as "/" has matched.
  if (!exact && clean != "/") {
    // "/api/table" and "/s" lead to their prefix patterns.
    std::string slashed = clean + "/";
    for (const auto& route : routes_) {
      if (route.pattern == slashed) return redirect(res, withQuery(slashed, req.target));
    }
  }
  if (r) r->handler(req, res);
}

}  // namespace orvik

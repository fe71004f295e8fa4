/*
 * Decides from the Host and Origin headers whether a request is to be answered. The host must be
 * an IP literal or one of the given names; an origin must repeat that same host behind a web
 * scheme. Both checks work on text alone, without looking up names.
 */
#include "http/request_guard.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>

#include "http/ascii.h"

namespace orvik {

namespace {

// A port after the host: one to five digits, at most 65535.
bool isPort(std::string_view p) {
  // The length limit also keeps n at 99999 or less, so the sum cannot overflow.
  if (p.empty() || p.size() > 5) return false;
  unsigned n = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + unsigned(c - '0');
  }
  return n <= 65535;
}

bool isAddress(int family, std::string_view text) {
  std::string s(text);
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(family, s.c_str(), buf) == 1;
}

}  // namespace

std::vector<std::string> localHostNames() {
  std::vector<std::string> names{"localhost"};
  // The zeroed buffer is one byte longer than the size passed on, so the name is terminated even
  // if it was cut short.
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) == 0 && buf[0]) names.emplace_back(buf);
  return names;
}

bool hostAllowed(std::string_view host, const std::vector<std::string>& names) {
  if (host.empty()) return true;
  if (host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && isPort(rest.substr(1)))) return false;
    return isAddress(AF_INET6, host.substr(1, close - 1));
  }
  // An IPv6 address without brackets fails here: "::1" splits at its first colon and ":1" is no
  // port.
  size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    if (!isPort(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  if (isAddress(AF_INET, host)) return true;
  // One final dot is dropped after the address test, so "localhost." matches "localhost" but
  // "127.0.0.1." does not count as an address.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return false;
  for (const auto& name : names) {
    if (equalsIgnoringCase(host, name)) return true;
  }
  return false;
}

bool originAllowed(std::string_view origin, std::string_view host,
                   const std::vector<std::string>& names) {
  if (origin.empty()) return true;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() > scheme.size() &&
        equalsIgnoringCase(origin.substr(0, scheme.size()), scheme)) {
      std::string_view rest = origin.substr(scheme.size());
      return !host.empty() && equalsIgnoringCase(rest, host) && hostAllowed(host, names);
    }
  }
  return false;
}

}  // namespace orvik

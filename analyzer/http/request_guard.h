// Which requests the service answers. The service reads the local file
// system for whoever reaches it, which is its purpose on a trusted network;
// these rules keep web pages of other sites, open in the user's browser,
// from using it. A Host header that names some other site is a page of that
// site reaching the service through its own DNS name (DNS rebinding); an
// Origin header of another site is a cross-site form or fetch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// The names under which this machine is its own: "localhost" and the
// machine's host name.
std::vector<std::string> localHostNames();

// True when host (a Host header: a name or an IP literal, IPv6 in
// brackets, with an optional port) is an IP literal of any address or, in
// any letter case and with an optional final dot, one of names. An empty
// host (a request without the header) is accepted: a browser always sends
// one.
bool hostAllowed(std::string_view host, const std::vector<std::string>& names);

// True when origin (an Origin header) is absent, or is the origin of the
// service as the request reached it: "http://" or "https://" followed by
// exactly the request's host (letter case aside), and that host is allowed.
// "null" (a sandboxed document, a file) and every other site are refused.
bool originAllowed(std::string_view origin, std::string_view host,
                   const std::vector<std::string>& names);

}  // namespace orvik

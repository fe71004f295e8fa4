// The HTTP server: every connection is served by a worker thread of its
// own (threads are reused across connections), so slow or idle clients
// (kept-alive browser connections, half-sent requests) never hold up anyone
// else's request. Every reply says "X-Content-Type-Options: nosniff";
// requests of other sites (a foreign Host, or a foreign Origin on anything
// but GET and HEAD) are refused with 403, bodies over 64 KiB with 413.
#pragma once

#include <string>

#include "http/router.h"

namespace orvik {

// True when address is a numeric IPv4 or IPv6 address ("127.0.0.1", "::1").
bool isListenAddress(const std::string& address);

// Binds port on address (empty: every interface) and serves router until
// the listener fails. Returns the error text of the failure.
std::string serve(const Router& router, const std::string& address, int port);

}  // namespace orvik

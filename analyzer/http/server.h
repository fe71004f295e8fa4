// The HTTP server: every connection is served on its own thread, so slow
// or idle clients (kept-alive browser connections, half-sent requests)
// never hold up anyone else's request.
#pragma once

#include <string>

#include "http/router.h"

namespace orvik {

// Binds port on all interfaces and serves router until the listener fails.
// Returns the error text of the failure.
std::string serve(const Router& router, int port);

}  // namespace orvik

// The one meeting point of the router and the HTTP library: a library
// request is copied into a Request, routed, and the Response is handed back
// to the library (status, headers, then the body as text the library may
// compress, or streamed as it is).
#pragma once

#include <httplib.h>

#include "http/router.h"

namespace orvik {

void serveThroughLibrary(const Router& router, const httplib::Request& libRequest,
                         httplib::Response& libResponse);

}  // namespace orvik

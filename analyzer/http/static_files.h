// Static files of the working directory under "/s/": a file's bytes with a
// content type, an HTML listing for a directory, "404 page not found"
// otherwise. Nothing outside the root is ever reached: ".." (escaped or
// not) stops at the root, and a symbolic link whose target lies outside the
// root is treated as absent. Every reply carries
// "Content-Security-Policy: sandbox".
#pragma once

#include <string>
#include <string_view>

#include "http/message.h"

namespace orvik {

// root is the working directory; prefix is the route prefix ("/s/").
void handleStaticFile(const std::string& root, std::string_view prefix, const Request& req,
                      Response& res);

// Content type by the file name's extension; "" when unknown.
std::string contentTypeByName(std::string_view name);

}  // namespace orvik

// Directory listing behind the file browser.
#pragma once

#include <httplib.h>

#include <string>

namespace orvik {

// cwd is the process's working directory (empty when it is unknown).
void ldH(const std::string& cwd, const httplib::Request& req, httplib::Response& res);

}  // namespace orvik

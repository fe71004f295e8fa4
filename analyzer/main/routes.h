// The route table of the service.
#pragma once

#include <string>

#include "http/router.h"

namespace orvik {

struct OpenDatabase;

// The sixteen routes over the open-database state db; cwd is the working
// directory, the root of the static files and of relative paths.
Router makeRouter(OpenDatabase& db, const std::string& cwd);

}  // namespace orvik

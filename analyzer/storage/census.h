// The page census: every page of the file with its type and fill.
#pragma once

#include <httplib.h>

namespace orvik {

struct Db;

void pagesH(Db& db, const httplib::Request& req, httplib::Response& res);

}  // namespace orvik

// Data pages: rows decoded by the schema version that wrote them.
#pragma once

#include <httplib.h>

namespace orvik {

struct Db;

void dpH(Db& db, const httplib::Request& req, httplib::Response& res);

}  // namespace orvik

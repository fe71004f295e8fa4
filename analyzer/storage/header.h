// The header block, decoded field by field from the file at every request.
#pragma once

#include <httplib.h>

namespace orvik {

struct Db;

void hdrH(Db& db, const httplib::Request& req, httplib::Response& res);

}  // namespace orvik

// Primary-key lookup: descends a primary index to the data page that holds a key.
#pragma once

#include <httplib.h>

namespace orvik {

struct Db;

void findPkH(Db& db, const httplib::Request& req, httplib::Response& res);

}  // namespace orvik

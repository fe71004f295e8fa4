// Index data pages: one node of an index B+ tree, read by an index type's entry layout.
#pragma once

#include <httplib.h>

namespace orvik {

struct Db;

void ipH(Db& db, const httplib::Request& req, httplib::Response& res);
void btH(Db& db, const httplib::Request& req, httplib::Response& res);

}  // namespace orvik

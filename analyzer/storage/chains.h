// A table's heap chain and the chain of free pages.
#pragma once

#include <httplib.h>

namespace orvik {

struct Db;

void heapH(Db& db, const httplib::Request& req, httplib::Response& res);
void freeH(Db& db, const httplib::Request& req, httplib::Response& res);

}  // namespace orvik

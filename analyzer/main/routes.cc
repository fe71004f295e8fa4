#include "main/routes.h"

#include "api/check.h"
#include "http/list_dir.h"
#include "http/page_policy.h"
#include "http/reply.h"
#include "http/static_files.h"
#include "page/page.h"
#include "storage/catalog.h"
#include "storage/census.h"
#include "storage/chains.h"
#include "storage/data_page.h"
#include "storage/db.h"
#include "storage/header.h"
#include "storage/index_page.h"
#include "storage/pk_lookup.h"

namespace orvik {

namespace {

void homeH(const std::string& policy, Response& res) {
  res.status = 200;
  res.setHeader("Cache-Control", "no-store, no-cache, must-revalidate");
  res.setHeader("Content-Security-Policy", policy);
  sendStatic(res, pg, "text/html; charset=utf-8");
}

// A handler over the open-database state.
Handler on(Db& db, void (*h)(Db&, const Request&, Response&)) {
  return [&db, h](const Request& req, Response& res) { h(db, req, res); };
}

}  // namespace

Router makeRouter(Db& db, const std::string& cwd) {
  Router r;
  r.add("/", [policy = pagePolicy(pg)](const auto&, auto& res) { homeH(policy, res); });
  r.add("/api/list-dir", [cwd](const auto& req, auto& res) { ldH(cwd, req, res); });
  r.add("/api/open-db", [&db, cwd](const auto& req, auto& res) { openH(db, cwd, req, res); });
  r.add("/api/stats", on(db, stH));
  r.add("/api/tables", on(db, taH));
  r.add("/api/table/", on(db, tdH));
  r.add("/api/data-page", on(db, dpH));
  r.add("/api/index-page", on(db, ipH));
  r.add("/api/btree", on(db, btH));
  r.add("/api/header", on(db, hdrH));
  r.add("/api/heap-chain", on(db, heapH));
  r.add("/api/free-pages", on(db, freeH));
  r.add("/api/pages", on(db, pagesH));
  r.add("/api/find-pk", on(db, findPkH));
  r.add("/api/check", on(db, checkH));
  r.add("/s/", [cwd](const auto& req, auto& res) { staticH(cwd, "/s/", req, res); });
  return r;
}

}  // namespace orvik

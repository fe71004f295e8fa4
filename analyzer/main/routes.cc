/*
 * Binds each URL path of the service to the function that answers it. The handlers that use the
 * database hold a reference to the one OpenDatabase passed in, so it must outlive the returned
 * router, and they all work on the same state. Handlers that need only that state are wrapped by
 * on(); those that also take the working directory get a lambda with its own copy of it.
 */
#include "main/routes.h"

#include "api/check.h"
#include "api/comparison.h"
#include "api/database.h"
#include "api/endpoints.h"
#include "api/space.h"
#include "http/list_dir.h"
#include "http/page_policy.h"
#include "http/reply.h"
#include "http/static_files.h"
#include "page/page.h"

namespace orvik {

namespace {

void handleHomePage(const std::string& policy, Response& res) {
  res.status = 200;
  // Keeps browsers from storing the page, so a reload fetches it from the running program.
  res.setHeader("Cache-Control", "no-store, no-cache, must-revalidate");
  res.setHeader("Content-Security-Policy", policy);
  sendStatic(res, browserPage, "text/html; charset=utf-8");
}

// A handler over the open-database state.
Handler on(OpenDatabase& db, void (*handler)(OpenDatabase&, const Request&, Response&)) {
  // The function pointer is copied and db is held by reference, so the handler can outlast this
  // call but not db.
  return [&db, handler](const Request& req, Response& res) { handler(db, req, res); };
}

}  // namespace

Router makeRouter(OpenDatabase& db, const std::string& cwd) {
  Router r;
  // The policy is computed once, while the table is built, and kept in the handler; requests reuse
  // it because the page is fixed.
  r.add("/", [policy = pagePolicy(browserPage)](const auto&, auto& res) {
    handleHomePage(policy, res);
  });
  r.add("/api/list-dir", [cwd](const auto& req, auto& res) { handleListDir(cwd, req, res); });
  r.add("/api/open-db",
        [&db, cwd](const auto& req, auto& res) { handleOpenDatabase(db, cwd, req, res); });
  r.add("/api/stats", on(db, handleStats));
  r.add("/api/tables", on(db, handleTables));
  r.add("/api/table/", on(db, handleTable));
  r.add("/api/data-page", on(db, handleDataPage));
  r.add("/api/index-page", on(db, handleIndexPage));
  r.add("/api/btree", on(db, handleBTreePage));
  r.add("/api/table-page", on(db, handleTablePage));
  r.add("/api/index-meta", on(db, handleIndexMetaPage));
  r.add("/api/header", on(db, handleHeader));
  r.add("/api/page-bytes", on(db, handlePageBytes));
  r.add("/api/heap-chain", on(db, handleHeapChain));
  r.add("/api/free-pages", on(db, handleFreePages));
  r.add("/api/pages", on(db, handlePageCensus));
  r.add("/api/find-pk", on(db, handleFindByKey));
  r.add("/api/check", on(db, handleCheck));
  r.add("/api/diff", [&db, cwd](const auto& req, auto& res) { handleDiff(db, cwd, req, res); });
  r.add("/api/diff-rows",
        [&db, cwd](const auto& req, auto& res) { handleDiffRows(db, cwd, req, res); });
  r.add("/api/rows", on(db, handleRows));
  r.add("/api/dropped", on(db, handleDropped));
  r.add("/api/space", on(db, handleSpace));
  // The prefix is passed along with the request as well as registered, so the two must stay the
  // same.
  r.add("/s/", [cwd](const auto& req, auto& res) { handleStaticFile(cwd, "/s/", req, res); });
  return r;
}

}  // namespace orvik

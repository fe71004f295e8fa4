// "/api/heap-chain", "/api/free-pages", "/api/pages" and "/api/find-pk":
// walks over many pages of the file.
#include <shared_mutex>

#include "api/compact_census.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api/parameters.h"
#include "http/reply.h"
#include "reading/census.h"
#include "reading/chains.h"
#include "reading/pk_lookup.h"

namespace orvik {

namespace {

// {"pages": list or null, "total": count}
template <class T>
JsonMap pageList(const std::vector<T>& pages) {
  return JsonMap().set("pages", pages).set("total", int64_t(pages.size()));
}

}  // namespace

void handleHeapChain(OpenDatabase& db, const Request& req, Response& res) {
  uint32_t firstPage = pageIdParam(queryParam(req, "id"));
  std::vector<HeapPageInfo> pages;
  {
    std::shared_lock lock(db.mutex);
    pages = walkHeapChain(db.pages(), firstPage);
  }
  sendJson(res, pageList(pages));
}

void handleFreePages(OpenDatabase& db, const Request&, Response& res) {
  std::vector<uint32_t> pages;
  {
    std::shared_lock lock(db.mutex);
    const PageSource& source = db.pages();
    if (source.isOpen()) pages = db.freeChains->walk(source, db.header.firstFreePage);
  }
  sendJson(res, pageList(pages));
}

namespace {

// "/api/pages?fmt=bin": the compact census as a chunked reply. The file is
// taken under the lock and read after it, a chunk at a time while the reply
// is sent, so a long census never holds up an open; a chunk that cannot be
// sent (the client went away) ends the reading.
void sendCompactCensus(OpenDatabase& db, Response& res) {
  std::shared_ptr<CensusStream> stream;
  {
    std::shared_lock lock(db.mutex);
    if (db.path.empty()) return sendJson(res, errObj("no db"));
    db.pages();  // follows a file replaced under the path
    stream = std::make_shared<CensusStream>(
        openCensusStream(db.file, db.header.firstFreePage, db.freeChains));
  }
  res.setChunked("application/octet-stream",
                 [stream](const BodyWriter& write, const std::function<void()>& done) {
                   return sendCensusChunk(*stream, write, done);
                 });
}

}  // namespace

void handlePageCensus(OpenDatabase& db, const Request& req, Response& res) {
  if (queryParam(req, "fmt") == "bin") return sendCompactCensus(db, res);
  CensusReply reply;
  {
    std::shared_lock lock(db.mutex);
    if (db.path.empty()) return sendJson(res, errObj("no db"));
    reply = pageCensus(db.pages(), db.header.firstFreePage);
  }
  sendJson(res, reply);
}

void handleFindByKey(OpenDatabase& db, const Request& req, Response& res) {
  uint64_t key = keyParam(queryParam(req, "pk"));
  uint32_t root = pageIdParam(queryParam(req, "root"));
  std::shared_lock lock(db.mutex);
  if (db.path.empty()) return sendJson(res, errObj("no db"));
  if (root == 0) return sendJson(res, errObj("no root"));
  uint32_t dataPage = findDataPageByKey(db.pages(), root, key);
  if (dataPage == 0) return sendJson(res, errObj("not found"));
  sendJson(res, JsonMap().set("dp", dataPage).set("pk", key));
}

}  // namespace orvik

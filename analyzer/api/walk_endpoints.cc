// "/api/heap-chain", "/api/free-pages", "/api/pages" and "/api/find-pk":
// walks over many pages of the file.
#include <shared_mutex>

#include "api/check.h"
#include "api/compact_census.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api/parameters.h"
#include "http/reply.h"
#include "reading/census.h"
#include "reading/chains.h"
#include "reading/page_findings.h"
#include "reading/pk_lookup.h"

namespace orvik {

namespace {

// {"pages": list or null, "total": count}
template <class T>
JsonMap pageList(const std::vector<T>& pages) {
  return JsonMap().set("pages", pages).set("total", int64_t(pages.size()));
}

// The table whose heap chain starts at firstPage: the one tb names, else
// the first whose first heap page it is; null when none.
const TableInfo* heapTable(const OpenDatabase& db, const std::string& name, uint32_t firstPage) {
  const TableInfo* first = nullptr;
  for (const TableInfo& t : db.tables) {
    if (!name.empty() && t.name == name) return &t;
    if (!first && t.firstHeapPage == firstPage) first = &t;
  }
  return first;
}

// The findings about a heap chain walked from firstPage. Without a table
// whose first heap page it is, there is no link to its first page to judge:
// what stopped the walk there is left out.
CheckReport heapChainDamage(const OpenDatabase& db, const std::string& tableName,
                            uint32_t firstPage, const std::vector<HeapPageInfo>& pages,
                            const DamageNotes& notes) {
  CheckReport damage;
  const TableInfo* table = heapTable(db, tableName, firstPage);
  ChainStart start;
  uint32_t owner = 0;
  if (table) {
    damage.owners.push_back(Owner{OwnerKind::Catalog, {}, {}});
    damage.owners.push_back(Owner{OwnerKind::Heap, table->name, {}});
    start = ChainStart{table->tablePage, 1, Field::FirstHeapPage};
    owner = 2;
  }
  damage.findings = heapChainFindings(start, owner, pages, notes, SourcePageTypes(db.pages()));
  std::erase_if(damage.findings, [](const Finding& f) { return f.page == 0; });
  return damage;
}

}  // namespace

void handleHeapChain(OpenDatabase& db, const Request& req, Response& res) {
  uint32_t firstPage = pageIdParam(queryParam(req, "id"));
  bool withDamage = wantsDamage(req);
  std::vector<HeapPageInfo> pages;
  CheckReport damage;
  {
    std::shared_lock lock(db.mutex);
    DamageNotes notes;
    pages = walkHeapChain(db.pages(), firstPage, &notes);
    if (withDamage) damage = heapChainDamage(db, queryParam(req, "tb"), firstPage, pages, notes);
  }
  JsonMap reply = pageList(pages);
  if (withDamage) reply.set("damage", DamageList{damage});
  sendJson(res, reply);
}

void handleFreePages(OpenDatabase& db, const Request& req, Response& res) {
  bool withDamage = wantsDamage(req);
  std::vector<uint32_t> pages;
  CheckReport damage;
  {
    std::shared_lock lock(db.mutex);
    const PageSource& source = db.pages();
    uint32_t firstPage = db.header.firstFreePage;
    if (withDamage) {
      // The memo keeps the ids alone: the damage comes from a walk of its own.
      DamageNotes notes;
      if (source.isOpen()) pages = walkFreeChain(source, firstPage, &notes);
      damage.owners.push_back(Owner{OwnerKind::Free, {}, {}});
      damage.findings =
          freeChainFindings(1, pages, notes, db.header.freePageCount, SourcePageTypes(source));
    } else if (source.isOpen()) {
      pages = db.freeChains->walk(source, firstPage);
    }
  }
  JsonMap reply = pageList(pages);
  if (withDamage) reply.set("damage", DamageList{damage});
  sendJson(res, reply);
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

// "/api/header", "/api/data-page", "/api/index-page" and "/api/btree": one
// block or page of the file as it is on disk now.
#include <algorithm>
#include <optional>
#include <shared_mutex>

#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "http/reply.h"
#include "reading/data_page.h"
#include "reading/header.h"
#include "reading/index_page.h"

namespace orvik {

namespace {

// The tables whose versions describe rows: the first table named name alone,
// or the whole catalog when name is empty or names no table.
std::span<const TableInfo> rowTables(std::span<const TableInfo> tables, const std::string& name) {
  if (name.empty()) return tables;
  auto it = std::find_if(tables.begin(), tables.end(),
                         [&](const TableInfo& t) { return t.name == name; });
  if (it == tables.end()) return tables;
  return tables.subspan(size_t(it - tables.begin()), 1);
}

void handleIndexNode(OpenDatabase& db, const Request& req, Response& res) {
  uint32_t pageId = pageIdParam(queryParam(req, "id"));
  uint8_t indexType = typeCodeParam(queryParam(req, "t"));
  std::shared_lock lock(db.mutex);
  auto page = readIndexPage(db.pages(), pageId, indexType);
  if (!page) return sendJson(res, errObj("err"));
  sendJson(res, *page);
}

}  // namespace

void handleHeader(OpenDatabase& db, const Request&, Response& res) {
  std::optional<HeaderBlock> block;
  {
    std::shared_lock lock(db.mutex);
    block = db.pages().readHeaderBlock();
  }
  if (!block) return sendJson(res, errObj("err"));
  sendJson(res, decodeHeaderBlock(*block));
}

void handleDataPage(OpenDatabase& db, const Request& req, Response& res) {
  uint32_t pageId = pageIdParam(queryParam(req, "id"));
  std::string tableName = queryParam(req, "tb");
  std::shared_lock lock(db.mutex);
  auto page = readDataPage(db.pages(), pageId);
  if (!page) return sendJson(res, errObj("err"));
  sendJson(res, DataPageReply{*page, rowTables(db.tables, tableName)});
}

void handleIndexPage(OpenDatabase& db, const Request& req, Response& res) {
  handleIndexNode(db, req, res);
}

void handleBTreePage(OpenDatabase& db, const Request& req, Response& res) {
  handleIndexNode(db, req, res);
}

}  // namespace orvik

// "/api/header", "/api/data-page", "/api/index-page" and "/api/btree": one
// block or page of the file as it is on disk now.
#include <algorithm>
#include <optional>
#include <shared_mutex>

#include "api/display_text.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api/parameters.h"
#include "http/reply.h"
#include "reading/data_page.h"
#include "reading/header.h"
#include "reading/index_page.h"

namespace orvik {

namespace {

void handleIndexNode(OpenDatabase& db, const Request& req, Response& res) {
  uint32_t pageId = pageIdParam(queryParam(req, "id"));
  uint8_t indexType = typeCodeParam(queryParam(req, "t"));
  std::shared_lock lock(db.mutex);
  auto page = readIndexPage(db.pages(), pageId, indexType);
  if (!page) return sendJson(res, errObj("err"));
  sendJson(res, *page);
}

}  // namespace

void handleHeader(OpenDatabase& db, const Request& req, Response& res) {
  bool withTimes = queryParam(req, "times") == "1";
  std::optional<HeaderBlock> block;
  {
    std::shared_lock lock(db.mutex);
    block = db.pages().readHeaderBlock();
  }
  if (!block) return sendJson(res, errObj("err"));
  sendJson(res, HeaderReply{decodeHeaderBlock(*block), withTimes});
}

void handleDataPage(OpenDatabase& db, const Request& req, Response& res) {
  uint32_t pageId = pageIdParam(queryParam(req, "id"));
  std::string tableName = queryParam(req, "tb");
  bool withFieldValues = queryParam(req, "fields") == "1";
  std::shared_lock lock(db.mutex);
  auto page = readDataPage(db.pages(), pageId);
  if (!page) return sendJson(res, errObj("err"));
  std::span<const TableInfo> tables = rowTables(db.tables, tableName);
  // The whole catalog's rows find their table through the open's index of
  // version numbers; one table alone is looked up directly.
  const VersionOwners* owners = tables.size() == db.tables.size() ? &db.versionOwners : nullptr;
  sendJson(res, DataPageReply{*page, tables, owners, withFieldValues});
}

void handleIndexPage(OpenDatabase& db, const Request& req, Response& res) {
  handleIndexNode(db, req, res);
}

void handleBTreePage(OpenDatabase& db, const Request& req, Response& res) {
  handleIndexNode(db, req, res);
}

}  // namespace orvik

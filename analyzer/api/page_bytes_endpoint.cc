// "/api/page-bytes": the bytes of one page (or of the header block) with
// where every field the decoders read lies in them.
#include <algorithm>
#include <shared_mutex>

#include "api/display_text.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api/parameters.h"
#include "api/rows_export.h"
#include "http/reply.h"
#include "reading/catalog.h"
#include "reading/chains.h"
#include "reading/data_page.h"
#include "reading/header.h"
#include "reading/index_page.h"

namespace orvik {

namespace {

// Notes the field values of each row, read by the version of the first of
// tables that has the row's version (as the data-page view describes them).
// With owners (tables is then the whole catalog) each row's table is one
// look-up, not a scan of every table.
void noteRowValues(const DataPageView& page, std::span<const TableInfo> tables,
                   const VersionOwners* owners, FieldLocations& locations) {
  for (const StoredRow& row : page.rows) {
    auto data = row.rowData();
    if (data.size() < 2) continue;
    RowVersion found = rowVersionOf(row.schemaVersion, tables, owners);
    if (found.version)
      splitRowFields(data.subspan(1), *found.table, *found.version, &locations,
                     row.rowDataOffset() + 1);
  }
}

// Notes the fields of page pageId by the decoder its type calls for. A page
// on the free-page chain holds only its link, whatever its first byte.
void notePage(const OpenDatabase& db, const PageSource& source, uint32_t pageId, const Page& page,
              uint8_t indexType, const std::string& tableName, FieldLocations& locations) {
  auto freePages = db.freeChains->walk(source, db.header.firstFreePage);
  if (std::find(freePages.begin(), freePages.end(), pageId) != freePages.end()) {
    freePageLink(page, &locations);
    return;
  }
  switch (page[page_prefix::kPageType]) {
    case uint8_t(PageType::Table):
      decodeTablePageEntries(source, page, pageId, nullptr, &locations);
      return;
    case uint8_t(PageType::Data):
      if (auto data = decodeDataPage(pageId, page, nullptr, &locations)) {
        std::span<const TableInfo> tables = decodingTables(db, tableName);
        bool wholeCatalog = tables.data() == db.tables.data() && tables.size() == db.tables.size();
        const VersionOwners* owners = wholeCatalog ? &db.versionOwners : nullptr;
        noteRowValues(*data, tables, owners, locations);
      }
      return;
    case uint8_t(PageType::IndexMeta):
      decodeIndexMetaPage(source, page, pageId, nullptr, &locations);
      return;
    case uint8_t(PageType::IndexData):
      decodeIndexPage(pageId, page, indexType, nullptr, &locations);
      return;
    default:  // heap pages and pages of other types: the common prefix
      notePagePrefix(page, &locations);
  }
}

}  // namespace

void handlePageBytes(OpenDatabase& db, const Request& req, Response& res) {
  uint32_t pageId = pageIdParam(queryParam(req, "id"));
  uint8_t indexType = typeCodeParam(queryParam(req, "t"));
  std::string tableName = queryParam(req, "tb");
  std::shared_lock lock(db.mutex);
  const PageSource& source = db.pages();
  if (pageId == 0) {
    auto block = source.readHeaderBlock();
    if (!block) return sendJson(res, errObj("err"));
    // A file shorter than the block: only the bytes it has.
    uint64_t size = std::min<uint64_t>(source.size().value_or(0), kHeaderBlockSize);
    FieldLocations locations{uint32_t(size)};
    decodeHeaderBlock(*block, &locations);
    return sendJson(res, PageBytesReply{0, 0, -1, std::span(*block).first(size), locations});
  }
  auto page = source.readPage(pageId);
  if (!page) return sendJson(res, errObj("err"));
  FieldLocations locations(kPageSize);
  notePage(db, source, pageId, *page, indexType, tableName, locations);
  sendJson(res, PageBytesReply{pageId, pageFileOffset(pageId), (*page)[page_prefix::kPageType],
                               *page, locations});
}

}  // namespace orvik

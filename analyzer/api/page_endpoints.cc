// "/api/header", "/api/data-page", "/api/index-page", "/api/btree",
// "/api/table-page" and "/api/index-meta": one block or page of the file as
// it is on disk now.
#include <algorithm>
#include <optional>
#include <shared_mutex>

#include "api/check.h"
#include "api/display_text.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api/parameters.h"
#include "api/rows_export.h"
#include "http/reply.h"
#include "reading/data_page.h"
#include "reading/header.h"
#include "reading/index_page.h"
#include "reading/page_findings.h"

namespace orvik {

namespace {

// Internal nodes of these types have no child link in their layout.
bool childInLastBytes(uint8_t indexType) {
  return indexType == uint8_t(IndexType::String) || indexType == uint8_t(IndexType::Compose);
}

// Serves both the index-page and the btree request, so a change here changes both replies. The
// parameters are parsed before the lock is taken; the lock then stays held until the reply is
// sent, because source and the children read through it belong to db.
void handleIndexNode(OpenDatabase& db, const Request& req, Response& res) {
  // A missing or malformed id comes back as 0 and is not rejected here: "12abc" reads page 12,
  // while "x12" and "4294967296" both read page 0.
  uint32_t pageId = pageIdParam(queryParam(req, "id"));
  // Only the low 8 bits of the number count: "257" gives 1, "-1" gives 255, and "3x" gives 0.
  uint8_t indexType = typeCodeParam(queryParam(req, "t"));
  bool withDamage = wantsDamage(req);
  bool withChildren = queryParam(req, "children") == "1";
  std::shared_lock lock(db.mutex);
  const PageSource& source = db.pages();
  Page raw;
  if (!source.readPage(pageId, raw)) return sendJson(res, errObj("err"));
  auto page = decodeIndexPage(pageId, raw, indexType);
  if (!page) return sendJson(res, errObj("err"));
  CheckReport damage;
  if (withDamage)
    damage.findings = indexNodeAloneFindings(pageId, raw, indexType, 0, SourcePageTypes(source));
  // One slot per entry, all zero. For an index type childInLastBytes refuses, a request with
  // children=1 still gets this list, with every child left at 0.
  std::vector<uint32_t> children(page->entries.size(), 0);
  if (withChildren && childInLastBytes(indexType))
    children = lastBytesChildren(source, pageIdParam(queryParam(req, "root")), *page);
  // A null pointer means the part was not asked for; an empty report behind a non-null pointer
  // means it was asked for and nothing was found.
  sendJson(res, IndexNodeReply{*page, withDamage ? &damage : nullptr,
                               withChildren ? &children : nullptr});
}

// The table that tb names, or null.
const TableInfo* namedTable(const OpenDatabase& db, const std::string& name) {
  // The first live table of that name wins. The empty test keeps a request without tb from
  // matching a table whose own name is empty.
  for (const TableInfo& t : db.tables)
    if (!name.empty() && t.name == name) return &t;
  return nullptr;
}

// The findings about a data page: against the versions of its table tb, or
// of every table when tb names none.
CheckReport dataPageDamage(const OpenDatabase& db, const DataPageView& page,
                           const DamageNotes& notes, const std::string& tableName) {
  CheckReport damage;
  const TableInfo* table = namedTable(db, tableName);
  // Owner numbers count from 1 into damage.owners, and 0 means no owner. The number therefore
  // becomes 1 only together with the push of the single owner below.
  uint32_t owner = 0;
  if (table) {
    damage.owners.push_back(Owner{OwnerKind::Data, table->name, {}});
    owner = 1;
  }
  // Either span points into db.tables without copying, so it holds only while the caller keeps
  // db's lock.
  std::span<const TableInfo> tables =
      table ? std::span<const TableInfo>(table, 1) : std::span<const TableInfo>(db.tables);
  damage.findings = dataPageFindings(page, notes, versionNumbers(tables), owner);
  return damage;
}

}  // namespace

// The lock covers only the read of the block; decoding and sending work on the local result after
// it is released, so a slow client does not hold the lock here.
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
  bool withDamage = wantsDamage(req);
  std::shared_lock lock(db.mutex);
  DamageNotes notes;
  // The notes are gathered on every read, since only this call sees the damage met while decoding;
  // they are used only when the request wants damage.
  auto page = readDataPage(db.pages(), pageId, &notes);
  if (!page) return sendJson(res, errObj("err"));
  // tb may name a deleted entry here, which then decodes the rows alone. dataPageDamage looks tb
  // up among the live tables only, so for such a name it checks against all of them with owner 0.
  std::span<const TableInfo> tables = decodingTables(db, tableName);
  // The whole catalog's rows find their table through the open's index of
  // version numbers; one table alone is looked up directly.
  bool wholeCatalog = tables.data() == db.tables.data() && tables.size() == db.tables.size();
  const VersionOwners* owners = wholeCatalog ? &db.versionOwners : nullptr;
  CheckReport damage;
  if (withDamage) damage = dataPageDamage(db, *page, notes, tableName);
  sendJson(res,
           DataPageReply{*page, tables, owners, withFieldValues, withDamage ? &damage : nullptr});
}

void handleTablePage(OpenDatabase& db, const Request& req, Response& res) {
  uint32_t pageId = pageIdParam(queryParam(req, "id"));
  bool withDamage = wantsDamage(req);
  std::shared_lock lock(db.mutex);
  Page raw;
  if (!db.pages().readPage(pageId, raw)) return sendJson(res, errObj("err"));
  auto page = decodeTablePageView(pageId, raw);
  if (!page) return sendJson(res, errObj("err"));
  CheckReport damage;
  if (withDamage) {
    // This push makes the catalog owner number 1, the number both finding calls below pass.
    damage.owners.push_back(Owner{OwnerKind::Catalog, {}, {}});
    // The callback appends to the same list tablePageFindings fills, so an entry's registry
    // findings land at the point where the page walk reaches that entry.
    tablePageFindings(pageId, raw, 1, damage.findings, [&](uint32_t offset) {
      tableEntryRegistry(pageId, raw, offset, 1, damage.findings);
    });
  }
  sendJson(res, TablePageReply{*page, withDamage ? &damage : nullptr});
}

void handleIndexMetaPage(OpenDatabase& db, const Request& req, Response& res) {
  uint32_t pageId = pageIdParam(queryParam(req, "id"));
  bool withDamage = wantsDamage(req);
  std::shared_lock lock(db.mutex);
  const PageSource& source = db.pages();
  Page raw;
  if (!source.readPage(pageId, raw)) return sendJson(res, errObj("err"));
  auto page = decodeIndexMetaPageView(pageId, raw);
  if (!page) return sendJson(res, errObj("err"));
  CheckReport damage;
  if (withDamage) {
    // Made once outside the callback, so one page-type lookup serves all the links of this page.
    SourcePageTypes types(source);
    indexMetaPageFindings(pageId, raw, 0, damage.findings, [&](uint32_t offset) {
      // The entry page is read at a fixed distance from the entry's offset, as a little-endian
      // number.
      uint32_t root = le32(&raw[offset + index_meta_page::kEntryPage]);
      Finding zero;
      zero.kind = FindingKind::LinkZero;
      zero.page = pageId;
      zero.field = Field::EntryPage;
      // A zero root is reported as its own kind of finding; only a nonzero one goes to
      // linkFinding, which is told to expect an index data page there.
      if (root == 0)
        damage.findings.push_back(zero);
      else if (auto f = linkFinding(pageId, 0, Field::EntryPage, root, PageType::IndexData, types))
        damage.findings.push_back(*f);
    });
  }
  sendJson(res, IndexMetaPageReply{*page, withDamage ? &damage : nullptr});
}

void handleIndexPage(OpenDatabase& db, const Request& req, Response& res) {
  handleIndexNode(db, req, res);
}

void handleBTreePage(OpenDatabase& db, const Request& req, Response& res) {
  handleIndexNode(db, req, res);
}

}  // namespace orvik

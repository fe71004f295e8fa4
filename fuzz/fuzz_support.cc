#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>

#include "api/check.h"
#include "api/comparison.h"
#include "api/json_shapes.h"
#include "api/rows_export.h"
#include "api/space.h"
#include "reading/chains.h"
#include "reading/check.h"
#include "reading/data_page.h"
#include "reading/header.h"
#include "reading/index_page.h"
#include "reading/page_findings.h"
#include "reading/pk_lookup.h"
#include "reading/space.h"

namespace orvik::fuzz {

void MemoryDatabase::open(std::span<const uint8_t> fileBytes) {
  source_.assign(fileBytes);
  header_ = source_.readHeaderBlock().value_or(HeaderBlock{});
  tables_ = decodeCatalog(source_, header_);
  versionOwners_ = VersionOwners(tables_);
}

void MemoryDatabase::writePage(uint32_t pageId, std::span<const uint8_t> bytes) {
  source_.write(pageFileOffset(pageId), bytes.first(std::min<size_t>(bytes.size(), kPageSize)));
}

namespace {

// Writes a reply's JSON shape and drops it: the writers read every value of
// the record (texts of times, keys and row values included).
template <class T>
void writeReply(const T& record) {
  JsonWriter w;
  writeJson(w, record);
}

// The first of the file's free chain: the header copy taken at open.
uint32_t firstFreePage(const MemoryDatabase& db) {
  return le32(&db.header()[header_block::kFirstFreePage]);
}

// What "/api/page-bytes" notes of one page (its decoder by the page type,
// the link alone for a page on the free chain), written as its reply.
void writePageBytes(const MemoryDatabase& db, uint32_t pageId, const Page& page, uint8_t indexType,
                    std::span<const TableInfo> tables) {
  FieldLocations locations(kPageSize);
  auto freePages = walkFreeChain(db.pages(), firstFreePage(db));
  if (std::find(freePages.begin(), freePages.end(), pageId) != freePages.end()) {
    freePageLink(page, &locations);
  } else {
    switch (page[page_prefix::kPageType]) {
      case uint8_t(PageType::Table):
        decodeTablePageEntries(db.pages(), page, pageId, nullptr, &locations);
        break;
      case uint8_t(PageType::Data):
        if (auto data = decodeDataPage(pageId, page, nullptr, &locations)) {
          for (const StoredRow& row : data->rows) {
            auto rowData = row.rowData();
            if (rowData.size() < 2) continue;
            for (const TableInfo& table : tables) {
              const SchemaVersion* version = table.findVersion(row.schemaVersion);
              if (!version) continue;
              splitRowFields(rowData.subspan(1), table, *version, &locations,
                             row.rowDataOffset() + 1);
              break;
            }
          }
        }
        break;
      case uint8_t(PageType::IndexMeta):
        decodeIndexMetaPage(db.pages(), page, pageId, nullptr, &locations);
        break;
      case uint8_t(PageType::IndexData):
        decodeIndexPage(pageId, page, indexType, nullptr, &locations);
        break;
      default:
        notePagePrefix(page, &locations);
    }
  }
  // Without the page's bytes: their base64 text costs more than all the
  // decoding and reads no field.
  writeReply(
      PageBytesReply{pageId, pageFileOffset(pageId), page[page_prefix::kPageType], {}, locations});
}

// How many tables are also read alone (a data page by one table's versions).
constexpr size_t kTablesAlone = 4;
// Index types the readers are asked for: 0 (none, read as every unknown
// type is) and the five known.
constexpr uint8_t kIndexTypes = 6;

// The "damage" list of a view's reply: findings naming up to `owners`
// owners of their own, written with their sentences.
void writeDamage(std::vector<Finding> findings, size_t owners = 2) {
  CheckReport report;
  report.owners.resize(owners + 1);
  for (size_t i = 1; i <= owners; i++)
    report.owners[i] = Owner{OwnerKind(i % kOwnerKinds), "t", "i"};
  report.findings = std::move(findings);
  writeReply(DamageList{report});
}

// The replies of the views of one page read with damage=1 (and children=1):
// as a table page, an index-meta page, a data page by every table's
// versions, an index node of every type, the heap chain from it.
void readPageDamage(const MemoryDatabase& db, uint32_t pageId, const Page& page) {
  const PageSource& source = db.pages();
  SourcePageTypes types(source);
  if (auto tablePage = decodeTablePageView(pageId, page)) {
    std::vector<Finding> findings;
    tablePageFindings(pageId, page, 1, findings, [&](uint32_t offset) {
      tableEntryRegistry(pageId, page, offset, 1, findings);
    });
    writeReply(TablePageReply{*tablePage, nullptr});
    writeDamage(std::move(findings));
  }
  if (auto metaPage = decodeIndexMetaPageView(pageId, page)) {
    std::vector<Finding> findings;
    indexMetaPageFindings(pageId, page, 1, findings, [&](uint32_t offset) {
      uint32_t root = le32(&page[offset + index_meta_page::kEntryPage]);
      if (root == 0) return;
      if (auto f = linkFinding(pageId, 1, Field::EntryPage, root, PageType::IndexData, types))
        findings.push_back(*f);
    });
    writeReply(IndexMetaPageReply{*metaPage, nullptr});
    writeDamage(std::move(findings));
  }
  DamageNotes notes;
  if (auto data = decodeDataPage(pageId, page, &notes))
    writeDamage(dataPageFindings(*data, notes, versionNumbers(db.tables()), 0));
  for (uint8_t type = 0; type < kIndexTypes; type++) {
    auto node = decodeIndexPage(pageId, page, type);
    if (!node) break;
    writeDamage(indexNodeAloneFindings(pageId, page, type, 0, types));
    if (type != uint8_t(IndexType::String) && type != uint8_t(IndexType::Compose)) continue;
    // As a node of its own tree, and of the first trees of the catalog.
    std::vector<uint32_t> roots{pageId};
    for (const TableInfo& t : db.tables())
      for (const IndexDescriptor& d : t.indexes)
        if (roots.size() < 4) roots.push_back(d.entryPage);
    for (uint32_t root : roots) {
      std::vector<uint32_t> children = lastBytesChildren(source, root, *node);
      writeReply(IndexNodeReply{*node, nullptr, &children});
    }
  }
  DamageNotes heapNotes;
  std::vector<HeapPageInfo> heap = walkHeapChain(source, pageId, &heapNotes);
  writeDamage(heapChainFindings(ChainStart{1, 1, Field::FirstHeapPage}, 2, heap, heapNotes, types));
}

}  // namespace

void readCatalogReplies(const MemoryDatabase& db) {
  writeReply(db.tables());
  SourcePageTypes types(db.pages());
  for (const TableInfo& table : db.tables()) {
    writeReply(table);
    size_t owners = 4;
    TableOwners named{1, 2, 3, 4, [&](const std::string&) { return uint32_t(++owners); }};
    std::vector<Finding> findings = tableStartFindings(db.pages(), table, named, types);
    writeDamage(std::move(findings), owners);
  }
}

void readFileReplies(const MemoryDatabase& db) {
  if (auto block = db.pages().readHeaderBlock()) {
    uint64_t size = std::min<uint64_t>(db.pages().size().value_or(0), kHeaderBlockSize);
    FieldLocations locations{uint32_t(size)};
    writeReply(decodeHeaderBlock(*block, &locations));
    writeReply(PageBytesReply{0, 0, -1, std::span(*block).first(size), locations});
  }
  writeReply(pageCensus(db.pages(), firstFreePage(db)));
  DamageNotes notes;
  std::vector<uint32_t> freePages = walkFreeChain(db.pages(), firstFreePage(db), &notes);
  writeReply(freePages);
  writeDamage(freeChainFindings(1, freePages, notes,
                                le32(&db.header()[header_block::kFreePageCount]),
                                SourcePageTypes(db.pages())));
}

void readDataPageReplies(const MemoryDatabase& db, uint32_t pageId) {
  std::span<const TableInfo> tables = db.tables();
  if (auto data = readDataPage(db.pages(), pageId)) {
    writeReply(DataPageReply{*data, tables, &db.versionOwners()});
    for (size_t i = 0; i < tables.size() && i < kTablesAlone; i++)
      writeReply(DataPageReply{*data, tables.subspan(i, 1), nullptr});
  }
}

void readPageEveryWay(const MemoryDatabase& db, uint32_t pageId, const Page* page,
                      uint8_t byteViewType) {
  const PageSource& source = db.pages();
  std::span<const TableInfo> tables = db.tables();
  readDataPageReplies(db, pageId);
  // Every type decodes; the reply of one is written (the rest would cost
  // the JSON writer's time, not the decoders').
  for (uint8_t type = 0; type < kIndexTypes; type++) {
    auto index = readIndexPage(source, pageId, type);
    if (index && type == byteViewType) writeReply(*index);
  }
  if (auto whole = source.readPage(pageId)) {
    writePageBytes(db, pageId, *whole, byteViewType,
                   tables.first(std::min<size_t>(tables.size(), 1)));
    readPageDamage(db, pageId, *whole);
  }
  writeReply(walkHeapChain(source, pageId));
  // Keys the tree below may hold: the smallest and largest key of a data
  // page, the first entry of an index page, and the extremes.
  std::vector<uint64_t> keys = {0, 1, ~uint64_t(0)};
  if (page) {
    for (size_t off : {24u, 32u, 40u, 60u}) keys.push_back(be64(page->data() + off));
  }
  for (uint64_t key : keys) findDataPageByKey(source, pageId, key);
}

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "check fuzzing: %s\n", what);
  std::abort();
}

// Walks a table's data chain as the data-page views follow it, noting where
// it stops early and what the decoder met on each page.
void walkDataChain(const PageSource& source, uint32_t firstPage, DamageNotes& damage) {
  std::unordered_set<uint32_t> seen;
  for (uint32_t pageId = firstPage; pageId != 0;) {
    if (!seen.insert(pageId).second) {
      damage.push_back({pageId, 0, DamageKind::LinkLoop});
      return;
    }
    Page page;
    if (!source.readPage(pageId, page)) {
      damage.push_back({pageId, 0, DamageKind::UnreadablePage});
      return;
    }
    auto view = decodeDataPage(pageId, page, &damage);
    if (!view) {
      damage.push_back({pageId, 0, DamageKind::WrongPageType});
      return;
    }
    pageId = view->nextPage;
  }
}

}  // namespace

namespace {

uint32_t sum(const FillCounts& fill) {
  uint32_t n = 0;
  for (uint32_t count : fill) n += count;
  return n;
}

// The space report of the file, its reply, and one stopped at its first
// progress call. The report must hold together with the check's.
void spaceEveryWay(const PageSource& source, const CheckReport& check) {
  SpaceReport report = measureSpace(source);
  writeReply(SpaceReply{report});
  if (!report.complete) fail("the space report stopped by itself");
  if (report.pages != check.pages) fail("the space report counts other pages than the check");
  uint64_t pages = 0;
  for (const SpaceGroup& g : report.groups) {
    if (g.pages == 0) fail("the space report lists an empty group");
    if (sum(g.fill) != g.pages) fail("a group's fill counts do not add up to its pages");
    if (g.used > uint64_t(g.pages) * kPageSize) fail("a group uses more bytes than its pages hold");
    pages += g.pages;
  }
  if (pages != report.pages) fail("the space report's groups do not add up to the file's pages");
  for (const TableSpace& t : report.tables) {
    if (sum(t.fill) != t.dataPages) fail("a table's fill counts do not add up to its data pages");
    if (t.smallestRow > t.averageRow || t.averageRow > t.largestRow)
      fail("a table's row sizes are out of order");
    uint64_t versioned = 0;
    for (const RowsOfVersion& v : t.versions) versioned += v.rows;
    if (versioned > t.rows) fail("a table has more rows by version than rows");
  }
  for (const IndexSpace& ix : report.indexes) {
    if (sum(ix.fill) != ix.pages) fail("an index's fill counts do not add up to its pages");
    if ((ix.levels == 0) != (ix.pages == 0)) fail("an index has levels without pages");
  }
  SpaceOptions stopAtOnce;
  stopAtOnce.progressEvery = 1;
  stopAtOnce.progress = [](uint64_t, uint32_t) { return false; };
  measureSpace(source, stopAtOnce);
}

}  // namespace

namespace {

// How many tables of each kind the row exports read.
constexpr size_t kExportedTables = 3;

// One export run to its end, its lines held to the promises of "/api/rows".
void exportRows(const PageSource& source, const TableInfo& table, RowsExportOptions options,
                const std::vector<uint32_t>& starts) {
  auto shared = std::shared_ptr<const PageSource>(&source, [](const PageSource*) {});
  RowsExport rows(shared, table, options, starts);
  std::string out;
  std::set<std::pair<uint64_t, uint64_t>> written;  // page and position of each row
  uint64_t pieces = 0, lines = 0;
  uint32_t pages = wholePageCount(source.size().value_or(0));
  // One page a piece: pieces beyond the file's pages (and the header, the
  // salvage and the end) mean the walk read a page twice.
  while (rows.writeSome(out, 1, 1)) {
    if (++pieces > uint64_t(pages) * 2 + 4) {
      std::fprintf(stderr, "rows export of %s read more pages than the file holds\n",
                   table.name.c_str());
      std::abort();
    }
  }
  std::string_view text = out, last;
  const bool csv = options.format == RowsFormat::Csv;
  for (size_t at = 0; at < text.size();) {
    // A CSV row may hold line breaks inside quotes: rows are not split there.
    size_t end = csv ? text.size() : text.find('\n', at);
    std::string_view line = text.substr(at, end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    last = line;
    unsigned long long page = 0, row = 0;
    if (!csv && std::sscanf(std::string(line.substr(0, 64)).c_str(), "{\"page\":%llu,\"row\":%llu",
                            &page, &row) == 2) {
      lines++;
      if (!written.insert({page, row}).second) {
        std::fprintf(stderr, "rows export of %s wrote row %llu of page %llu twice\n",
                     table.name.c_str(), row, page);
        std::abort();
      }
    }
  }
  bool ended = csv ? text.find("\r\n#end,") != std::string_view::npos
                   : last.starts_with("{\"end\":") && lines == rows.rowsWritten();
  if (!ended) {
    std::fprintf(stderr, "rows export of %s did not end with its last line\n", table.name.c_str());
    std::abort();
  }
  // Without progress lines, the text handed out where it lies is the same.
  if (options.progress) return;
  RowsExport again(shared, table, options, starts);
  std::string handedOut;
  auto append = [&handedOut](std::string_view t) {
    handedOut += t;
    return true;
  };
  uint64_t calls = 0;
  while (again.writeSomeTo(append)) {
    if (++calls > uint64_t(pages) * 2 + 4) {
      std::fprintf(stderr, "rows export of %s handed out more than the file holds\n",
                   table.name.c_str());
      std::abort();
    }
  }
  if (handedOut != out) {
    std::fprintf(stderr, "rows export of %s handed out other text than it wrote\n",
                 table.name.c_str());
    std::abort();
  }
}

}  // namespace

void exportRowsEveryWay(const MemoryDatabase& db) {
  const std::vector<TableInfo> deleted = decodeDeletedEntries(db.pages(), db.header());
  std::vector<uint32_t> starts;
  for (const auto* list : {&db.tables(), &deleted})
    for (const TableInfo& t : *list) starts.push_back(t.firstDataPage);
  for (const auto* list : {&db.tables(), &deleted}) {
    for (size_t i = 0; i < std::min(list->size(), kExportedTables); i++) {
      const TableInfo& table = (*list)[i];
      RowsExportOptions options;
      options.salvage = true;
      options.progress = true;
      exportRows(db.pages(), table, options, starts);
      options.format = RowsFormat::Csv;
      exportRows(db.pages(), table, options, starts);
      RowsExportOptions search;
      search.filter = rowFilterOn(table, table.fields.empty() ? "pk" : table.fields[0].name, "1");
      if (!search.filter) search.filter = rowFilterOn(table, "pk", "1");
      exportRows(db.pages(), table, search, {});
    }
  }
}

void checkEveryWay(const PageSource& source) {
  CheckOptions withOwners, fileOnly;
  withOwners.pageOwners = true;
  fileOnly.fileOnly = true;
  CheckReport report = checkDatabase(source, withOwners);
  writeReply(CheckReply{report, nullptr, false, true});
  writeReply(CheckReply{checkDatabase(source, fileOnly), nullptr, true});
  uint64_t next = 1;
  for (const OwnerRun& run : report.ownerRuns) {
    if (run.firstPage != next || run.count == 0 || run.owner >= report.owners.size())
      fail("the owner runs do not cover the pages one after another");
    next += run.count;
  }
  if (next != uint64_t(report.pages) + 1) fail("the owner runs do not end at the last page");
  for (const Finding& finding : report.findings) {
    if (finding.owner >= report.owners.size() || finding.otherOwner >= report.owners.size())
      fail("a finding names an owner the report does not list");
    if (finding.page > uint64_t(report.pages) + 1) fail("a finding is about a page past the end");
    findingText(finding, report);
  }
  uint64_t owned = 0;
  for (uint32_t n : report.pagesByOwnerKind) owned += n;
  if (owned != report.pages) fail("the pages by owner do not add up to the pages of the file");
  for (const Owner& owner : report.owners) ownerText(owner);
  spaceEveryWay(source, report);
  if (!report.findings.empty()) return;

  // No finding: then the decoders must read the file to its ends.
  DamageNotes damage;
  HeaderBlock header = source.readHeaderBlock().value_or(HeaderBlock{});
  std::vector<TableInfo> tables = decodeCatalog(source, header, &damage);
  walkFreeChain(source, le32(&header[header_block::kFirstFreePage]), &damage);
  for (const TableInfo& table : tables) {
    walkHeapChain(source, table.firstHeapPage, &damage);
    walkDataChain(source, table.firstDataPage, damage);
  }
  if (!damage.empty()) {
    std::fprintf(stderr, "check fuzzing: page %u, offset %u: %s\n", damage[0].page,
                 damage[0].offset, std::string(damageKindName(damage[0].kind)).c_str());
    fail("the decoders stop at damage the check does not report");
  }
}

namespace {

// A side of a comparison over a source the caller keeps.
ComparedSide sideOf(const PageSource& source, const std::vector<TableInfo>& tables) {
  ComparedSide side;
  side.path = "fuzz";
  HeaderBlock block = source.readHeaderBlock().value_or(HeaderBlock{});
  side.header = decodeHeaderBlock(block);
  side.orvikFile = hasOrvikMagic(side.header);
  if (side.orvikFile) side.tables = tables;
  side.file = std::shared_ptr<const PageSource>(&source, [](const PageSource*) {});
  return side;
}

// Compares a with b as "/api/diff" and "/api/diff-rows" of each table do,
// writing the replies; the comparison.
FileComparison compareAndWrite(const ComparedSide& a, const ComparedSide& b) {
  FileComparison c = compareFiles(a.compared(), b.compared());
  writeReply(DiffReply{a, b, c});
  const PageComparison& p = c.pages;
  if (p.same + p.changed + p.onlyA + p.onlyB != std::max(p.pagesA, p.pagesB))
    fail("the pages compared do not add up to the pages of the longer file");
  for (const TableComparison& t : c.tables) {
    auto named = [&](const ComparedSide& side) -> const TableInfo* {
      for (const TableInfo& table : side.tables)
        if (table.name == t.name) return &table;
      return nullptr;
    };
    const TableInfo *tableA = named(a), *tableB = named(b);
    RowPairing pairing(*a.file, tableA, *b.file, tableB);
    RowPair pair;
    RowCounts counted;
    while (pairing.next(pair)) {
      if (pair.change != RowChange::Same) writeReply(DiffRowReply{pair, tableA, tableB});
      counted.same += pair.change == RowChange::Same;
      counted.changed += pair.change == RowChange::Changed;
      counted.added += pair.change == RowChange::Added;
      counted.removed += pair.change == RowChange::Removed;
    }
    if (!(counted == t.rows)) fail("the rows listed differ from the rows counted");
  }
  return c;
}

}  // namespace

void compareEveryWay(const MemoryDatabase& db) {
  static const MemoryDatabase fixed = [] {
    DbImage image;
    buildDb(image, seedDatabases().front());
    return MemoryDatabase(image.bytes());
  }();
  ComparedSide mutated = sideOf(db.pages(), db.tables());
  ComparedSide other = sideOf(fixed.pages(), fixed.tables());
  compareAndWrite(mutated, other);
  compareAndWrite(other, mutated);
  FileComparison self = compareAndWrite(mutated, mutated);
  if (self.pages.changed || self.pages.onlyA || self.pages.onlyB)
    fail("a file compared with itself has pages that differ");
  if (!sameSchemaAndRows(self)) fail("a file compared with itself has tables that differ");
}

namespace {

std::vector<RowSpec> numberedRows(uint8_t ver, uint64_t from, uint64_t to, bool withText) {
  std::vector<RowSpec> rows;
  for (uint64_t pk = from; pk <= to; pk++) {
    RowSpec r{pk, ver, {int64_t(pk)}};
    if (withText) r.vals.push_back("name " + std::to_string(pk * 37 % 101));
    r.vals.push_back(int64_t(pk * 1000003));
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

std::vector<DbSpec> seedDatabases() {
  using FT = FieldType;
  std::vector<DbSpec> specs;

  // One table, a primary index of two levels, a heap page and a free page.
  {
    DbSpec d;
    TableSpec t;
    t.name = "items";
    t.fields = {
        {"id", uint8_t(FT::Int64)}, {"name", uint8_t(FT::Text16)}, {"n", uint8_t(FT::Int32)}};
    t.versions = {{1, {"id", "name", "n"}}};
    t.rows = numberedRows(1, 1, 14, true);
    t.maxRowsPerPage = 7;
    t.indexes = {{"pk", 2, {"id"}}};
    t.heapUsed = {300};
    d.tables = {t};
    d.freePages = 1;
    d.maxEntriesPerNode = 4;
    d.comment = "seed";
    specs.push_back(d);
  }

  // Schema history: versions with dropped fields and every index type.
  {
    DbSpec d;
    TableSpec t;
    t.name = "orders";
    t.fields = {{"id", uint8_t(FT::Int64)},    {"who", uint8_t(FT::Text32)},
                {"total", uint8_t(FT::Int32)}, {"note", uint8_t(FT::Text64), true},
                {"qty", uint8_t(FT::Int8)},    {"at", uint8_t(FT::Int64)},
                {"code", uint8_t(FT::Int16)}};
    t.versions = {
        {1, {"id", "who", "note"}}, {2, {"id", "who", "total"}}, {3, {"id", "qty", "at"}}};
    t.activeVer = 3;
    for (uint64_t pk = 1; pk <= 9; pk++) {
      uint8_t ver = uint8_t(1 + pk % 3);
      RowSpec r{pk, ver, {int64_t(pk)}};
      if (ver == 1) r.vals.push_back("w" + std::to_string(pk));
      if (ver == 2) r.vals = {int64_t(pk), "w" + std::to_string(pk), int64_t(pk * 11)};
      if (ver == 3) r.vals = {int64_t(pk), int64_t(pk % 7), int64_t(pk) << 40};
      t.rows.push_back(r);
    }
    t.maxRowsPerPage = 5;
    t.indexes = {{"pk", 2, {"id"}},        {"by_time", 1, {"at"}},
                 {"by_who", 3, {"who"}},   {"by_qty_at", 4, {"qty", "at"}},
                 {"by_who_b", 5, {"who"}}, {"by_qty", 5, {"qty"}}};
    t.heapUsed = {16000, 20};
    TableSpec gone;
    gone.name = "gone";
    gone.deleted = true;
    gone.fields = {{"id", uint8_t(FT::Int64)}};
    gone.versions = {{9, {"id"}}};
    d.tables = {t, gone};
    d.maxEntriesPerNode = 3;
    specs.push_back(d);
  }

  // Several tables sharing a table page, each with its own version
  // numbers, free pages spread between them.
  {
    DbSpec d;
    for (int i = 0; i < 3; i++) {
      TableSpec t;
      t.name = "t" + std::to_string(i);
      t.fields = {{"id", uint8_t(FT::Int64)}, {"v", uint8_t(int(FT::Int8) + i)}};
      t.versions = {{uint8_t(i + 1), {"id", "v"}}};
      for (uint64_t pk = 1; pk <= 4; pk++)
        t.rows.push_back({pk, uint8_t(i + 1), {int64_t(pk), int64_t(i)}});
      t.indexes = {{"pk", 2, {"id"}}};
      d.tables.push_back(t);
    }
    d.freePages = 3;
    specs.push_back(d);
  }
  return specs;
}

}  // namespace orvik::fuzz

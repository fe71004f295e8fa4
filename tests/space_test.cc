// The space report over small databases from the writer, each built (and
// some damaged) so that every figure follows from how it was built: pages,
// used bytes and fill of every group, rows, row sizes and versions of every
// table, levels and entries of every index.
#include "reading/space.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/space.h"
#include "api_helpers.h"
#include "test_util.h"
#include "writer/builder.h"
#include "writer/damage.h"
#include "writer/put.h"
#include "writer/rows_stream.h"

namespace orvik {
namespace {

SpaceReport spaceOf(const DbImage& img, const SpaceOptions& options = {}) {
  MemoryPageSource source(img.bytes());
  return measureSpace(source, options);
}

// Stored row lengths: the key (8), the version byte and the fields.
constexpr uint64_t kIdOnlyRow = 8 + 1 + 8;       // id int64
constexpr uint64_t kIdNameRow = 8 + 1 + 8 + 16;  // id int64, name text16
constexpr uint64_t kRowPrefix = 4;               // each row's length prefix
constexpr uint64_t kDataHeader = 40;             // a data page's header
constexpr uint64_t kNodeHeader = 32;             // an index node's header
constexpr uint64_t rowSpace(uint64_t length) { return kRowPrefix + length; }

// One table "items" (id int64, name text16; version 1 stores id, version 2
// both): 30 rows, 1 to 10 of version 1, on three data pages of 10 rows; a
// Primary tree and a String tree of four entries a node; heap pages of
// 100, 8,192 and 20,000 used bytes (the last more than a page); three free
// pages.
TableSpec itemsTable() {
  TableSpec t;
  t.name = "items";
  t.fields = {{"id", uint8_t(FieldType::Int64)}, {"name", uint8_t(FieldType::Text16)}};
  t.versions = {{1, {"id"}}, {2, {"id", "name"}}};
  for (uint64_t pk = 1; pk <= 30; pk++) {
    if (pk <= 10)
      t.rows.push_back({pk, 1, {int64_t(pk)}});
    else
      t.rows.push_back({pk, 2, {int64_t(pk), "item " + std::to_string(pk)}});
  }
  t.maxRowsPerPage = 10;
  t.indexes = {{"pk_items", uint8_t(IndexType::Primary), {"id"}},
               {"ix_items_name", uint8_t(IndexType::String), {"name"}}};
  t.heapUsed = {100, 8192, 20000};
  return t;
}

DbSpec itemsSpec() {
  DbSpec def;
  def.tables = {itemsTable()};
  def.freePages = 3;
  def.maxEntriesPerNode = 4;
  return def;
}

// The figures of the items database as built: 30 pages.
//  - catalog: one table page, 20 + an 80-byte entry + a 20-byte registry
//    (activeVer, M, "id" and "name" with their type and length bytes, V,
//    version 1 with one position, version 2 with two);
//  - data: 10 rows of 17 bytes, then two pages of 10 rows of 33 bytes;
//  - pk_items: 30 entries of 12 bytes, 4 a node: 8 leaves (7 full, one of
//    2), 2 nodes of 4 children, a root of 2: 11 pages, 3 levels;
//  - ix_items_name: the 20 rows of version 2, entries of 24 bytes: 5 full
//    leaves, nodes of 4 and 1 children, a root of 2: 8 pages, 3 levels;
//  - index-meta: 20 + two 60-byte descriptors.
constexpr uint64_t kCatalogUsed = 20 + 80 + 20;
constexpr uint64_t kItemsDataUsed =
    kDataHeader + 10 * rowSpace(kIdOnlyRow) + 2 * (kDataHeader + 10 * rowSpace(kIdNameRow));
constexpr uint64_t kPrimaryUsed = 7 * (kNodeHeader + 4 * 12) + (kNodeHeader + 2 * 12) +
                                  2 * (kNodeHeader + 4 * 12) + (kNodeHeader + 2 * 12);
constexpr uint64_t kNameIndexUsed = 5 * (kNodeHeader + 4 * 24) + (kNodeHeader + 4 * 24) +
                                    (kNodeHeader + 1 * 24) + (kNodeHeader + 2 * 24);
constexpr uint64_t kHeapUsed = 100 + 8192 + 16384;
constexpr uint64_t kMetaUsed = 20 + 2 * 60;

struct GroupWant {
  SpaceKind kind;
  std::string table, index;
  uint32_t pages;
  uint64_t used;
  friend bool operator==(const GroupWant&, const GroupWant&) = default;
};

struct TableWant {
  std::string name;
  uint64_t rows;
  uint32_t dataPages;
  uint64_t used;
  uint32_t smallest, average, largest;
  std::vector<std::pair<uint8_t, uint64_t>> versions;
  uint32_t heapPages;
  friend bool operator==(const TableWant&, const TableWant&) = default;
};

struct IndexWant {
  std::string table, name;
  uint8_t type;
  uint32_t levels, pages;
  uint64_t entries, used;
  friend bool operator==(const IndexWant&, const IndexWant&) = default;
};

std::ostream& operator<<(std::ostream& out, const GroupWant& g) {
  return out << spaceKindName(g.kind) << " " << g.table << " " << g.index << ": " << g.pages
             << " pages, " << g.used << " used";
}
std::ostream& operator<<(std::ostream& out, const TableWant& t) {
  out << t.name << ": " << t.rows << " rows, " << t.dataPages << " pages, " << t.used
      << " used, rows " << t.smallest << "/" << t.average << "/" << t.largest << ", versions";
  for (const auto& [v, n] : t.versions) out << " " << int(v) << ":" << n;
  return out << ", " << t.heapPages << " heap pages";
}
std::ostream& operator<<(std::ostream& out, const IndexWant& ix) {
  return out << ix.table << " " << ix.name << " type " << int(ix.type) << ": " << ix.levels
             << " levels, " << ix.pages << " pages, " << ix.entries << " entries, " << ix.used
             << " used";
}

std::vector<GroupWant> groupsOf(const SpaceReport& r) {
  std::vector<GroupWant> out;
  for (const SpaceGroup& g : r.groups) out.push_back({g.kind, g.table, g.index, g.pages, g.used});
  return out;
}

std::vector<TableWant> tablesOf(const SpaceReport& r) {
  std::vector<TableWant> out;
  for (const TableSpace& t : r.tables) {
    TableWant w{t.name,       t.rows,       t.dataPages, t.used,     t.smallestRow,
                t.averageRow, t.largestRow, {},          t.heapPages};
    for (const RowsOfVersion& v : t.versions) w.versions.emplace_back(v.version, v.rows);
    out.push_back(w);
  }
  return out;
}

std::vector<IndexWant> indexesOf(const SpaceReport& r) {
  std::vector<IndexWant> out;
  for (const IndexSpace& ix : r.indexes)
    out.push_back({ix.table, ix.name, ix.type, ix.levels, ix.pages, ix.entries, ix.used});
  return out;
}

using K = SpaceKind;

struct Built {
  DbImage img;
  DbLayout lay;
};

struct SpaceCase {
  const char* name;
  DbSpec (*definition)();
  std::function<void(Built&)> damage;
  uint32_t pages;
  std::vector<GroupWant> groups;
  std::vector<TableWant> tables;
  std::vector<IndexWant> indexes;
};

// Table "ev" with an index of every layout over 12 rows on two data pages
// of 6; every tree one leaf. Rows: id, at, b int64, tag text16, c int32.
DbSpec everyLayoutSpec() {
  TableSpec t;
  t.name = "ev";
  t.fields = {{"id", uint8_t(FieldType::Int64)},
              {"at", uint8_t(FieldType::Int64)},
              {"tag", uint8_t(FieldType::Text16)},
              {"b", uint8_t(FieldType::Int64)},
              {"c", uint8_t(FieldType::Int32)}};
  t.versions = {{1, {"id", "at", "tag", "b", "c"}}};
  for (uint64_t pk = 1; pk <= 12; pk++)
    t.rows.push_back(
        {pk, 1, {int64_t(pk), int64_t(1000 + pk), "t" + std::to_string(pk), int64_t(pk % 3), 7}});
  t.maxRowsPerPage = 6;
  t.indexes = {{"by_time", uint8_t(IndexType::Time), {"at"}},
               {"by_key", uint8_t(IndexType::Primary), {"id"}},
               {"by_tag", uint8_t(IndexType::String), {"tag"}},
               {"by_b_c", uint8_t(IndexType::Compose), {"b", "c"}},
               {"by_b", uint8_t(IndexType::BTree), {"b"}},
               {"by_tag_bytes", uint8_t(IndexType::BTree), {"tag"}}};
  DbSpec def;
  def.tables = {t};
  return def;
}
constexpr uint64_t kEvRow = 8 + 1 + 8 + 8 + 16 + 8 + 4;

// Table "multi": version 1 stores id, version 2 id and a one-byte tier,
// version 3 also a name (text16): rows 1 (v1), 2 to 5 (v2), 6 (v3).
DbSpec versionsSpec() {
  TableSpec t;
  t.name = "multi";
  t.fields = {{"id", uint8_t(FieldType::Int64)},
              {"tier", uint8_t(FieldType::Int8)},
              {"name", uint8_t(FieldType::Text16)}};
  t.versions = {{1, {"id"}}, {2, {"id", "tier"}}, {3, {"id", "tier", "name"}}};
  t.rows = {{1, 1, {int64_t(1)}},
            {2, 2, {int64_t(2), int64_t(1)}},
            {3, 2, {int64_t(3), int64_t(1)}},
            {4, 2, {int64_t(4), int64_t(2)}},
            {5, 2, {int64_t(5), int64_t(2)}},
            {6, 3, {int64_t(6), int64_t(3), "six"}}};
  DbSpec def;
  def.tables = {t};
  return def;
}

// Two tables of two data pages each ("a" with rows of version 1, "b" of
// version 2, 20 rows each on pages of 10) and a deleted table "old" with a
// data page and a heap page; four free pages.
DbSpec twoTablesSpec() {
  TableSpec a, b, old;
  a.name = "a";
  b.name = "b";
  old.name = "old";
  for (TableSpec* t : {&a, &b, &old}) {
    t->fields = {{"id", uint8_t(FieldType::Int64)}};
    t->maxRowsPerPage = 10;
  }
  a.versions = {{1, {"id"}}};
  b.versions = {{2, {"id"}}};
  old.versions = {{3, {"id"}}};
  for (uint64_t pk = 1; pk <= 20; pk++) {
    a.rows.push_back({pk, 1, {int64_t(pk)}});
    b.rows.push_back({pk, 2, {int64_t(pk)}});
  }
  for (uint64_t pk = 1; pk <= 5; pk++) old.rows.push_back({pk, 3, {int64_t(pk)}});
  old.deleted = true;
  old.heapUsed = {500};
  DbSpec def;
  def.tables = {a, b, old};
  def.freePages = 4;
  return def;
}
// Catalog: three entries of 80 bytes and registries of 10 bytes (activeVer,
// M, "id" with its type and length bytes, V, one version of one position).
constexpr uint64_t kTwoTablesCatalog = 20 + 3 * (80 + 10);
constexpr uint64_t kTenIdRows = kDataHeader + 10 * rowSpace(kIdOnlyRow);

std::vector<SpaceCase> spaceCases() {
  return {
      {"sound file",
       itemsSpec,
       [](Built&) {},
       30,
       {{K::Catalog, "", "", 1, kCatalogUsed},
        {K::Data, "items", "", 3, kItemsDataUsed},
        {K::Heap, "items", "", 3, kHeapUsed},
        {K::IndexMeta, "items", "", 1, kMetaUsed},
        {K::Index, "items", "pk_items", 11, kPrimaryUsed},
        {K::Index, "items", "ix_items_name", 8, kNameIndexUsed},
        {K::Free, "", "", 3, 0}},
       // 10 x 17 + 20 x 33 = 830 bytes over 30 rows: 27.7 gives 28.
       {{"items", 30, 3, kItemsDataUsed, 17, 28, 33, {{1, 10}, {2, 20}}, 3}},
       {{"items", "pk_items", 2, 3, 11, 30, kPrimaryUsed},
        {"items", "ix_items_name", 3, 3, 8, 20, kNameIndexUsed}}},
      {"a row past the page end ends its page's rows",
       itemsSpec,
       // Row 5 of the second data page (key 15) gets a length past the
       // page: rows 11 to 14 are read there, 24 in all.
       [](Built& b) { damage::setRowLength(b.img.page(b.lay.tables[0].dataPages[1]), 4, 20000); },
       30,
       {{K::Catalog, "", "", 1, kCatalogUsed},
        {K::Data, "items", "", 3, kItemsDataUsed - 6 * rowSpace(kIdNameRow)},
        {K::Heap, "items", "", 3, kHeapUsed},
        {K::IndexMeta, "items", "", 1, kMetaUsed},
        {K::Index, "items", "pk_items", 11, kPrimaryUsed},
        {K::Index, "items", "ix_items_name", 8, kNameIndexUsed},
        {K::Free, "", "", 3, 0}},
       // 10 x 17 + 14 x 33 = 632 bytes over 24 rows: 26.3 gives 26.
       {{"items",
         24,
         3,
         kItemsDataUsed - 6 * rowSpace(kIdNameRow),
         17,
         26,
         33,
         {{1, 10}, {2, 14}},
         3}},
       {{"items", "pk_items", 2, 3, 11, 30, kPrimaryUsed},
        {"items", "ix_items_name", 3, 3, 8, 20, kNameIndexUsed}}},
      {"a leaf's entry count past its page counts the entries that fit",
       itemsSpec,
       [](Built& b) {
         damage::setEntryCount(b.img.page(b.lay.tables[0].indexes[0].levels[0][0]), 5000);
       },
       30,
       {{K::Catalog, "", "", 1, kCatalogUsed},
        {K::Data, "items", "", 3, kItemsDataUsed},
        {K::Heap, "items", "", 3, kHeapUsed},
        {K::IndexMeta, "items", "", 1, kMetaUsed},
        // The first leaf: 1,362 entries of 12 fit, used capped at 16,384.
        {K::Index, "items", "pk_items", 11, kPrimaryUsed - (kNodeHeader + 4 * 12) + 16384},
        {K::Index, "items", "ix_items_name", 8, kNameIndexUsed},
        {K::Free, "", "", 3, 0}},
       {{"items", 30, 3, kItemsDataUsed, 17, 28, 33, {{1, 10}, {2, 20}}, 3}},
       {{"items", "pk_items", 2, 3, 11, 30 - 4 + (16384 - 32) / 12,
         kPrimaryUsed - (kNodeHeader + 4 * 12) + 16384},
        {"items", "ix_items_name", 3, 3, 8, 20, kNameIndexUsed}}},
      {"one of each index layout",
       everyLayoutSpec,
       [](Built&) {},
       // Table page, index-meta page, 2 data pages, 6 one-leaf trees.
       10,
       // The registry: activeVer, M, "id", "at", "tag", "b", "c" (a type and a
       // length byte each, then the name), V, one version of five positions.
       {{K::Catalog, "", "", 1, 20 + 80 + (2 + 4 + 4 + 5 + 3 + 3 + 1 + 7)},
        {K::Data, "ev", "", 2, 2 * (kDataHeader + 6 * rowSpace(kEvRow))},
        {K::IndexMeta, "ev", "", 1, 20 + 6 * 60},
        {K::Index, "ev", "by_time", 1, kNodeHeader + 2 * 20},
        {K::Index, "ev", "by_key", 1, kNodeHeader + 12 * 12},
        {K::Index, "ev", "by_tag", 1, kNodeHeader + 12 * 24},
        {K::Index, "ev", "by_b_c", 1, kNodeHeader + 12 * (2 * 8 + 12)},
        {K::Index, "ev", "by_b", 1, kNodeHeader + 12 * (8 + 8)},
        {K::Index, "ev", "by_tag_bytes", 1, kNodeHeader + 12 * (16 + 8)}},
       {{"ev",
         12,
         2,
         2 * (kDataHeader + 6 * rowSpace(kEvRow)),
         uint32_t(kEvRow),
         uint32_t(kEvRow),
         uint32_t(kEvRow),
         {{1, 12}},
         0}},
       {{"ev", "by_time", 1, 1, 1, 2, kNodeHeader + 2 * 20},
        {"ev", "by_key", 2, 1, 1, 12, kNodeHeader + 12 * 12},
        {"ev", "by_tag", 3, 1, 1, 12, kNodeHeader + 12 * 24},
        {"ev", "by_b_c", 4, 1, 1, 12, kNodeHeader + 12 * 28},
        {"ev", "by_b", 5, 1, 1, 12, kNodeHeader + 12 * 16},
        {"ev", "by_tag_bytes", 5, 1, 1, 12, kNodeHeader + 12 * 24}}},
      {"several schema versions, one the table does not have",
       versionsSpec,
       // Row 6 keeps its length but says version 42.
       [](Built& b) { damage::setRowVersion(b.img.page(b.lay.tables[0].dataPages[0]), 5, 42); },
       2,
       // The registry: activeVer, M, "id", "tier", "name", V, versions of
       // one, two and three positions.
       {{K::Catalog, "", "", 1, 20 + 80 + (2 + 4 + 6 + 6 + 1 + 3 + 4 + 5)},
        {K::Data, "multi", "", 1, kDataHeader + rowSpace(17) + 4 * rowSpace(18) + rowSpace(34)}},
       // 17 + 4 x 18 + 34 = 123 bytes over 6 rows: 20.5, rounded half up.
       {{"multi",
         6,
         1,
         kDataHeader + rowSpace(17) + 4 * rowSpace(18) + rowSpace(34),
         17,
         21,
         34,
         {{1, 1}, {2, 4}, {42, 1}},
         0}},
       {}},
      {"deleted table's pages, an unreachable page and free pages",
       twoTablesSpec,
       [](Built& b) { b.img.addPage(); },
       // Table page, 2 + 2 data pages, old's data and heap page, 4 free, 1 added.
       12,
       {{K::Catalog, "", "", 1, kTwoTablesCatalog},
        {K::Data, "a", "", 2, 2 * kTenIdRows},
        {K::Data, "b", "", 2, 2 * kTenIdRows},
        {K::Free, "", "", 4, 0},
        {K::Orphan, "", "", 3, 0}},
       {{"a", 20, 2, 2 * kTenIdRows, 17, 17, 17, {{1, 20}}, 0},
        {"b", 20, 2, 2 * kTenIdRows, 17, 17, 17, {{2, 20}}, 0}},
       {}},
      {"a data chain that runs into another table's keeps its pages",
       twoTablesSpec,
       // a's last data page links to b's first: a's chain, walked first,
       // takes both of b's pages; b's own chain finds its first page taken.
       [](Built& b) {
         damage::setNextLink(b.img.page(b.lay.tables[0].dataPages[1]),
                             b.lay.tables[1].dataPages[0]);
       },
       11,
       {{K::Catalog, "", "", 1, kTwoTablesCatalog},
        {K::Data, "a", "", 4, 4 * kTenIdRows},
        {K::Free, "", "", 4, 0},
        {K::Orphan, "", "", 2, 0}},
       {{"a", 40, 4, 4 * kTenIdRows, 17, 17, 17, {{1, 20}, {2, 20}}, 0},
        {"b", 0, 0, 0, 0, 0, 0, {}, 0}},
       {}},
      {"a free chain that starts at a data page leaves it to its table",
       twoTablesSpec,
       [](Built& b) {
         damage::setHeaderU32(b.img.header(), header_block::kFirstFreePage,
                              b.lay.tables[0].dataPages[0]);
       },
       11,
       {{K::Catalog, "", "", 1, kTwoTablesCatalog},
        {K::Data, "a", "", 2, 2 * kTenIdRows},
        {K::Data, "b", "", 2, 2 * kTenIdRows},
        {K::Orphan, "", "", 6, 0}},
       {{"a", 20, 2, 2 * kTenIdRows, 17, 17, 17, {{1, 20}}, 0},
        {"b", 20, 2, 2 * kTenIdRows, 17, 17, 17, {{2, 20}}, 0}},
       {}},
  };
}

TEST(Space, EveryFigureOfEachFixture) {
  for (const SpaceCase& c : spaceCases()) {
    SCOPED_TRACE(c.name);
    Built b;
    b.lay = buildDb(b.img, c.definition());
    c.damage(b);
    SpaceReport r = spaceOf(b.img);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.pages, c.pages);
    EXPECT_EQ(groupsOf(r), c.groups);
    EXPECT_EQ(tablesOf(r), c.tables);
    EXPECT_EQ(indexesOf(r), c.indexes);
    uint32_t pages = 0;
    for (const SpaceGroup& g : r.groups) {
      uint32_t filled = 0;
      for (uint32_t n : g.fill) filled += n;
      EXPECT_EQ(filled, g.pages) << spaceKindName(g.kind) << " " << g.table << " " << g.index;
      pages += g.pages;
    }
    EXPECT_EQ(pages, r.pages);
  }
}

// Fill buckets by used bytes: the heap pages of 100, 8,192 and 20,000 bytes
// (capped at 16,384) go to buckets 0, 5 and 9; a page used to 16,383
// bytes is in bucket 9, one of 1,638 bytes in bucket 0 and of 1,639 in 1.
TEST(Space, FillBucketsByUsedBytes) {
  Built b;
  b.lay = buildDb(b.img, itemsSpec());
  SpaceReport r = spaceOf(b.img);
  ASSERT_GE(r.groups.size(), 3u);
  EXPECT_EQ(r.groups[2].kind, SpaceKind::Heap);
  EXPECT_EQ(r.groups[2].fill, (FillCounts{1, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(fillBucket(0), 0u);
  EXPECT_EQ(fillBucket(1638), 0u);
  EXPECT_EQ(fillBucket(1639), 1u);
  EXPECT_EQ(fillBucket(16383), 9u);
  EXPECT_EQ(fillBucket(16384), 9u);
}

// A report whose progress answers false stops, incomplete; progress comes
// every progressEvery pages measured, with the file's page count.
TEST(Space, ProgressCanStopTheWalk) {
  Built b;
  b.lay = buildDb(b.img, itemsSpec());
  std::vector<uint64_t> seen;
  SpaceOptions options;
  options.progressEvery = 4;
  options.progress = [&](uint64_t measured, uint32_t pages) {
    EXPECT_EQ(pages, 30u);
    seen.push_back(measured);
    return true;
  };
  EXPECT_TRUE(spaceOf(b.img, options).complete);
  // 19 index nodes and 3 data pages are measured as they are read.
  EXPECT_EQ(seen, (std::vector<uint64_t>{4, 8, 12, 16, 20}));
  options.progress = [](uint64_t, uint32_t) { return false; };
  SpaceReport stopped = spaceOf(b.img, options);
  EXPECT_FALSE(stopped.complete);
  EXPECT_TRUE(stopped.groups.empty());
}

// A table of many data pages, read in runs on several threads: every page
// and row counts once, and a walk stopped part of the way ends.
TEST(Space, ManyDataPagesCountOnceEachAndCanBeStopped) {
  DbSpec def = itemsSpec();
  TableSpec& t = def.tables[0];
  t.rows.clear();
  for (uint64_t pk = 1; pk <= 900; pk++) {
    if (pk % 3 == 0)
      t.rows.push_back({pk, 1, {int64_t(pk)}});
    else
      t.rows.push_back({pk, 2, {int64_t(pk), "item"}});
  }
  t.maxRowsPerPage = 1;
  Built b;
  b.lay = buildDb(b.img, def);
  ASSERT_EQ(b.lay.tables[0].dataPages.size(), 900u);
  SpaceReport r = spaceOf(b.img);
  ASSERT_TRUE(r.complete);
  ASSERT_EQ(r.tables.size(), 1u);
  const TableSpace& items = r.tables[0];
  EXPECT_EQ(items.rows, 900u);
  EXPECT_EQ(items.dataPages, 900u);
  EXPECT_EQ(items.used, 300 * (kDataHeader + rowSpace(kIdOnlyRow)) +
                            600 * (kDataHeader + rowSpace(kIdNameRow)));
  EXPECT_EQ(items.smallestRow, kIdOnlyRow);
  EXPECT_EQ(items.largestRow, kIdNameRow);
  ASSERT_EQ(items.versions.size(), 2u);
  EXPECT_EQ(items.versions[0].rows, 300u);
  EXPECT_EQ(items.versions[1].rows, 600u);
  EXPECT_EQ(items.fill[0], 900u);

  SpaceOptions options;
  options.progressEvery = 100;
  std::vector<uint64_t> seen;
  options.progress = [&](uint64_t measured, uint32_t) {
    seen.push_back(measured);
    return measured < 600;
  };
  SpaceReport stopped = spaceOf(b.img, options);
  EXPECT_FALSE(stopped.complete);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 600u);
}

// Files that are not Orvik files at all still give a report.
TEST(Space, FilesWithoutPages) {
  for (size_t size :
       {size_t(0), size_t(100), size_t(kHeaderBlockSize), size_t(kHeaderBlockSize + 10)}) {
    MemoryPageSource source(std::vector<uint8_t>(size, 0xAB));
    SpaceReport r = measureSpace(source);
    EXPECT_EQ(r.pages, 0u) << size;
    EXPECT_TRUE(r.groups.empty()) << size;
  }
}

// The streamed writer's big files: the report agrees with the layout the
// writer gives back, structure by structure.
TEST(Space, StreamedDatabaseAsItsWriterLaidItOut) {
  StreamedTableSpec t;
  t.shape.name = "log";
  t.shape.fields = {{"id", uint8_t(FieldType::Int64)},
                    {"at", uint8_t(FieldType::Int64)},
                    {"who", uint8_t(FieldType::Text16)}};
  t.shape.versions = {{1, {"id", "at"}}, {2, {"id", "at", "who"}}};
  t.shape.indexes = {{"pk_log", uint8_t(IndexType::Primary), {"id"}},
                     {"ix_log_at", uint8_t(IndexType::Time), {"at"}},
                     {"ix_log_who", uint8_t(IndexType::String), {"who"}}};
  t.rows = 5000;
  t.version = [](uint64_t pk) { return uint8_t(pk <= 2000 ? 1 : 2); };
  t.row = [](uint64_t pk) {
    if (pk <= 2000) return RowSpec{pk, 1, {int64_t(pk), int64_t(pk * 10)}};
    return RowSpec{pk, 2, {int64_t(pk), int64_t(pk * 10), std::string(pk % 2 ? "odd" : "even")}};
  };
  // "even" sorts before "odd": even keys first, then odd ones.
  t.keyOrders = {nullptr, nullptr, [](const std::function<void(uint64_t)>& visit) {
                   for (uint64_t first : {2, 1})
                     for (uint64_t pk = first; pk <= 5000; pk += 2) visit(pk);
                 }};
  t.heapPages = 3;
  StreamedDbSpec def;
  def.tables = {t};
  def.freePages = 5;
  test::TempDir tmp;
  StreamedDbLayout lay = writeStreamedDb(tmp.file("s.db"), def);
  FilePageSource file(tmp.file("s.db"));
  EXPECT_TRUE(checkDatabase(file).findings.empty());
  SpaceReport r = measureSpace(file);
  EXPECT_EQ(r.pages, lay.pages);
  ASSERT_EQ(r.tables.size(), 1u);
  const StreamedTableLayout& table = lay.tables[0];
  EXPECT_EQ(r.tables[0].rows, 5000u);
  EXPECT_EQ(r.tables[0].dataPages, table.dataPages);
  EXPECT_EQ(r.tables[0].used, table.dataUsed);
  EXPECT_EQ(r.tables[0].heapPages, 3u);
  EXPECT_EQ(r.tables[0].versions.size(), 2u);
  ASSERT_EQ(r.indexes.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(table.indexes[i].name);
    uint32_t pages = 0;
    for (uint32_t n : table.indexes[i].nodesPerLevel) pages += n;
    EXPECT_EQ(r.indexes[i].pages, pages);
    EXPECT_EQ(r.indexes[i].levels, table.indexes[i].nodesPerLevel.size());
    EXPECT_EQ(r.indexes[i].entries, table.indexes[i].entries);
  }
  EXPECT_EQ(r.indexes[0].entries, 5000u);
  EXPECT_EQ(r.indexes[2].entries, 3000u);
  EXPECT_EQ(r.groups.back().kind, SpaceKind::Free);
  EXPECT_EQ(r.groups.back().pages, 5u);
}

// The reply: its keys, null names where a group has none, and the progress
// lines before it.
TEST(Space, ReplyShapeProgressLinesAndNoDatabase) {
  Built b;
  b.lay = buildDb(b.img, itemsSpec());
  test::TempDir tmp;
  ASSERT_TRUE(b.img.save(tmp.file("s.db")));
  OpenDatabase db;
  auto space = [&](const auto& req, auto& res) { handleSpace(db, req, res); };
  EXPECT_EQ(test::get(space, "/api/space").body, "{\"e\":\"no db\"}\n");
  openDatabase(db, tmp.file("s.db"));
  test::Reply plain = test::get(space, "/api/space");
  EXPECT_EQ(plain.contentType, "application/json");
  nlohmann::json reply = nlohmann::json::parse(plain.body);
  EXPECT_EQ(reply.at("pages"), 30);
  EXPECT_EQ(reply.at("groups").at(0),
            nlohmann::json::parse(R"({"kind":"catalog","table":null,"index":null,"pages":1,)"
                                  R"("used":120,"fill":[1,0,0,0,0,0,0,0,0,0]})"));
  EXPECT_EQ(reply.at("groups").at(4).at("index"), "pk_items");
  EXPECT_EQ(
      reply.at("tables").at(0),
      nlohmann::json::parse(
          R"({"name":"items","rows":30,"dataPages":3,"used":)" + std::to_string(kItemsDataUsed) +
          R"(,"rowSize":{"min":17,"avg":28,"max":33},"versions":[{"v":1,"rows":10},)"
          R"({"v":2,"rows":20}],"fill":[3,0,0,0,0,0,0,0,0,0],"heapPages":3})"));
  EXPECT_EQ(
      reply.at("indexes").at(1),
      nlohmann::json::parse(R"({"table":"items","name":"ix_items_name","type":3,)"
                            R"("levels":3,"pages":8,"entries":20,"used":)" +
                            std::to_string(kNameIndexUsed) + R"(,"fill":[8,0,0,0,0,0,0,0,0,0]})"));

  test::Reply lines = test::get(space, "/api/space?progress=lines");
  EXPECT_EQ(lines.contentType, "application/x-ndjson");
  std::vector<std::string> each;
  for (size_t at = 0; at < lines.body.size();) {
    size_t end = lines.body.find('\n', at);
    each.push_back(lines.body.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(each.size(), 2u);
  EXPECT_EQ(each.front(), R"({"read":0,"total":30})");
  EXPECT_EQ(nlohmann::json::parse(each.back()), reply);
}

}  // namespace
}  // namespace orvik

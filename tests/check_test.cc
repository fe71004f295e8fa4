// The integrity check over small databases from the writer, each damaged in
// one way: every finding expected (kind and page) and no other.
#include "reading/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "api/check.h"
#include "api/database.h"
#include "api_helpers.h"
#include "shrinking_source.h"
#include "test_util.h"
#include "writer/builder.h"
#include "writer/damage.h"
#include "writer/put.h"

namespace orvik {
namespace {

// One table "items" (id int64, name text16; versions 1 and 2), 30 rows on
// three data pages, a Primary tree of three levels (8 leaves, 2 nodes, the
// root) and a String tree, three heap pages, three free pages (the first
// after the table, two at the end of the file).
DbSpec fixtureSpec() {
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
  t.heapUsed = {100, 200, 300};
  DbSpec def;
  def.tables = {t};
  def.freePages = 3;
  def.maxEntriesPerNode = 4;
  return def;
}

struct Fixture {
  DbImage img;
  DbLayout lay;
  const TableLayout& table() const { return lay.tables[0]; }
  const IndexLayout& primary() const { return lay.tables[0].indexes[0]; }
  uint32_t tablePage() const { return lay.tablePages[0]; }
};

CheckReport checkFile(const std::string& path) {
  FilePageSource file(path);
  EXPECT_TRUE(file.isOpen());
  return checkDatabase(file);
}

using Seen = std::vector<std::pair<FindingKind, uint32_t>>;

Seen kindsAndPages(const CheckReport& r) {
  Seen seen;
  for (const Finding& f : r.findings) seen.emplace_back(f.kind, f.page);
  std::sort(seen.begin(), seen.end());
  return seen;
}

std::string describe(const CheckReport& r) {
  std::string out;
  for (const Finding& f : r.findings) out += "  " + findingText(f, r) + "\n";
  return out;
}

TEST(Check, SoundFileHasNoFindingAndEveryPageAnOwner) {
  Fixture fx;
  fx.lay = buildDb(fx.img, fixtureSpec());
  test::TempDir tmp;
  ASSERT_TRUE(fx.img.save(tmp.file("sound.db")));
  CheckReport r = checkFile(tmp.file("sound.db"));
  EXPECT_TRUE(r.findings.empty()) << describe(r);
  EXPECT_EQ(r.pages, fx.img.pageCount());
  uint32_t indexPages = 0;
  for (const IndexLayout& ix : fx.table().indexes)
    for (const auto& level : ix.levels) indexPages += uint32_t(level.size());
  auto count = [&](OwnerKind k) { return r.pagesByOwnerKind[size_t(k)]; };
  EXPECT_EQ(count(OwnerKind::Catalog), 1u);
  EXPECT_EQ(count(OwnerKind::IndexMeta), 1u);
  EXPECT_EQ(count(OwnerKind::Data), 3u);
  EXPECT_EQ(count(OwnerKind::Heap), 3u);
  EXPECT_EQ(count(OwnerKind::Free), 3u);
  EXPECT_EQ(count(OwnerKind::Index), indexPages);
  EXPECT_EQ(count(OwnerKind::None), 0u);
  EXPECT_EQ(fx.primary().levels.size(), 3u);  // the damage below relies on three levels
}

struct Case {
  const char* name;
  std::function<void(Fixture&)> damage;
  // Expected findings as (kind, page), from the fixture's layout.
  std::function<Seen(const Fixture&)> expected;
  uint64_t cutBytes = 0;  // bytes cut from the end of the file
};

using K = FindingKind;
using namespace damage;

// The registry's first schema version's first position, from the table
// entry: activeVer, M, "id" (type, length, 2 bytes), "name" (type, length,
// 4 bytes), V, then the version number and its field count.
constexpr uint32_t kFirstVersionPosition = table_page::kEntryFixedSize + 2 + 4 + 6 + 1 + 2;

const Case kCases[] = {
    {"magic", [](Fixture& f) { setMagic(f.img.header(), "root"); },
     [](const Fixture&) {
       return Seen{{K::Magic, 0}};
     }},
    {"page size field",
     [](Fixture& f) { setHeaderU32(f.img.header(), header_block::kPageSizeField, 4096); },
     [](const Fixture&) {
       return Seen{{K::PageSize, 0}};
     }},
    {"cut-off last page", [](Fixture&) {},
     [](const Fixture& f) {
       // The last free page is cut: the header's next free page id and the
       // free chain's last link point past the end; the chain is one short.
       return Seen{{K::FileSize, 0},
                   {K::HeaderCount, 0},
                   {K::FreeCount, 0},
                   {K::LinkPastEnd, f.lay.freePages[1]}};
     },
     100},
    {"free count beyond the file",
     [](Fixture& f) { setHeaderU32(f.img.header(), header_block::kFreePageCount, 999); },
     [](const Fixture&) {
       return Seen{{K::HeaderCount, 0}, {K::FreeCount, 0}};
     }},
    {"free count differs from the chain",
     [](Fixture& f) { setHeaderU32(f.img.header(), header_block::kFreePageCount, 2); },
     [](const Fixture&) {
       return Seen{{K::FreeCount, 0}};
     }},
    {"table count", [](Fixture& f) { setHeaderU32(f.img.header(), header_block::kTableCount, 2); },
     [](const Fixture&) {
       return Seen{{K::TableCount, 0}};
     }},
    {"child link of 0", [](Fixture& f) { setEntryChild(f.img.page(f.primary().root), 1, 0); },
     [](const Fixture& f) {
       // The second node and the leaves below it are cut off: the index
       // leads to none of the rows of keys 17 to 30.
       const auto& levels = f.primary().levels;
       return Seen{{K::LinkZero, f.primary().root},
                   {K::Orphan, levels[0][4]},
                   {K::Orphan, levels[1][1]},
                   {K::IndexRow, f.table().dataPages[1]},
                   {K::IndexRow, f.table().dataPages[2]}};
     }},
    {"heap link past the end",
     [](Fixture& f) { setNextLink(f.img.page(f.table().heapPages[0]), 9999); },
     [](const Fixture& f) {
       return Seen{{K::LinkPastEnd, f.table().heapPages[0]}, {K::Orphan, f.table().heapPages[1]}};
     }},
    {"data link to a heap page",
     [](Fixture& f) { setNextLink(f.img.page(f.table().dataPages[0]), f.table().heapPages[1]); },
     [](const Fixture& f) {
       // The primary leaves of keys 11 to 30 point to data pages that are no
       // longer on the table's chain.
       Seen seen{{K::LinkType, f.table().dataPages[0]},
                 {K::Orphan, f.table().dataPages[1]},
                 {K::RowCount, f.tablePage()}};
       for (size_t leaf = 2; leaf < 8; leaf++)
         seen.emplace_back(K::IndexEntry, f.primary().levels[0][leaf]);
       return seen;
     }},
    {"index entry page is a data page",
     [](Fixture& f) {
       uint8_t* d = indexDescriptor(f.img.page(f.table().metaPages[0]), 0);
       putLe32(d + index_meta_page::kEntryPage, f.table().dataPages[0]);
     },
     [](const Fixture& f) {
       return Seen{{K::LinkType, f.table().metaPages[0]}, {K::Orphan, f.primary().levels[0][0]}};
     }},
    {"heap chain loops",
     [](Fixture& f) { setNextLink(f.img.page(f.table().heapPages[2]), f.table().heapPages[0]); },
     [](const Fixture& f) {
       return Seen{{K::Loop, f.table().heapPages[2]}};
     }},
    {"index child loops back to the root",
     [](Fixture& f) { setEntryChild(f.img.page(f.primary().levels[1][1]), 0, f.primary().root); },
     [](const Fixture& f) {
       const auto& levels = f.primary().levels;
       return Seen{{K::Loop, levels[1][1]},
                   {K::Orphan, levels[0][4]},
                   {K::IndexRow, f.table().dataPages[1]}};
     }},
    {"previous link skips a page",
     [](Fixture& f) { setPrevLink(f.img.page(f.table().dataPages[2]), f.table().dataPages[0]); },
     [](const Fixture& f) {
       return Seen{{K::LinkMirror, f.table().dataPages[2]}};
     }},
    {"sibling link past the end",
     [](Fixture& f) { setNextLink(f.img.page(f.primary().levels[0][2]), 70000); },
     [](const Fixture& f) {
       return Seen{{K::LinkPastEnd, f.primary().levels[0][2]}};
     }},
    {"free chain runs into a heap page",
     [](Fixture& f) { setFreeLink(f.img.page(f.lay.freePages[2]), f.table().heapPages[1]); },
     [](const Fixture& f) {
       return Seen{{K::DoubleClaim, f.table().heapPages[1]}};
     }},
    {"two tables share a data chain",
     [](Fixture& f) {
       // A second live table entry whose data chain is the first one's.
       Page& p = f.img.page(f.tablePage());
       uint8_t* first = tableEntry(p, 0);
       uint32_t length = table_page::kEntryFixedSize + le16(first + table_page::kRegistryLength);
       std::copy_n(first, length, first + length);
       putLe32(&p[page_prefix::kUsedBytes], table_page::kFirstEntry + 2 * length);
       putLe32(first + length + table_page::kFirstHeapPage, 0);
       putLe32(first + length + table_page::kFirstIndexMetaPage, 0);
       setHeaderU32(f.img.header(), header_block::kTableCount, 2);
     },
     [](const Fixture& f) {
       return Seen{{K::DoubleClaim, f.table().dataPages[0]}, {K::RowCount, f.tablePage()}};
     }},
    {"heap chain nothing reaches",
     [](Fixture& f) {
       putLe32(tableEntry(f.img.page(f.tablePage()), 0) + table_page::kFirstHeapPage, 0);
     },
     [](const Fixture& f) {
       return Seen{{K::Orphan, f.table().heapPages[0]}};
     }},
    {"stored row count beyond the rows",
     [](Fixture& f) { setStoredRowCount(f.img.page(f.table().dataPages[0]), 13); },
     [](const Fixture& f) {
       return Seen{{K::CountOverflow, f.table().dataPages[0]}};
     }},
    {"entry count beyond the page",
     [](Fixture& f) { setEntryCount(f.img.page(f.primary().root), 5000); },
     [](const Fixture& f) {
       // The zero bytes after the real entries read as entries: a key of 0
       // after the last key, and a child link of 0.
       return Seen{{K::CountOverflow, f.primary().root},
                   {K::KeyOrder, f.primary().root},
                   {K::LinkZero, f.primary().root}};
     }},
    {"used bytes beyond the page",
     [](Fixture& f) {
       putLe32(&f.img.page(f.table().metaPages[0])[page_prefix::kUsedBytes], 20000);
     },
     [](const Fixture& f) {
       // The zeroed descriptors after the real ones are live indexes without a tree.
       Seen seen{{K::CountOverflow, f.table().metaPages[0]}};
       constexpr uint32_t kDescriptors =
           (kPageSize - index_meta_page::kFirstDescriptor) / index_meta_page::kDescriptorSize;
       for (uint32_t i = 2; i < kDescriptors; i++)
         seen.emplace_back(K::LinkZero, f.table().metaPages[0]);
       return seen;
     }},
    {"schema version names a missing field",
     [](Fixture& f) { tableEntry(f.img.page(f.tablePage()), 0)[kFirstVersionPosition] = 9; },
     [](const Fixture& f) {
       return Seen{{K::CountOverflow, f.tablePage()}};
     }},
    {"schema registry's fields pass the page end",
     [](Fixture& f) {
       // A registry of 255 fields of 250-byte names, written over the rest
       // of the page: its versions are lost with it. Two findings on the
       // table page: the registry runs past the page end, and the version
       // read from the bytes where the fields stop names a field the 64
       // fields that fit do not have.
       Page& p = f.img.page(f.tablePage());
       uint32_t at = uint32_t(tableEntry(p, 0) - p.data()) + table_page::kEntryFixedSize;
       p[at] = 1;
       p[at + 1] = 255;
       for (uint32_t pos = at + 2; pos < kPageSize; pos++)
         p[pos] = (pos - at - 2) % 252 == 0 ? 5 : (pos - at - 2) % 252 == 1 ? 250 : 'a';
     },
     [](const Fixture& f) {
       const auto& data = f.table().dataPages;
       return Seen{{K::CountOverflow, f.tablePage()},
                   {K::CountOverflow, f.tablePage()},
                   {K::RowVersion, data[0]},
                   {K::RowVersion, data[1]},
                   {K::RowVersion, data[2]}};
     }},
    {"schema registry's versions pass the page end",
     [](Fixture& f) {
       // After the two real versions, versions of 255 positions (all 0)
       // fill the rest of the page and the version count asks for more.
       Page& p = f.img.page(f.tablePage());
       uint8_t* e = tableEntry(p, 0);
       e[kFirstVersionPosition - 3] = 255;
       uint32_t end = uint32_t(e - p.data()) + table_page::kEntryFixedSize +
                      le16(e + table_page::kRegistryLength);
       for (uint32_t pos = end; pos < kPageSize; pos++)
         p[pos] = (pos - end) % 257 == 0 ? 3 : (pos - end) % 257 == 1 ? 255 : 0;
     },
     [](const Fixture& f) {
       return Seen{{K::CountOverflow, f.tablePage()}};
     }},
    {"index descriptor covers too many fields",
     [](Fixture& f) {
       indexDescriptor(f.img.page(f.table().metaPages[0]), 1)[index_meta_page::kFieldCount] = 40;
     },
     [](const Fixture& f) {
       return Seen{{K::CountOverflow, f.table().metaPages[0]}};
     }},
    {"row passes the page end",
     [](Fixture& f) { setRowLength(f.img.page(f.table().dataPages[2]), 9, 30000); },
     [](const Fixture& f) {
       return Seen{{K::RowOverrun, f.table().dataPages[2]}, {K::RowCount, f.tablePage()}};
     }},
    {"keys out of order in a node",
     [](Fixture& f) {
       Page& leaf = f.img.page(f.primary().levels[0][0]);
       std::swap_ranges(indexEntry(leaf, 0), indexEntry(leaf, 0) + 8, indexEntry(leaf, 1));
     },
     [](const Fixture& f) {
       return Seen{{K::KeyOrder, f.primary().levels[0][0]}};
     }},
    {"first key below the left sibling's last",
     [](Fixture& f) { putBe64(indexEntry(f.img.page(f.primary().levels[0][1]), 0), 1); },
     [](const Fixture& f) {
       // Key 5 became 1: data page 1 holds key 1 once, its entry is taken;
       // row 5 is reached by no entry.
       return Seen{{K::KeyOrder, f.primary().levels[0][1]},
                   {K::IndexEntry, f.primary().levels[0][1]},
                   {K::IndexRow, f.table().dataPages[0]}};
     }},
    {"index entry points to another data page of the table",
     [](Fixture& f) {
       putBe32(indexEntry(f.img.page(f.primary().levels[0][0]), 1) + index_entry::kPrimaryPageLink,
               f.table().dataPages[1]);
     },
     [](const Fixture& f) {
       return Seen{{K::IndexEntry, f.primary().levels[0][0]},
                   {K::IndexRow, f.table().dataPages[0]}};
     }},
    {"index leaf lacks a row's key",
     [](Fixture& f) { setEntryCount(f.img.page(f.primary().levels[0][7]), 1); },
     [](const Fixture& f) {
       return Seen{{K::IndexRow, f.table().dataPages[2]}};
     }},
    {"stored smallest key",
     [](Fixture& f) { setStoredSmallestKey(f.img.page(f.table().dataPages[1]), 0); },
     [](const Fixture& f) {
       return Seen{{K::KeyBounds, f.table().dataPages[1]}};
     }},
    {"stored largest key",
     [](Fixture& f) { setStoredLargestKey(f.img.page(f.table().dataPages[1]), 21); },
     [](const Fixture& f) {
       return Seen{{K::KeyBounds, f.table().dataPages[1]}};
     }},
    {"table row count",
     [](Fixture& f) {
       putLe64(tableEntry(f.img.page(f.tablePage()), 0) + table_page::kRowCount, 31);
     },
     [](const Fixture& f) {
       return Seen{{K::RowCount, f.tablePage()}};
     }},
    {"registry longer than its entry states",
     [](Fixture& f) {
       uint8_t* e = tableEntry(f.img.page(f.tablePage()), 0);
       putLe16(e + table_page::kRegistryLength, le16(e + table_page::kRegistryLength) - 1);
     },
     [](const Fixture& f) {
       return Seen{{K::RegistryOverlap, f.tablePage()}};
     }},
    {"row of a version the table lacks",
     [](Fixture& f) { setRowVersion(f.img.page(f.table().dataPages[0]), 2, 9); },
     [](const Fixture& f) {
       return Seen{{K::RowVersion, f.table().dataPages[0]}};
     }},
};

TEST(Check, EachDamageGivesItsFindingsOnTheirPages) {
  test::TempDir tmp;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    fx.lay = buildDb(fx.img, fixtureSpec());
    c.damage(fx);
    std::string path = tmp.file("damaged.db");
    uint64_t size = kHeaderBlockSize + uint64_t(fx.img.pageCount()) * kPageSize - c.cutBytes;
    ASSERT_TRUE(fx.img.save(path, size));
    CheckReport r = checkFile(path);
    Seen expected = c.expected(fx);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kindsAndPages(r), expected) << describe(r);
  }
}

// A table of many data pages, read in runs on several threads: the
// findings about its pages come in page order, once each, and the primary
// index is still held against every page.
TEST(Check, ManyDataPagesGiveTheirFindingsInPageOrder) {
  DbSpec def = fixtureSpec();
  TableSpec& t = def.tables[0];
  t.rows.clear();
  for (uint64_t pk = 1; pk <= 900; pk++) t.rows.push_back({pk, 2, {int64_t(pk), "item"}});
  t.maxRowsPerPage = 1;
  Fixture fx;
  fx.lay = buildDb(fx.img, def);
  const std::vector<uint32_t>& data = fx.table().dataPages;
  ASSERT_EQ(data.size(), 900u);
  std::vector<uint32_t> versionPages;
  for (size_t i = 7; i < data.size(); i += 89) {
    setRowVersion(fx.img.page(data[i]), 0, 9);
    versionPages.push_back(data[i]);
  }
  std::sort(versionPages.begin(), versionPages.end());
  // Four entries a leaf: key 701 is the first entry of leaf 175. It now
  // points to the page of key 702, so no entry leads to row 701.
  const uint32_t leaf = fx.primary().levels[0][175];
  putBe32(indexEntry(fx.img.page(leaf), 0) + index_entry::kPrimaryPageLink, data[701]);

  MemoryPageSource source(fx.img.bytes());
  CheckReport r = checkDatabase(source);
  std::vector<uint32_t> seenVersions;
  Seen others;
  for (const Finding& f : r.findings) {
    if (f.kind == K::RowVersion)
      seenVersions.push_back(f.page);
    else
      others.emplace_back(f.kind, f.page);
  }
  EXPECT_EQ(seenVersions, versionPages) << describe(r);
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, (Seen{{K::IndexEntry, leaf}, {K::IndexRow, data[700]}})) << describe(r);
}

// Index against data: the sentences name the entry, its key and data page,
// and the row the index does not lead to; entries to a page off the
// table's chain say so.
TEST(Check, IndexAgainstDataNamesEntriesAndRows) {
  test::TempDir tmp;
  Fixture fx;
  fx.lay = buildDb(fx.img, fixtureSpec());
  const auto& leaves = fx.primary().levels[0];
  const auto& data = fx.table().dataPages;
  // Keys 2 and 3 point to the second data page, key 13 to the first.
  for (uint32_t entry : {1, 2})
    putBe32(indexEntry(fx.img.page(leaves[0]), entry) + index_entry::kPrimaryPageLink, data[1]);
  putBe32(indexEntry(fx.img.page(leaves[3]), 0) + index_entry::kPrimaryPageLink, data[0]);
  std::string path = tmp.file("index.db");
  ASSERT_TRUE(fx.img.save(path));
  CheckReport r = checkFile(path);
  std::vector<std::string> texts;
  for (const Finding& f : r.findings)
    if (f.kind == K::IndexEntry || f.kind == K::IndexRow) texts.push_back(findingText(f, r));
  auto page = [](uint32_t p) { return "page " + std::to_string(p); };
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                page(leaves[0]) + ": entry 1 (key 2) of index pk_items points to data page " +
                    std::to_string(data[1]) +
                    ", which does not hold that key; so does 1 more entry of this node",
                page(leaves[3]) + ": entry 0 (key 13) of index pk_items points to data page " +
                    std::to_string(data[0]) + ", which does not hold that key",
                page(data[0]) +
                    ": row 1 (key 2) is not reached by index pk_items: no entry of it with that "
                    "key points to this page; nor is 1 more row",
                page(data[1]) +
                    ": row 2 (key 13) is not reached by index pk_items: no entry of it with that "
                    "key points to this page",
            }))
      << describe(r);
}

// Severity: error where data is unreadable or read wrong, warning where only
// space or bookkeeping is off.
TEST(Check, SeverityByKind) {
  test::TempDir tmp;
  const std::vector<FindingKind> warnings = {K::Orphan, K::FreeCount, K::RowCount, K::TableCount,
                                             K::RegistryOverlap};
  for (const Case& c : kCases) {
    Fixture fx;
    fx.lay = buildDb(fx.img, fixtureSpec());
    c.damage(fx);
    std::string path = tmp.file("damaged.db");
    ASSERT_TRUE(fx.img.save(
        path, kHeaderBlockSize + uint64_t(fx.img.pageCount()) * kPageSize - c.cutBytes));
    for (const Finding& f : checkFile(path).findings) {
      bool warning = std::find(warnings.begin(), warnings.end(), f.kind) != warnings.end();
      EXPECT_EQ(f.severity, warning ? Severity::Warning : Severity::Error)
          << c.name << ": " << findingKindName(f.kind);
    }
  }
}

// A file that is not an Orvik file gets the magic's finding alone, whatever
// else it holds; a file whose magic alone is wrong is walked.
TEST(Check, FilesThatAreNotOrvikFiles) {
  test::TempDir tmp;
  std::string lines;
  while (lines.size() < kHeaderBlockSize + 3 * kPageSize)
    lines += "root:x:0:0:root:/root:/bin/bash\n";
  lines.resize(kHeaderBlockSize + 3 * kPageSize);
  // An Orvik file whose header's first table page names a data page.
  Fixture misdirected;
  misdirected.lay = buildDb(misdirected.img, fixtureSpec());
  setMagic(misdirected.img.header(), "root");
  setHeaderU32(misdirected.img.header(), header_block::kFirstTablePage,
               misdirected.table().dataPages[0]);
  ASSERT_TRUE(misdirected.img.save(tmp.file("misdirected.db")));
  struct Foreign {
    const char* name;
    std::string path;
    Seen seen;
  } cases[] = {
      {"empty", tmp.write("empty.db", ""), {{K::FileSize, 0}}},
      {"text shorter than the header block",
       tmp.write("short.db", "root:x:0:0:root:/root:/bin/bash\n"),
       {{K::Magic, 0}}},
      {"header block of zeros",
       tmp.write("zeros.db", std::string(kHeaderBlockSize, '\0')),
       {{K::Magic, 0}}},
      {"text of whole pages", tmp.write("lines.db", lines), {{K::Magic, 0}}},
      {"wrong magic, first table page a data page", tmp.file("misdirected.db"), {{K::Magic, 0}}},
  };
  for (const Foreign& c : cases) {
    SCOPED_TRACE(c.name);
    CheckReport r = checkFile(c.path);
    EXPECT_EQ(r.pages, 0u);
    EXPECT_EQ(kindsAndPages(r), c.seen) << describe(r);
    EXPECT_EQ(r.foreign, c.seen.front().first == K::Magic);
    EXPECT_EQ(r.pagesByOwnerKind, (std::array<uint32_t, kOwnerKinds>{}));
    EXPECT_TRUE(hasErrors(r));
  }

  // The magic alone wrong: the catalog is where the header says, and the
  // walk reports the magic first and goes on.
  Fixture magicOnly;
  magicOnly.lay = buildDb(magicOnly.img, fixtureSpec());
  setMagic(magicOnly.img.header(), "ORVX");
  ASSERT_TRUE(magicOnly.img.save(tmp.file("magic.db")));
  CheckReport walked = checkFile(tmp.file("magic.db"));
  EXPECT_FALSE(walked.foreign);
  EXPECT_EQ(walked.pages, magicOnly.img.pageCount());
  EXPECT_EQ(kindsAndPages(walked), (Seen{{K::Magic, 0}})) << describe(walked);
  EXPECT_EQ(walked.pagesByOwnerKind[size_t(OwnerKind::Data)], 3u);

  // Whole pages of noise behind the right magic: every finding is about the
  // header or a page of the file.
  std::string noise(kHeaderBlockSize + 8 * kPageSize, '\0');
  uint64_t s = 42;
  for (char& ch : noise) ch = char((s = s * 6364136223846793005ull + 1) >> 56);
  noise.replace(0, 4, "ORVK");
  CheckReport r = checkFile(tmp.write("noise.db", noise));
  EXPECT_EQ(r.pages, 8u);
  for (const Finding& f : r.findings) EXPECT_LE(f.page, 8u) << findingText(f, r);
  uint32_t owned = 0;
  for (uint32_t n : r.pagesByOwnerKind) owned += n;
  EXPECT_EQ(owned, 8u);
}

// A file that shrinks while the first pass reads the pages' prefixes: the
// first page whose prefix is no longer whole is unreadable and the check
// goes on over the pages before it.
TEST(Check, FileThatShrinksDuringTheFirstPassEndsAtTheUnreadablePage) {
  Fixture fx;
  fx.lay = buildDb(fx.img, fixtureSpec());
  const uint32_t pages = fx.img.pageCount();
  struct Case {
    const char* name;
    int readsBefore;  // the read that first sees the shorter file; the first is the header's
    size_t newSize;
    uint32_t unreadable;
  } cases[] = {
      {"cut inside the fifth page's prefix", 2, kHeaderBlockSize + 4 * kPageSize + 10, 5},
      {"cut before the first page", 2, kHeaderBlockSize, 1},
      {"cut while the last prefixes are read", int(pages) - 1, kHeaderBlockSize + 10, pages - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ShrinkingSource source(fx.img.bytes(), c.readsBefore, c.newSize);
    CheckReport r = checkDatabase(source);
    EXPECT_EQ(r.pages, c.unreadable - 1);
    ASSERT_FALSE(r.findings.empty());
    auto unreadable = std::find_if(r.findings.begin(), r.findings.end(),
                                   [](const Finding& f) { return f.kind == K::Unreadable; });
    ASSERT_NE(unreadable, r.findings.end()) << describe(r);
    EXPECT_EQ(unreadable->page, c.unreadable) << describe(r);
    for (const Finding& f : r.findings) EXPECT_LE(f.page, c.unreadable) << findingText(f, r);
  }
}

// Random damage: bytes of the prefixes, header fields and page contents
// overwritten with random values, many times over. Every run ends in a
// report whose pages are all accounted for and whose findings name pages of
// the file (run under the sanitizers, this also guards every read).
TEST(Check, RandomMutationsEndInFindings) {
  Fixture base;
  base.lay = buildDb(base.img, fixtureSpec());
  test::TempDir tmp;
  uint64_t state = 7;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  };
  for (int round = 0; round < 300; round++) {
    Fixture fx;
    fx.lay = buildDb(fx.img, fixtureSpec());
    for (int n = 1 + int(next() % 12); n > 0; n--) {
      uint32_t pid = 1 + next() % fx.img.pageCount();
      // Mostly the first 64 bytes of a page (prefix, counts, first entries).
      uint32_t off = next() % 4 == 0 ? next() % kPageSize : next() % 64;
      if (next() % 8 == 0)
        fx.img.header()[next() % 64] = uint8_t(next());
      else
        fx.img.page(pid)[off] = uint8_t(next());
    }
    uint64_t size = kHeaderBlockSize + uint64_t(fx.img.pageCount()) * kPageSize;
    if (next() % 10 == 0) size -= next() % (3 * kPageSize);
    ASSERT_TRUE(fx.img.save(tmp.file("m.db"), size));
    CheckReport r = checkFile(tmp.file("m.db"));
    uint32_t accounted = 0;
    for (uint32_t n : r.pagesByOwnerKind) accounted += n;
    EXPECT_EQ(accounted, r.pages) << "round " << round;
    for (const Finding& f : r.findings) {
      EXPECT_LE(f.page, r.pages) << "round " << round << ": " << findingText(f, r);
      EXPECT_LT(f.owner, r.owners.size());
    }
  }
}

TEST(Check, ReplyShapeAndNoDatabase) {
  Fixture fx;
  fx.lay = buildDb(fx.img, fixtureSpec());
  setStoredRowCount(fx.img.page(fx.table().dataPages[0]), 13);
  test::TempDir tmp;
  ASSERT_TRUE(fx.img.save(tmp.file("c.db")));
  OpenDatabase db;
  auto check = [&](const auto& req, auto& res) { handleCheck(db, req, res); };
  EXPECT_EQ(test::get(check, "/api/check").body, "{\"e\":\"no db\"}\n");
  openDatabase(db, tmp.file("c.db"));
  uint32_t page = fx.table().dataPages[0];
  EXPECT_EQ(test::get(check, "/api/check").body,
            R"({"pages":)" + std::to_string(fx.img.pageCount()) +
                R"(,"owners":{"data":3,"free":3,"heap":3,"idata":)" +
                std::to_string(fx.img.pageCount() - 11) +
                R"(,"imeta":1,"orphan":0,"table":1},"findings":[{"sev":"error",)"
                R"("kind":"count-overflow","page":)" +
                std::to_string(page) + R"(,"owner":"items data","text":"page )" +
                std::to_string(page) + R"(: stored row count 13, but the rows end after 10"}]})" +
                "\n");
}

TEST(Check, SoundFileRepliesWithAnEmptyList) {
  Fixture fx;
  fx.lay = buildDb(fx.img, fixtureSpec());
  test::TempDir tmp;
  ASSERT_TRUE(fx.img.save(tmp.file("c.db")));
  OpenDatabase db;
  openDatabase(db, tmp.file("c.db"));
  std::string body =
      test::get([&](const auto& req, auto& res) { handleCheck(db, req, res); }, "/api/check").body;
  EXPECT_NE(body.find(R"("findings":[]})"), std::string::npos) << body;
}

// Every page's owner by the fixture's layout: what "?owners=runs" must say.
std::map<uint32_t, std::string> ownersByLayout(const Fixture& f) {
  std::map<uint32_t, std::string> owners;
  for (uint32_t p : f.lay.tablePages) owners[p] = "catalog";
  for (uint32_t p : f.table().dataPages) owners[p] = "items data";
  for (uint32_t p : f.table().heapPages) owners[p] = "items heap";
  for (uint32_t p : f.table().metaPages) owners[p] = "items index-meta";
  for (const IndexLayout& ix : f.table().indexes)
    for (const auto& level : ix.levels)
      for (uint32_t p : level) owners[p] = "items index " + ix.name;
  for (uint32_t p : f.lay.freePages) owners[p] = "free chain";
  return owners;
}

// The reply's runs spread out to one owner text per page, checking that the
// runs start at page 1, follow each other and end at the last page.
std::map<uint32_t, std::string> ownersByReply(const nlohmann::json& reply) {
  std::map<uint32_t, std::string> owners;
  uint32_t next = 1;
  for (const auto& run : reply.at("runs")) {
    EXPECT_EQ(run.at(0).get<uint32_t>(), next);
    EXPECT_GT(run.at(1).get<uint32_t>(), 0u);
    const auto& owner = reply.at("ownerList").at(run.at(2).get<size_t>());
    for (uint32_t i = 0; i < run.at(1).get<uint32_t>(); i++)
      owners[next + i] = owner.at("text").get<std::string>();
    next += run.at(1).get<uint32_t>();
  }
  EXPECT_EQ(next - 1, reply.at("pages").get<uint32_t>());
  return owners;
}

// "?owners=runs" gives every page its owner: the layout's owners on a sound
// file; on damaged ones a page reached twice stays with its first owner and
// is listed with both, and pages nothing reaches have owner 0. The reply
// without the parameter is the start of the reply with it.
TEST(Check, OwnerRunsGiveEveryPageItsOwner) {
  struct OwnerCase {
    const char* name;
    std::function<void(Fixture&)> damage;
    // Owner texts that differ from the layout's, by page.
    std::function<std::map<uint32_t, std::string>(const Fixture&)> changed;
    // [page, first owner, second owner] as owner texts.
    std::function<std::vector<std::vector<std::string>>(const Fixture&)> doubleClaims;
  } cases[] = {
      {"sound", [](Fixture&) {}, [](const Fixture&) { return std::map<uint32_t, std::string>{}; },
       [](const Fixture&) { return std::vector<std::vector<std::string>>{}; }},
      {"free chain runs into a heap page",
       [](Fixture& f) { setFreeLink(f.img.page(f.lay.freePages[2]), f.table().heapPages[1]); },
       [](const Fixture&) { return std::map<uint32_t, std::string>{}; },
       [](const Fixture& f) {
         return std::vector<std::vector<std::string>>{
             {std::to_string(f.table().heapPages[1]), "items heap", "free chain"}};
       }},
      {"heap chain nothing reaches",
       [](Fixture& f) {
         putLe32(tableEntry(f.img.page(f.tablePage()), 0) + table_page::kFirstHeapPage, 0);
       },
       [](const Fixture& f) {
         std::map<uint32_t, std::string> orphans;
         for (uint32_t p : f.table().heapPages) orphans[p] = "";
         return orphans;
       },
       [](const Fixture&) { return std::vector<std::vector<std::string>>{}; }},
  };
  test::TempDir tmp;
  for (const OwnerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    fx.lay = buildDb(fx.img, fixtureSpec());
    c.damage(fx);
    ASSERT_TRUE(fx.img.save(tmp.file("o.db")));
    OpenDatabase db;
    openDatabase(db, tmp.file("o.db"));
    auto check = [&](const auto& req, auto& res) { handleCheck(db, req, res); };
    std::string plain = test::get(check, "/api/check").body;
    std::string body = test::get(check, "/api/check?owners=runs").body;
    ASSERT_EQ(body.compare(0, plain.size() - 2, plain, 0, plain.size() - 2), 0) << body;
    nlohmann::json reply = nlohmann::json::parse(body);
    std::map<uint32_t, std::string> expected = ownersByLayout(fx);
    for (const auto& [page, owner] : c.changed(fx)) expected[page] = owner;
    EXPECT_EQ(ownersByReply(reply), expected);
    std::vector<std::vector<std::string>> claims;
    for (const auto& claim : reply.at("doubleClaims")) {
      const auto& list = reply.at("ownerList");
      claims.push_back({std::to_string(claim.at(0).get<uint32_t>()),
                        list.at(claim.at(1).get<size_t>()).at("text").get<std::string>(),
                        list.at(claim.at(2).get<size_t>()).at("text").get<std::string>()});
    }
    EXPECT_EQ(claims, c.doubleClaims(fx));
    for (const auto& owner : reply.at("ownerList")) {
      std::string kind = owner.at("kind"), text = owner.at("text");
      std::string table = owner.at("table"), index = owner.at("index");
      EXPECT_EQ(kind == "orphan", text.empty()) << text;
      EXPECT_EQ(kind == "idata", !index.empty()) << text;
      EXPECT_EQ(kind == "table" || kind == "free" || kind == "orphan", table.empty()) << text;
    }
  }
}

// "?scope=file" reads the header block and the size only: the file's own
// findings, none of the walk's, and no owners.
TEST(Check, FileScopeReportsTheFileAlone) {
  test::TempDir tmp;
  struct ScopeCase {
    const char* name;
    std::function<void(Fixture&)> damage;
    uint64_t cutBytes;
    std::vector<std::string> kinds;
  } cases[] = {
      {"sound", [](Fixture&) {}, 0, {}},
      {"walk damage only",
       [](Fixture& f) { setNextLink(f.img.page(f.table().heapPages[0]), 9999); },
       0,
       {}},
      {"foreign magic and page size",
       [](Fixture& f) {
         setMagic(f.img.header(), "root");
         setHeaderU32(f.img.header(), header_block::kPageSizeField, 4096);
       },
       0,
       {"magic", "page-size"}},
      {"cut-off last page", [](Fixture&) {}, 100, {"file-size", "header-count"}},
  };
  for (const ScopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    fx.lay = buildDb(fx.img, fixtureSpec());
    c.damage(fx);
    ASSERT_TRUE(
        fx.img.save(tmp.file("s.db"),
                    kHeaderBlockSize + uint64_t(fx.img.pageCount()) * kPageSize - c.cutBytes));
    OpenDatabase db;
    openDatabase(db, tmp.file("s.db"));
    std::string body = test::get([&](const auto& req, auto& res) { handleCheck(db, req, res); },
                                 "/api/check?scope=file&owners=runs")
                           .body;
    nlohmann::json reply = nlohmann::json::parse(body);
    std::vector<std::string> kinds;
    for (const auto& f : reply.at("findings")) {
      kinds.push_back(f.at("kind"));
      EXPECT_EQ(f.at("page"), 0);
      EXPECT_EQ(f.at("sev"), "error");
    }
    EXPECT_EQ(kinds, c.kinds) << body;
    uint32_t pages = fx.img.pageCount() - (c.cutBytes ? 1 : 0);
    EXPECT_EQ(reply.at("pages"), pages);
    EXPECT_EQ(reply.size(), 2u) << body;  // no owners, no runs
  }
}

}  // namespace
}  // namespace orvik

// Golden bytes: one small database file written by hand from doc/format.md,
// as hex at the offsets the document gives, without the writer and without
// the layout constants. Each structure is decoded by the readers and checked
// field by field, so a wrong shared constant (in the writer and the readers
// alike) fails here even though the writer's round trips still pass.
//
// The file: header block, then
//   1 table page "people" with its schema registry
//   2 index-meta page: one Primary index whose tree is page 6
//   3 data page: two rows of schema versions 1 and 2
//   4 heap page
//   5 free page -> 11 free page (end of the free-page chain)
//   6 Primary leaf, 7 Time leaf, 8 String leaf, 9 Compose leaf, 10 BTree leaf
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/database.h"
#include "api/display_text.h"
#include "api_helpers.h"
#include "page_bytes_check.h"
#include "reading/catalog.h"
#include "reading/census.h"
#include "reading/chains.h"
#include "reading/check.h"
#include "reading/data_page.h"
#include "reading/header.h"
#include "reading/index_page.h"
#include "reading/pk_lookup.h"
#include "reading/space.h"
#include "test_util.h"

namespace orvik {
namespace {

constexpr size_t kHeaderBytes = 4096;
constexpr size_t kPageBytes = 16384;
constexpr uint32_t kPages = 11;

// Bytes given as hex at an offset; every byte not given is zero.
struct Hex {
  size_t offset;
  const char* hex;  // pairs of hex digits, spaces ignored
};

void put(std::string& bytes, size_t base, std::initializer_list<Hex> pieces) {
  for (const Hex& piece : pieces) {
    size_t at = base + piece.offset;
    std::string digits;
    for (const char* c = piece.hex; *c; c++) {
      if (*c != ' ') digits += *c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
      bytes.at(at++) = char(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
  }
}

size_t pageStart(uint32_t pageId) { return kHeaderBytes + (pageId - 1) * kPageBytes; }

// Create time: 2023-11-14 22:13:20 UTC; modify time one hour later.
constexpr int64_t kCreateNs = 1700000000000000000;
constexpr int64_t kModifyNs = 1700003600000000000;

std::string goldenFile() {
  std::string f(kHeaderBytes + kPages * kPageBytes, '\0');
  put(f, 0,
      {
          {0, "4f 52 56 4b"},               // magic "ORVK"
          {4, "03 00 00 00"},               // format version 3
          {8, "00 40 00 00"},               // page size 16384
          {12, "0c 00 00 00"},              // next free page id 12
          {16, "01 00 00 00"},              // first table page 1
          {20, "01 00 00 00"},              // table count 1
          {24, "00 00 2a 36 fe 9c 97 17"},  // create time, LE i64
          {32, "00 a0 e2 66 44 a0 97 17"},  // modify time
          {40, "05 00 00 00"},              // free chain starts at page 5
          {44, "02 00 00 00"},              // free page count 2
          {48, "08 07 06 05 04 03 02 01"},  // global flags 0x0102030405060708
          {312, "67 6f 6c 64 65 6e"},       // comment "golden"
      });
  // Page 1: table page, one entry from offset 20 (fixed part 80 bytes, then
  // 26 bytes of schema registry). Used bytes 20 + 80 + 26 = 126.
  put(f, pageStart(1),
      {
          {0, "01"},
          {16, "7e 00 00 00"},
          {20 + 0, "70 65 6f 70 6c 65"},         // name "people"
          {20 + 24, "00"},                       // flags: live
          {20 + 32, "03 00 00 00 00 00 00 00"},  // row count 3
          {20 + 40, "04 00 00 00"},              // first heap page 4
          {20 + 48, "03 00 00 00"},              // first data page 3
          {20 + 56, "15 00"},                    // row size 21
          {20 + 58, "1a 00"},                    // variable part: 26 bytes
          {20 + 64, "02 00 00 00"},              // first index-meta page 2
          // activeVer 2, 3 master fields: int64 "id", dropped text16 "nick",
          // int32 "age"; 2 versions: 1 = {0, 1}, 2 = {0, 2}.
          {100, "02 03  04 02 69 64  85 04 6e 69 63 6b  03 03 61 67 65"},
          {117, "02  01 02 00 01  02 02 00 02"},
      });
  // Page 2: index-meta page, one 60-byte descriptor from offset 20.
  put(f, pageStart(2),
      {
          {0, "04"},
          {16, "50 00 00 00"},         // used 80
          {20 + 0, "62 79 5f 69 64"},  // name "by_id"
          {20 + 24, "02"},             // Primary
          {20 + 25, "01"},             // one field
          {20 + 26, "02"},             // position 2: "age"
          {20 + 44, "06 00 00 00"},    // entry page 6
          {20 + 56, "00"},             // flags: live
      });
  // Page 3: data page. Row 1 (version 1: id; nick is dropped and takes no
  // bytes) and row 2 (version 2: id, age). Used 86.
  put(f, pageStart(3),
      {
          {0, "02"},
          {8, "00 00 00 00"},
          {12, "00 00 00 00"},
          {16, "56 00 00 00"},
          {20, "02 00 00 00"},              // row count 2
          {24, "00 00 00 00 00 00 00 07"},  // smallest key 7 (BE)
          {32, "00 00 00 00 00 00 00 09"},  // largest key 9 (BE)
          {40, "11 00 00 00"},              // row length 17 (LE)
          {44, "00 00 00 00 00 00 00 07  01  ff ff ff ff ff ff ff fb"},
          {61, "15 00 00 00"},  // row length 21
          {65, "00 00 00 00 00 00 00 09  02  00 00 00 00 00 00 00 09  00 00 00 2a"},
      });
  // Page 4: heap page, previous link 9 (not followed), used 256.
  put(f, pageStart(4), {{0, "03"}, {12, "09 00 00 00"}, {16, "00 01 00 00"}});
  // Page 5: free page whose next free page is 11 (BE at offset 0).
  put(f, pageStart(5), {{0, "00 00 00 0b"}});
  // Pages 6 to 10: leaves of each index type, entries from offset 32.
  put(f, pageStart(6),
      {
          {0, "05"},
          {16, "38 00 00 00"},
          {22, "0c 00"},        // entry length 12
          {24, "02 00 00 00"},  // 2 entries
          {28, "01"},           // leaf
          {32, "00 00 00 00 00 00 00 07  00 00 00 03"},
          {44, "00 00 00 00 00 00 00 09  00 00 00 03"},
      });
  put(f, pageStart(7),
      {
          {0, "05"},
          {22, "14 00"},  // 20
          {24, "01 00 00 00"},
          {28, "01"},
          {32, "00 00 00 00 00 00 00 64  00 00 00 00 00 00 00 c8  00 00 00 03"},
      });
  put(f, pageStart(8),
      {
          {0, "05"},
          {22, "18 00"},  // 24
          {24, "01 00 00 00"},
          {28, "01"},
          {32, "61 6c 69 63 65"},           // "alice", 16 bytes
          {48, "00 00 00 00 00 00 00 07"},  // primary key at 16; the link at 20 is its low half
      });
  put(f, pageStart(9),
      {
          {0, "05"},
          {22, "1c 00"},  // 28: two keys, primary key, page link
          {24, "01 00 00 00"},
          {28, "01"},
          {32, "00 00 00 00 00 00 00 01  00 00 00 00 00 00 00 02"},
          {48, "00 00 00 00 00 00 00 07  00 00 00 03"},
      });
  put(f, pageStart(10),
      {
          {0, "05"},
          {22, "14 00"},  // 20: 12 key bytes, then primary key whose low half is the link
          {24, "01 00 00 00"},
          {28, "01"},
          {32, "0a 0b 0c 0d 0e 0f 10 11 12 13 14 15"},
          {44, "00 00 00 00 00 00 00 03"},
      });
  return f;
}

class GoldenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = tmp.write("golden.odb", goldenFile());
    HeaderBlock block{};
    std::string bytes = test::slurp(path);
    std::copy_n(bytes.begin(), block.size(), block.begin());
    hdr = block;
  }
  test::TempDir tmp;
  std::string path;
  HeaderBlock hdr{};
};

TEST_F(GoldenFile, HeaderBlockFields) {
  HeaderInfo h = decodeHeaderBlock(hdr);
  EXPECT_EQ(h.magic, "ORVK");
  EXPECT_EQ(h.formatVersion, 3u);
  EXPECT_EQ(h.pageSize, 16384u);
  EXPECT_EQ(h.nextFreePage, 12u);
  EXPECT_EQ(h.firstTablePage, 1u);
  EXPECT_EQ(h.tableCount, 1u);
  EXPECT_EQ(h.createTimeNs, kCreateNs);
  EXPECT_EQ(h.modifyTimeNs, kModifyNs);
  EXPECT_EQ(h.firstFreePage, 5u);
  EXPECT_EQ(h.freePageCount, 2u);
  EXPECT_EQ(h.globalFlags, 0x0102030405060708u);
  EXPECT_EQ(h.comment, "golden");
}

TEST_F(GoldenFile, TablePageWithSchemaRegistryAndIndexDescriptor) {
  std::vector<TableInfo> tables = decodeCatalog(FilePageSource(path), hdr);
  ASSERT_EQ(tables.size(), 1u);
  const TableInfo& t = tables[0];
  EXPECT_EQ(t.name, "people");
  EXPECT_EQ(t.rowCount, 3u);
  EXPECT_EQ(t.rowSize, 21);
  EXPECT_EQ(t.firstDataPage, 3u);
  EXPECT_EQ(t.firstIndexMetaPage, 2u);
  EXPECT_EQ(t.firstHeapPage, 4u);
  EXPECT_EQ(t.activeVersion, 2);
  ASSERT_EQ(t.fields.size(), 3u);
  struct Field {
    const char* name;
    uint8_t type;
    uint32_t size;
    bool dropped;
  } fields[] = {{"id", 4, 8, false}, {"nick", 5, 16, true}, {"age", 3, 4, false}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(t.fields[i].name, fields[i].name);
    EXPECT_EQ(t.fields[i].typeCode, fields[i].type) << fields[i].name;
    EXPECT_EQ(t.fields[i].width, fields[i].size) << fields[i].name;
    EXPECT_EQ(t.fields[i].dropped, fields[i].dropped) << fields[i].name;
  }
  ASSERT_EQ(t.versions.size(), 2u);
  EXPECT_EQ(t.versions[0].number, 1);
  EXPECT_EQ(t.versions[0].fieldPositions, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(t.versions[1].number, 2);
  EXPECT_EQ(t.versions[1].fieldPositions, (std::vector<uint8_t>{0, 2}));
  ASSERT_EQ(t.indexes.size(), 1u);
  EXPECT_EQ(t.indexes[0].name, "by_id");
  EXPECT_EQ(t.indexes[0].typeCode, 2);
  EXPECT_EQ(t.indexes[0].entryPage, 6u);
  EXPECT_EQ(t.indexes[0].fieldPositions, (std::vector<uint8_t>{2}));
}

TEST_F(GoldenFile, DataPageRowsDecodedByTheirSchemaVersion) {
  std::vector<TableInfo> tables = decodeCatalog(FilePageSource(path), hdr);
  auto page = readDataPage(FilePageSource(path), 3);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->pageId, 3u);
  EXPECT_EQ(page->nextPage, 0u);
  EXPECT_EQ(page->prevPage, 0u);
  EXPECT_EQ(page->storedRowCount, 2u);
  EXPECT_EQ(page->minKey, 7u);
  EXPECT_EQ(page->maxKey, 9u);
  EXPECT_DOUBLE_EQ(page->usagePercent, 86.0 / 16384 * 100);
  ASSERT_EQ(page->rows.size(), 2u);
  EXPECT_EQ(page->rows[0].primaryKey, 7u);
  EXPECT_EQ(page->rows[0].schemaVersion, 1);
  EXPECT_EQ(storedBytesPreview(page->rows[0].storedBytes), "000000000000000701fffffffffffffffb");
  EXPECT_EQ(describeRowData(page->rows[0].rowData(), page->rows[0].schemaVersion, tables),
            "v1, id=-5");
  EXPECT_EQ(page->rows[1].primaryKey, 9u);
  EXPECT_EQ(page->rows[1].schemaVersion, 2);
  EXPECT_EQ(describeRowData(page->rows[1].rowData(), page->rows[1].schemaVersion, tables),
            "v2, id=9, age=42");
}

TEST_F(GoldenFile, HeapPageAndFreeChain) {
  FilePageSource file(path);
  std::vector<HeapPageInfo> heap = walkHeapChain(file, 4);
  ASSERT_EQ(heap.size(), 1u);
  EXPECT_EQ(heap[0].pageId, 4u);
  EXPECT_EQ(heap[0].nextPage, 0u);
  EXPECT_EQ(heap[0].prevPage, 9u);
  EXPECT_EQ(heap[0].usedBytes, 256u);

  EXPECT_EQ(walkFreeChain(file, le32(&hdr[header_block::kFirstFreePage])),
            (std::vector<uint32_t>{5, 11}));
}

TEST_F(GoldenFile, IndexLeafOfEachType) {
  struct Case {
    uint32_t page;
    uint8_t indexType;
    uint32_t entryCount;
    std::vector<IndexEntry> entries;
  } cases[] = {
      {6, 2, 2, {{"7", 3, 0}, {"9", 3, 0}}},
      {7, 1, 1, {{"100 ~ 200", 3, 0}}},
      {8, 3, 1, {{"alice", 7, 7}}},
      {9, 4, 1, {{"1, 2", 3, 7}}},
      {10, 5, 1, {{"0a0b0c0d0e0f101112131415", 3, 3}}},
  };
  for (const Case& c : cases) {
    auto node = readIndexPage(FilePageSource(path), c.page, c.indexType);
    ASSERT_TRUE(node) << c.page;
    EXPECT_EQ(node->pageId, c.page);
    EXPECT_TRUE(node->isLeaf) << c.page;
    EXPECT_EQ(node->storedEntryCount, c.entryCount) << c.page;
    EXPECT_EQ(node->entries, c.entries) << c.page;
  }
  EXPECT_EQ(findDataPageByKey(FilePageSource(path), 6, 9), 3u);
}

TEST_F(GoldenFile, CensusTellsEachPageType) {
  FilePageSource file(path);
  std::vector<CensusEntry> census =
      takeCensus(file, wholePageCount(*file.size()), le32(&hdr[header_block::kFirstFreePage]));
  std::vector<int64_t> types;
  for (const CensusEntry& p : census) types.push_back(p.typeCode);
  // Free pages come from the chain; page 11 is also all zero.
  EXPECT_EQ(types, (std::vector<int64_t>{1, 4, 2, 3, 0, 5, 5, 5, 5, 5, 0}));
}

// Where each field lies, by "/api/page-bytes": offsets and values read off
// the hex above, not from the layout constants.
TEST_F(GoldenFile, PageBytesSpansOfEveryStructure) {
  test::ScopedTz tz("UTC0");
  OpenDatabase db;
  openDatabase(db, path);
  using S = test::ExpectedSpan;
  struct Case {
    std::string query;
    std::vector<S> spans;
    std::vector<std::pair<uint32_t, std::string>> absent;  // offset and field name
  } cases[] = {
      {"id=0",
       {{0, 4, "text", "magic", "ORVK"},
        {4, 4, "number", "format version", "3"},
        {8, 4, "number", "page size", "16384"},
        {12, 4, "number", "next free page id", "12"},
        {16, 4, "link", "first table page", "1", 1},
        {20, 4, "count", "table count", "1"},
        {24, 8, "time", "create time", "2023-11-14 22:13:20"},
        {32, 8, "time", "modify time", "2023-11-14 23:13:20"},
        {40, 4, "link", "first free page", "5", 5},
        {44, 4, "count", "free page count", "2"},
        {48, 8, "number", "global flags", "72623859790382856"},
        {312, 512, "text", "comment", "golden"}},
       {}},
      {"id=1",
       {{0, 1, "type", "page type", "1"},
        {8, 4, "link", "next page", "0"},
        {12, 4, "link", "previous page", "0"},
        {16, 4, "count", "used bytes", "126"},
        {20, 106, "group", "table entry", ""},
        {20, 24, "text", "table name", "people"},
        {44, 1, "number", "flags", "0"},
        {52, 8, "count", "row count", "3"},
        {60, 4, "link", "first heap page", "4", 4},
        {68, 4, "link", "first data page", "3", 3},
        {76, 2, "number", "row size", "21"},
        {78, 2, "count", "registry length", "26"},
        {84, 4, "link", "first index-meta page", "2", 2},
        {100, 1, "number", "active version", "2"},
        {101, 1, "count", "field count", "3"},
        {102, 1, "number", "field 0 type", "4"},
        {103, 1, "count", "field 0 name length", "2"},
        {104, 2, "text", "field 0 name", "id"},
        {106, 1, "number", "field 1 type", "133"},
        {108, 4, "text", "field 1 name", "nick"},
        {112, 1, "number", "field 2 type", "3"},
        {114, 3, "text", "field 2 name", "age"},
        {117, 1, "count", "version count", "2"},
        {118, 1, "number", "version number", "1"},
        {119, 1, "count", "version 1 position count", "2"},
        {120, 2, "number", "version 1 positions", "0, 1"},
        {122, 1, "number", "version number", "2"},
        {124, 2, "number", "version 2 positions", "0, 2"}},
       {}},
      {"id=2",
       {{0, 1, "type", "page type", "4"},
        {16, 4, "count", "used bytes", "80"},
        {20, 60, "group", "index descriptor", ""},
        {20, 24, "text", "index name", "by_id"},
        {44, 1, "number", "index type", "2"},
        {45, 1, "count", "covered field count", "1"},
        {46, 1, "number", "covered field positions", "2"},
        {64, 4, "link", "entry page", "6", 6},
        {76, 1, "number", "flags", "0"}},
       {}},
      // Row values are named by the version that decodes them; version 1's
      // dropped "nick" takes no bytes.
      {"id=3",
       {{0, 1, "type", "page type", "2"},
        {16, 4, "count", "used bytes", "86"},
        {20, 4, "count", "row count", "2"},
        {24, 8, "key", "smallest key", "7"},
        {32, 8, "key", "largest key", "9"},
        {40, 21, "group", "row 0", ""},
        {40, 4, "count", "row 0 length", "17"},
        {44, 8, "key", "primary key", "7"},
        {52, 1, "number", "schema version", "1"},
        {53, 8, "value", "id", "-5"},
        {61, 25, "group", "row 1", ""},
        {61, 4, "count", "row 1 length", "21"},
        {65, 8, "key", "primary key", "9"},
        {73, 1, "number", "schema version", "2"},
        {74, 8, "value", "id", "9"},
        {82, 4, "value", "age", "42"}},
       {{61, "nick"}}},
      {"id=4",
       {{0, 1, "type", "page type", "3"},
        {8, 4, "link", "next page", "0"},
        {12, 4, "link", "previous page", "9", 9},
        {16, 4, "count", "used bytes", "256"}},
       {}},
      // A page on the free chain holds only its link, over the type byte.
      {"id=5", {{0, 4, "link", "next free page", "11", 11}}, {{0, "page type"}}},
      {"id=11", {{0, 4, "link", "next free page", "0"}}, {}},
      {"id=6&t=2",
       {{22, 2, "count", "entry length", "12"},
        {24, 4, "count", "entry count", "2"},
        {28, 1, "number", "leaf flag", "1"},
        {32, 12, "group", "entry 0", ""},
        {32, 8, "key", "key", "7"},
        {40, 4, "link", "data page", "3", 3},
        {44, 12, "group", "entry 1", ""},
        {44, 8, "key", "key", "9"},
        {52, 4, "link", "data page", "3", 3}},
       {}},
      {"id=7&t=1",
       {{32, 20, "group", "entry 0", ""},
        {32, 8, "key", "time from", "100"},
        {40, 8, "key", "time to", "200"},
        {48, 4, "link", "page link", "3", 3}},
       {}},
      // The String leaf's link at 20 is the low half of its primary key.
      {"id=8&t=3",
       {{32, 16, "key", "key", "alice"},
        {48, 8, "key", "primary key", "7"},
        {52, 4, "link", "data page", "7", 7}},
       {}},
      {"id=9&t=4",
       {{32, 8, "key", "key", "1"},
        {40, 8, "key", "key", "2"},
        {48, 8, "key", "primary key", "7"},
        {56, 4, "link", "data page", "3", 3}},
       {}},
      {"id=10&t=5",
       {{32, 12, "key", "key", "0a0b0c0d0e0f101112131415"},
        {44, 8, "key", "primary key", "3"},
        {48, 4, "link", "data page", "3", 3}},
       {}},
  };
  std::string file = goldenFile();
  for (const Case& c : cases) {
    nlohmann::json reply = test::pageBytes(db, c.query);
    ASSERT_TRUE(reply.contains("spans")) << c.query << " " << reply.dump();
    test::expectSpans(reply, c.spans, c.query);
    test::expectBytesAndSpansInside(reply, file, c.query);
    for (const auto& [offset, field] : c.absent)
      EXPECT_FALSE(test::findSpan(reply, offset, field)) << c.query << " " << field;
  }
  // The page and the header block: offset, size and type byte.
  struct Head {
    std::string query;
    uint64_t offset, size;
    int type;
  } heads[] = {
      {"id=0", 0, 4096, -1}, {"id=1", 4096, 16384, 1}, {"id=11", 4096 + 10 * 16384, 16384, 0}};
  for (const Head& h : heads) {
    nlohmann::json reply = test::pageBytes(db, h.query);
    EXPECT_EQ(reply.at("id"), std::stoi(h.query.substr(3))) << h.query;
    EXPECT_EQ(reply.at("off"), h.offset) << h.query;
    EXPECT_EQ(reply.at("size"), h.size) << h.query;
    EXPECT_EQ(reply.at("type"), h.type) << h.query;
  }
  // Past the end of the file.
  EXPECT_EQ(test::pageBytes(db, "id=12").dump(), R"({"e":"err"})");
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

// The check over the hand-written file: the table claims 3 rows where its
// data page holds 2, the heap page's previous link 9 names no page before
// it, and the leaves 7 to 10 belong to no index of the catalog.
TEST_F(GoldenFile, CheckAccountsForEveryPage) {
  FilePageSource file(path);
  CheckReport r = checkDatabase(file);
  EXPECT_EQ(r.pages, kPages);
  std::vector<std::tuple<FindingKind, uint32_t, Severity, uint64_t, uint64_t>> seen;
  for (const Finding& f : r.findings)
    seen.emplace_back(f.kind, f.page, f.severity, f.found, f.expected);
  using K = FindingKind;
  EXPECT_EQ(seen, (decltype(seen){{K::LinkMirror, 4, Severity::Error, 9, 0},
                                  {K::RowCount, 1, Severity::Warning, 3, 2},
                                  {K::Orphan, 7, Severity::Warning, 4, 0}}));
  auto pagesOf = [&](OwnerKind k) { return r.pagesByOwnerKind[size_t(k)]; };
  EXPECT_EQ(pagesOf(OwnerKind::Catalog), 1u);
  EXPECT_EQ(pagesOf(OwnerKind::IndexMeta), 1u);
  EXPECT_EQ(pagesOf(OwnerKind::Data), 1u);
  EXPECT_EQ(pagesOf(OwnerKind::Heap), 1u);
  EXPECT_EQ(pagesOf(OwnerKind::Index), 1u);
  EXPECT_EQ(pagesOf(OwnerKind::Free), 2u);
  EXPECT_EQ(pagesOf(OwnerKind::None), 4u);
}

// The space report of the hand-written file: each page in its owner's group
// with the used bytes the bytes above give; the data page's from its rows
// (40 + 4 + 17 + 4 + 21 = 86, its stored used count too), the leaf's from
// its 2 entries of 12 (32 + 24 = 56), the others from their prefixes.
TEST_F(GoldenFile, SpaceReportMeasuresEveryPage) {
  FilePageSource file(path);
  SpaceReport r = measureSpace(file);
  EXPECT_EQ(r.pages, kPages);
  std::vector<std::tuple<SpaceKind, std::string, std::string, uint32_t, uint64_t>> groups;
  for (const SpaceGroup& g : r.groups)
    groups.emplace_back(g.kind, g.table, g.index, g.pages, g.used);
  using K = SpaceKind;
  EXPECT_EQ(groups, (decltype(groups){{K::Catalog, "", "", 1, 126},
                                      {K::Data, "people", "", 1, 86},
                                      {K::Heap, "people", "", 1, 256},
                                      {K::IndexMeta, "people", "", 1, 80},
                                      {K::Index, "people", "by_id", 1, 56},
                                      {K::Free, "", "", 2, 0},
                                      {K::Orphan, "", "", 4, 0}}));
  ASSERT_EQ(r.tables.size(), 1u);
  const TableSpace& t = r.tables[0];
  EXPECT_EQ(t.rows, 2u);
  EXPECT_EQ(t.dataPages, 1u);
  EXPECT_EQ(std::tie(t.smallestRow, t.averageRow, t.largestRow), std::make_tuple(17u, 19u, 21u));
  ASSERT_EQ(t.versions.size(), 2u);
  EXPECT_EQ(std::tie(t.versions[0].version, t.versions[0].rows),
            std::make_tuple(uint8_t(1), uint64_t(1)));
  EXPECT_EQ(std::tie(t.versions[1].version, t.versions[1].rows),
            std::make_tuple(uint8_t(2), uint64_t(1)));
  EXPECT_EQ(t.heapPages, 1u);
  ASSERT_EQ(r.indexes.size(), 1u);
  EXPECT_EQ(r.indexes[0].type, 2);
  EXPECT_EQ(r.indexes[0].levels, 1u);
  EXPECT_EQ(r.indexes[0].entries, 2u);
}

}  // namespace
}  // namespace orvik

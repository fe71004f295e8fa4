#include "reading/census.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "api/compact_census.h"
#include "api/database.h"
#include "api/display_text.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api_helpers.h"
#include "shrinking_source.h"
#include "test_util.h"
#include "writer/builder.h"
#include "writer/chains.h"
#include "writer/image.h"
#include "writer/put.h"

namespace orvik {
namespace {

std::vector<uint32_t> ids(const CensusReply& r) {
  std::vector<uint32_t> out;
  for (const auto& p : r.entries.value()) out.push_back(p.pageId);
  return out;
}

// The reply's "total" and one of its "counts", read from its JSON.
int64_t totalOf(const CensusReply& r) { return nlohmann::json::parse(toJson(r)).at("total"); }
int64_t countOf(const CensusReply& r, const std::string& name) {
  return nlohmann::json::parse(toJson(r)).at("counts").at(name);
}

// The census reply over the file at path, with the free chain from the
// header block hdr.
CensusReply censusOfFile(const std::string& path, const HeaderBlock& hdr) {
  return pageCensus(FilePageSource(path), le32(&hdr[header_block::kFirstFreePage]));
}

HeaderBlock freeStartAt(uint32_t pid) {
  HeaderBlock hdr{};
  putLe32(&hdr[header_block::kFirstFreePage], pid);
  return hdr;
}

const char kEmpty[] = R"({"pages":null,"total":0,"counts":null})";

// Every page that lies wholly inside the file is listed, the last one too.
TEST(Census, ListsEveryWholePage) {
  struct Case {
    uint64_t size;
    std::vector<uint32_t> listed;  // empty: the empty record
  } cases[] = {
      {kHeaderBlockSize + 3 * kPageSize, {1, 2, 3}},
      {kHeaderBlockSize + 2 * kPageSize + 100, {1, 2}},
      {kHeaderBlockSize + kPageSize, {1}},
      {kHeaderBlockSize + kPageSize - 1, {}},
      {kHeaderBlockSize, {}},
      {100, {}},
      {0, {}},
  };
  test::TempDir tmp;
  DbImage img;
  for (uint32_t pid = 1; pid <= 3; pid++) img.page(pid)[0] = uint8_t(PageType::Data);
  for (const auto& c : cases) {
    ASSERT_TRUE(img.save(tmp.file("c.db"), c.size));
    CensusReply r = censusOfFile(tmp.file("c.db"), HeaderBlock{});
    if (c.listed.empty()) {
      EXPECT_EQ(toJson(r), kEmpty) << c.size;
      continue;
    }
    EXPECT_EQ(ids(r), c.listed) << c.size;
    EXPECT_EQ(totalOf(r), int64_t(c.listed.size()));
    EXPECT_EQ(countOf(r, "data"), int64_t(c.listed.size()));
  }
}

TEST(Census, TypesNamesAndCappedUsage) {
  test::TempDir tmp;
  DbImage img;
  struct Pg {
    uint8_t type;
    uint32_t used;
  } pages[] = {{uint8_t(PageType::Table), 8192},
               {uint8_t(PageType::Data), 256},
               {uint8_t(PageType::Heap), 16384},
               {uint8_t(PageType::IndexMeta), 20000},
               {uint8_t(PageType::IndexData), 0},
               {uint8_t(PageType::Free), 1000},
               {9, 4096},
               {255, 0xFFFFFFFF}};
  for (const auto& p : pages) {
    Page& page = img.page(img.addPage());
    page[0] = p.type;
    putLe32(&page[page_prefix::kUsedBytes], p.used);
  }
  ASSERT_TRUE(img.save(tmp.file("c.db")));
  EXPECT_EQ(
      toJson(censusOfFile(tmp.file("c.db"), HeaderBlock{})),
      R"({"pages":[{"id":1,"t":1,"ts":"table","us":50},{"id":2,"t":2,"ts":"data","us":1.5625},)"
      R"({"id":3,"t":3,"ts":"heap","us":100},{"id":4,"t":4,"ts":"imeta","us":100},)"
      R"({"id":5,"t":5,"ts":"idata","us":0},{"id":6,"t":0,"ts":"free","us":6.103515625},)"
      R"({"id":7,"t":9,"ts":"other","us":25},{"id":8,"t":255,"ts":"other","us":100}],)"
      R"("total":8,"counts":{"data":1,"free":1,"hdr":0,"heap":1,"idata":1,"imeta":1,)"
      R"("other":2,"table":1}})");
}

// The free set overrides the type byte; its walk ends on any loop and on a
// link past the end of the file. A link of 2^25 or more puts a first byte of
// 2 (the data type) on its page, so only the free set makes that page free.
TEST(Census, FreeSetOverridesTheTypeByte) {
  const uint32_t past = 0x02000009;
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> links;
    uint32_t start;
    std::vector<uint32_t> free;
  } cases[] = {
      {"chain ending in a link past the end", {{2, 5}, {5, past}}, 2, {2, 5}},
      {"no free start: only a first byte of 0 counts", {{2, 5}, {5, past}}, 0, {2}},
      {"page linking to itself", {{4, 4}}, 4, {4}},
      {"two pages linking to each other", {{3, 6}, {6, 3}}, 3, {3, 6}},
      {"loop back to the middle", {{1, 2}, {2, 3}, {3, 2}}, 1, {1, 2, 3}},
      {"start past the end of the file", {}, past, {}},
  };
  test::TempDir tmp;
  for (const auto& c : cases) {
    DbImage img;
    for (uint32_t pid = 1; pid <= 6; pid++) img.page(pid)[0] = uint8_t(PageType::Data);
    for (auto [pid, next] : c.links) writeFreePage(img.page(pid), next);
    ASSERT_TRUE(img.save(tmp.file("c.db")));

    CensusReply r = censusOfFile(tmp.file("c.db"), freeStartAt(c.start));
    std::vector<uint32_t> free;
    for (const auto& p : *r.entries) {
      if (p.typeCode == 0) free.push_back(p.pageId);
      EXPECT_EQ(p.typeCode, p.typeCode == 0 ? 0 : uint8_t(PageType::Data))
          << c.name << ", page " << p.pageId;
    }
    EXPECT_EQ(free, c.free) << c.name;
    EXPECT_EQ(totalOf(r), 6) << c.name;
    EXPECT_EQ(countOf(r, "free"), int64_t(c.free.size())) << c.name;
  }
}

// A file that shrinks after its size was taken: the census over a reader
// that runs out of pages keeps what it listed.
TEST(Census, ReadFailureEndsTheList) {
  test::TempDir tmp;
  DbImage img;
  for (uint32_t pid = 1; pid <= 3; pid++) img.page(pid)[0] = uint8_t(PageType::Heap);
  ASSERT_TRUE(img.save(tmp.file("short.db")));
  FilePageSource f(tmp.file("short.db"));

  CensusReply r = CensusReply{takeCensus(f, 10, 0)};
  EXPECT_EQ(ids(r), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(totalOf(r), 3);
  EXPECT_EQ(countOf(r, "heap"), 3);

  ASSERT_TRUE(img.save(tmp.file("none.db"), kHeaderBlockSize + 100));
  FilePageSource none(tmp.file("none.db"));
  EXPECT_EQ(toJson(CensusReply{takeCensus(none, 10, 0)}),
            R"({"pages":[],"total":0,"counts":{"data":0,"free":0,"hdr":0,"heap":0,"idata":0,)"
            R"("imeta":0,"other":0,"table":0}})");
}

// The census reads only the start of each page, which a page cut short
// still has: the file's size, taken again after the reads, drops it.
TEST(Census, FileThatShrinksDuringTheReadsEndsAtItsLastWholePage) {
  DbImage img;
  for (uint32_t pid = 1; pid <= 6; pid++) img.page(pid)[0] = uint8_t(PageType::Data);
  struct Case {
    int readsBefore;  // the read that first sees the shorter file
    size_t newSize;
    std::vector<uint32_t> listed;
  } cases[] = {
      {3, kHeaderBlockSize + 2 * kPageSize + 100, {1, 2}},        // page 3 cut inside
      {3, kHeaderBlockSize + 2 * kPageSize, {1, 2}},              // page 3 gone
      {1, kHeaderBlockSize + 20, {}},                             // only page 1's start left
      {5, kHeaderBlockSize + 6 * kPageSize, {1, 2, 3, 4, 5, 6}},  // not shrunk
  };
  for (const auto& c : cases) {
    test::ShrinkingSource source(img.bytes(), c.readsBefore, c.newSize);
    DamageNotes damage;
    CensusReply r{takeCensus(source, 6, 0, &damage)};
    EXPECT_EQ(ids(r), c.listed) << c.newSize;
    EXPECT_EQ(totalOf(r), int64_t(c.listed.size())) << c.newSize;
    if (c.listed.size() < 6) {
      EXPECT_EQ(damage,
                (DamageNotes{{uint32_t(c.listed.size() + 1), 0, DamageKind::UnreadablePage}}))
          << c.newSize;
    } else {
      EXPECT_TRUE(damage.empty());
    }
  }
}

TEST(Census, FileThatCannotBeReadGivesTheEmptyRecord) {
  test::TempDir tmp;
  EXPECT_EQ(toJson(censusOfFile(tmp.file("missing.db"), HeaderBlock{})), kEmpty);
  EXPECT_EQ(toJson(censusOfFile(tmp.path(), HeaderBlock{})), kEmpty);  // a directory
}

TEST(Census, BuiltDatabaseIsClassifiedWhole) {
  test::TempDir tmp;
  DbSpec def;
  TableSpec t;
  t.name = "orders";
  t.fields = {{"id", uint8_t(FieldType::Int64)}};
  t.versions = {{1, {"id"}}};
  for (uint64_t pk = 1; pk <= 50; pk++) t.rows.push_back({pk, 1, {int64_t(pk)}});
  t.indexes = {{"pk", uint8_t(IndexType::Primary), {"id"}}};
  t.heapUsed = {100, 200};
  def.tables = {t};
  def.freePages = 3;
  def.maxRowsPerPage = 10;
  def.maxEntriesPerNode = 4;
  DbImage img;
  DbLayout lay = buildDb(img, def);
  ASSERT_TRUE(img.save(tmp.file("built.db")));

  CensusReply r = censusOfFile(tmp.file("built.db"), img.header());
  EXPECT_EQ(totalOf(r), int64_t(img.pageCount()));
  const auto& tl = lay.tables[0];
  size_t nodes = 0;
  for (const auto& level : tl.indexes[0].levels) nodes += level.size();
  EXPECT_EQ(countOf(r, "table"), int64_t(lay.tablePages.size()));
  EXPECT_EQ(countOf(r, "data"), int64_t(tl.dataPages.size()));
  EXPECT_EQ(countOf(r, "heap"), 2);
  EXPECT_EQ(countOf(r, "imeta"), int64_t(tl.metaPages.size()));
  EXPECT_EQ(countOf(r, "idata"), int64_t(nodes));
  EXPECT_EQ(countOf(r, "free"), 3);
  EXPECT_EQ(countOf(r, "other"), 0);
  for (uint32_t pid : lay.freePages)
    EXPECT_EQ(censusTypeName(r.entries->at(pid - 1).typeCode), "free") << pid;
}

// The whole compact census of the file at path, taken maxPages at a time;
// calls counts the calls of next that appended something.
std::string compactCensus(const std::string& path, const HeaderBlock& hdr, uint32_t maxPages,
                          size_t* calls = nullptr) {
  CensusStream stream = openCensusStream(std::make_shared<FilePageSource>(path),
                                         decodeHeaderBlock(hdr).firstFreePage);
  std::string out;
  size_t n = 0;
  while (stream.next(out, maxPages)) n++;
  if (calls) *calls = n;
  return out;
}

struct CompactRecord {
  int64_t type;
  double usage;
};

// The page count and the records of a compact census.
std::pair<uint32_t, std::vector<CompactRecord>> decodeCompact(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_GE(bytes.size(), CensusStream::COUNT_BYTES);
  EXPECT_EQ((bytes.size() - CensusStream::COUNT_BYTES) % CensusStream::RECORD_BYTES, 0u);
  std::vector<CompactRecord> records;
  for (size_t off = CensusStream::COUNT_BYTES; off + CensusStream::RECORD_BYTES <= bytes.size();
       off += CensusStream::RECORD_BYTES) {
    records.push_back({p[off], usagePercent(le16(p + off + 1))});
  }
  return {le32(p), records};
}

// The compact form says what the JSON census says, page by page: type codes
// (free set included), usage capped at 100, in ascending page id.
TEST(CompactCensus, AgreesWithTheCensusPageByPage) {
  test::TempDir tmp;
  DbImage img;
  struct Pg {
    uint8_t type;
    uint32_t used;
  } pages[] = {{uint8_t(PageType::Table), 8192},
               {uint8_t(PageType::Data), 256},
               {uint8_t(PageType::Heap), 16384},
               {uint8_t(PageType::IndexMeta), 20000},
               {uint8_t(PageType::IndexData), 0},
               {uint8_t(PageType::Free), 1000},
               {9, 4096},
               {255, 0xFFFFFFFF},
               {uint8_t(PageType::Data), 100},
               {uint8_t(PageType::Data), 16383}};
  for (const auto& p : pages) {
    Page& page = img.page(img.addPage());
    page[0] = p.type;
    putLe32(&page[page_prefix::kUsedBytes], p.used);
  }
  writeFreePage(img.page(9), 2);  // page 9 heads the free chain, page 2 ends it
  putLe32(&img.page(9)[page_prefix::kUsedBytes], 100);
  writeFreePage(img.page(2), 0);
  putLe32(&img.page(2)[page_prefix::kUsedBytes], 256);
  ASSERT_TRUE(img.save(tmp.file("c.db")));

  CensusReply census = censusOfFile(tmp.file("c.db"), freeStartAt(9));
  auto [count, records] = decodeCompact(compactCensus(tmp.file("c.db"), freeStartAt(9), 4));
  EXPECT_EQ(count, uint32_t(census.entries->size()));
  ASSERT_EQ(records.size(), census.entries->size());
  for (size_t i = 0; i < records.size(); i++) {
    EXPECT_EQ(records[i].type, census.entries->at(i).typeCode) << "page " << i + 1;
    EXPECT_EQ(records[i].usage, census.entries->at(i).usagePercent) << "page " << i + 1;
  }
  EXPECT_EQ(records[1].type, 0);  // on the free chain, whatever its first byte
}

// Batches of any size give the same bytes; a file without a whole page, or
// none at all, gives a page count of 0 and no records.
TEST(CompactCensus, BatchesAndFilesWithoutPages) {
  test::TempDir tmp;
  DbImage img;
  for (uint32_t pid = 1; pid <= 7; pid++) img.page(pid)[0] = uint8_t(PageType::Data);
  ASSERT_TRUE(img.save(tmp.file("c.db")));
  const std::string whole = compactCensus(tmp.file("c.db"), HeaderBlock{}, 1000);
  EXPECT_EQ(whole.size(), CensusStream::COUNT_BYTES + 7 * CensusStream::RECORD_BYTES);
  struct Case {
    uint32_t maxPages;
    size_t calls;  // the page count, then the batches
  } cases[] = {{1, 8}, {3, 4}, {7, 2}, {1000, 2}};
  for (const auto& c : cases) {
    size_t calls = 0;
    EXPECT_EQ(compactCensus(tmp.file("c.db"), HeaderBlock{}, c.maxPages, &calls), whole)
        << c.maxPages;
    EXPECT_EQ(calls, c.calls) << c.maxPages;
  }

  const std::string none(CensusStream::COUNT_BYTES, '\0');
  ASSERT_TRUE(img.save(tmp.file("short.db"), kHeaderBlockSize + kPageSize - 1));
  EXPECT_EQ(compactCensus(tmp.file("short.db"), HeaderBlock{}, 10), none);
  EXPECT_EQ(compactCensus(tmp.file("missing.db"), HeaderBlock{}, 10), none);
  EXPECT_EQ(compactCensus(tmp.path(), HeaderBlock{}, 10), none);  // a directory
}

// A file that shrinks while it is read: the records end at the last page read.
TEST(CompactCensus, ReadFailureEndsTheRecords) {
  test::TempDir tmp;
  DbImage img;
  for (uint32_t pid = 1; pid <= 3; pid++) img.page(pid)[0] = uint8_t(PageType::Heap);
  ASSERT_TRUE(img.save(tmp.file("short.db")));
  CensusStream stream(std::make_shared<FilePageSource>(tmp.file("short.db")), 10, 0);
  std::string out;
  while (stream.next(out, 4)) {
  }
  auto [count, records] = decodeCompact(out);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(stream.pagesListed(), 3u);
}

// A file cut short while the stream reads it: the prefix of a page cut
// inside still reads, so the size is taken again after each batch and the
// records end at the last page wholly inside the file.
TEST(CompactCensus, FileThatShrinksWhileStreamedEndsAtItsLastWholePage) {
  DbImage img;
  for (uint32_t pid = 1; pid <= 6; pid++) img.page(pid)[0] = uint8_t(PageType::Data);
  struct Case {
    int readsBefore;  // the read that first sees the shorter file
    size_t newSize;
    uint32_t listed;
  } cases[] = {
      {2, kHeaderBlockSize + 2 * kPageSize + 100, 2},  // page 3 cut, in the first batch
      {6, kHeaderBlockSize + 5 * kPageSize + 100, 5},  // page 6 cut, in the second batch
      {5, kHeaderBlockSize + 4 * kPageSize, 4},        // the second batch finds nothing
      {6, kHeaderBlockSize + 6 * kPageSize, 6},        // not shrunk
  };
  for (const auto& c : cases) {
    CensusStream stream(
        std::make_shared<test::ShrinkingSource>(img.bytes(), c.readsBefore, c.newSize), 6, 0);
    std::string out;
    while (stream.next(out, 4)) {
    }
    auto [count, records] = decodeCompact(out);
    EXPECT_EQ(count, 6u) << c.newSize;
    EXPECT_EQ(records.size(), c.listed) << c.newSize;
    EXPECT_EQ(stream.pagesListed(), c.listed) << c.newSize;
    for (const auto& r : records) EXPECT_EQ(r.type, int64_t(PageType::Data)) << c.newSize;
  }
}

// The reply reads the file a chunk at a time while it is sent; once a chunk
// cannot be sent (the client went away) no further page is read.
TEST(CompactCensusReply, StopsReadingWhenTheClientIsGone) {
  const uint32_t pages = 20000;
  test::TempDir tmp;
  DbImage img;
  img.page(1)[0] = uint8_t(PageType::Table);
  ASSERT_TRUE(img.save(tmp.file("big.db")));
  std::filesystem::resize_file(tmp.file("big.db"),
                               kHeaderBlockSize + uint64_t(pages) * kPageSize);  // sparse
  struct Case {
    const char* name;
    size_t chunksAccepted;  // writes that succeed before the client is gone
    bool complete;
  } cases[] = {
      {"client stays", SIZE_MAX, true},
      {"client gone before the first chunk", 0, false},
      {"client gone after the page count", 1, false},
      {"client gone after the first records", 2, false},
  };
  for (const auto& c : cases) {
    CensusStream stream = openCensusStream(std::make_shared<FilePageSource>(tmp.file("big.db")), 0);
    size_t writes = 0, calls = 0;
    bool done = false;
    auto write = [&](const char*, size_t) { return writes++ < c.chunksAccepted; };
    while (!done && sendCensusChunk(stream, write, [&] { done = true; })) calls++;
    EXPECT_EQ(done, c.complete) << c.name;
    if (c.complete) {
      EXPECT_EQ(stream.pagesListed(), pages) << c.name;
      continue;
    }
    EXPECT_EQ(calls, c.chunksAccepted) << c.name;
    EXPECT_LT(stream.pagesListed(), pages / 2) << c.name;
  }
}

TEST(CensusEndpoint, NoDatabaseThenTheCensusOfTheOpenFile) {
  test::TempDir tmp;
  DbImage img;
  img.page(1)[0] = uint8_t(PageType::Table);
  writeFreePage(img.page(2), 0);
  HeaderFields h;
  h.freeStart = 2;
  img.setHeader(h);
  ASSERT_TRUE(img.save(tmp.file("c.db")));

  OpenDatabase db;
  auto pages = [&](const auto& req, auto& res) { handlePageCensus(db, req, res); };
  EXPECT_EQ(test::get(pages, "/api/pages").body, "{\"e\":\"no db\"}\n");
  EXPECT_EQ(test::get(pages, "/api/pages?fmt=bin").body, "{\"e\":\"no db\"}\n");

  openDatabase(db, tmp.file("c.db"));
  const std::string census =
      R"({"pages":[{"id":1,"t":1,"ts":"table","us":0},{"id":2,"t":0,"ts":"free","us":0}],)"
      R"("total":2,"counts":{"data":0,"free":1,"hdr":0,"heap":0,"idata":0,"imeta":0,)"
      R"("other":0,"table":1}})"
      "\n";
  EXPECT_EQ(test::get(pages, "/api/pages").body, census);
  test::Reply compact = test::get(pages, "/api/pages?fmt=bin");
  EXPECT_EQ(compact.contentType, "application/octet-stream");
  EXPECT_EQ(compact.body, std::string("\x02\0\0\0"
                                      "\x01\0\0"
                                      "\0\0\0",
                                      10));

  // The free set comes from the header copy taken at open, not the file.
  h.freeStart = 0;
  img.setHeader(h);
  ASSERT_TRUE(img.save(tmp.file("c.db")));
  EXPECT_EQ(test::get(pages, "/api/pages").body, census);

  ASSERT_TRUE(img.save(tmp.file("c.db"), kHeaderBlockSize + 10));
  EXPECT_EQ(test::get(pages, "/api/pages").body, std::string(kEmpty) + "\n");
}

}  // namespace
}  // namespace orvik

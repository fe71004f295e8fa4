// Work per request stays proportional to what it reads: small files whose
// few pages are named many times over (by table entries, by rows) must not
// make the service read, copy, encode or look up anything once per pair of
// those counts. Each test counts the work (page reads, descriptor lists held,
// descriptor pages encoded, version look-ups), never the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api_helpers.h"
#include "reading/catalog.h"
#include "test_util.h"
#include "writer/hostile_shapes.h"
#include "writer/image.h"

namespace orvik {
namespace {

// A page source over an image that counts the reads at each offset.
class CountingSource : public PageSource {
 public:
  explicit CountingSource(Bytes bytes) : image_(std::move(bytes)) {}
  bool isOpen() const override { return true; }
  std::optional<uint64_t> size() const override { return image_.size(); }
  std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const override {
    reads[offset]++;
    return image_.readBytes(offset, out);
  }
  mutable std::map<uint64_t, int> reads;

 private:
  MemoryPageSource image_;
};

constexpr uint32_t kPerMetaPage = 272;

struct ChainShape {
  const char* what;
  DbImage (*build)(uint32_t entries, uint32_t metaPages);
  uint32_t entries, metaPages;
  // The chain page table i names, from 0.
  uint32_t (*firstMetaPage)(uint32_t table, uint32_t metaPages);
};

const ChainShape kChainShapes[] = {
    {"every entry names the chain's first page", sharedIndexChainDb, 60, 4,
     [](uint32_t, uint32_t) { return 0u; }},
    {"entry i names the chain's page i % 6", staggeredIndexChainDb, 60, 6,
     [](uint32_t i, uint32_t pages) { return i % pages; }},
};

// Table entries over one index-meta chain: every table lists the
// descriptors from its first page to the chain's end, yet the open reads each
// page once and holds each page's descriptors once (not once per table), and
// "/api/tables" encodes each page's descriptors once per reply.
TEST(WorkBounds, TablesOverOneIndexChainShareItsDescriptors) {
  for (const ChainShape& shape : kChainShapes) {
    SCOPED_TRACE(shape.what);
    DbImage img = shape.build(shape.entries, shape.metaPages);

    CountingSource source(img.bytes());
    std::vector<TableInfo> tables = decodeCatalog(source, img.header());
    ASSERT_EQ(tables.size(), shape.entries);
    EXPECT_EQ(source.reads.size(), img.pageCount()) << "table page, meta pages, entry page";
    for (const auto& [offset, n] : source.reads) EXPECT_EQ(n, 1) << "page at offset " << offset;

    std::set<const IndexDescriptor*> held;
    for (uint32_t i = 0; i < shape.entries; i++) {
      const TableInfo& t = tables[i];
      uint32_t first = shape.firstMetaPage(i, shape.metaPages);
      ASSERT_EQ(t.indexes.size(), (shape.metaPages - first) * kPerMetaPage) << t.name;
      EXPECT_EQ(t.indexes[0].name, "m" + std::to_string(first) + "d0") << t.name;
      EXPECT_EQ(t.indexes.back().name,
                "m" + std::to_string(shape.metaPages - 1) + "d" + std::to_string(kPerMetaPage - 1));
      for (const IndexSegment& segment : t.indexes.segments()) held.insert(segment->data());
    }
    EXPECT_EQ(held.size(), shape.metaPages) << "descriptor lists held for the whole catalog";

    // The reply lists every table's descriptors in full, and is the same as
    // each table encoded on its own.
    test::TempDir dir;
    ASSERT_TRUE(img.save(dir.file("chain.db")));
    OpenDatabase db;
    openDatabase(db, dir.file("chain.db"));
    uint64_t encodedBefore = indexSegmentsEncodedOnThisThread();
    test::Reply reply = test::get([&](auto& q, auto& r) { handleTables(db, q, r); }, "/api/tables");
    EXPECT_EQ(indexSegmentsEncodedOnThisThread() - encodedBefore, shape.metaPages);
    EXPECT_TRUE(reply.body == toJson(db.tables) + "\n") << "reply differs from the tables' own";
  }
}

// The tables reply of a catalog with many indexes runs to megabytes: it goes
// out in chunks as it is written, never held whole, with the bytes of the
// reply written in one piece. Opening another file while it is being sent
// ends it unfinished rather than mixing two catalogs.
TEST(WorkBounds, LongTablesReplyIsSentInChunks) {
  constexpr size_t kMiB = size_t(1) << 20;
  test::TempDir dir;
  ASSERT_TRUE(sharedIndexChainDb(120, 4).save(dir.file("chain.db")));
  ASSERT_TRUE(sharedIndexChainDb(3, 1).save(dir.file("small.db")));
  OpenDatabase db;
  openDatabase(db, dir.file("chain.db"));
  const std::string whole = toJson(db.tables) + "\n";
  ASSERT_GT(whole.size(), 5 * kMiB) << "the fixture makes a long reply";

  // Pieces of a chunked reply until it ends; false when it ended unfinished.
  auto readChunks = [](Response& res, std::vector<std::string>& pieces, auto between) {
    bool done = false;
    while (!done) {
      bool more = res.chunks()(
          [&](const char* p, size_t n) {
            pieces.emplace_back(p, n);
            return true;
          },
          [&] { done = true; });
      if (!more) return false;
      between();
    }
    return true;
  };

  Response res;
  handleTables(db, test::makeRequest("GET", "/api/tables"), res);
  ASSERT_EQ(res.bodyKind(), Response::BodyKind::Chunked);
  EXPECT_EQ(res.contentType(), "application/json");
  std::vector<std::string> pieces;
  ASSERT_TRUE(readChunks(res, pieces, [] {}));
  std::string body;
  size_t largest = 0;
  for (const std::string& p : pieces) {
    body += p;
    largest = std::max(largest, p.size());
  }
  EXPECT_TRUE(body == whole) << "chunks differ from the reply written whole";
  EXPECT_GT(pieces.size(), 2u);
  EXPECT_LT(largest, 5 * kMiB);

  Response cut;
  handleTables(db, test::makeRequest("GET", "/api/tables"), cut);
  ASSERT_EQ(cut.bodyKind(), Response::BodyKind::Chunked);
  std::vector<std::string> before;
  EXPECT_FALSE(readChunks(cut, before, [&] { openDatabase(db, dir.file("small.db")); }));
  std::string sent;
  for (const std::string& p : before) sent += p;
  EXPECT_LT(sent.size(), whole.size());
  EXPECT_TRUE(whole.starts_with(sent)) << "what was sent is the first catalog's";

  // A short reply still goes out whole.
  test::Reply small = test::get([&](auto& q, auto& r) { handleTables(db, q, r); }, "/api/tables");
  EXPECT_EQ(small.body, toJson(db.tables) + "\n");
}

// Rows of a page look their version up once each, whoever decodes them:
// among hundreds of tables of hundreds of versions, half the rows have a
// version no table has, which a scan of every table would look for in all.
TEST(WorkBounds, RowVersionsAreLookedUpOncePerRow) {
  const uint32_t tableCount = 300, versions = 240, rows = 600;
  uint32_t dataPage = 0;
  test::TempDir dir;
  ASSERT_TRUE(manyVersionsDb(tableCount, versions, rows, dataPage).save(dir.file("v.db")));
  OpenDatabase db;
  openDatabase(db, dir.file("v.db"));
  ASSERT_EQ(db.tables.size(), tableCount);
  std::string id = std::to_string(dataPage);
  struct Case {
    std::string target;
    void (*handler)(OpenDatabase&, const Request&, Response&);
    uint64_t lookupsPerRow;
  } cases[] = {
      {"/api/data-page?id=" + id, handleDataPage, 1},
      {"/api/data-page?id=" + id + "&fields=1", handleDataPage, 2},
      {"/api/data-page?id=" + id + "&tb=t7", handleDataPage, 1},
      {"/api/page-bytes?id=" + id, handlePageBytes, 1},
      {"/api/page-bytes?id=" + id + "&tb=nosuch", handlePageBytes, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    uint64_t before = versionLookupsOnThisThread();
    test::Reply reply = test::get([&](auto& q, auto& r) { c.handler(db, q, r); }, c.target);
    uint64_t lookups = versionLookupsOnThisThread() - before;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.find("{\"e\""), std::string::npos) << reply.body.substr(0, 200);
    EXPECT_GE(lookups, uint64_t(rows) / 2) << "rows with a version some table has";
    EXPECT_LE(lookups, rows * c.lookupsPerRow);
  }
}

}  // namespace
}  // namespace orvik

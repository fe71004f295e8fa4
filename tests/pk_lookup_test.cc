/*
 * Looks up primary keys by walking an index tree from a given root page down to a leaf, and
 * expects a data page id, or 0 when the walk finds none. One hand-laid image holds a healthy tree
 * next to damaged pages, and each case picks its own root among them, so a single saved file
 * serves them all. The same image is then queried through the HTTP handler, which pins its JSON
 * replies and the order of its errors. A last test has the builder lay out a larger database and
 * compares the lookup with the pages that really hold the rows.
 */
#include "reading/pk_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/display_text.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api_helpers.h"
#include "reading/data_page.h"
#include "reading/index_page.h"
#include "test_util.h"
#include "writer/builder.h"
#include "writer/data.h"
#include "writer/image.h"
#include "writer/index.h"

namespace orvik {
namespace {

// Joins the parts without padding, so the caller decides every byte offset. The kWide entry
// depends on this: 8 key bytes, 4 junk bytes, then 4 link bytes make its 16.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes be32Bytes(uint32_t v) {
  Bytes out(4);
  putBe32(out.data(), v);
  return out;
}

// Cut to 32 bits this key would be 5. That is why one case looks up 5 in kBigLeaf and expects 0: a
// comparison of low halves would wrongly find it.
constexpr uint64_t kBigKey = 4294967301;           // 2^32 + 5
// Stored big-endian as 00 00 00 09 00 00 06 00. In a leaf of 8-byte entries these bytes directly
// follow the key before them, where that key's data page is read.
constexpr uint64_t kLastKey = 0x0000000900000600;  // its first 4 bytes read as page 9

// Pages of the fixture tree and its damaged variants.
enum : uint32_t {
  kRoot = 1,        // internal: 10 -> A, 20 -> B, 30 -> C
  kLeafA = 2,       // 3, 10, 15
  kLeafB = 3,       // 20, 25, 25 (twice, two pages)
  kLeafC = 4,       // 30, 40, 42, 45 (data page 0)
  kData = 5,        // a data page
  kZeroLink = 6,    // internal: 10 -> page 0, 20 -> B
  kSelfLoop = 7,    // internal: 0 -> itself
  kLoopA = 8,       // internal: 0 -> kLoopB
  kLoopB = 9,       // internal: 0 -> kLoopA
  kWide = 10,       // internal, el 16: 10 -> A with junk at bytes 8 to 11
  kHugeCount = 11,  // internal, count 0xFFFFFFFF: 0 -> A, 100 -> B
  kNoCount = 12,    // internal, count 0, entry 0 present: 10 -> B
  kEdgeLeaf = 13,   // leaf, el 8, 2,044 entries: the last fits its key only
  kShortLeaf = 14,  // leaf, el 5, count 0xFFFFFFFF, bytes 0x11
  kBigLeaf = 15,    // leaf: 0, 2^32 + 5
  kTop = 16,        // internal: 0 -> kRoot, 50 -> kBigLeaf
};

// Data page ids are mostly the key plus 100, so an answer shows which leaf entry was chosen: 115
// can only come from key 15. The fixture writes no such data pages, as the lookup is expected to
// return the id it reads in the leaf.
void writeFixture(DbImage& img) {
  auto node = [&](uint32_t pid, IndexNode n) { writeIndexPage(img.page(pid), n); };
  // Entry length and count are set apart from the entries, so that a page can contradict its own
  // contents. A count is passed only for the damaged nodes; the others leave it unset.
  auto make = [](uint8_t leaf, uint16_t el, std::vector<Bytes> entries,
                 std::optional<uint32_t> count = std::nullopt) {
    IndexNode n;
    n.leafFlag = leaf;
    n.storedEntryLength = el;
    n.count = count;
    n.entries = std::move(entries);
    return n;
  };
  // An entry of 12 bytes is an 8-byte key followed by a 4-byte page id.
  auto inner = [&](std::vector<Bytes> entries) { return make(0, 12, std::move(entries)); };
  auto leaf = [&](std::vector<Bytes> entries) { return make(1, 12, std::move(entries)); };
  node(kRoot,
       inner({primaryEntry(10, kLeafA), primaryEntry(20, kLeafB), primaryEntry(30, kLeafC)}));
  node(kLeafA, leaf({primaryEntry(3, 103), primaryEntry(10, 110), primaryEntry(15, 115)}));
  // Key 25 has two different data pages so that the test can tell the first match, 125, from the
  // second, 126.
  node(kLeafB, leaf({primaryEntry(20, 120), primaryEntry(25, 125), primaryEntry(25, 126)}));
  // Key 45 matches an entry whose data page is 0, which gives the same answer as an absent key.
  node(kLeafC, leaf({primaryEntry(30, 130), primaryEntry(40, 140), primaryEntry(42, 7),
                     primaryEntry(45, 0)}));
  DataPageSpec data;
  data.rows = {encodeRow(10, 1, {})};
  writeDataPage(img.page(kData), data);
  node(kZeroLink, inner({primaryEntry(10, 0), primaryEntry(20, kLeafB)}));
  node(kSelfLoop, inner({primaryEntry(0, kSelfLoop)}));
  node(kLoopA, inner({primaryEntry(0, kLoopB)}));
  node(kLoopB, inner({primaryEntry(0, kLoopA)}));
  // Reading the link right after the key would give 0xFFFFFFFF. Only the last 4 bytes of the entry
  // lead to kLeafA, where key 15 gives 115.
  node(kWide, make(0, 16, {cat({u64Key(10), be32Bytes(0xFFFFFFFF), be32Bytes(kLeafA)})}));
  node(kHugeCount, make(0, 12, {primaryEntry(0, kLeafA), primaryEntry(100, kLeafB)}, 0xFFFFFFFF));
  node(kNoCount, make(0, 12, {primaryEntry(10, kLeafB)}, 0));
  // The first 2,042 entries share key 1, which keeps the keys in ascending order up to 500 and
  // kLastKey. Entries of 8 bytes have no room for a data page, so the one for key 500 is read from
  // the start of kLastKey and comes out as 9.
  std::vector<Bytes> edge(2044, u64Key(1));
  edge[2042] = u64Key(500);
  edge[2043] = u64Key(kLastKey);
  node(kEdgeLeaf, make(1, 8, edge));
  node(kShortLeaf, make(1, 5, {}, 0xFFFFFFFF));
  // Filled after the node is written, and only from the first entry on, so the stored count and
  // entry length stay in place. Every 8-byte key read here is 0x1111111111111111, above the target
  // 1.
  std::fill(img.page(kShortLeaf).begin() + index_data_page::kFirstEntry, img.page(kShortLeaf).end(),
            0x11);
  node(kBigLeaf, leaf({primaryEntry(0, 66), primaryEntry(kBigKey, 77)}));
  // Puts a third level above kRoot. Key 25 goes through entry 0 to kRoot, then kLeafB, and gives
  // 125; kBigKey is above 50 and goes to kBigLeaf, which gives 77.
  node(kTop, inner({primaryEntry(0, kRoot), primaryEntry(50, kBigLeaf)}));
}

class PkLookupTest : public ::testing::Test {
 protected:
  // The file has to be saved before it is opened; a failed save ends the set-up before
  // openDatabase runs.
  void SetUp() override {
    DbImage img;
    writeFixture(img);
    path_ = dir_.file("db");
    ASSERT_TRUE(img.save(path_));
    openDatabase(db_, path_);
  }

  test::Reply get(const std::string& target) {
    return test::get([this](const auto& req, auto& res) { handleFindByKey(db_, req, res); },
                     target);
  }

  test::TempDir dir_;
  std::string path_;
  OpenDatabase db_;
};

// In an internal page the walk takes the last entry whose key is not above the target, or entry 0
// when all are above it. From kRoot, 15 lies between 10 and 20 and goes to kLeafA, while 3 is
// below every key and goes there too. A leaf needs an equal key: 41 reaches kLeafC and gives 0.
TEST_F(PkLookupTest, DescentFindsTheDataPageOfAKey) {
  struct Case {
    const char* name;
    uint32_t root;
    uint64_t target;
    uint32_t want;
  } cases[] = {
      {"below every key: child of entry 0", kRoot, 3, 103},
      {"equal to the first key", kRoot, 10, 110},
      {"between two keys: child of the lower", kRoot, 15, 115},
      {"equal to a middle key", kRoot, 20, 120},
      {"key twice in the leaf: the first", kRoot, 25, 125},
      {"above every key: child of the last entry", kRoot, 42, 7},
      {"absent from its leaf", kRoot, 41, 0},
      {"below every key and absent", kRoot, 0, 0},
      {"leaf entry with data page 0", kRoot, 45, 0},
      {"root that is a leaf: found", kLeafA, 10, 110},
      {"root that is a leaf: absent", kLeafA, 20, 0},
      {"root that is a data page", kData, 10, 0},
      {"root page 0", 0, 10, 0},
      {"root past the file's end", 99, 10, 0},
      {"chosen child link 0", kZeroLink, 5, 0},
      {"child link next to a link 0", kZeroLink, 25, 125},
      {"page linking to itself", kSelfLoop, 5, 0},
      {"two pages linking to each other", kLoopA, 5, 0},
      {"child in the entry's last 4 bytes", kWide, 15, 115},
      {"huge count: search stops where keys pass the end", kHugeCount, 15, 115},
      {"count 0: entry 0 is chosen", kNoCount, 25, 125},
      {"leaf: data page read from the next entry's bytes", kEdgeLeaf, 500, 9},
      {"leaf: key fits, data page passes the end", kEdgeLeaf, kLastKey, 0},
      {"leaf of 5-byte entries and a huge count", kShortLeaf, 1, 0},
      {"three levels", kTop, 25, 125},
      {"key above 2^32", kTop, kBigKey, 77},
      {"low half of a key above 2^32", kBigLeaf, 5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(findDataPageByKey(FilePageSource(path_), c.root, c.target), c.want) << c.name;
  EXPECT_EQ(findDataPageByKey(FilePageSource(""), kRoot, 10), 0u);
}

// Errors come with status 200 and are told only by the body. A key that does not parse becomes 0,
// which is a real key in kBigLeaf, so those cases answer 66 rather than an error. Root 4294967297
// is 2^32 + 1: cut to 32 bits it would be page 1, a valid root, so the expected "no root" shows
// that it is not cut.
TEST_F(PkLookupTest, EndpointRepliesInItsOrder) {
  struct Case {
    std::string query;
    std::string want;
  } cases[] = {
      {"?pk=42&root=1", "{\"dp\":7,\"pk\":42}\n"},
      {"?root=1&pk=42abc", "{\"dp\":7,\"pk\":42}\n"},
      {"?pk=%2042&root=1", "{\"dp\":7,\"pk\":42}\n"},
      {"?pk=4294967301&root=16", "{\"dp\":77,\"pk\":4294967301}\n"},
      // Key 0: missing, not a number, 2^64 or more.
      {"?root=15", "{\"dp\":66,\"pk\":0}\n"},
      {"?pk=-1&root=15", "{\"dp\":66,\"pk\":0}\n"},
      {"?pk=18446744073709551616&root=15", "{\"dp\":66,\"pk\":0}\n"},
      {"?pk=18446744073709551615&root=15", "{\"e\":\"not found\"}\n"},
      {"?pk=41&root=1", "{\"e\":\"not found\"}\n"},
      {"?pk=5&root=7", "{\"e\":\"not found\"}\n"},
      {"?pk=10&root=5", "{\"e\":\"not found\"}\n"},
      {"?pk=10", "{\"e\":\"no root\"}\n"},
      {"?pk=10&root=0", "{\"e\":\"no root\"}\n"},
      {"?pk=10&root=abc", "{\"e\":\"no root\"}\n"},
      {"?pk=10&root=4294967297", "{\"e\":\"no root\"}\n"},
  };
  for (const Case& c : cases) {
    test::Reply r = get("/api/find-pk" + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.contentType, "application/json") << c.query;
    EXPECT_EQ(r.body, c.want) << c.query;
  }
  // The second request below also lacks a root, yet answers "no db": the database is checked
  // before the parameters.
  db_.path = db_.shownPath = "";
  db_.file.reset();
  EXPECT_EQ(get("/api/find-pk?pk=42&root=1").body, "{\"e\":\"no db\"}\n");
  EXPECT_EQ(get("/api/find-pk").body, "{\"e\":\"no db\"}\n");
}

// A database laid out by the builder: a primary tree of several levels over
// chained data pages, and a secondary BTree index whose leaves hold primary
// keys.
TEST(PkLookupBuiltTest, EveryRowIsFoundThroughBothIndexes) {
  TableSpec t;
  t.name = "items";
  t.fields = {{"id", uint8_t(FieldType::Int32), false},
              {"name", uint8_t(FieldType::Text16), false}};
  t.versions = {{1, {"id", "name"}}};
  for (int64_t i = 1; i <= 200; i++) {
    // Keys run from 3 to 600 in steps of 3, so a stored key plus 1 is never stored, and 0 and 601
    // lie outside both ends.
    t.rows.push_back({uint64_t(i * 3), 1, {i, "item" + std::to_string(i)}});
  }
  t.indexes = {{"pk", uint8_t(IndexType::Primary), {"id"}},
               {"by_name", uint8_t(IndexType::BTree), {"name"}}};
  DbSpec def;
  def.tables = {t};
  def.maxRowsPerPage = 7;
  // With at most 4 entries a node, two levels reach no more than 16 entries, so 200 rows force the
  // three levels asserted below.
  def.maxEntriesPerNode = 4;
  DbImage img;
  DbLayout layout = buildDb(img, def);
  test::TempDir dir;
  std::string path = dir.file("db");
  ASSERT_TRUE(img.save(path));

  const TableLayout& tl = layout.tables.at(0);
  // Returns a pointer into the layout, or null when the table has no index of that type; both
  // results are asserted before use.
  auto index = [&](uint8_t type) -> const IndexLayout* {
    for (const IndexLayout& l : tl.indexes) {
      if (l.type == type) return &l;
    }
    return nullptr;
  };
  const IndexLayout* primaryIdx = index(uint8_t(IndexType::Primary));
  const IndexLayout* secondary = index(uint8_t(IndexType::BTree));
  ASSERT_TRUE(primaryIdx && secondary);
  const IndexLayout& primary = *primaryIdx;
  ASSERT_GE(primary.levels.size(), 3u);

  // Each row's key leads to the data page that holds it; keys between rows
  // lead nowhere.
  size_t rows = 0;
  for (uint32_t pid : tl.dataPages) {
    auto dp = readDataPage(FilePageSource(path), pid);
    ASSERT_TRUE(dp);
    for (const StoredRow& r : dp->rows) {
      EXPECT_EQ(findDataPageByKey(FilePageSource(path), primary.root, r.primaryKey), pid)
          << "pk " << r.primaryKey;
      EXPECT_EQ(findDataPageByKey(FilePageSource(path), primary.root, r.primaryKey + 1), 0u)
          << "pk " << r.primaryKey + 1;
      // Counted so that the test cannot pass by visiting no rows at all.
      rows++;
    }
  }
  EXPECT_EQ(rows, 200u);
  EXPECT_EQ(findDataPageByKey(FilePageSource(path), primary.root, 0), 0u);
  EXPECT_EQ(findDataPageByKey(FilePageSource(path), primary.root, 601), 0u);

  // The primary keys in the secondary index's leaves lead to data pages
  // holding those rows.
  size_t keys = 0;
  for (uint32_t leaf : secondary->levels.at(0)) {
    auto ip = readIndexPage(FilePageSource(path), leaf, uint8_t(IndexType::BTree));
    ASSERT_TRUE(ip);
    for (const IndexEntry& e : ip->entries) {
      uint32_t pid = findDataPageByKey(FilePageSource(path), primary.root, e.primaryKey);
      auto dp = readDataPage(FilePageSource(path), pid);
      ASSERT_TRUE(dp) << "pk " << e.primaryKey;
      // The lookup names a page and not a row, so the row itself is searched for among those of
      // the page.
      EXPECT_TRUE(std::any_of(dp->rows.begin(), dp->rows.end(),
                              [&](const StoredRow& r) { return r.primaryKey == e.primaryKey; }))
          << "pk " << e.primaryKey;
      keys++;
    }
  }
  EXPECT_EQ(keys, 200u);
}

}  // namespace
}  // namespace orvik

// What the database writer itself guarantees: the builder lays out a coherent
// file (chains linked both ways, trees whose every leaf is reachable and in
// key order, key bounds and counts right, page ids consistent), and the page
// writers never write past a page. The pages are read back here with the raw
// byte reads only, independently of the decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout/byte_order.h"
#include "writer/builder.h"
#include "writer/chains.h"
#include "writer/data.h"
#include "writer/index.h"
#include "writer/stream.h"

namespace orvik {
namespace {

// Keys run from 1 to 250. Multiples of 3 are version 1 rows, 83 of them, which leaves 167 rows
// that store a score.
constexpr uint64_t ROWS = 250;

// 7919 shares no factor with 1000, so the 250 names all differ: key 1 gives n919 and key 2 gives
// n838. They have at most four characters and fit the 16-byte field with zeros to spare.
std::string nameOf(uint64_t pk) { return "n" + std::to_string(pk * 7919 % 1000); }
// Scores lie between -100 and 399: key 1 gives -63 and key 4 gives 48. The negative ones matter
// for the time index, which orders them as unsigned numbers.
int64_t scoreOf(uint64_t pk) { return int64_t(pk * 37 % 500) - 100; }
bool isOld(uint64_t pk) { return pk % 3 == 0; }  // written by version 1

// Rows given out of key order, two versions, a dropped field, an index of
// every type, small nodes so the trees get three and more levels.
DbSpec fixture() {
  TableSpec t;
  t.name = "people";
  t.fields = {{"id", uint8_t(FieldType::Int64), false},
              {"name", uint8_t(FieldType::Text16), false},
              {"gone", uint8_t(FieldType::Text16), true},
              {"score", uint8_t(FieldType::Int32), false}};
  t.versions = {{1, {"id", "name", "gone"}}, {2, {"id", "name", "score"}}};
  for (uint64_t i = 0; i < ROWS; ++i) {
    // 101 shares no factor with 250, so each key turns up exactly once but out of order: 1, 102,
    // 203, 54 and so on. The builder has to sort them itself.
    uint64_t pk = (i * 101) % ROWS + 1;
    if (isOld(pk)) {
      // Only two values although version 1 names three fields: "gone" is dropped and is given no
      // value.
      t.rows.push_back({pk, 1, {int64_t(pk), nameOf(pk)}});
    } else {
      t.rows.push_back({pk, 2, {int64_t(pk), nameOf(pk), scoreOf(pk)}});
    }
  }
  t.indexes = {{"pk", uint8_t(IndexType::Primary), {"id"}},
               {"by_score", uint8_t(IndexType::Time), {"score"}},
               {"by_name", uint8_t(IndexType::String), {"name"}},
               {"by_score_id", uint8_t(IndexType::Compose), {"score", "id"}},
               {"by_name_bt", uint8_t(IndexType::BTree), {"name"}}};
  // One heap page for each figure, with 16384 standing for a page that is filled completely.
  t.heapUsed = {100, 16384, 9000};
  // 250 rows at no more than 17 to a page need at least 15 data pages, so there is a real chain to
  // follow.
  t.maxRowsPerPage = 17;

  // A second table makes the reader step over the first table's entry. It has no heap pages, which
  // covers the case of an absent chain.
  TableSpec small;
  small.name = "small";
  small.fields = {{"k", uint8_t(FieldType::Int8), false}};
  small.versions = {{3, {"k"}}};
  small.rows = {{5, 3, {int64_t(-1)}}};
  small.indexes = {{"pk_small", uint8_t(IndexType::Primary), {"k"}}};

  DbSpec def;
  def.tables = {t, small};
  def.freePages = 4;
  // With at most 4 entries in a node, the 250 primary entries need at least 63 leaves, and those
  // need further internal levels above them.
  def.maxEntriesPerNode = 4;
  def.comment = "fixture";
  def.createTime = 1;
  def.modifyTime = 2;
  return def;
}

// Keeps the image together with the layout that buildDb reports, so the tests can compare the
// bytes in the pages with the page ids the builder claims.
struct Built {
  DbImage img;
  DbLayout lay;
  Built() { lay = buildDb(img, fixture()); }
};

const Built& built() {
  // Built on first use and then shared by the tests. It is const, so a test that needs a different
  // database builds its own.
  static const Built b;
  return b;
}

uint32_t next(const Page& p) { return le32(&p[page_prefix::kNextPage]); }
uint32_t prev(const Page& p) { return le32(&p[page_prefix::kPrevPage]); }
// Counted from the start of the page, prefix included, so it equals the offset just past the last
// row or entry.
uint32_t used(const Page& p) { return le32(&p[page_prefix::kUsedBytes]); }

// Stored rows of a data page, read by their length prefixes.
std::vector<Bytes> rowsOf(const Page& p) {
  std::vector<Bytes> rows;
  uint32_t off = data_page::kFirstRow;
  for (uint32_t i = 0; i < le32(&p[20]); ++i) {
    // The length does not include its own four bytes, hence the step of 4 + len. The page must be
    // well formed: its count and lengths are used as they stand.
    uint32_t len = le32(&p[off]);
    rows.emplace_back(&p[off + 4], &p[off + 4 + len]);
    off += 4 + len;
  }
  return rows;
}

std::vector<Bytes> entriesOf(const Page& p) {
  // The length stored in the page goes through effectiveEntryLength before use. All entries of a
  // page have that one width, so entry i starts i * el bytes after the first.
  uint32_t el = effectiveEntryLength(le16(&p[22]));
  std::vector<Bytes> out;
  for (uint32_t i = 0; i < le32(&p[24]); ++i) {
    out.emplace_back(&p[index_data_page::kFirstEntry + i * el],
                     &p[index_data_page::kFirstEntry + (i + 1) * el]);
  }
  return out;
}

// Follows the next links from first, checking each previous link on the way.
std::vector<uint32_t> walkChain(const DbImage& img, uint32_t first, uint8_t type) {
  std::vector<uint32_t> ids;
  uint32_t before = 0;
  // The size limit ends the walk if the links form a loop. The list then holds one id more than
  // the image has pages and cannot match the expected chain.
  for (uint32_t pid = first; pid != 0 && ids.size() <= img.pageCount(); pid = next(img.page(pid))) {
    EXPECT_EQ(img.page(pid)[0], type) << "page " << pid;
    // The first page must have 0 as its previous link, because before starts at 0.
    EXPECT_EQ(prev(img.page(pid)), before) << "page " << pid;
    ids.push_back(pid);
    before = pid;
  }
  return ids;
}

// Descends the tree from root, checking that each level is one sibling chain
// in key order and that an internal entry carries the key of the first leaf
// entry below its child. Gives the leaf entries in order.
std::vector<Bytes> walkTree(const DbImage& img, const IndexLayout& ix, size_t keyLen) {
  std::vector<uint32_t> level{ix.root};
  std::vector<std::vector<uint32_t>> levels;
  while (true) {
    // The walk goes downwards but inserts at the front, so the leaves end up at index 0, the order
    // in which IndexLayout lists its levels.
    levels.insert(levels.begin(), level);
    // The ids gathered from the parents must equal the sibling chain that starts at the first of
    // them. A child left out of the chain, or a chained page without a parent, makes the two
    // differ.
    EXPECT_EQ(walkChain(img, level.front(), uint8_t(PageType::IndexData)), level) << ix.name;
    const Page& first = img.page(level.front());
    // Byte 28 is 1 in a leaf. Only the first page decides when to stop; the others on the level
    // are checked for agreement separately.
    if (first[28] == 1) break;
    std::vector<uint32_t> below;
    for (uint32_t pid : level) {
      EXPECT_NE(img.page(pid)[28], 1) << "leaf beside internal node " << pid;
      // The last four bytes of an internal entry are the child's page id, stored big-endian.
      for (const Bytes& e : entriesOf(img.page(pid))) below.push_back(be32(&e[e.size() - 4]));
    }
    level = below;
  }
  EXPECT_EQ(levels, ix.levels) << ix.name;
  std::vector<Bytes> leaves;
  for (uint32_t pid : levels.front()) {
    EXPECT_EQ(img.page(pid)[28], 1) << "leaf level holds an internal node " << pid;
    for (const Bytes& e : entriesOf(img.page(pid))) leaves.push_back(e);
  }
  // Entries are compared as raw bytes from the left. That matches numeric order only because the
  // keys are stored big-endian.
  EXPECT_TRUE(std::is_sorted(leaves.begin(), leaves.end())) << ix.name;
  // Internal keys: each child's entry repeats the key of its first leaf entry.
  for (size_t lv = 1; lv < levels.size(); ++lv) {
    for (uint32_t pid : levels[lv]) {
      for (const Bytes& e : entriesOf(img.page(pid))) {
        // Follows the first entry of each node down to a leaf. Internal nodes of one tree share an
        // entry length, so e.size() - 4 finds the child id on the lower internal levels too.
        uint32_t child = be32(&e[e.size() - 4]);
        while (img.page(child)[28] != 1) child = be32(&entriesOf(img.page(child))[0][e.size() - 4]);
        Bytes firstLeaf = entriesOf(img.page(child))[0];
        EXPECT_TRUE(std::equal(e.begin(), e.begin() + long(keyLen), firstLeaf.begin()))
            << ix.name << " internal page " << pid;
      }
    }
  }
  return leaves;
}

const TableLayout& people() { return built().lay.tables[0]; }

// The reference points into the shared static database and stays valid between tests. An unknown
// name throws, so a misspelled index fails its test at once.
const IndexLayout& indexNamed(const std::string& name) {
  for (const IndexLayout& ix : people().indexes) {
    if (ix.name == name) return ix;
  }
  throw std::out_of_range(name);
}

// Every row of the people table by key, with its data page.
std::map<uint64_t, std::pair<Bytes, uint32_t>> rowsByKey() {
  std::map<uint64_t, std::pair<Bytes, uint32_t>> rows;
  for (uint32_t pid : people().dataPages) {
    // A stored row begins with its key as eight big-endian bytes. If two rows had the same key,
    // the later one would replace the earlier, and the map would come out smaller than the primary
    // index.
    for (const Bytes& r : rowsOf(built().img.page(pid))) rows[be64(r.data())] = {r, pid};
  }
  return rows;
}

TEST(DbBuilder, FileIsHeaderBlockAndWholePages) {
  const Built& b = built();
  // Pages follow the header block without gaps, and their ids start at 1. The next unused id is
  // therefore the page count plus 1.
  EXPECT_EQ(b.img.bytes().size(), kHeaderBlockSize + size_t(b.img.pageCount()) * kPageSize);
  const HeaderBlock& h = b.img.header();
  EXPECT_EQ(le32(&h[header_block::kFirstTablePage]), b.lay.tablePages.front());
  EXPECT_EQ(le32(&h[header_block::kNextFreePageId]), b.img.pageCount() + 1);
  EXPECT_EQ(le32(&h[20]), 2u);
  EXPECT_EQ(std::string(h.begin() + header_block::kComment, h.begin() + header_block::kComment + 7),
            "fixture");
}

TEST(DbBuilder, EveryPageBelongsToExactlyOneStructure) {
  const Built& b = built();
  // Collects the pages of every chain and tree level. Once sorted, the list must be exactly 1 to
  // the page count: an orphaned page leaves a gap, and a page used twice appears twice.
  std::vector<uint32_t> all = b.lay.tablePages;
  all.insert(all.end(), b.lay.freePages.begin(), b.lay.freePages.end());
  for (const TableLayout& t : b.lay.tables) {
    for (const auto* ids : {&t.dataPages, &t.heapPages, &t.metaPages}) {
      all.insert(all.end(), ids->begin(), ids->end());
    }
    for (const IndexLayout& ix : t.indexes) {
      for (const auto& level : ix.levels) all.insert(all.end(), level.begin(), level.end());
    }
  }
  std::sort(all.begin(), all.end());
  std::vector<uint32_t> expected(b.img.pageCount());
  for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
  EXPECT_EQ(all, expected);
}

TEST(DbBuilder, TableEntriesPointAtTheLaidOutChains) {
  const Built& b = built();
  const Page& tp = b.img.page(b.lay.tablePages.front());
  uint32_t off = table_page::kFirstEntry;
  for (const TableLayout& t : b.lay.tables) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tp[off])), t.name);
    EXPECT_EQ(le32(&tp[off + 40]), t.firstHeapPage);
    EXPECT_EQ(le32(&tp[off + 48]), t.firstDataPage);
    EXPECT_EQ(le32(&tp[off + 64]), t.firstIndexMetaPage);
    EXPECT_EQ(t.firstDataPage, t.dataPages.front());
    // Entries vary in length: a fixed part, then as many bytes as the 16-bit number at offset 58
    // says. The offset after the last entry must equal the page's used bytes.
    off += table_page::kEntryFixedSize + le16(&tp[off + 58]);
  }
  EXPECT_EQ(used(tp), off);
  EXPECT_EQ(le64(&tp[table_page::kFirstEntry + 32]), ROWS);
  // Rows of the active version: key, version byte, id, name, score.
  EXPECT_EQ(le16(&tp[table_page::kFirstEntry + 56]), 8 + 1 + 8 + 16 + 4);

  const Page& meta = b.img.page(people().firstIndexMetaPage);
  ASSERT_EQ(used(meta), index_meta_page::kFirstDescriptor +
                            people().indexes.size() * index_meta_page::kDescriptorSize);
  for (size_t i = 0; i < people().indexes.size(); ++i) {
    // Unlike table entries, index descriptors have a fixed size and can be reached by
    // multiplication. They stand in the same order as the indexes in the layout.
    const uint8_t* d =
        &meta[index_meta_page::kFirstDescriptor + i * index_meta_page::kDescriptorSize];
    EXPECT_EQ(le32(d + 44), people().indexes[i].root) << i;
    EXPECT_EQ(d[24], people().indexes[i].type) << i;
  }
}

TEST(DbBuilder, DataPagesHoldAllRowsInKeyOrderWithTheirBounds) {
  const Built& b = built();
  EXPECT_EQ(walkChain(b.img, people().firstDataPage, uint8_t(PageType::Data)), people().dataPages);
  uint64_t expectPk = 1;
  for (uint32_t pid : people().dataPages) {
    const Page& p = b.img.page(pid);
    std::vector<Bytes> rows = rowsOf(p);
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.size(), 17u);
    uint32_t end = data_page::kFirstRow;
    for (const Bytes& r : rows) {
      uint64_t pk = be64(r.data());
      // The counter runs on across pages, so this checks the order within a page and between
      // pages, and that no key is missing or repeated.
      EXPECT_EQ(pk, expectPk++);
      // Dropped fields take no bytes: version 1 stores id and name only.
      EXPECT_EQ(r[8], isOld(pk) ? 1 : 2);
      EXPECT_EQ(r.size(), isOld(pk) ? 9u + 8 + 16 : 9u + 8 + 16 + 4);
      EXPECT_EQ(be64(&r[9]), pk);
      if (!isOld(pk)) {
        // The score follows 8 bytes of key, 1 of version, 8 of id and 16 of name, which puts it at
        // offset 33. The cast to int32_t brings back negative values.
        EXPECT_EQ(int32_t(be32(&r[33])), scoreOf(pk));
      }
      end += 4 + uint32_t(r.size());
    }
    EXPECT_EQ(used(p), end);
    // The page carries its smallest and largest key at offsets 24 and 32. With the rows in order,
    // these are the first and the last.
    EXPECT_EQ(be64(&p[24]), be64(rows.front().data()));
    EXPECT_EQ(be64(&p[32]), be64(rows.back().data()));
  }
  EXPECT_EQ(expectPk, ROWS + 1);
}

TEST(DbBuilder, PrimaryTreeReachesEveryRowThroughItsLeaves) {
  const IndexLayout& ix = indexNamed("pk");
  EXPECT_GE(ix.levels.size(), 3u);
  std::vector<Bytes> leaves = walkTree(built().img, ix, 8);
  auto rows = rowsByKey();
  ASSERT_EQ(leaves.size(), rows.size());
  for (const Bytes& e : leaves) {
    // A leaf entry is the 8-byte key followed by the 4-byte id of the data page that holds the
    // row.
    ASSERT_EQ(e.size(), 12u);
    uint64_t pk = be64(e.data());
    ASSERT_TRUE(rows.count(pk)) << pk;
    EXPECT_EQ(be32(&e[8]), rows[pk].second) << pk;
  }
}

TEST(DbBuilder, SecondaryTreesHoldTheRowsThatStoreTheirFields) {
  auto rows = rowsByKey();
  size_t newRows = 0;
  // 250 rows less the 83 whose key is a multiple of 3 leaves 167. The indexes on score leave out
  // version 1 rows, which have no such field, while those on name hold all 250.
  for (uint64_t pk = 1; pk <= ROWS; ++pk) newRows += isOld(pk) ? 0 : 1;

  std::vector<Bytes> byName = walkTree(built().img, indexNamed("by_name"), 16);
  ASSERT_EQ(byName.size(), ROWS);
  for (const Bytes& e : byName) {
    uint64_t pk = be64(&e[16]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data())), nameOf(pk));
  }

  const IndexLayout& bt = indexNamed("by_name_bt");
  std::vector<Bytes> byNameBt = walkTree(built().img, bt, 16);
  ASSERT_EQ(byNameBt.size(), ROWS);
  for (const Bytes& e : byNameBt) {
    // A leaf of this index type has the 16-byte name and the 8-byte row key but no page id.
    // Internal entries put a 4-byte child after the name instead, so the two widths differ.
    ASSERT_EQ(e.size(), 24u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data())), nameOf(be64(&e[16])));
  }
  EXPECT_EQ(le16(&built().img.page(bt.root)[22]), 20);  // internal: 16-byte key + child

  std::vector<Bytes> byScoreId = walkTree(built().img, indexNamed("by_score_id"), 24);
  ASSERT_EQ(byScoreId.size(), newRows);
  for (const Bytes& e : byScoreId) {
    // 8 bytes of score, 8 of id, 8 of row key and 4 of page id. The first 24 form the key that
    // internal nodes repeat.
    ASSERT_EQ(e.size(), 28u);
    uint64_t pk = be64(&e[16]);
    EXPECT_FALSE(isOld(pk));
    EXPECT_EQ(int64_t(be64(&e[0])), scoreOf(pk));
    EXPECT_EQ(be64(&e[8]), pk);
    EXPECT_EQ(be32(&e[24]), rows[pk].second);
  }

  // Time: one entry per data page with version 2 rows, their smallest and
  // largest score in unsigned order (a negative score is a large key).
  std::vector<Bytes> byScore = walkTree(built().img, indexNamed("by_score"), 8);
  std::map<uint32_t, std::pair<uint64_t, uint64_t>> bounds;
  for (const auto& [pk, row] : rows) {
    if (isOld(pk)) continue;
    // The conversion turns -63 into 2^64 - 63. For a page whose scores were 48 and -63, the
    // smallest would be 48 and the largest the converted -63.
    uint64_t key = uint64_t(scoreOf(pk));
    // Starts a page with its first score as both bounds. For a page already in the map nothing is
    // inserted, and the next line widens the stored pair.
    auto [it, fresh] = bounds.try_emplace(row.second, key, key);
    it->second = {std::min(it->second.first, key), std::max(it->second.second, key)};
  }
  ASSERT_EQ(byScore.size(), bounds.size());
  for (const Bytes& e : byScore) {
    // at() throws for a page without version 2 rows, so an entry that should not exist fails the
    // test.
    auto want = bounds.at(be32(&e[16]));
    EXPECT_EQ(be64(&e[0]), want.first);
    EXPECT_EQ(be64(&e[8]), want.second);
  }
}

TEST(DbBuilder, HeapAndFreeChainsFollowTheLayout) {
  const Built& b = built();
  EXPECT_EQ(walkChain(b.img, people().firstHeapPage, uint8_t(PageType::Heap)), people().heapPages);
  std::vector<uint32_t> used_;
  for (uint32_t pid : people().heapPages) used_.push_back(used(b.img.page(pid)));
  EXPECT_EQ(used_, (std::vector<uint32_t>{100, 16384, 9000}));
  // Page id 0 stands for no chain, since real ids start at 1.
  EXPECT_EQ(b.lay.tables[1].firstHeapPage, 0u);

  std::vector<uint32_t> free;
  // A free page keeps its link in its first four bytes, big-endian, unlike the little-endian next
  // link of other pages. The limit of 10 ends the walk if the links form a loop; four pages are
  // expected.
  for (uint32_t pid = le32(&b.img.header()[header_block::kFirstFreePage]);
       pid != 0 && free.size() < 10; pid = be32(b.img.page(pid).data())) {
    free.push_back(pid);
  }
  EXPECT_EQ(free, b.lay.freePages);
  EXPECT_EQ(free.size(), 4u);
  EXPECT_EQ(le32(&b.img.header()[header_block::kFreePageCount]), 4u);
}

TEST(DbBuilder, EmptyTableStillGetsAnIndexRoot) {
  TableSpec t;
  t.name = "empty";
  t.fields = {{"id", uint8_t(FieldType::Int64), false}};
  t.versions = {{1, {"id"}}};
  t.indexes = {{"pk", uint8_t(IndexType::Primary), {"id"}}};
  DbSpec def;
  def.tables = {t};
  DbImage img;
  DbLayout lay = buildDb(img, def);
  // The root is a leaf with no entries, so a reader can descend any index without a special case
  // for a missing root. The data chain, by contrast, is simply absent.
  const Page& root = img.page(lay.tables[0].indexes[0].root);
  EXPECT_EQ(root[0], uint8_t(PageType::IndexData));
  EXPECT_EQ(root[28], 1);
  EXPECT_EQ(le32(&root[24]), 0u);
  EXPECT_EQ(lay.tables[0].firstDataPage, 0u);
}

TEST(DbBuilder, InconsistentDescriptionsAreRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. Each one spoils a
    // single detail of a description that is otherwise accepted.
    void (*spoil)(TableSpec&);
  };
  const Case cases[] = {
      {"row of an unknown version", [](TableSpec& t) { t.rows[0].version = 9; }},
      {"version naming an unknown field",
       [](TableSpec& t) { t.versions[0].fields.push_back("x"); }},
      {"index on an unknown field", [](TableSpec& t) { t.indexes[1].fields = {"x"}; }},
      {"text for a number", [](TableSpec& t) { t.rows[1].vals[0] = std::string("x"); }},
      {"text wider than its field", [](TableSpec& t) { t.rows[1].vals[1] = std::string(17, 'x'); }},
      {"more values than fields", [](TableSpec& t) { t.rows[0].vals.resize(5, int64_t(0)); }},
  };
  for (const Case& c : cases) {
    // A fresh description each time, so that the damage done by one case does not carry over into
    // the next.
    DbSpec def = fixture();
    c.spoil(def.tables[0]);
    DbImage img;
    EXPECT_ANY_THROW(buildDb(img, def)) << c.what;
  }
}

TEST(PageWriters, RefuseToWritePastThePage) {
  Page p;
  DataPageSpec full;
  // The 4 bytes taken off are the row's length prefix. One more byte in the row has to be refused.
  full.rows = {Bytes(kPageSize - data_page::kFirstRow - 4)};  // ends exactly at the page's end
  EXPECT_EQ(writeDataPage(p, full), kPageSize);
  full.rows[0].push_back(0);
  EXPECT_THROW(writeDataPage(p, full), std::length_error);

  IndexNode node;
  node.storedEntryLength = 16;
  // As many 16-byte entries as fit after the page's fixed part. The next one must throw, and so
  // must a single entry of 17 bytes, which is wider than the declared length although the page has
  // room for it.
  node.entries.assign((kPageSize - index_data_page::kFirstEntry) / 16, Bytes(16));
  EXPECT_NO_THROW(writeIndexPage(p, node));
  node.entries.push_back(Bytes(16));
  EXPECT_THROW(writeIndexPage(p, node), std::length_error);
  node.entries = {Bytes(17)};
  EXPECT_THROW(writeIndexPage(p, node), std::length_error);

  TableEntry big;
  big.var = Bytes(kPageSize - table_page::kFirstEntry - table_page::kEntryFixedSize);
  EXPECT_EQ(writeTablePage(p, 0, {big}), kPageSize);
  // The first entry already fills the page, so even an empty second one cannot follow. Likewise,
  // 274 descriptors are more than an index meta page can take.
  EXPECT_THROW(writeTablePage(p, 0, {big, TableEntry{}}), std::length_error);
  EXPECT_THROW(writeIndexMetaPage(p, 0, std::vector<IndexDesc>(274)), std::length_error);
}

TEST(PageWriters, TableEntryStepsByItsStoredVariableLength) {
  Page p;
  TableEntry a;
  a.name = "a";
  // Only the stored length is set, with no bytes to go with it. The second entry must begin 300
  // bytes further on all the same, because readers step by the stored number. That entry sets
  // neither and ends with an encoded empty registry.
  a.varLen = 300;
  TableEntry b;
  b.name = "b";
  EXPECT_EQ(writeTablePage(p, 0, {a, b}), table_page::kFirstEntry + table_page::kEntryFixedSize +
                                              300 + table_page::kEntryFixedSize +
                                              encodeRegistry({}).size());
  EXPECT_EQ(p[table_page::kFirstEntry + table_page::kEntryFixedSize + 300], 'b');
}

TEST(DbImage, PagesGrowOnDemandAndSaveCanCutTheFile) {
  DbImage img;
  // Asking for page 3 of an empty image creates pages 1 to 3, so the next page added is number 4.
  // Id 0 is refused.
  img.page(3)[0] = uint8_t(PageType::Heap);
  EXPECT_EQ(img.pageCount(), 3u);
  EXPECT_EQ(img.addPage(), 4u);
  EXPECT_THROW(img.page(0), std::out_of_range);

  std::string path = testing::TempDir() + "orvik_format_cut.db";
  // Cuts the file 100 bytes into page 3. Only the file is shortened: bytes() afterwards still
  // gives page 3.
  ASSERT_TRUE(img.save(path, kHeaderBlockSize + 2 * kPageSize + 100));
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  EXPECT_EQ(uint64_t(in.tellg()), kHeaderBlockSize + 2 * kPageSize + 100);
  Bytes whole = img.bytes();
  EXPECT_EQ(whole[kHeaderBlockSize + 2 * kPageSize], uint8_t(PageType::Heap));
  std::remove(path.c_str());
}

TEST(LargeDb, StreamsFillerPagesAfterTheImage) {
  const Built& b = built();
  FillerSpec def;
  // The total for the finished file, not the number to add: the image's own pages count towards
  // it, and 400 filler pages follow them.
  def.pages = b.img.pageCount() + 400;
  def.rowVer = 2;
  // Well above the image's keys, which end at 250, so filler rows cannot be mistaken for its rows.
  def.firstPk = 1000;
  // Supplies the bytes after the key and version of each row. One 8-byte number makes a row of 8 +
  // 1 + 8 = 17 bytes, the length expected further down.
  def.rowFields = [](uint64_t pk) { return intField(uint8_t(FieldType::Int64), int64_t(pk)); };
  std::string path = testing::TempDir() + "orvik_format_large.db";
  ASSERT_TRUE(writeLargeDb(path, b.img, def));

  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes file(size_t(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(file.data()), std::streamsize(file.size()));
  std::remove(path.c_str());
  ASSERT_EQ(file.size(), kHeaderBlockSize + size_t(def.pages) * kPageSize);
  Bytes base = b.img.bytes();
  // The image's pages must come through unchanged. The header block is left out because the free
  // chain and the next page id differ in the large file.
  EXPECT_TRUE(
      std::equal(base.begin() + kHeaderBlockSize, base.end(), file.begin() + kHeaderBlockSize));
  auto page = [&](uint32_t pid) { return &file[pageFileOffset(pid)]; };

  // The free chain starts in the filler and runs on into the image's own.
  std::vector<uint32_t> free;
  for (uint32_t pid = le32(&file[header_block::kFirstFreePage]);
       pid != 0 && free.size() <= def.pages; pid = be32(page(pid))) {
    free.push_back(pid);
  }
  EXPECT_EQ(free.size(), le32(&file[header_block::kFreePageCount]));
  EXPECT_GT(free.size(), b.lay.freePages.size());
  // Compares from the back: the image's own free pages must be the end of the longer chain, in the
  // same order.
  EXPECT_TRUE(std::equal(b.lay.freePages.rbegin(), b.lay.freePages.rend(), free.rbegin()));
  EXPECT_EQ(le32(&file[header_block::kNextFreePageId]), def.pages + 1);

  // Filler data pages form one chain with consecutive keys; the filler leaves
  // point every key at its page.
  std::set<uint8_t> types;
  std::map<uint64_t, uint32_t> pageOfKey;
  uint32_t lastData = 0;
  uint64_t key = def.firstPk;
  for (uint32_t pid = b.img.pageCount() + 1; pid <= def.pages; ++pid) {
    const uint8_t* p = page(pid);
    // Free pages are skipped before their type is looked at, because their first byte belongs to
    // the link and not to a page type.
    if (std::find(free.begin(), free.end(), pid) != free.end()) continue;
    types.insert(p[0]);
    if (p[0] != uint8_t(PageType::Data)) continue;
    // lastData is 0 at first, so the first filler data page must have no predecessor: the chain is
    // not joined to the image's own data pages.
    EXPECT_EQ(le32(p + page_prefix::kPrevPage), lastData);
    if (lastData) {
      EXPECT_EQ(le32(page(lastData) + page_prefix::kNextPage), pid);
    }
    lastData = pid;
    uint32_t off = data_page::kFirstRow;
    EXPECT_EQ(be64(p + 24), key);
    for (uint32_t i = 0; i < le32(p + 20); ++i, off += 4 + 17) {
      ASSERT_EQ(le32(p + off), 17u);
      EXPECT_EQ(be64(p + off + 4), key);
      // Records where each key lies, for the check of the leaves. That check is a second pass, so
      // it does not matter whether a leaf comes before or after the data pages it names.
      pageOfKey[key++] = pid;
    }
    // off was moved along by the loop above and now stands just past the last row.
    EXPECT_EQ(le32(p + page_prefix::kUsedBytes), off);
  }
  EXPECT_TRUE(types.count(uint8_t(PageType::Data)) && types.count(uint8_t(PageType::Heap)) &&
              types.count(uint8_t(PageType::IndexData)));
  for (uint32_t pid = b.img.pageCount() + 1; pid <= def.pages; ++pid) {
    const uint8_t* p = page(pid);
    if (p[0] != uint8_t(PageType::IndexData)) continue;
    for (uint32_t i = 0; i < le32(p + 24); ++i) {
      const uint8_t* e = p + index_data_page::kFirstEntry + i * 12;
      // at() throws if a leaf names a key that no filler data page holds.
      EXPECT_EQ(pageOfKey.at(be64(e)), be32(e + 8));
    }
  }
  FillerSpec tooFew;
  // One page fewer than the image already has, so there is no valid size to fill up to, and the
  // writer reports failure.
  tooFew.pages = b.img.pageCount() - 1;
  EXPECT_FALSE(writeLargeDb(path, b.img, tooFew));
}

}  // namespace
}  // namespace orvik

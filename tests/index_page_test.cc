/*
 * Decodes index pages and checks the result at three levels: pages built in memory, a page read
 * back from a saved file, and the JSON replies of the two handlers that serve such a page. Index
 * type, leaf flag and stored entry length together decide where an entry's key, page and primary
 * key are read, so most tests are tables over those three values. In-memory cases go from node()
 * through writeIndexPage to decodeIndexPage. The fixture builds and opens a small database file
 * for each of its tests, and every request goes to that one open database.
 */
#include "reading/index_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/database.h"
#include "api/display_text.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api_helpers.h"
#include "test_util.h"
#include "writer/catalog.h"
#include "writer/data.h"
#include "writer/image.h"
#include "writer/index.h"

namespace orvik {

// GoogleTest finds this by argument-dependent lookup when a comparison of entries fails. That
// lookup ignores the unnamed namespace below, so the function has to stay directly in orvik;
// without it a failure prints raw bytes.
void PrintTo(const IndexEntry& e, std::ostream* os) {
  *os << "{k=\"" << e.keyText << "\", p=" << e.pageLink << ", dp=" << e.primaryKey << "}";
}

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Gives neighbouring bytes different values, so a decoded number shows the offset it was read
// from: in seq(1, 9), four big-endian bytes at offset 5 read as 0x06070809. Values wrap after 255
// through the cast.
Bytes seq(uint8_t from, size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; i++) out[i] = uint8_t(from + i);
  return out;
}

Bytes be32Bytes(uint32_t v) {
  Bytes out(4);
  putBe32(out.data(), v);
  return out;
}

// The stored length is taken as given and need not match the size of the entries. Cases below rely
// on that, such as a stored 0 with entries of 12 bytes. The links, the used size and the count
// keep their defaults unless the caller sets them.
IndexNode node(uint8_t leaf, uint16_t el, std::vector<Bytes> entries) {
  IndexNode n;
  n.leafFlag = leaf;
  n.storedEntryLength = el;
  n.entries = std::move(entries);
  return n;
}

// A page of another type with a single row, for the tests that expect a refusal.
Page dataPage(uint64_t pk) {
  DataPageSpec def;
  def.rows = {encodeRow(pk, 1, {})};
  Page p;
  writeDataPage(p, def);
  return p;
}

const std::string kHex16 = "000102030405060708090a0b0c0d0e0f";  // seq(0, 16)

// ---- entry layouts ----

TEST(IndexPageTest, EntriesAreReadByTheIndexTypeLayout) {
  // Several cases store a length shorter than what the type reads. Type 1 takes two 8-byte keys
  // and then a page at offset 16, so with length 16 the page of entry 0 is the first four bytes of
  // entry 1: 11 << 32 is stored big-endian, and its high half gives page 11. The last entry reads
  // the zeros behind it and gets page 0.
  struct Case {
    const char* name;
    uint8_t it;
    uint8_t leaf;
    uint16_t el;  // as stored
    // For types 4 and 5 in a leaf the page is the last four bytes of the entry and may overlap the
    // primary key. With type 4 and length 24 the primary key is at 16 and the page at 20, so
    // 0x0000000100000005 yields page 5. With length 6 the page is still read, at offset 2, but
    // eight bytes for a primary key do not fit and it stays 0.
    std::vector<Bytes> entries;
    // Each wanted entry is key text, page, primary key. An 8-byte key of type 5 is shown in
    // decimal and other key lengths in hex, while type 0 shows even 8 bytes in hex.
    std::vector<IndexEntry> want;
  } cases[] = {
      {"type 1: two keys and a page", 1, 1, 20, {timeEntry(5, 9, 77)}, {{"5 ~ 9", 77, 0}}},
      {"type 1 internal: the same fields", 1, 0, 20, {timeEntry(5, 9, 77)}, {{"5 ~ 9", 77, 0}}},
      {"type 1 with el 16 reads its page from the next entry",
       1,
       1,
       16,
       {cat({u64Key(1), u64Key(2)}), cat({u64Key(11ull << 32), u64Key(4)})},
       {{"1 ~ 2", 11, 0}, {std::to_string(11ull << 32) + " ~ 4", 0, 0}}},
      {"type 2: key and page", 2, 1, 12, {primaryEntry(42, 7)}, {{"42", 7, 0}}},
      {"type 2: key with the top bit set is unsigned",
       2,
       0,
       12,
       {primaryEntry(0x8000000000000001, 9)},
       {{"9223372036854775809", 9, 0}}},
      {"stored el 0 means 12",
       2,
       1,
       0,
       {primaryEntry(1, 2), primaryEntry(3, 4)},
       {{"1", 2, 0}, {"3", 4, 0}}},
      {"stored el 4 means 12",
       2,
       1,
       4,
       {primaryEntry(1, 2), primaryEntry(3, 4)},
       {{"1", 2, 0}, {"3", 4, 0}}},
      {"type 2 with el 8 reads its page from the next entry",
       2,
       1,
       8,
       {u64Key(1), u64Key(0x0000000500000000)},
       {{"1", 5, 0}, {"21474836480", 0, 0}}},
      {"type 3 leaf: text, key, low half of the key",
       3,
       1,
       24,
       {stringEntry("abc", 0x1122334455667788)},
       {{"abc", 0x55667788, 0x1122334455667788}}},
      {"type 3 internal: p is 0, dp as in a leaf",
       3,
       0,
       24,
       {stringInnerEntry("m", 42)},
       {{"m", 0, 42}}},
      {"type 3: zero inside the text and bytes that are not UTF-8 stay",
       3,
       1,
       24,
       {cat({{'a', 0, 0xFF}, Bytes(13, 0), u64Key(3)})},
       {{std::string("a\0\xFF", 3), 3, 3}}},
      {"type 3: a 16-byte text with no zero",
       3,
       1,
       24,
       {stringEntry("abcdefghijklmnop", 1)},
       {{"abcdefghijklmnop", 1, 1}}},
      {"type 4 el 28: two keys, key, page",
       4,
       1,
       28,
       {composeEntry({1, 2}, 300, 7)},
       {{"1, 2", 7, 300}}},
      {"type 4 el 24: two keys, page inside the primary key",
       4,
       1,
       24,
       {cat({u64Key(1), u64Key(2), u64Key(0x0000000100000005)})},
       {{"1, 2", 5, 0x0000000100000005}}},
      {"type 4 el 12: no key part, primary key at 0",
       4,
       1,
       12,
       {composeEntry({}, 300, 7)},
       {{"", 7, 300}}},
      {"type 4 el 8: no key part, page inside the primary key",
       4,
       1,
       8,
       {u64Key(0x0000000200000003)},
       {{"", 3, 0x0000000200000003}}},
      {"type 4 internal: p is 0", 4, 0, 20, {composeEntry({9}, 300, 7)}, {{"9", 0, 300}}},
      {"type 4 el 6 leaf: no room for the primary key",
       4,
       1,
       6,
       {seq(1, 6), seq(0x10, 6)},
       {{"", 0x03040506, 0}, {"", 0x12131415, 0}}},
      {"type 4 el 6 internal", 4, 0, 6, {seq(1, 6)}, {{"", 0, 0}}},
      {"type 5 leaf el 16: decimal key",
       5,
       1,
       16,
       {btreeLeafEntry(u64Key(99), 1234)},
       {{"99", 1234, 1234}}},
      {"type 5 leaf el 24: 16 key bytes in hex",
       5,
       1,
       24,
       {btreeLeafEntry(seq(0, 16), 0x0A0B0C0D0E0F1011)},
       {{kHex16, 0x0E0F1011, 0x0A0B0C0D0E0F1011}}},
      {"type 5 leaf el 9: one key byte",
       5,
       1,
       9,
       {seq(1, 9)},
       {{"01", 0x06070809, 0x0203040506070809}}},
      {"type 5 leaf el 8: empty key", 5, 1, 8, {seq(1, 8)}, {{"", 0x05060708, 0x0102030405060708}}},
      {"type 5 leaf el 5: no room for the primary key",
       5,
       1,
       5,
       {seq(1, 5), seq(0x10, 5)},
       {{"", 0x02030405, 0}, {"", 0x11121314, 0}}},
      {"type 5 internal el 12: decimal key",
       5,
       0,
       12,
       {btreeInnerEntry(u64Key(99), 7)},
       {{"99", 7, 0}}},
      {"type 5 internal el 20: 16 key bytes in hex",
       5,
       2,  // a leaf flag of 2 is an internal node
       20,
       {btreeInnerEntry(seq(0, 16), 7)},
       {{kHex16, 7, 0}}},
      {"type 5 internal el 5: one key byte", 5, 0, 5, {seq(1, 5)}, {{"01", 0x02030405, 0}}},
      {"type 0: hex of el - 4 bytes, page at el - 4",
       0,
       1,
       12,
       {cat({seq(0xA0, 8), be32Bytes(6)})},
       {{"a0a1a2a3a4a5a6a7", 6, 0}}},
      {"type 6 internal", 6, 0, 9, {seq(1, 9)}, {{"0102030405", 0x06070809, 0}}},
      {"type 255 el 5", 255, 1, 5, {seq(1, 5)}, {{"01", 0x02030405, 0}}},
  };
  for (const Case& c : cases) {
    Page p;
    writeIndexPage(p, node(c.leaf, c.el, c.entries));
    auto ip = decodeIndexPage(1, p, c.it);
    // Must be fatal, because the checks below dereference the result.
    ASSERT_TRUE(ip) << c.name;
    // Only a flag of exactly 1 makes a leaf; the case with flag 2 has to decode as internal.
    EXPECT_EQ(ip->isLeaf, c.leaf == 1) << c.name;
    EXPECT_EQ(ip->indexType, c.it) << c.name;
    EXPECT_EQ(ip->entries, c.want) << c.name;
  }
}

// ---- the walk's bounds ----

// An index page of entry length el and stored count cn whose entry bytes are
// all 0x11, so every entry decodes.
Page filledPage(uint8_t leaf, uint16_t el, uint32_t cn) {
  Page p;
  IndexNode n = node(leaf, el, {});
  // With no entries given, the count is set by hand, which lets it claim far more entries than a
  // page can hold.
  n.count = cn;
  writeIndexPage(p, n);
  // Comes after writeIndexPage, which lays down the page, and starts at the first entry so that
  // the header with its length and count survives.
  std::fill(p.begin() + index_data_page::kFirstEntry, p.end(), 0x11);
  return p;
}

// The walk steps by the stored length, but an entry counts only if both that length and the bytes
// its type reads end inside the page. Length 16352 from offset 32 ends exactly at 16384 and gives
// one entry; 16353 ends one byte past it and gives none.
TEST(IndexPageTest, WalkEndsAtThePageEndWhateverTheCount) {
  struct Case {
    const char* name;
    uint8_t it;
    uint8_t leaf;
    uint16_t el;
    uint32_t cn;
    size_t want;
  } cases[] = {
      {"count 0", 0, 1, 12, 0, 0},
      {"count below what fits", 2, 1, 12, 3, 3},
      {"el 65535: the first entry passes the end", 0, 1, 65535, 3, 0},
      {"el 16352: exactly one entry fits", 5, 1, 16352, 3, 1},
      {"el 16353: no entry fits", 5, 1, 16353, 3, 0},
      // (16,384 - 32) / 12 = 1,362 entries of 12 bytes.
      {"count far beyond, el 12", 0, 1, 12, 0xFFFFFFFF, 1362},
      // Entry i ends at 32 + 5i + 5: the last is i = 3,269.
      {"el 5, other code", 0, 1, 5, 0xFFFFFFFF, 3270},
      {"el 5, type 5 leaf", 5, 1, 5, 0xFFFFFFFF, 3270},
      {"el 5, type 4 leaf", 4, 1, 5, 0xFFFFFFFF, 3270},
      // Type 2 reads 12 bytes: the last is i = 3,268 (16,372 + 12 = 16,384).
      {"el 5, type 2 reads 12 bytes", 2, 1, 5, 0xFFFFFFFF, 3269},
      // Type 1 with el 16: entry 1,021 at 16,368 fits its 16 bytes, not its 20.
      {"el 16, type 1 reads 20 bytes", 1, 1, 16, 0xFFFFFFFF, 1021},
      {"el 16, type 0", 0, 1, 16, 0xFFFFFFFF, 1022},
      // Type 3 with el 12: entry 1,361 at 16,364 fits 12 bytes, not 24.
      {"el 12, type 3 reads 24 bytes", 3, 0, 12, 0xFFFFFFFF, 1361},
      {"el 20, type 1", 1, 1, 20, 0xFFFFFFFF, 817},
  };
  for (const Case& c : cases) {
    auto ip = decodeIndexPage(1, filledPage(c.leaf, c.el, c.cn), c.it);
    ASSERT_TRUE(ip) << c.name;
    // The stored count is reported as it is even when the walk stops early: 0xFFFFFFFF stays in
    // the record beside 1362 decoded entries.
    EXPECT_EQ(ip->storedEntryCount, c.cn) << c.name;
    EXPECT_EQ(ip->entries.size(), c.want) << c.name;
  }
}

TEST(IndexPageTest, HeaderFieldsAreTakenAsStored) {
  Page p;
  IndexNode n = node(1, 12, {});
  n.next = 9;
  n.prev = 4;
  // Twice the page size of 16384, so the percentage comes to 32768 / 16384 * 100 = 200.
  n.used = 32768;
  writeIndexPage(p, n);
  // The page id in the result is this argument; the links come from the header.
  auto ip = decodeIndexPage(6, p, 5);
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->pageId, 6u);
  EXPECT_EQ(ip->nextPage, 9u);
  EXPECT_EQ(ip->prevPage, 4u);
  EXPECT_TRUE(ip->isLeaf);
  EXPECT_EQ(ip->usagePercent, 200.0);  // not capped
  EXPECT_EQ(ip->indexType, 5);
  // An entry list with nothing in it is written as null, not as [].
  EXPECT_EQ(toJson(*ip),
            "{\"id\":6,\"nx\":9,\"pv\":4,\"lf\":true,\"cn\":0,\"us\":200,"
            "\"ents\":null,\"it\":5}");
}

TEST(IndexPageTest, OtherPageTypesAreNotIndexPages) {
  Page p = dataPage(1);
  EXPECT_FALSE(decodeIndexPage(1, p, 2));
  // Changes the type byte alone, which shows that an index meta page is refused as well, not just
  // data pages.
  p[0] = uint8_t(PageType::IndexMeta);
  EXPECT_FALSE(decodeIndexPage(1, p, 2));
}

// ---- file and endpoints ----

class IndexPageFileTest : public ::testing::Test {
 protected:
  // The file has two pages: a data page as page 1 and an index leaf as page 2. A fatal failure
  // here makes GoogleTest skip the test body, so no test runs on a file that was not saved.
  void SetUp() override {
    DbImage img;
    img.addPage();
    img.page(1) = dataPage(5);
    img.addPage();
    IndexNode n = node(1, 12, {primaryEntry(5, 9), primaryEntry(7, 11)});
    // Page 3 does not exist. Reading page 2 only reports its links and does not follow them, and
    // the tests use id 3 as the page past the end.
    n.next = 3;
    n.prev = 1;
    n.used = 8192;
    writeIndexPage(img.page(2), n);
    path_ = dir_.file("db");
    ASSERT_TRUE(img.save(path_));
    openDatabase(db_, path_);
  }

  // Binds the fixture's database to a handler, because test::get calls its function with just a
  // request and a response. The target carries the query string too.
  test::Reply get(void (*h)(OpenDatabase&, const Request&, Response&), const std::string& target) {
    return test::get([this, h](const auto& req, auto& res) { h(db_, req, res); }, target);
  }

  // Members are destroyed in reverse order, so db_, which holds the open file, goes before the
  // directory object.
  test::TempDir dir_;
  std::string path_;
  OpenDatabase db_;
};

TEST_F(IndexPageFileTest, ReadsAPageOfTheFile) {
  FilePageSource file(path_);
  auto ip = readIndexPage(file, 2, 2);
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->entries, (std::vector<IndexEntry>{{"5", 9, 0}, {"7", 11, 0}}));
  struct Case {
    const char* what;
    // A reference, so both sources have to outlive the table; they are declared before it.
    const PageSource& source;
    uint32_t page;
    DamageKind damage;
  };
  FilePageSource none("");
  const Case cases[] = {
      {"page 0", file, 0, DamageKind::UnreadablePage},
      {"a data page", file, 1, DamageKind::WrongPageType},
      {"past the file's end", file, 3, DamageKind::UnreadablePage},
      {"no file", none, 2, DamageKind::UnreadablePage},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so the comparison proves that the failed read left exactly one note,
    // with the right page and kind.
    DamageNotes damage;
    EXPECT_FALSE(readIndexPage(c.source, c.page, 2, &damage)) << c.what;
    EXPECT_EQ(damage, (DamageNotes{{c.page, 0, c.damage}})) << c.what;
  }
}

// The used size of 8192 shows up as 50 percent, and the body ends with a newline after the JSON.
TEST_F(IndexPageFileTest, EndpointWritesThePageRecord) {
  test::Reply r = get(handleBTreePage, "/api/btree?id=2&t=2");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.body,
            "{\"id\":2,\"nx\":3,\"pv\":1,\"lf\":true,\"cn\":2,\"us\":50,\"ents\":[{\"k\":\"5\","
            "\"p\":9,\"dp\":0},{\"k\":\"7\",\"p\":11,\"dp\":0}],\"it\":2}\n");
}

// The type is cut to its low byte: 261 is 256 + 5 and gives 5, and -254 + 256 gives 2. A decoded
// leading space makes the type unreadable, so %202 counts as 0. A missing or bad id and a page
// that cannot be decoded all end in the same error object.
TEST_F(IndexPageFileTest, BothEndpointsReplyAlike) {
  struct Case {
    std::string query;
    std::string has;  // a part of the reply
  } cases[] = {
      {"?id=2&t=2", "\"k\":\"5\""},
      {"?id=2", "\"it\":0}"},  // no type: the layout of other codes
      {"?id=2&t=261", "\"it\":5}"},
      {"?id=2&t=-254", "\"it\":2}"},
      {"?id=2&t=%202", "\"it\":0}"},
      {"?id=1&t=2", "{\"e\":\"err\"}"},
      {"?id=abc&t=2", "{\"e\":\"err\"}"},
      {"?t=2", "{\"e\":\"err\"}"},
      {"?id=3&t=2", "{\"e\":\"err\"}"},
  };
  for (const Case& c : cases) {
    std::string ip = get(handleIndexPage, "/api/index-page" + c.query).body;
    std::string bt = get(handleBTreePage, "/api/btree" + c.query).body;
    EXPECT_EQ(ip, bt) << c.query;
    // Equality alone would pass if both handlers were wrong in the same way, so the text is also
    // checked for a known part.
    EXPECT_NE(ip.find(c.has), std::string::npos) << c.query << ": " << ip;
  }
  // Puts the database into the state of having no file open. Page 2 was readable until now, so the
  // error replies come from this change alone.
  db_.path = db_.shownPath = "";
  db_.file.reset();
  EXPECT_EQ(get(handleIndexPage, "/api/index-page?id=2&t=2").body, "{\"e\":\"err\"}\n");
  EXPECT_EQ(get(handleBTreePage, "/api/btree?id=2&t=2").body, "{\"e\":\"err\"}\n");
}

}  // namespace
}  // namespace orvik

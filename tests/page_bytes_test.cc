// "/api/page-bytes" over databases made by the writer: the spans agree with
// what the writer laid out (row by row, link by link), and on damaged pages
// they stop at the page's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/database.h"
#include "api_helpers.h"
#include "page_bytes_check.h"
#include "test_util.h"
#include "writer/builder.h"
#include "writer/catalog.h"
#include "writer/data.h"
#include "writer/index.h"
#include "writer/put.h"

namespace orvik {
namespace {

using nlohmann::json;

// The spans of a reply whose field name is field, in offset order.
std::vector<json> spansNamed(const json& reply, const std::string& field) {
  // Copies the matches in the order the reply lists them, and gives an empty list when there are
  // none.
  std::vector<json> out;
  for (const auto& s : reply.at("spans"))
    if (s.at("f") == field) out.push_back(s);
  return out;
}

std::vector<uint32_t> linkTargets(const json& reply, const std::string& field) {
  std::vector<uint32_t> out;
  // A span without "to" counts as 0, the same as a link to page 0. A missing span adds nothing, so
  // comparing with {0} still proves the span is there.
  for (const json& s : spansNamed(reply, field)) out.push_back(s.value("to", 0u));
  return out;
}

// Builds one database with the writer, saves it and opens it through the API, so each test can
// compare replies with three records of the same data: the rows asked for (database), the page
// numbers chosen (layout) and the raw bytes (file).
class WrittenDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    TableSpec items;
    items.name = "items";
    items.fields = {{"id", uint8_t(FieldType::Int64)},
                    {"name", uint8_t(FieldType::Text16)},
                    {"old", uint8_t(FieldType::Text32), true},
                    {"qty", uint8_t(FieldType::Int32)}};
    items.versions = {{1, {"id", "name", "old"}}, {2, {"id", "name", "qty"}}};
    // Keys divisible by 3 get the older version and a negative id: key 3 holds id -21 and "n3",
    // with no third value. Key 4 holds id 4, "name4" and qty 44. Both row shapes and signed values
    // are thus covered.
    for (uint64_t pk = 1; pk <= 40; pk++) {
      if (pk % 3 == 0)
        items.rows.push_back({pk, 1, {int64_t(pk) * -7, "n" + std::to_string(pk)}});
      else
        items.rows.push_back({pk, 2, {int64_t(pk), "name" + std::to_string(pk), int64_t(pk * 11)}});
    }
    items.indexes = {{"pk", uint8_t(IndexType::Primary), {"id"}},
                     {"by_name", uint8_t(IndexType::BTree), {"name"}}};
    items.heapUsed = {100, 200, 300};
    database.tables = {items};
    database.freePages = 3;
    // The small limits here and below spread 40 rows over several data pages and give the indexes
    // internal nodes, which the chain and index tests need.
    database.maxRowsPerPage = 7;
    database.maxEntriesPerNode = 4;
    layout = buildDb(img, database);
    // Taken after buildDb has filled the image. The same bytes go to disk and into file, which the
    // replies are checked against.
    Bytes bytes = img.bytes();
    file.assign(bytes.begin(), bytes.end());
    path = tmp.write("w.odb", file);
    openDatabase(db, path);
  }

  // Members are destroyed in reverse order, so db goes before tmp, which made the path it was
  // opened from.
  test::TempDir tmp;
  DbSpec database;
  DbImage img;
  DbLayout layout;
  std::string file, path;
  OpenDatabase db;
};

TEST_F(WrittenDatabase, RowsLieBackToBackWithTheirValues) {
  const TableLayout& t = layout.tables.at(0);
  std::map<uint64_t, const RowSpec*> rowsByKey;
  // The map points into database.tables[0].rows, so that vector must not change while the test
  // runs.
  for (const RowSpec& r : database.tables[0].rows) rowsByKey[r.pk] = &r;
  size_t rowsSeen = 0;
  for (uint32_t pageId : t.dataPages) {
    json reply = test::pageBytes(db, "id=" + std::to_string(pageId));
    test::expectBytesAndSpansInside(reply, file, "data page " + std::to_string(pageId));
    // Rows start at byte 40 of a data page. From there each row's own length gives the start of
    // the next.
    uint32_t offset = 40;
    for (size_t i = 0;; i++) {
      std::string row = "row " + std::to_string(i);
      const json* group = test::findSpan(reply, offset, row);
      // The first offset without a row group ends the page. A walk that ends too soon is caught by
      // the row total at the end of the test.
      if (!group) break;
      std::string where = "page " + std::to_string(pageId) + " " + row;
      const json* length = test::findSpan(reply, offset, row + " length");
      ASSERT_TRUE(length) << where;
      // The stored length leaves out its own 4 bytes. A version 2 row stores 37, so its group is
      // 41 bytes long, and when it starts at 40 the next row starts at 81.
      uint32_t stored = std::stoul(length->at("v").get<std::string>());
      EXPECT_EQ(group->at("n"), 4 + stored) << where;
      const json* key = test::findSpan(reply, offset + 4, "primary key");
      ASSERT_TRUE(key) << where;
      // The row is matched by the key read from the page, not by its position, so the test doesn't
      // depend on how rows are shared out. A key that was never written makes at() throw and fails
      // the test.
      const RowSpec& writtenRow = *rowsByKey.at(std::stoull(key->at("v").get<std::string>()));
      EXPECT_EQ(test::findSpan(reply, offset + 12, "schema version")->at("v"),
                std::to_string(writtenRow.version))
          << where;
      // Values after the version byte, named by the row's version; the
      // dropped "old" of version 1 takes no bytes.
      std::vector<test::ExpectedSpan> values = {
          {offset + 13, 8, "value", "id", std::to_string(std::get<int64_t>(writtenRow.vals[0]))},
          {offset + 21, 16, "value", "name", std::get<std::string>(writtenRow.vals[1])}};
      if (writtenRow.version == 2)
        values.push_back({offset + 37, 4, "value", "qty",
                          std::to_string(std::get<int64_t>(writtenRow.vals[2]))});
      test::expectSpans(reply, values, where);
      // For version 1 this offset is already the start of the next row (4 + 33 = 37). For version
      // 2 it is where qty lies.
      EXPECT_FALSE(test::findSpan(reply, offset + 37, "old")) << where;
      EXPECT_EQ(stored, 8u + 1 + (writtenRow.version == 2 ? 28 : 24)) << where;
      offset += 4 + stored;
      rowsSeen++;
    }
  }
  EXPECT_EQ(rowsSeen, database.tables[0].rows.size());
}

TEST_F(WrittenDatabase, LinksLeadWhereTheWriterPutThePages) {
  const TableLayout& t = layout.tables.at(0);
  json table = test::pageBytes(db, "id=" + std::to_string(layout.tablePages.at(0)));
  EXPECT_EQ(linkTargets(table, "first data page"), std::vector<uint32_t>{t.firstDataPage});
  EXPECT_EQ(linkTargets(table, "first heap page"), std::vector<uint32_t>{t.firstHeapPage});
  EXPECT_EQ(linkTargets(table, "first index-meta page"),
            std::vector<uint32_t>{t.firstIndexMetaPage});
  EXPECT_EQ(spansNamed(table, "table name").at(0).at("v"), "items");

  json meta = test::pageBytes(db, "id=" + std::to_string(t.metaPages.at(0)));
  // The meta page must list the index roots in the same order as the layout does.
  std::vector<uint32_t> roots;
  for (const IndexLayout& i : t.indexes) roots.push_back(i.root);
  EXPECT_EQ(linkTargets(meta, "entry page"), roots);

  // Data, heap and free chains: each page's next link is the following page.
  auto expectChain = [&](const std::vector<uint32_t>& pages, const std::string& field,
                         const std::string& what) {
    for (size_t i = 0; i < pages.size(); i++) {
      json reply = test::pageBytes(db, "id=" + std::to_string(pages[i]));
      // The last page of a chain links to 0.
      uint32_t next = i + 1 < pages.size() ? pages[i + 1] : 0;
      // Comparing whole lists also requires exactly one such span on the page.
      EXPECT_EQ(linkTargets(reply, field), std::vector<uint32_t>{next}) << what << " " << i;
      test::expectBytesAndSpansInside(reply, file, what);
    }
  };
  expectChain(t.dataPages, "next page", "data chain");
  expectChain(t.heapPages, "next page", "heap chain");
  expectChain(layout.freePages, "next free page", "free chain");
}

TEST_F(WrittenDatabase, IndexNodesLinkToTheLevelBelowAndLeavesToDataPages) {
  const TableLayout& t = layout.tables.at(0);
  for (const IndexLayout& index : t.indexes) {
    // The request names the index type because the page is read by it: in the damage cases below,
    // t=2 gives entries of 12 bytes and t=1 entries of 20.
    std::string t_ = "&t=" + std::to_string(index.type);
    ASSERT_GE(index.levels.size(), 2u) << index.name;  // the test wants internal nodes
    // Level 0 holds the leaves, so internal nodes start at level 1.
    for (size_t level = 1; level < index.levels.size(); level++) {
      std::vector<uint32_t> children;
      for (uint32_t node : index.levels[level]) {
        json reply = test::pageBytes(db, "id=" + std::to_string(node) + t_);
        test::expectBytesAndSpansInside(reply, file, index.name);
        for (uint32_t child : linkTargets(reply, "child page")) children.push_back(child);
      }
      // The children of a level, joined in node order, must be exactly the level below: a lost,
      // repeated or swapped child fails here.
      EXPECT_EQ(children, index.levels[level - 1]) << index.name << " level " << level;
    }
    std::vector<uint64_t> keys;
    for (uint32_t leaf : index.levels[0]) {
      json reply = test::pageBytes(db, "id=" + std::to_string(leaf) + t_);
      // A BTree leaf's link is the low half of its primary key.
      if (index.type == uint8_t(IndexType::Primary)) {
        for (uint32_t dataPage : linkTargets(reply, "data page"))
          EXPECT_TRUE(std::count(t.dataPages.begin(), t.dataPages.end(), dataPage)) << index.name;
      }
      for (const json& s : spansNamed(reply, "primary key"))
        keys.push_back(std::stoull(s.at("v").get<std::string>()));
      // Each entry's key lies at its start, its link in its last 4 bytes.
      for (const json& entry : reply.at("spans")) {
        // Entries are the group spans; the others are single fields.
        if (entry.at("k") != "group") continue;
        uint32_t o = entry.at("o"), n = entry.at("n");
        EXPECT_TRUE(test::findSpan(reply, o, "key")) << index.name << " " << o;
        EXPECT_TRUE(test::findSpan(reply, o + n - 4, "data page")) << index.name << " " << o;
      }
    }
    if (index.type == uint8_t(IndexType::Primary)) {
      // In a Primary leaf the entry's own key is the primary key, so the list is gathered afresh
      // from the "key" spans.
      keys.clear();
      for (uint32_t leaf : index.levels[0])
        for (const json& s :
             spansNamed(test::pageBytes(db, "id=" + std::to_string(leaf) + t_), "key"))
          keys.push_back(std::stoull(s.at("v").get<std::string>()));
    }
    // Leaves ordered by name don't give keys in number order, as "name10" sorts before "name2".
    // Sorting keeps duplicates, so a key listed twice still fails the comparison.
    std::sort(keys.begin(), keys.end());
    std::vector<uint64_t> all;
    for (uint64_t pk = 1; pk <= 40; pk++) all.push_back(pk);
    EXPECT_EQ(keys, all) << index.name;
  }
}

// Damaged pages: the walks stop at the page's end and no span passes it.
TEST(PageBytesDamage, SpansStopAtThePageEnd) {
  // Each case damages page 1 of a new image and lists spans that must still appear. They show that
  // the walk gets far enough, and the bounds check after them that it goes no further.
  struct Case {
    std::string name;
    std::string query;
    std::function<void(Page&)> damage;
    std::vector<test::ExpectedSpan> spans;  // the last spans before the end
  } cases[] = {
      {"row length past the end",
       "id=1",
       [](Page& p) {
         DataPageSpec def;
         def.count = 1;
         writeDataPage(p, def);
         // Row 0 claims 20000 bytes, but only 16384 - 40 = 16344 are left, so its group is cut to
         // that while the length span still shows the stored number.
         putLe32(&p[40], 20000);
       },
       {{40, 16344, "group", "row 0", ""}, {40, 4, "count", "row 0 length", "20000"}}},
      {"length prefix cut by the end",
       "id=1",
       [](Page& p) {
         // One row filling the page up to 16,382: the next prefix has 2 bytes.
         DataPageSpec def;
         // The count promises a second row, though its 4-byte length would start at 16382 and pass
         // the end at 16384.
         def.count = 2;
         def.rows = {Bytes(16382 - 44, 0)};
         writeDataPage(p, def);
       },
       {{40, 16342, "group", "row 0", ""}}},
      {"entry count too large",
       "id=1&t=2",
       [](Page& p) {
         IndexNode node;
         node.count = 5000;
         node.entries = {primaryEntry(1, 2)};
         writeIndexPage(p, node);
       },
       // 1,362 entries of 12 bytes fit from 32: the last ends at 16,376.
       {{32 + 1361 * 12, 12, "group", "entry 1361", ""}}},
      {"Time entries reading past a short entry",
       "id=1&t=1",
       [](Page& p) {
         IndexNode node;
         // Entries are stepped 8 bytes apart but read 20 at a time, so they overlap. Entry 2041
         // covers 16360 to 16380; entry 2042 would end at 16388.
         node.storedEntryLength = 8;
         node.count = 5000;
         writeIndexPage(p, node);
       },
       // 20 bytes read from 32 + i * 8 fit up to i = 2,041.
       {{32 + 2041 * 8, 20, "group", "entry 2041", ""}}},
      {"registry counts at the end",
       "id=1",
       [](Page& p) {
         // Entry 0's registry length puts entry 1 at 16,301: its registry
         // starts 3 bytes before the end, and field 0's name length would
         // lie past it.
         p[0] = uint8_t(PageType::Table);
         putLe32(&p[16], 16384);
         // An entry has 80 bytes before its registry, so entry 0 is 80 + 16201 = 16281 bytes long,
         // and 20 + 16281 = 16301.
         putLe16(&p[20 + 58], 16201);
         p[16301] = 't';
         // With this length entry 1 would take 130 bytes. Its group is cut to the 83 that are
         // left.
         putLe16(&p[16301 + 58], 50);
         p[16382] = 1;  // one field
         p[16383] = 5;  // its type
       },
       {{20, 16281, "group", "table entry", ""},
        {16301, 83, "group", "table entry", ""},
        {16301, 24, "text", "table name", "t"},
        {16381, 1, "number", "active version", "0"},
        {16382, 1, "count", "field count", "1"}}},
  };
  for (const Case& c : cases) {
    test::TempDir tmp;
    DbImage img;
    img.addPage();
    c.damage(img.page(1));
    Bytes bytes = img.bytes();
    // Copied after the damage, so the reply is compared with the damaged bytes.
    std::string file(bytes.begin(), bytes.end());
    OpenDatabase db;
    openDatabase(db, tmp.write("d.odb", file));
    json reply = test::pageBytes(db, c.query);
    ASSERT_TRUE(reply.contains("spans")) << c.name << " " << reply.dump();
    test::expectSpans(reply, c.spans, c.name);
    test::expectBytesAndSpansInside(reply, file, c.name);
  }
}

}  // namespace
}  // namespace orvik

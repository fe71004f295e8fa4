// The views' replies on request: the findings about the structure a view
// shows ("damage=1", in the integrity check's own sentences), the decoded
// table and index-meta pages with every entry, and the children of String
// and Compose nodes read from their entries' last four bytes. Without the
// parameters, every reply stays as it was.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "api/check.h"
#include "api/database.h"
#include "api/endpoints.h"
#include "api_helpers.h"
#include "reading/check.h"
#include "test_util.h"
#include "writer/builder.h"
#include "writer/damage.h"
#include "writer/put.h"

namespace orvik {
namespace {

using nlohmann::json;
using namespace damage;

// One live table "items" (30 rows on three data pages of ten; a Primary, a
// String and a Compose tree of two levels, four leaves of up to eight
// entries; three heap pages) and one deleted table "gone", three free pages.
DbSpec viewSpec() {
  TableSpec t;
  t.name = "items";
  t.fields = {{"id", uint8_t(FieldType::Int64)},
              {"name", uint8_t(FieldType::Text16)},
              {"qty", uint8_t(FieldType::Int32)}};
  t.versions = {{1, {"id", "name", "qty"}}};
  for (uint64_t pk = 1; pk <= 30; pk++)
    t.rows.push_back({pk, 1, {int64_t(pk), "item " + std::to_string(100 + pk), int64_t(pk % 7)}});
  t.maxRowsPerPage = 10;
  t.indexes = {{"pk_items", uint8_t(IndexType::Primary), {"id"}},
               {"ix_items_name", uint8_t(IndexType::String), {"name"}},
               {"ix_items_qty", uint8_t(IndexType::Compose), {"qty", "id"}}};
  t.heapUsed = {100, 200, 300};
  TableSpec gone;
  gone.name = "gone";
  gone.deleted = true;
  gone.fields = {{"id", uint8_t(FieldType::Int64)}};
  gone.versions = {{2, {"id"}}};
  gone.rows = {{1, 2, {int64_t(1)}}};
  DbSpec def;
  def.tables = {t, gone};
  def.freePages = 3;
  def.maxEntriesPerNode = 8;
  return def;
}

struct Fixture {
  DbImage img;
  DbLayout lay;
  test::TempDir tmp;
  OpenDatabase db;
  Fixture() { lay = buildDb(img, viewSpec()); }
  const TableLayout& items() const { return lay.tables[0]; }
  const IndexLayout& index(size_t i) const { return lay.tables[0].indexes[i]; }
  // Writes the image (cut bytes short) and opens it.
  void open(uint64_t cutBytes = 0) {
    uint64_t size = kHeaderBlockSize + uint64_t(img.pageCount()) * kPageSize - cutBytes;
    ASSERT_TRUE(img.save(tmp.file("v.db"), size));
    openDatabase(db, tmp.file("v.db"));
  }
  std::string get(void (*handler)(OpenDatabase&, const Request&, Response&),
                  const std::string& target) {
    return test::get([&](const Request& req, Response& res) { handler(db, req, res); }, target)
        .body;
  }
  // The sentences of the integrity check of the file as it is on disk.
  std::set<std::string> checkSentences() {
    FilePageSource file(tmp.file("v.db"));
    CheckReport report = checkDatabase(file);
    std::set<std::string> texts;
    for (const Finding& f : report.findings) texts.insert(findingText(f, report));
    return texts;
  }
};

using Handler = void (*)(OpenDatabase&, const Request&, Response&);

struct DamageCase {
  const char* name;
  std::function<void(Fixture&)> damage;
  uint64_t cutBytes;
  Handler handler;
  std::function<std::string(const Fixture&)> target;  // without damage=1
  // Expected (kind, at) in reply order; at -1 for null.
  std::vector<std::pair<std::string, int>> expected;
};

std::string dataPage(const Fixture& f, size_t i) {
  return "/api/data-page?tb=items&id=" + std::to_string(f.items().dataPages[i]);
}
std::string node(uint32_t page, int type) {
  return "/api/btree?t=" + std::to_string(type) + "&id=" + std::to_string(page);
}
std::string heap(const Fixture& f) {
  return "/api/heap-chain?tb=items&id=" + std::to_string(f.items().heapPages[0]);
}

const DamageCase kDamageCases[] = {
    {"stored row count beyond the rows",
     [](Fixture& f) { setStoredRowCount(f.img.page(f.items().dataPages[0]), 13); },
     0,
     handleDataPage,
     [](const Fixture& f) { return dataPage(f, 0); },
     {{"count-overflow", 10}}},
    {"row that passes the page end",
     [](Fixture& f) { setRowLength(f.img.page(f.items().dataPages[2]), 9, 30000); },
     0,
     handleDataPage,
     [](const Fixture& f) { return dataPage(f, 2); },
     {{"row-overrun", 9}}},
    {"schema version the table lacks",
     [](Fixture& f) { setRowVersion(f.img.page(f.items().dataPages[1]), 3, 42); },
     0,
     handleDataPage,
     [](const Fixture& f) { return dataPage(f, 1); },
     {{"row-version", 3}}},
    {"stored key bounds against the rows",
     [](Fixture& f) {
       setStoredSmallestKey(f.img.page(f.items().dataPages[1]), 0);
       setStoredLargestKey(f.img.page(f.items().dataPages[1]), 99);
     },
     0,
     handleDataPage,
     [](const Fixture& f) { return dataPage(f, 1); },
     {{"key-bounds", 0}, {"key-bounds", 9}}},
    {"child link of 0",
     [](Fixture& f) { setEntryChild(f.img.page(f.index(0).root), 1, 0); },
     0,
     handleBTreePage,
     [](const Fixture& f) { return node(f.index(0).root, 2); },
     {{"link-zero", 1}}},
    {"child link past the end",
     [](Fixture& f) { setEntryChild(f.img.page(f.index(0).root), 1, 9999); },
     0,
     handleIndexPage,
     [](const Fixture& f) { return "/api/index-page?t=2&id=" + std::to_string(f.index(0).root); },
     {{"link-past-end", 1}}},
    {"keys out of order",
     [](Fixture& f) {
       Page& leaf = f.img.page(f.index(0).levels[0][0]);
       std::swap_ranges(indexEntry(leaf, 0), indexEntry(leaf, 0) + 8, indexEntry(leaf, 1));
     },
     0,
     handleBTreePage,
     [](const Fixture& f) { return node(f.index(0).levels[0][0], 2); },
     {{"key-order", 1}}},
    {"entry count that passes the page end",
     [](Fixture& f) { setEntryCount(f.img.page(f.index(0).levels[0][1]), 5000); },
     0,
     handleBTreePage,
     [](const Fixture& f) { return node(f.index(0).levels[0][1], 2); },
     // The zero bytes after the real entries read as keys lower than the
     // last one and as data links of 0.
     {{"count-overflow", 1362}, {"key-order", 8}, {"link-zero", 8}}},
    {"heap chain loop",
     [](Fixture& f) { setNextLink(f.img.page(f.items().heapPages[2]), f.items().heapPages[0]); },
     0,
     handleHeapChain,
     heap,
     {{"loop", -1}}},
    {"heap link past the end",
     [](Fixture& f) { setNextLink(f.img.page(f.items().heapPages[1]), 9999); },
     0,
     handleHeapChain,
     heap,
     {{"link-past-end", -1}}},
    {"heap link to a page of another type",
     [](Fixture& f) { setNextLink(f.img.page(f.items().heapPages[0]), f.items().dataPages[0]); },
     0,
     handleHeapChain,
     heap,
     {{"link-type", -1}}},
    {"heap previous link",
     [](Fixture& f) { setPrevLink(f.img.page(f.items().heapPages[2]), 0); },
     0,
     handleHeapChain,
     heap,
     {{"link-mirror", -1}}},
    {"first heap page past the end of a cut file",
     [](Fixture&) {},
     // Cut inside the first heap page: it and every page after it are gone.
     0,
     handleHeapChain,
     heap,
     {}},
    {"free chain link past the end of a cut file",
     [](Fixture&) {},
     100,
     handleFreePages,
     [](const Fixture&) { return std::string("/api/free-pages"); },
     {{"link-past-end", -1}, {"free-count", -1}}},
    {"free chain loop",
     [](Fixture& f) { setFreeLink(f.img.page(f.lay.freePages[2]), f.lay.freePages[0]); },
     0,
     handleFreePages,
     [](const Fixture&) { return std::string("/api/free-pages"); },
     {{"loop", -1}}},
    {"table's first heap page past the end",
     [](Fixture& f) {
       putLe32(tableEntry(f.img.page(f.lay.tablePages[0]), 0) + table_page::kFirstHeapPage, 9999);
     },
     0,
     handleTable,
     [](const Fixture&) { return std::string("/api/table/items"); },
     {{"link-past-end", -1}}},
    {"index trees that start past the end or at another type",
     [](Fixture& f) {
       Page& meta = f.img.page(f.items().metaPages[0]);
       putLe32(indexDescriptor(meta, 1) + index_meta_page::kEntryPage, 9999);
       putLe32(indexDescriptor(meta, 2) + index_meta_page::kEntryPage, f.items().heapPages[0]);
     },
     0,
     handleTable,
     [](const Fixture&) { return std::string("/api/table/items"); },
     {{"link-past-end", -1}, {"link-type", -1}}},
    {"index-meta page: entry page of 0",
     [](Fixture& f) {
       putLe32(indexDescriptor(f.img.page(f.items().metaPages[0]), 0) + index_meta_page::kEntryPage,
               0);
     },
     0,
     handleIndexMetaPage,
     [](const Fixture& f) {
       return "/api/index-meta?id=" + std::to_string(f.items().metaPages[0]);
     },
     {{"link-zero", -1}}},
    {"table page: a version names a missing field",
     [](Fixture& f) {
       // activeVer, M, three fields ("id", "name", "qty"), V, version
       // number, position count: the first position.
       uint32_t at = table_page::kEntryFixedSize + 2 + 4 + 6 + 5 + 1 + 2;
       tableEntry(f.img.page(f.lay.tablePages[0]), 0)[at] = 9;
     },
     0,
     handleTablePage,
     [](const Fixture& f) { return "/api/table-page?id=" + std::to_string(f.lay.tablePages[0]); },
     {{"count-overflow", -1}}},
};

TEST(ViewDamage, SaysWhatTheCheckSaysAboutThePageItShows) {
  for (const DamageCase& c : kDamageCases) {
    Fixture f;
    c.damage(f);
    uint64_t cut = c.cutBytes;
    if (std::string(c.name).starts_with("first heap page past the end"))
      cut = uint64_t(f.img.pageCount() - f.items().heapPages[0]) * kPageSize + 100;
    f.open(cut);
    std::string target = c.target(f);
    json reply = json::parse(f.get(
        c.handler, target + (target.find('?') == std::string::npos ? "?damage=1" : "&damage=1")));
    ASSERT_TRUE(reply.contains("damage")) << c.name << ": " << reply.dump();
    std::vector<std::pair<std::string, int>> seen;
    std::set<std::string> sentences = f.checkSentences();
    for (const json& d : reply["damage"]) {
      seen.emplace_back(d["kind"], d["at"].is_null() ? -1 : d["at"].get<int>());
      EXPECT_TRUE(sentences.count(d["text"])) << c.name << ": \"" << d["text"].get<std::string>()
                                              << "\" is not a sentence of the check";
    }
    if (std::string(c.name).starts_with("first heap page past the end")) {
      // The table's first heap page lies past the end now.
      ASSERT_EQ(seen.size(), 1u) << reply.dump();
      EXPECT_EQ(seen[0].first, "link-past-end");
      EXPECT_EQ(reply["pages"], nullptr);
      continue;
    }
    EXPECT_EQ(seen, c.expected) << c.name << ": " << reply.dump();
  }
}

TEST(ViewDamage, SoundFileHasNoDamageAnywhere) {
  Fixture f;
  f.open();
  std::vector<std::pair<Handler, std::string>> targets = {
      {handleDataPage, dataPage(f, 1)},
      {handleBTreePage, node(f.index(0).root, 2)},
      {handleBTreePage, node(f.index(1).levels[0][0], 3)},
      {handleHeapChain, heap(f)},
      {handleFreePages, "/api/free-pages"},
      {handleTable, "/api/table/items"},
      {handleTablePage, "/api/table-page?id=" + std::to_string(f.lay.tablePages[0])},
      {handleIndexMetaPage, "/api/index-meta?id=" + std::to_string(f.items().metaPages[0])},
  };
  for (const auto& [handler, target] : targets) {
    std::string sep = target.find('?') == std::string::npos ? "?" : "&";
    json reply = json::parse(f.get(handler, target + sep + "damage=1"));
    EXPECT_EQ(reply["damage"], json::array()) << target;
  }
}

// Replies with and without the parameters: the same but for the added
// keys, and without them no byte of the added keys.
TEST(ViewDamage, RepliesWithoutTheParametersStayAsTheyWere) {
  Fixture f;
  setStoredRowCount(f.img.page(f.items().dataPages[0]), 13);
  setNextLink(f.img.page(f.items().heapPages[1]), 9999);
  f.open(100);
  std::string innerString = std::to_string(f.index(1).root);
  // Each target with the parameter on, and with another value than 1.
  std::vector<std::tuple<Handler, std::string, std::string, std::string>> targets = {
      {handleDataPage, dataPage(f, 0) + "&fields=1", "&damage=1", "&damage=yes"},
      {handleDataPage, dataPage(f, 0), "&damage=1", "&damage=0"},
      {handleBTreePage, node(f.index(0).root, 2), "&damage=1", "&damage="},
      {handleIndexPage, node(f.index(1).root, 3), "&children=1&root=" + innerString,
       "&children=2&root=" + innerString},
      {handleHeapChain, heap(f), "&damage=1", "&damage=true"},
      {handleFreePages, "/api/free-pages", "?damage=1", "?damage=01"},
      {handleTable, "/api/table/items", "?damage=1", "?damage=0"},
  };
  for (const auto& [handler, target, extra, other] : targets) {
    std::string plain = f.get(handler, target);
    EXPECT_EQ(plain.find("\"damage\""), std::string::npos) << target;
    EXPECT_EQ(plain.find("\"lc\""), std::string::npos) << target;
    EXPECT_EQ(f.get(handler, target + other), plain) << target;
    json with = json::parse(f.get(handler, target + extra));
    with.erase("damage");
    if (with.contains("ents") && with["ents"].is_array())
      for (json& e : with["ents"]) e.erase("lc");
    EXPECT_EQ(with, json::parse(plain)) << target;
  }
}

TEST(CatalogPages, ListEveryEntryDeletedOnesMarked) {
  Fixture f;
  // The String index's descriptor is deleted.
  indexDescriptor(f.img.page(f.items().metaPages[0]), 1)[index_meta_page::kFlags] |=
      index_meta_page::kDeletedFlag;
  f.open();
  json tables = json::parse(
      f.get(handleTablePage, "/api/table-page?id=" + std::to_string(f.lay.tablePages[0])));
  ASSERT_EQ(tables["ents"].size(), 2u) << tables.dump();
  EXPECT_EQ(tables["ents"][0]["name"], "items");
  EXPECT_EQ(tables["ents"][0]["deleted"], false);
  EXPECT_EQ(tables["ents"][0]["dp0"], f.items().dataPages[0]);
  EXPECT_EQ(tables["ents"][0]["versions"][0]["fields"], json({"id", "name", "qty"}));
  EXPECT_EQ(tables["ents"][1]["name"], "gone");
  EXPECT_EQ(tables["ents"][1]["deleted"], true);
  EXPECT_EQ(tables["ents"][1]["flags"], table_page::kDeletedFlag);
  EXPECT_EQ(tables["ents"][1]["masterFields"][0]["name"], "id");
  EXPECT_EQ(tables["ents"][1]["dp0"], f.lay.tables[1].dataPages[0]);
  EXPECT_EQ(tables["ents"][1]["off"], tables["ents"][0]["off"].get<uint32_t>() +
                                          table_page::kEntryFixedSize +
                                          tables["ents"][0]["regLen"].get<uint32_t>());

  json meta = json::parse(
      f.get(handleIndexMetaPage, "/api/index-meta?id=" + std::to_string(f.items().metaPages[0])));
  ASSERT_EQ(meta["descs"].size(), 3u) << meta.dump();
  EXPECT_EQ(meta["descs"][1]["name"], "ix_items_name");
  EXPECT_EQ(meta["descs"][1]["deleted"], true);
  EXPECT_EQ(meta["descs"][1]["ts"], "String");
  EXPECT_EQ(meta["descs"][1]["ep"], f.index(1).root);
  EXPECT_EQ(meta["descs"][2]["flds"], json({2, 0}));
  EXPECT_EQ(meta["descs"][0]["deleted"], false);

  // Pages of other types, and pages past the end, are not read as them.
  for (const std::string& target :
       std::vector<std::string>{"/api/table-page?id=" + std::to_string(f.items().metaPages[0]),
                                "/api/table-page?id=9999", "/api/table-page?id=0"})
    EXPECT_EQ(f.get(handleTablePage, target), "{\"e\":\"err\"}\n") << target;
  for (const std::string& target : std::vector<std::string>{
           "/api/index-meta?id=" + std::to_string(f.lay.tablePages[0]), "/api/index-meta?id=9999"})
    EXPECT_EQ(f.get(handleIndexMetaPage, target), "{\"e\":\"err\"}\n") << target;
}

// The children of String and Compose internal nodes, from their entries'
// last four bytes.
TEST(IndexChildren, InternalStringAndComposeEntriesOfferTheirLastBytes) {
  for (size_t which : {1, 2}) {
    Fixture f;
    const IndexLayout& ix = f.index(which);
    ASSERT_EQ(ix.levels.size(), 2u) << ix.name;
    // The root's last entry names a heap page; its first the root itself.
    Page& root = f.img.page(ix.root);
    uint32_t entries = le32(&root[index_data_page::kEntryCount]);
    setEntryChild(root, entries - 1, f.items().heapPages[0]);
    setEntryChild(root, 0, ix.root);
    f.open();
    std::string type = std::to_string(ix.type);
    auto children = [&](uint32_t pageId, uint32_t rootPage) {
      json reply = json::parse(f.get(
          handleBTreePage, "/api/btree?t=" + type + "&children=1&id=" + std::to_string(pageId) +
                               "&root=" + std::to_string(rootPage)));
      std::vector<uint32_t> out;
      for (const json& e : reply["ents"]) out.push_back(e["lc"]);
      return out;
    };
    std::vector<uint32_t> expected(entries, 0);
    for (uint32_t i = 1; i + 1 < entries; i++) expected[i] = ix.levels[0][i];
    // The first entry leads back to the root, the last to a heap page:
    // neither is offered.
    EXPECT_EQ(children(ix.root, ix.root), expected) << ix.name;
    // A leaf offers none; nor does a node that the walk from root does not reach.
    std::vector<uint32_t> leaf = children(ix.levels[0][1], ix.root);
    EXPECT_FALSE(leaf.empty()) << ix.name;
    EXPECT_EQ(leaf, std::vector<uint32_t>(leaf.size(), 0)) << ix.name;
    EXPECT_EQ(children(ix.root, f.index(0).root), std::vector<uint32_t>(entries, 0)) << ix.name;
    // Without a root, none.
    EXPECT_EQ(children(ix.root, 0), std::vector<uint32_t>(entries, 0)) << ix.name;
  }
}

}  // namespace
}  // namespace orvik

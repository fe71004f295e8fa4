// Writes the small named databases the browser tests open, each built with
// the database writer, and prints the layout of what it wrote (page ids of
// every table's data, heap and index pages, and the free pages) as JSON.
//
//   orvik-mkfixture NAME OUT.db
//
// Fixtures:
//   hostile    table, field and index names, row values, the magic and the
//              header comment full of markup and quotes; two tables that
//              both number their schema version 1
//   no-tables  a header block and nothing else
//   corners    the edge cases of the views: tables sharing a version number,
//              keys beyond 2^53, a table without a primary index, a
//              secondary entry whose key the primary tree lacks, two primary
//              indexes, an index field position past the registry, a stored
//              active version of 0, a table without rows, indexes or heap
//              pages, a page of unknown type; no free pages and no comment
//   shared-index-chain
//              190 table entries on one table page that all name one
//              index-meta chain of 7 pages x 272 descriptors (9 pages)
//   many-versions
//              1,632 tables of 240 schema versions each and a data page of
//              rows, half of a version no table has (the data page's id is
//              in "dataPage")
//   many-orphans
//              no tables; 4,000 pages, every other one on the free chain and
//              the pages between them reached by nothing: 2,000 runs of
//              orphans for the integrity check

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "layout/byte_order.h"
#include "writer/builder.h"
#include "writer/catalog.h"
#include "writer/damage.h"
#include "writer/hostile_shapes.h"
#include "writer/image.h"
#include "writer/put.h"

namespace orvik {
namespace {

using nlohmann::json;

std::vector<RowSpec> rows(uint8_t ver, uint64_t from, uint64_t to,
                          const std::function<std::vector<Value>(uint64_t)>& vals) {
  std::vector<RowSpec> out;
  for (uint64_t pk = from; pk <= to; ++pk) out.push_back({pk, ver, vals(pk)});
  return out;
}

// Texts that would run script if a view put them into the page unescaped.
const std::string IMG = "<img src=x onerror=alert(2)>";
const std::string QUOTED = "it's \"quoted\" & <b>bold</b>";
const std::string SCRIPT = "</td><script>alert(3)</script>";
const std::string VALUE = "<img src=x onerror=alert(6)>";

DbSpec hostile() {
  DbSpec def;
  TableSpec a;
  a.name = "x\"><svg onload=alert(1)>";
  a.fields = {{"id", uint8_t(FieldType::Int64)},
              {IMG, uint8_t(FieldType::Text32)},
              {QUOTED, uint8_t(FieldType::Int32)},
              {SCRIPT, uint8_t(FieldType::Text16), true}};
  a.versions = {{1, {"id", IMG, SCRIPT}}, {2, {"id", IMG, QUOTED}}};
  a.rows = rows(1, 1, 20, [](uint64_t pk) { return std::vector<Value>{int64_t(pk), VALUE}; });
  for (RowSpec& r : rows(2, 21, 40, [](uint64_t pk) {
         return std::vector<Value>{int64_t(pk), "a&b \"c\" 'd'", int64_t(pk * 3)};
       })) {
    a.rows.push_back(r);
  }
  a.indexes = {{"'\"&<svg onload=alert(4)>", uint8_t(IndexType::Primary), {"id"}},
               {"<svg onload=alert(5)>\"'&", uint8_t(IndexType::BTree), {IMG}}};
  a.heapUsed = {8000, 12000};
  a.maxRowsPerPage = 12;

  // Shares version number 1 with the table above, so its rows decode with
  // its own fields only when the request names this table.
  TableSpec b;
  b.name = "a'b&c<i>d</i>";
  b.fields = {{"id", uint8_t(FieldType::Int64)},
              {"<u>weight</u>", uint8_t(FieldType::Int32)},
              {"label \"&\"", uint8_t(FieldType::Text16)}};
  b.versions = {{1, {"id", "<u>weight</u>", "label \"&\""}}};
  b.rows = rows(1, 1, 10, [](uint64_t pk) {
    return std::vector<Value>{int64_t(pk), int64_t(pk * 100), "<b>l" + std::to_string(pk)};
  });
  b.indexes = {{"pk<&>", uint8_t(IndexType::Primary), {"id"}}};
  b.heapUsed = {4000};

  def.tables = {a, b};
  def.freePages = 2;
  def.maxEntriesPerNode = 8;
  def.comment = "<img src=x onerror=alert(7)> \"double\" 'single' & &amp; </td>";
  return def;
}

DbSpec corners() {
  DbSpec def;
  auto idRow = [](uint64_t pk, std::vector<Value> rest) {
    rest.insert(rest.begin(), int64_t(pk));
    return rest;
  };

  TableSpec left;
  left.name = "left";
  left.fields = {{"id", uint8_t(FieldType::Int64)}, {"colour", uint8_t(FieldType::Text16)}};
  left.versions = {{1, {"id", "colour"}}};
  left.rows = rows(1, 1, 30, [&](uint64_t pk) { return idRow(pk, {"c" + std::to_string(pk)}); });
  left.indexes = {{"pk_left", uint8_t(IndexType::Primary), {"id"}}};

  TableSpec right;
  right.name = "right";
  right.fields = {{"id", uint8_t(FieldType::Int64)},
                  {"weight", uint8_t(FieldType::Int32)},
                  {"label", uint8_t(FieldType::Text16)}};
  right.versions = {{1, {"id", "weight", "label"}}};
  right.rows = rows(1, 1, 30, [&](uint64_t pk) {
    return idRow(pk, {int64_t(pk * 10), "r" + std::to_string(pk)});
  });
  right.indexes = {{"pk_right", uint8_t(IndexType::Primary), {"id"}}};

  TableSpec big;
  big.name = "bigkeys";
  big.fields = {{"id", uint8_t(FieldType::Int64)}, {"tag", uint8_t(FieldType::Text16)}};
  big.versions = {{2, {"id", "tag"}}};
  for (uint64_t pk : {uint64_t(7), (uint64_t(1) << 53) + 1, (uint64_t(1) << 53) + 3,
                      uint64_t(18446744073709551615ull)}) {
    big.rows.push_back({pk, 2, {int64_t(pk), "k" + std::to_string(pk % 1000)}});
  }
  big.indexes = {{"pk_big", uint8_t(IndexType::Primary), {"id"}},
                 {"ix_big_tag", uint8_t(IndexType::BTree), {"tag"}}};

  TableSpec np;
  np.name = "noprimary";
  np.fields = {{"id", uint8_t(FieldType::Int64)}, {"city", uint8_t(FieldType::Text16)}};
  np.versions = {{3, {"id", "city"}}};
  np.rows = rows(3, 1, 5, [&](uint64_t pk) { return idRow(pk, {"city" + std::to_string(pk)}); });
  np.indexes = {{"ix_np_city", uint8_t(IndexType::BTree), {"city"}}};

  TableSpec dangling;
  dangling.name = "dangling";
  dangling.fields = {{"id", uint8_t(FieldType::Int64)}, {"city", uint8_t(FieldType::Text16)}};
  dangling.versions = {{4, {"id", "city"}}};
  dangling.rows =
      rows(4, 1, 10, [&](uint64_t pk) { return idRow(pk, {"town" + std::to_string(pk)}); });
  dangling.indexes = {{"pk_dangling", uint8_t(IndexType::Primary), {"id"}},
                      {"ix_dangling_city", uint8_t(IndexType::BTree), {"city"}}};

  TableSpec two;
  two.name = "twoprimary";
  two.fields = {{"id", uint8_t(FieldType::Int64)}, {"name", uint8_t(FieldType::Text16)}};
  two.versions = {{5, {"id", "name"}}};
  two.rows = rows(5, 1, 10, [&](uint64_t pk) { return idRow(pk, {"n" + std::to_string(pk)}); });
  two.indexes = {{"pk_first", uint8_t(IndexType::Primary), {"id"}},
                 {"pk_second", uint8_t(IndexType::Primary), {"id"}},
                 {"ix_two_name", uint8_t(IndexType::BTree), {"name"}}};
  two.heapUsed = {16384};

  TableSpec bare;
  bare.name = "bare";
  bare.fields = {{"id", uint8_t(FieldType::Int64)}};
  bare.versions = {{6, {"id"}}};

  def.tables = {left, right, big, np, dangling, two, bare};
  return def;
}

const IndexLayout& indexOf(const DbLayout& lay, const std::string& table, const std::string& ix) {
  for (const TableLayout& t : lay.tables) {
    if (t.name != table) continue;
    for (const IndexLayout& i : t.indexes) {
      if (i.name == ix) return i;
    }
  }
  throw std::invalid_argument("no index " + ix);
}

// Damage the corners fixture needs beyond what the builder writes.
void bendCorners(DbImage& img, const DbLayout& lay) {
  // "left" is the first entry of the first table page; its registry starts
  // with the active version.
  img.page(lay.tablePages[0])[table_page::kFirstEntry + table_page::kEntryFixedSize] = 0;

  // The first secondary entry of "dangling" names a key its primary tree
  // does not hold; the key is the entry's last 8 bytes.
  Page& leaf = img.page(indexOf(lay, "dangling", "ix_dangling_city").levels[0][0]);
  uint16_t el = le16(&leaf[22]);
  putBe64(&leaf[index_data_page::kFirstEntry + el - 8], 424242);

  // A last page of a type the format does not know.
  img.page(img.addPage())[0] = 9;

  // The index of "noprimary" lists a second field position that its registry
  // does not have.
  for (const TableLayout& t : lay.tables) {
    if (t.name != "noprimary") continue;
    uint8_t* d = &img.page(t.metaPages[0])[index_meta_page::kFirstDescriptor];
    d[25] = 2;
    d[27] = 9;
  }
}

// Pages 1, 3, 5, ... on the free chain, the pages between them orphans.
void writeManyOrphans(DbImage& img, DbLayout& lay, uint32_t orphans) {
  for (uint32_t i = 0; i < orphans; i++) {
    uint32_t freePage = img.addPage();
    img.addPage();
    if (i + 1 < orphans) damage::setFreeLink(img.page(freePage), freePage + 2);
    lay.freePages.push_back(freePage);
  }
  HeaderBlock& h = img.header();
  damage::setHeaderU32(h, header_block::kNextFreePageId, img.pageCount() + 1);
  damage::setHeaderU32(h, header_block::kFirstFreePage, lay.freePages.front());
  damage::setHeaderU32(h, header_block::kFreePageCount, orphans);
}

json layoutJson(const DbLayout& lay) {
  json tables = json::array();
  for (const TableLayout& t : lay.tables) {
    json ixs = json::array();
    for (const IndexLayout& i : t.indexes) {
      ixs.push_back({{"name", i.name}, {"type", i.type}, {"root", i.root}, {"levels", i.levels}});
    }
    tables.push_back({{"name", t.name},
                      {"dataPages", t.dataPages},
                      {"heapPages", t.heapPages},
                      {"indexes", ixs}});
  }
  return {{"tables", tables}, {"freePages", lay.freePages}};
}

int usage() {
  std::fprintf(stderr,
               "usage: orvik-mkfixture "
               "hostile|no-tables|corners|shared-index-chain|many-versions|many-orphans OUT.db\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc != 3) return usage();
  std::string name = argv[1], out = argv[2];
  DbImage img;
  DbLayout lay;
  if (name == "hostile") {
    lay = buildDb(img, hostile());
    const char magic[4] = {'<', '&', '"', '\''};
    std::copy(magic, magic + 4, img.header().begin());
  } else if (name == "no-tables") {
    lay = buildDb(img, DbSpec{});
  } else if (name == "corners") {
    lay = buildDb(img, corners());
    bendCorners(img, lay);
  } else if (name == "shared-index-chain") {
    img = sharedIndexChainDb(190, 7);
  } else if (name == "many-orphans") {
    lay = buildDb(img, DbSpec{});
    writeManyOrphans(img, lay, 2000);
  } else if (name == "many-versions") {
    uint32_t dataPage = 0;
    img = manyVersionsDb(1632, 240, 1100, dataPage);
    if (!img.save(out)) return 1;
    std::printf("%s\n", json({{"dataPage", dataPage}}).dump().c_str());
    return 0;
  } else {
    return usage();
  }
  if (!img.save(out)) {
    std::fprintf(stderr, "orvik-mkfixture: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s\n", layoutJson(lay).dump().c_str());
  return 0;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) {
  try {
    return orvik::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvik-mkfixture: %s\n", e.what());
    return 1;
  }
}

// The rows of a table read along its data chain, and each row's values as
// JSON, over small databases built with the writer.
#include "reading/table_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/check.h"
#include "api/row_values.h"
#include "writer/builder.h"
#include "writer/data.h"

namespace orvik {
namespace {

// Every field type; version 1 has a field that version 2 drops, version 2
// adds one.
TableSpec everyTypeTable() {
  TableSpec t;
  t.name = "things";
  t.fields = {{"i8", 1},  {"i16", 2},  {"i32", 3},  {"i64", 4},        {"t16", 5},  {"t32", 6},
              {"t64", 7}, {"t128", 8}, {"t256", 9}, {"gone", 3, true}, {"added", 5}};
  t.versions = {{1, {"i8", "gone", "i16", "i32", "i64", "t16", "t32", "t64", "t128", "t256"}},
                {2, {"t16", "added", "i64"}}};
  return t;
}

std::string valuesJson(const StoredRow& row, const TableInfo& table) {
  JsonWriter w;
  writeRowValues(w, row, table);
  return w.take();
}

struct Fixture {
  DbImage img;
  DbLayout layout;
  std::vector<TableInfo> tables;
  explicit Fixture(const DbSpec& spec) {
    layout = buildDb(img, spec);
    tables = decodeCatalog(MemoryPageSource(img.bytes()), img.header());
  }
};

// Every row of the chain as {"page","row","pk","values"} lines.
std::vector<std::string> walkLines(const PageSource& source, const TableInfo& table,
                                   std::vector<Finding>* damage = nullptr) {
  std::vector<std::string> lines;
  DataChainWalk walk(source, table);
  while (const DataPageView* page = walk.nextPage()) {
    for (const StoredRow& row : page->rows)
      lines.push_back(std::to_string(page->pageId) + " " + std::to_string(row.position) + " " +
                      std::to_string(row.primaryKey) + " " + valuesJson(row, table));
  }
  if (damage) *damage = walk.damage();
  return lines;
}

TEST(RowValues, EachFieldTypeIsWrittenAsTheDataPageViewReadsIt) {
  struct Case {
    const char* name;
    RowSpec row;
    std::string json;
  };
  const std::string nonUtf8 = std::string("a\xff") + "b";
  const std::vector<Case> cases = {
      {"smallest integers and plain text",
       {1,
        1,
        {int64_t(-128), int64_t(-32768), int64_t(INT32_MIN), int64_t(INT64_MIN), "abc", "", "x",
         "y", "z"}},
       R"({"i8":-128,"i16":-32768,"i32":-2147483648,"i64":-9223372036854775808,"t16":"abc",)"
       R"("t32":"","t64":"x","t128":"y","t256":"z"})"},
      {"largest integers",
       {2, 1, {int64_t(127), int64_t(32767), int64_t(INT32_MAX), int64_t(INT64_MAX)}},
       R"({"i8":127,"i16":32767,"i32":2147483647,"i64":9223372036854775807,"t16":"","t32":"",)"
       R"("t64":"","t128":"","t256":""})"},
      {"text with commas, quotes, newlines, zero bytes inside and bytes that are not UTF-8",
       {3, 2, {std::string("a,\"b\"\r\n\0c", 10), nonUtf8, int64_t(-1)}},
       R"({"t16":"a,\"b\"\r\n\u0000c","added":"a\ufffdb","i64":-1})"},
  };
  DbSpec spec;
  TableSpec t = everyTypeTable();
  for (const Case& c : cases) t.rows.push_back(c.row);
  spec.tables = {t};
  Fixture fx(spec);
  std::vector<std::string> lines = walkLines(MemoryPageSource(fx.img.bytes()), fx.tables[0]);
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_EQ(lines[i], std::to_string(fx.layout.tables[0].firstDataPage) + " " +
                            std::to_string(i) + " " + std::to_string(i + 1) + " " + cases[i].json)
        << cases[i].name;
}

TEST(RowValues, RowOfAVersionTheTableLacksIsNull) {
  DbSpec spec;
  spec.tables = {everyTypeTable()};
  Fixture fx(spec);
  TableInfo& table = fx.tables[0];
  Bytes stored = encodeRow(7, 9, Bytes{1, 2, 3});
  StoredRow row;
  row.storedBytes = stored;
  row.primaryKey = 7;
  row.schemaVersion = 9;
  EXPECT_EQ(valuesJson(row, table), "null");
  EXPECT_TRUE(rowVersionMissing(table, row));
}

}  // namespace
}  // namespace orvik

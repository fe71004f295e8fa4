// One row's values as JSON from stored bytes written here by hand, byte for
// byte from doc/format.md, not by the writer: the export and the writer
// cannot share a mistake about where a value lies or how it is signed.
#include "reading/table_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/row_values.h"
#include "reading/data_page.h"

namespace orvik {
namespace {

FieldDef field(const std::string& name, FieldType type, bool dropped = false) {
  return {name, uint8_t(type), fieldTypeWidth(uint8_t(type)), dropped};
}

// Master fields: n8 int8, n16 int16, gone int32 (dropped), n64 int64,
// t text16. Version 3: n8, gone, n16, n64, t. Version 4: t alone.
TableInfo handTable() {
  TableInfo t;
  t.name = "hand";
  t.fields = {field("n8", FieldType::Int8), field("n16", FieldType::Int16),
              field("gone", FieldType::Int32, true), field("n64", FieldType::Int64),
              field("t", FieldType::Text16)};
  t.versions = {{3, {0, 2, 1, 3, 4}}, {4, {4}}};
  t.indexVersions();
  return t;
}

// A data page written by hand holding one stored row: the type byte 2, the
// row count 1 (u32 LE at 20), then from offset 40 the row's length (u32 LE)
// and its bytes. The page as the data-page decoder reads it; its row points
// into the view, so the view must outlive every use of the row.
DataPageView onePageRow(const std::vector<uint8_t>& stored) {
  Page page{};
  page[0] = 2;
  page[20] = 1;
  uint32_t length = uint32_t(stored.size());
  for (int k = 0; k < 4; k++) page[40 + k] = uint8_t(length >> (8 * k));
  std::copy(stored.begin(), stored.end(), page.begin() + 44);
  auto view = decodeDataPage(1, page);
  EXPECT_TRUE(view && view->rows.size() == 1);
  return view ? std::move(*view) : DataPageView{};
}

std::string valuesOf(const std::vector<uint8_t>& stored, const TableInfo& table) {
  DataPageView view = onePageRow(stored);
  if (view.rows.empty()) return "(no row read)";
  JsonWriter w;
  writeRowValues(w, view.rows[0], table);
  return w.take();
}

bool fitsTable(const std::vector<uint8_t>& stored, const TableInfo& table) {
  DataPageView view = onePageRow(stored);
  return !view.rows.empty() && rowFitsTable(table, view.rows[0]);
}

TEST(RowValuesFromHandWrittenBytes, EachValueReadsAtItsPlaceSignedAndTrimmed) {
  const std::vector<uint8_t> key = {0, 0, 0, 0, 0, 0, 0, 7};
  auto row = [&](std::vector<uint8_t> data) {
    std::vector<uint8_t> stored = key;
    stored.insert(stored.end(), data.begin(), data.end());
    return stored;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;
    std::string json;
  };
  const TableInfo table = handTable();
  const std::vector<Case> cases = {
      {"every value, the dropped field taking no bytes",
       row({3, 0xff, 0x80, 0x00, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 'h', 'i',
            0, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0}),
       R"({"n8":-1,"n16":-32768,"n64":9223372036854775806,"t":"hi"})"},
      {"text of the whole width, a zero byte and a byte that is not UTF-8 inside",
       row({4, 'a', 0, 'b', 0xc3, 'x', 'y', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z'}),
       R"({"t":"a\u0000b\ufffdxyzzzzzzzzzz"})"},
      {"values end where the next would pass the row", row({3, 0x05, 0x01}), R"({"n8":5})"},
      {"the version byte alone", row({4}), R"({})"},
      {"a version the table lacks", row({9, 1, 2, 3}), "null"},
      {"no version byte", key, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(valuesOf(c.stored, table), c.json) << c.name;
}

TEST(RowValuesFromHandWrittenBytes, RowFitsTableOnlyAtItsVersionsExactLength) {
  const TableInfo table = handTable();
  std::vector<uint8_t> fits(8 + 1 + 1 + 2 + 8 + 16, 0);
  fits[8] = 3;
  EXPECT_TRUE(fitsTable(fits, table));
  std::vector<uint8_t> longer = fits;
  longer.push_back(0);
  EXPECT_FALSE(fitsTable(longer, table));
  std::vector<uint8_t> otherVersion = fits;
  otherVersion[8] = 4;  // version 4 rows are 8 + 1 + 16 bytes
  EXPECT_FALSE(fitsTable(otherVersion, table));
  otherVersion.resize(8 + 1 + 16);
  EXPECT_TRUE(fitsTable(otherVersion, table));
}

}  // namespace
}  // namespace orvik

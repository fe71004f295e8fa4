/*
 * Exercises the decoding and display of data pages: hand-built tables and pages go through the
 * value formatter, the row decoder, the page decoder and the endpoint handler, and the results are
 * compared with literal text. The helpers at the top build the inputs; catalog() supplies the
 * tables that rows are decoded against, and rowsPage() turns rows into a page. The fixture near
 * the end saves a two-page file, opens it into db_ and then puts catalog() in place of the tables,
 * so the handler answers with the same decoding rules as the tests that work on plain bytes.
 */
#include "reading/data_page.h"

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
namespace {

// The row description and the stored-bytes preview as the data-page reply
// writes them: straight into a JSON string.
std::string describedInJson(std::span<const uint8_t> data, uint8_t sv,
                            std::span<const TableInfo> tabs) {
  JsonWriter w;
  writeRowDescription(w, data, sv, tabs);
  return w.take();
}
std::string previewInJson(std::span<const uint8_t> stored) {
  JsonWriter w;
  writeStoredBytesPreview(w, stored);
  return w.take();
}

// Joins the parts in order, with no separator or padding, so row data can be spelled field by
// field: a version byte, an Int32 and a Text16 give 1 + 4 + 16 = 21 bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The characters alone, without a terminator or padding. A fixed-width field needs its zeros added
// by the caller, as the Text32 case below does: 1 + 1 + 1 + 29 = 32.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The width comes from the type code, so a field here cannot disagree with its type. Type 12 gets
// width 0, which the rows of version 6 rely on.
FieldDef field(const std::string& name, uint8_t typeCode, bool dropped = false) {
  return FieldDef{name, typeCode, fieldTypeWidth(typeCode), dropped};
}

// Each pair in `versions` is a version number and the positions of its fields in `fields`.
// Positions are not checked here, so a test can name one past the end of the list.
TableInfo table(const std::string& name, std::vector<FieldDef> fields,
                std::vector<std::pair<uint8_t, Bytes>> versions) {
  TableInfo t;
  t.name = name;
  t.fields = std::move(fields);
  for (auto& [ver, indices] : versions) t.versions.push_back(SchemaVersion{ver, indices});
  return t;
}

// Two tables that share version 2. "users": id int32, name text16, old int16
// (dropped), age int8, odd (type 12, no bytes). "orders": no int32, total
// int64.
std::vector<TableInfo> catalog() {
  // Positions count from 0 and include dropped fields, so version 4 of "users" is id, old, age.
  // Version 3 has no fields, version 5 names position 9 in a list of five, and version 6 begins
  // with the field that takes no bytes. Version 1 exists only in "orders". The order of the two
  // tables matters: a row of version 2 that names no table is decoded by the first one.
  return {table("users",
                {field("id", uint8_t(FieldType::Int32)), field("name", uint8_t(FieldType::Text16)),
                 field("old", uint8_t(FieldType::Int16), true),
                 field("age", uint8_t(FieldType::Int8)), field("odd", 12)},
                {{2, {0, 1}}, {3, {}}, {4, {0, 2, 3}}, {5, {0, 9, 1}}, {6, {4, 3}}}),
          table("orders",
                {field("no", uint8_t(FieldType::Int32)), field("total", uint8_t(FieldType::Int64))},
                {{1, {1}}, {2, {0}}})};
}

// ---- field values ----

TEST(DataPageTest, FieldValuesRenderByType) {
  // Integers are big-endian two's complement: FF FE is -2 and 00 00 01 00 is 256. Text loses its
  // trailing zeros but keeps a zero between characters, which is why the wanted "a\0b" is built
  // with an explicit length of 3. A value with nothing left reads "(empty)", and bytes that are
  // not UTF-8 come through unchanged.
  struct Case {
    uint8_t typeCode;
    Bytes buf;
    std::string want;
  } cases[] = {
      {uint8_t(FieldType::Int8), {0xFF}, "-1"},
      {uint8_t(FieldType::Int8), {0x7F}, "127"},
      {uint8_t(FieldType::Int16), {0xFF, 0xFE}, "-2"},
      {uint8_t(FieldType::Int32), {0x00, 0x00, 0x01, 0x00}, "256"},
      {uint8_t(FieldType::Int32), {0x80, 0x00, 0x00, 0x00}, "-2147483648"},
      {uint8_t(FieldType::Int64), intField(uint8_t(FieldType::Int64), -9000000000), "-9000000000"},
      {uint8_t(FieldType::Int64), intField(uint8_t(FieldType::Int64), INT64_MIN),
       "-9223372036854775808"},
      {uint8_t(FieldType::Text16), textField("abc", 16), "abc"},
      {uint8_t(FieldType::Text16), Bytes(16, 0), "(empty)"},
      {uint8_t(FieldType::Text32), cat({text("a"), {0}, text("b"), Bytes(29, 0)}),
       std::string("a\0b", 3)},
      {uint8_t(FieldType::Text16), cat({{0xFF, 0xFE}, Bytes(14, 0)}), "\xFF\xFE"},
      {12, {}, "(empty)"},
      // An integer code given fewer bytes than its width is shown as text.
      {uint8_t(FieldType::Int32), {0x41, 0x42}, "AB"},
  };
  for (const Case& c : cases) {
    // The cast makes a failure print the type as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(fieldValueText(c.buf, c.typeCode), c.want) << "type " << int(c.typeCode);
  }
}

// ---- row data ----

TEST(DataPageTest, RowDataDecodesByTheFirstTableWithTheVersion) {
  const std::vector<TableInfo> tabs = catalog();
  const Bytes id7 = intField(uint8_t(FieldType::Int32), 7);
  const Bytes abc = textField("abc", 16);
  // Row data is a version byte followed by the fields in the order of that version, and the text
  // holds the fields read before the walk ended. In the 15 'x' case id takes 4 bytes and name
  // needs 16 with 15 left, so the result is "v2, id=7" and no part of name is shown. A lone
  // version byte lists no field, not even one of width 0: {6} gives "v6", while {6, 0xFB} gives
  // both odd and age.
  struct Case {
    const char* name;
    Bytes data;
    std::string want;
  } cases[] = {
      {"empty row data", {}, ""},
      {"version byte alone", {2}, "v2"},
      {"version byte alone, first field takes no bytes", {6}, "v6"},
      {"fields in version order; users wins over orders for v2", cat({{2}, id7, abc}),
       "v2, id=7, name=abc"},
      {"version found only in the second table",
       cat({{1}, intField(uint8_t(FieldType::Int64), -5)}), "v1, total=-5"},
      {"version no table has", cat({{9}, id7}), "v9"},
      {"version with no fields", cat({{3}, id7}), "v3"},
      {"dropped field takes no bytes", cat({{4}, id7, intField(uint8_t(FieldType::Int8), 5)}),
       "v4, id=7, age=5"},
      {"position beyond the master list ends the walk", cat({{5}, id7, abc}), "v5, id=7"},
      {"field of size 0 renders empty", {6, 0xFB}, "v6, odd=(empty), age=-5"},
      {"field passing the row's end ends the walk", cat({{2}, id7, Bytes(15, 'x')}), "v2, id=7"},
      {"field shorter than its first field", {2, 0, 0, 7}, "v2"},
      {"text that JSON escapes, ending in a cut UTF-8 sequence",
       cat({{2}, id7, textField("<\"\xc3\xa9\xe4\xb8", 16)}), "v2, id=7, name=<\"\xc3\xa9\xe4\xb8"},
  };
  for (const Case& c : cases) {
    // Empty row data has no first byte to read, so 0 is passed. The wanted text is then empty, not
    // "v0".
    uint8_t sv = c.data.empty() ? 0 : c.data[0];
    EXPECT_EQ(describeRowData(c.data, sv, tabs), c.want) << c.name;
    // Writing straight into JSON must give the same bytes as escaping the finished text in one go.
    // The last case puts a quote, a < and the incomplete sequence e4 b8 through both ways.
    EXPECT_EQ(describedInJson(c.data, sv, tabs), toJson(c.want)) << c.name;
  }
}

// A row's field values one by one ("fv" of the data-page reply): the
// fields of its text, each value whole even when it holds ", " or "name=",
// dropped fields left out as in the text.
TEST(DataPageTest, FieldValuesAreTheRowTextFieldByField) {
  const std::vector<TableInfo> tabs = catalog();
  const Bytes id7 = intField(uint8_t(FieldType::Int32), 7);
  using Values = std::vector<std::pair<std::string, std::string>>;
  // The text of a row cannot be split back into fields when a value contains ", id=3", so these
  // cases want such a value as one whole entry. Where the text would be the version alone, the
  // list is empty.
  struct Case {
    const char* name;
    Bytes data;
    Values want;
  } cases[] = {
      {"empty row data", {}, {}},
      {"version byte alone", {2}, {}},
      {"plain fields", cat({{2}, id7, textField("abc", 16)}), {{"id", "7"}, {"name", "abc"}}},
      {"a value that reads like more fields",
       cat({{2}, id7, textField("Oslo, id=3", 16)}),
       {{"id", "7"}, {"name", "Oslo, id=3"}}},
      {"a value with = and a trailing comma",
       cat({{2}, id7, textField("age=2,", 16)}),
       {{"id", "7"}, {"name", "age=2,"}}},
      {"dropped field takes no bytes and has no value",
       cat({{4}, id7, intField(uint8_t(FieldType::Int8), 5)}),
       {{"id", "7"}, {"age", "5"}}},
      {"version no table has", cat({{9}, id7}), {}},
      {"field of size 0", {6, 0xFB}, {{"odd", "(empty)"}, {"age", "-5"}}},
      {"field passing the row's end ends the list", cat({{2}, id7, Bytes(15, 'x')}), {{"id", "7"}}},
      {"version found only in the second table",
       cat({{1}, intField(uint8_t(FieldType::Int64), -5)}),
       {{"total", "-5"}}},
  };
  for (const Case& c : cases) {
    uint8_t sv = c.data.empty() ? 0 : c.data[0];
    Values got;
    // With nullptr the version is looked up in `tabs` itself. The callback receives views, so the
    // name and the value are copied into strings before they are kept.
    forEachRowValueText(c.data, sv, tabs, nullptr, [&](std::string_view n, std::string_view v) {
      got.emplace_back(std::string(n), std::string(v));
    });
    EXPECT_EQ(got, c.want) << c.name;
    // The same through the catalog's index of version numbers.
    VersionOwners owners(tabs);
    Values viaOwners;
    forEachRowValueText(c.data, sv, tabs, &owners, [&](std::string_view n, std::string_view v) {
      viaOwners.emplace_back(std::string(n), std::string(v));
    });
    // Version 2 is in both tables, so the index also has to give it to "users", the first of them,
    // or the two lookups would name the fields differently.
    EXPECT_EQ(viaOwners, c.want) << c.name;
    // Put back together, they are the row's text.
    if (c.data.empty()) continue;
    // Empty row data was skipped above because its text is "", while this string starts with "v"
    // and a number.
    std::string text = "v" + std::to_string(sv);
    for (const auto& [n, v] : got) text += ", " + n + "=" + v;
    EXPECT_EQ(text, describeRowData(c.data, sv, tabs)) << c.name;
  }
}

TEST(DataPageTest, NamedTableDecodesWithItsOwnVersions) {
  const std::vector<TableInfo> tabs = catalog();
  const Bytes row = cat({{2}, intField(uint8_t(FieldType::Int32), 7), textField("abc", 16)});
  // The same row bytes read differently by table: "orders" takes the 4 bytes of no and leaves the
  // other 16 unread. An empty name, an unknown one and one that differs in case do not narrow the
  // choice, so version 2 falls to "users" again.
  struct Case {
    std::string tb;
    std::string want;
  } cases[] = {
      {"orders", "v2, no=7"},           {"users", "v2, id=7, name=abc"},
      {"", "v2, id=7, name=abc"},       {"nosuch", "v2, id=7, name=abc"},
      {"Orders", "v2, id=7, name=abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describeRowData(row, 2, rowTables(tabs, c.tb)), c.want) << "tb=" << c.tb;
  }
  // A named table without the row's version gives the version alone, even
  // when another table has it.
  EXPECT_EQ(describeRowData(cat({{4}, intField(uint8_t(FieldType::Int32), 7)}), 4,
                            rowTables(tabs, "orders")),
            "v4");
}

// ---- rows on a page ----

Page dataPage(const DataPageSpec& def) {
  Page p;
  writeDataPage(p, def);
  return p;
}

// A data page of these rows, with the stored count given or their number.
Page rowsPage(std::vector<Bytes> rows, std::optional<uint32_t> count = std::nullopt) {
  // A count that differs from the number of rows makes the header promise more or fewer rows than
  // the page holds, which the row-walk test depends on.
  DataPageSpec def;
  def.rows = std::move(rows);
  def.count = count;
  return dataPage(def);
}

TEST(DataPageTest, StoredRowSplitsIntoKeyAndRowData) {
  const std::vector<TableInfo> tabs = catalog();
  // A stored row of at least 8 bytes starts with a big-endian primary key, and what follows is the
  // row data, led by the version byte. A shorter row has key 0 and is row data from its first
  // byte: {2, 0, 0, 0, 7} is version 2 with id 7. With exactly 8 bytes no version byte is left, so
  // the version is 0 and the text is empty. The preview shows at most 64 bytes; a 65th turns into
  // "...". The byte 0xAB reads as version 171.
  struct Case {
    const char* name;
    Bytes row;
    uint64_t pk;
    uint8_t sv;
    std::string hex;
    std::string decoded;
  } cases[] = {
      {"L = 8: key only", u64Key(0x0102030405060708), 0x0102030405060708, 0, "0102030405060708",
       ""},
      {"L = 5: no key, all row data", {2, 0, 0, 0, 7}, 0, 2, "0200000007", "v2, id=7"},
      {"L = 9: key and version", cat({u64Key(42), {3}}), 42, 3, "000000000000002a03", "v3"},
      {"L = 64: whole row in hex", Bytes(64, 0xAB), 0xABABABABABABABAB, 0xAB,
       [] {
         std::string s;
         for (int i = 0; i < 64; i++) s += "ab";
         return s;
       }(),
       "v171"},
      {"L = 65: first 64 bytes and an ellipsis", Bytes(65, 0xAB), 0xABABABABABABABAB, 0xAB,
       [] {
         std::string s;
         for (int i = 0; i < 64; i++) s += "ab";
         return s + "...";
       }(),
       "v171"},
  };
  for (const Case& c : cases) {
    // The page is a temporary that is gone after this statement, so the result has to keep the
    // bytes that storedBytes shows further down.
    auto dp = decodeDataPage(1, rowsPage({c.row}));
    ASSERT_TRUE(dp) << c.name;
    ASSERT_EQ(dp->rows.size(), 1u) << c.name;
    const StoredRow& r = dp->rows[0];
    EXPECT_EQ(r.position, 0) << c.name;
    EXPECT_EQ(r.primaryKey, c.pk) << c.name;
    EXPECT_EQ(r.schemaVersion, c.sv) << c.name;
    EXPECT_EQ(storedBytesPreview(r.storedBytes), c.hex) << c.name;
    EXPECT_EQ(previewInJson(r.storedBytes), toJson(c.hex)) << c.name;
    EXPECT_EQ(describeRowData(r.rowData(), r.schemaVersion, tabs), c.decoded) << c.name;
    EXPECT_EQ(describedInJson(r.rowData(), r.schemaVersion, tabs), toJson(c.decoded)) << c.name;
  }
}

TEST(DataPageTest, HeaderFieldsAreTakenAsStored) {
  DataPageSpec def;
  def.next = 9;
  def.prev = 4;
  def.used = 8192;
  def.count = 3;
  def.minKey = 1;
  def.maxKey = 255;
  Page p = dataPage(def);
  auto dp = decodeDataPage(7, p);
  ASSERT_TRUE(dp);
  EXPECT_EQ(dp->pageId, 7u);
  EXPECT_EQ(dp->nextPage, 9u);
  EXPECT_EQ(dp->prevPage, 4u);
  EXPECT_EQ(dp->storedRowCount, 3u);
  EXPECT_EQ(dp->minKey, 1u);
  EXPECT_EQ(dp->maxKey, 255u);
  // 8192 of 16,384 bytes. Both are powers of two, so the percentage is exact in a double and can
  // be compared with ==. It comes from the stored used count, not from the rows, of which there
  // are none.
  EXPECT_EQ(dp->usagePercent, 50.0);
  EXPECT_TRUE(dp->rows.empty());  // the count promises rows the page does not hold
  // A used count above the page size is shown uncapped.
  def.used = 32768;
  dp = decodeDataPage(7, dataPage(def));
  EXPECT_EQ(dp->usagePercent, 200.0);
}

// Rows of stored length 5: 9 bytes each on the page.
std::vector<Bytes> smallRows(size_t n) { return std::vector<Bytes>(n, Bytes{1, 0, 0, 0, 0}); }

TEST(DataPageTest, RowWalkEndsAtDamageOrThePageEnd) {
  // 16,384 - 40 - 4 = 16,340: the room left after the page header and the row's own 4-byte length.
  const uint32_t kLast = kPageSize - data_page::kFirstRow - 4;  // L of one row that fills the page
  // A damage note gives the page, the offset of the row length at which the walk stopped, and the
  // reason. Rows start at 40, and a 1-byte row takes 4 + 1 = 5 bytes, so the second length is at
  // 45 and the third would be at 50. A walk that reaches the stored count leaves no note, even
  // when more rows follow.
  struct Case {
    const char* name;
    std::function<Page()> build;
    size_t rows;
    uint32_t cn;
    DamageNotes damage;  // where and why the walk stopped short of the count
  } cases[] = {
      {"count 0 shows no row",
       [] {
         return rowsPage({{1}, {2}}, 0);
       },
       0,
       0,
       {}},
      {"count below the rows present",
       [] {
         return rowsPage({{1}, {2}}, 1);
       },
       1,
       1,
       {}},
      {"count beyond the rows: stops at the zero length",
       [] {
         // The two rows fill bytes 40 to 49. The third length is read from the zeros at 50, and a
         // zero length ends the walk since no row can be stored with it.
         return rowsPage({{1}, {2}}, 10);
       },
       2,
       10,
       {{1, 50, DamageKind::ZeroRowLength}}},
      {"zero length in the middle",
       [] {
         Page p = rowsPage({{1}, {2}, {3}});
         // Overwrites the length of the second row, at 45. The third row is still intact but can
         // no longer be reached, because a row is found by adding up the lengths before it.
         putLe32(&p[data_page::kFirstRow + 5], 0);
         return p;
       },
       1,
       3,
       {{1, 45, DamageKind::ZeroRowLength}}},
      {"length 0xFFFFFFFF",
       [] {
         Page p = rowsPage({{1}, {2}, {3}});
         // In 32-bit arithmetic the end of this row, 49 + 0xFFFFFFFF, would wrap to 48 and seem to
         // lie inside the page. The wanted note needs a bounds check that does not wrap.
         putLe32(&p[data_page::kFirstRow + 5], 0xFFFFFFFF);
         return p;
       },
       1,
       3,
       {{1, 45, DamageKind::RowPastPageEnd}}},
      {"row ending exactly at the page's end",
       [&] { return rowsPage({Bytes(kLast, 0x11)}); },
       1,
       1,
       {}},
      {"row ending one byte past the page's end",
       [&] {
         Page p = rowsPage({Bytes(kLast, 0x11)});
         // The row is first written at the largest size that fits, and then its length alone is
         // raised by one, which puts its end at 16,385.
         putLe32(&p[data_page::kFirstRow], kLast + 1);
         return p;
       },
       0,
       1,
       {{1, 40, DamageKind::RowPastPageEnd}}},
      {"count far beyond: rows fill the page exactly",
       [] { return rowsPage(smallRows(1816), 0xFFFFFFFF); },
       1816,
       0xFFFFFFFF,
       {{1, kPageSize, DamageKind::RowPastPageEnd}}},
      {"count far beyond: 2 bytes left, too few for a length",
       [] {
         std::vector<Bytes> rows = smallRows(1814);
         // 12 bytes and their length make 16, so the rows end at 40 + 16,342 = 16,382. Rows of 9
         // bytes alone cannot leave this gap: 1816 of them take 16,344 bytes and end exactly at
         // 16,384.
         rows.insert(rows.begin(), Bytes(12, 0x22));  // 16 bytes: 1814 x 9 + 16 = 16,342
         Page p = rowsPage(rows, 0xFFFFFFFF);
         // The two leftover bytes are made non-zero so that the walk has to stop for want of room
         // for a 4-byte length, and cannot be taken to have found a zero one.
         p[kPageSize - 2] = p[kPageSize - 1] = 0xFF;
         return p;
       },
       1815,
       0xFFFFFFFF,
       {{1, kPageSize - 2, DamageKind::RowPastPageEnd}}},
  };
  // Each page is also decoded into one view kept from case to case, as the
  // readers of whole files decode: it holds that page's rows alone.
  DataPageView kept;
  for (const Case& c : cases) {
    DamageNotes damage;
    auto page = std::make_shared<const Page>(c.build());
    auto dp = decodeDataPage(1, page, &damage);
    ASSERT_TRUE(dp) << c.name;
    EXPECT_EQ(dp->rows.size(), c.rows) << c.name;
    EXPECT_EQ(damage, c.damage) << c.name;
    EXPECT_EQ(dp->storedRowCount, c.cn) << c.name;
    for (size_t i = 0; i < dp->rows.size(); i++)
      ASSERT_EQ(dp->rows[i].position, int64_t(i)) << c.name;
    DamageNotes keptDamage;
    // Here `kept` still holds the rows of the case before. Cases with fewer rows than their
    // predecessor (1 after 2, 0 after 1, 1815 after 1816) fail if the view is not emptied first.
    ASSERT_TRUE(decodeDataPageInto(kept, 1, *page, &keptDamage)) << c.name;
    EXPECT_EQ(keptDamage, c.damage) << c.name;
    EXPECT_EQ(kept.storedRowCount, c.cn) << c.name;
    // This has to be fatal: the loop below indexes both row lists with the same counter.
    ASSERT_EQ(kept.rows.size(), dp->rows.size()) << c.name;
    for (size_t i = 0; i < kept.rows.size(); i++) {
      EXPECT_EQ(kept.rows[i].pageOffset, dp->rows[i].pageOffset) << c.name;
      EXPECT_EQ(kept.rows[i].storedBytes.size(), dp->rows[i].storedBytes.size()) << c.name;
    }
  }
}

TEST(DataPageTest, OtherPageTypesAreNotDataPages) {
  Page p;
  IndexNode node;
  node.entries = {primaryEntry(1, 2)};
  writeIndexPage(p, node);
  EXPECT_FALSE(decodeDataPage(1, p));
  p.fill(0);
  EXPECT_FALSE(decodeDataPage(1, p));
  // A view kept from a data page before is left with no rows.
  DataPageView kept;
  const Page twoRows = rowsPage({{1}, {2}});
  ASSERT_TRUE(decodeDataPageInto(kept, 1, twoRows));
  ASSERT_EQ(kept.rows.size(), 2u);
  // `p` is the zeroed page by now. The refusal alone is not enough: a caller that reuses one view
  // must not find the two rows of the earlier page in it.
  EXPECT_FALSE(decodeDataPageInto(kept, 1, p));
  EXPECT_TRUE(kept.rows.empty());
}

// ---- file and endpoint ----

class DataPageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbImage img;
    // Page 1: one row of key 1, version 2: id 7, name "abc".
    img.addPage();
    DataPageSpec def;
    // The links are plain numbers to be reported, not followed: page 4 is not in this two-page
    // file and page 2 is an index page. The used count is also set by hand, to half a page,
    // although the one row ends at 40 + 4 + 29 = 73.
    def.next = 4;
    def.prev = 2;
    def.used = 8192;
    def.minKey = 1;
    def.maxKey = 255;
    def.rows = {
        encodeRow(1, 2, cat({intField(uint8_t(FieldType::Int32), 7), textField("abc", 16)}))};
    writeDataPage(img.page(1), def);
    img.addPage();
    IndexNode node;
    node.entries = {primaryEntry(1, 1)};
    writeIndexPage(img.page(2), node);
    path_ = dir_.file("db");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // file.
    ASSERT_TRUE(img.save(path_));
    openDatabase(db_, path_);
    // The image has no table page, so the tables are put in by hand, after opening so that they
    // are not replaced by it. The version index is then built from these same tables; left as it
    // was, it would not match them.
    db_.tables = catalog();
    db_.versionOwners = VersionOwners(db_.tables);
  }

  // Passes the request straight to the handler, bound to this fixture's db_, so changes a test
  // makes to db_ show in the next reply.
  test::Reply get(const std::string& target) {
    return test::get([this](const auto& req, auto& res) { handleDataPage(db_, req, res); }, target);
  }

  test::TempDir dir_;
  std::string path_;
  // Declared after dir_ and so destroyed before it: the open file goes before the directory that
  // holds it.
  OpenDatabase db_;
};

TEST_F(DataPageFileTest, ReadsAPageOfTheFile) {
  auto dp = readDataPage(FilePageSource(path_), 1);
  ASSERT_TRUE(dp);
  ASSERT_EQ(dp->rows.size(), 1u);
  EXPECT_EQ(describeRowData(dp->rows[0].rowData(), dp->rows[0].schemaVersion, db_.tables),
            "v2, id=7, name=abc");
  // Page ids count from 1, and 0 gives no data page.
  EXPECT_FALSE(readDataPage(FilePageSource(path_), 0));
  EXPECT_FALSE(readDataPage(FilePageSource(path_), 2));  // an index page
  EXPECT_FALSE(readDataPage(FilePageSource(path_), 3));  // past the file's end
  EXPECT_FALSE(readDataPage(FilePageSource(""), 1));
}

TEST_F(DataPageFileTest, EndpointWritesThePageRecord) {
  test::Reply r = get("/api/data-page?id=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/json");
  // The whole body is compared, so the order of the members and the final newline count too. The
  // hex is the full stored row of 29 bytes: 8 of key, 1 of version, 4 of id and 16 of name. "us"
  // is 50 because 8192 bytes are stored as used.
  EXPECT_EQ(r.body,
            "{\"id\":1,\"nx\":4,\"pv\":2,\"cn\":1,\"mx\":255,\"mn\":1,\"us\":50,\"rs\":[{\"i\":0,"
            "\"pk\":1,\"sv\":2,\"h\":\"000000000000000102000000076162630000000000000000000000"
            "0000\",\"decoded\":\"v2, id=7, name=abc\"}]}\n");
}

// fields=1 adds each row's field values; without it (or with another
// value) the reply is as it always was.
TEST_F(DataPageFileTest, EndpointAddsFieldValuesOnlyWhenAskedFor) {
  // Stops before the brace that closes the row, so the same text can be continued with "}]}" or
  // with the "fv" member.
  const std::string plain =
      "{\"id\":1,\"nx\":4,\"pv\":2,\"cn\":1,\"mx\":255,\"mn\":1,\"us\":50,\"rs\":[{\"i\":0,"
      "\"pk\":1,\"sv\":2,\"h\":\"000000000000000102000000076162630000000000000000000000"
      "0000\",\"decoded\":\"v2, id=7, name=abc\"";
  // The value has to be exactly "1": "01" and "yes" leave the reply unchanged, and so does a
  // parameter named after the member.
  for (const char* target : {"/api/data-page?id=1", "/api/data-page?id=1&fields=0",
                             "/api/data-page?id=1&fields=", "/api/data-page?id=1&fields=yes",
                             "/api/data-page?id=1&fields=01", "/api/data-page?id=1&fv=1"}) {
    EXPECT_EQ(get(target).body, plain + "}]}\n") << target;
  }
  EXPECT_EQ(get("/api/data-page?id=1&fields=1").body,
            plain + ",\"fv\":[{\"n\":\"id\",\"v\":\"7\"},{\"n\":\"name\",\"v\":\"abc\"}]}]}\n");
  // Named by the version of the table that decodes the row.
  std::string orders = get("/api/data-page?id=1&tb=orders&fields=1").body;
  // Version 2 of "orders" has one field, so "fv" follows the named table just as the text does,
  // and the 16 bytes after it are not listed.
  EXPECT_NE(orders.find(R"("decoded":"v2, no=7","fv":[{"n":"no","v":"7"}]})"), std::string::npos)
      << orders;
  EXPECT_EQ(get("/api/data-page?id=9&fields=1").body, "{\"e\":\"err\"}\n");
}

// Rows whose values hold commas and "name=", of a version with a dropped
// field, of a version no table has, and too short for a key: each row's
// "fv" lists its values whole, [] when it has none.
TEST_F(DataPageFileTest, EndpointFieldValuesOfEveryKindOfRow) {
  // The new image is saved over the path that SetUp opened, and db_ is not opened again. The
  // tables stay those of catalog(), while the handler has to serve the new bytes.
  DbImage img;
  img.addPage();
  DataPageSpec def;
  // The last row is 4 bytes, too short for a key, so it is all row data: version 2 with 3 bytes
  // left, one too few for id. The third row has a version that neither table knows. Both end up
  // with an empty list.
  def.rows = {
      encodeRow(1, 2, cat({intField(uint8_t(FieldType::Int32), 7), textField("Oslo, id=3", 16)})),
      encodeRow(
          2, 4,
          cat({intField(uint8_t(FieldType::Int32), 8), intField(uint8_t(FieldType::Int8), 5)})),
      encodeRow(3, 9, intField(uint8_t(FieldType::Int32), 9)),
      {2, 0, 0, 0},
  };
  writeDataPage(img.page(1), def);
  ASSERT_TRUE(img.save(path_));
  std::string body = get("/api/data-page?id=1&fields=1").body;
  for (
      const char* row : {
          R"("decoded":"v2, id=7, name=Oslo, id=3","fv":[{"n":"id","v":"7"},{"n":"name","v":"Oslo, id=3"}]})",
          R"("decoded":"v4, id=8, age=5","fv":[{"n":"id","v":"8"},{"n":"age","v":"5"}]})",
          R"("decoded":"v9","fv":[]})",
          R"("decoded":"v2","fv":[]})",
      }) {
    // The brace at the end of each wanted piece closes the row, so a value listed beyond the
    // expected ones also fails.
    EXPECT_NE(body.find(row), std::string::npos) << row << "\n" << body;
  }
}

TEST_F(DataPageFileTest, EndpointAnswersErrForPagesItCannotShow) {
  // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, a page that exists, so it must be
  // refused rather than shortened. Page 2 is an index page and page 3 lies past the end of the
  // file.
  for (const char* target :
       {"/api/data-page", "/api/data-page?id=", "/api/data-page?id=abc", "/api/data-page?id=-1",
        "/api/data-page?id=2", "/api/data-page?id=3", "/api/data-page?id=4294967297"}) {
    EXPECT_EQ(get(target).body, "{\"e\":\"err\"}\n") << target;
  }
  // With no database open, even the id that worked before gets the error. The open file is dropped
  // along with the paths, so nothing is left to read page 1 from.
  db_.path = db_.shownPath = "";
  db_.file.reset();
  EXPECT_EQ(get("/api/data-page?id=1").body, "{\"e\":\"err\"}\n");
}

TEST_F(DataPageFileTest, EndpointDecodesWithTheNamedTable) {
  // Takes the text up to the next quote, which works because the texts wanted here contain none.
  // When the member is absent the whole body is returned, so a failed comparison shows the reply.
  auto decoded = [&](const std::string& target) {
    std::string body = get(target).body;
    size_t at = body.find("\"decoded\":\"");
    if (at == std::string::npos) return body;
    // 11 is the length of "decoded":" with its three quotes and the colon.
    at += 11;
    return body.substr(at, body.find('"', at) - at);
  };
  EXPECT_EQ(decoded("/api/data-page?id=1&tb=orders"), "v2, no=7");
  EXPECT_EQ(decoded("/api/data-page?tb=users&id=1"), "v2, id=7, name=abc");
  EXPECT_EQ(decoded("/api/data-page?id=1&tb=nosuch"), "v2, id=7, name=abc");
  EXPECT_EQ(decoded("/api/data-page?id=1&tb="), "v2, id=7, name=abc");
}

}  // namespace
}  // namespace orvik

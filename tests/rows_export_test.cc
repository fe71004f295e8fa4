// The rows export over small databases built with the writer: every field
// type, versions that add and drop fields, hard text, 64-bit extremes,
// dropped tables, damaged chains and orphan pages, each row checked against
// what the fixture was built with, in NDJSON and CSV, through the export,
// the HTTP handler and orvik-dump.
#include "api/rows_export.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/endpoints.h"
#include "api_helpers.h"
#include "http/reply.h"
#include "test_util.h"
#include "writer/builder.h"

namespace orvik {
namespace {

// With two rows a page, the six things rows fill three data pages, and row i sits on page i / 2 at
// position i % 2. The damage cases spell out page indexes that follow from this value, so they
// have to change with it.
constexpr uint32_t kRowsPerPage = 2;

// One row as built and what the export must write for it: the values
// object and the CSV cells after "page,row,pk,version".
struct RowCase {
  // Values are given in the order of the row's own version, without the dropped field; trailing
  // ones may be left out and then read back as empty text.
  RowSpec row;
  // Fields appear in the order of the row's version, so a version 2 row starts with t16.
  std::string values;
  // Cells follow the order of the master fields, whatever the version. A field the version lacks
  // leaves an empty cell, so a version 2 row starts with three empty ones before i64.
  std::string cells;
};

// Master fields: i8 i16 i32 i64 t16 t32 t64 t128 t256 gone(dropped) added.
// Version 1 has every type and the field version 2 drops; version 2 reorders
// and adds. CSV columns: the master fields that are not dropped.
TableSpec everyTypeTable(const std::string& name, bool deleted = false) {
  TableSpec t;
  t.name = name;
  t.deleted = deleted;
  t.fields = {{"i8", 1},  {"i16", 2},  {"i32", 3},  {"i64", 4},        {"t16", 5},  {"t32", 6},
              {"t64", 7}, {"t128", 8}, {"t256", 9}, {"gone", 3, true}, {"added", 5}};
  // The field gone stands second in version 1 although the table has dropped it. The rows give no
  // value for it, and i16 must still read correctly after i8.
  t.versions = {{1, {"i8", "gone", "i16", "i32", "i64", "t16", "t32", "t64", "t128", "t256"}},
                {2, {"t16", "added", "i64"}}};
  return t;
}

// Text with a comma, quotes, CR LF and a zero byte inside.
const std::string kHardText("a,\"b\"\r\n\0c", 9);

// Built once and kept for the whole run, because Expected holds pointers into it. The byte 0xff is
// not valid UTF-8 and becomes U+FFFD in both formats. A zero byte is escaped in JSON but written
// as it is in CSV, where only cells with a comma, quote or line break are quoted. The last key is
// the largest 64-bit value, which would print as -1 if taken as signed.
const std::vector<RowCase>& thingsRows() {
  static const std::vector<RowCase> rows = {
      {{1,
        1,
        {int64_t(-128), int64_t(-32768), int64_t(INT32_MIN), int64_t(INT64_MIN), "abc", "", "x",
         "y", "z"}},
       R"({"i8":-128,"i16":-32768,"i32":-2147483648,"i64":-9223372036854775808,"t16":"abc",)"
       R"("t32":"","t64":"x","t128":"y","t256":"z"})",
       "-128,-32768,-2147483648,-9223372036854775808,abc,,x,y,z,"},
      {{2,
        1,
        {int64_t(127), int64_t(32767), int64_t(INT32_MAX), int64_t(INT64_MAX), "0123456789abcdef"}},
       R"({"i8":127,"i16":32767,"i32":2147483647,"i64":9223372036854775807,)"
       R"("t16":"0123456789abcdef","t32":"","t64":"","t128":"","t256":""})",
       "127,32767,2147483647,9223372036854775807,0123456789abcdef,,,,,"},
      {{3,
        2,
        {kHardText,
         "a\xff"
         "b",
         int64_t(-1)}},
       R"({"t16":"a,\"b\"\r\n\u0000c","added":"a\ufffdb","i64":-1})",
       ",,,-1,\"a,\"\"b\"\"\r\n" + std::string(1, '\0') +
           "c\",,,,,a\xEF\xBF\xBD"
           "b"},
      {{4, 2, {"", "\xC3\xBC", int64_t(0)}},
       R"({"t16":"","added":"ü","i64":0})",
       ",,,0,,,,,,\xC3\xBC"},
      {{5, 1, {int64_t(0), int64_t(0), int64_t(0), int64_t(5), "say \"hi\"", "line\nbreak"}},
       R"({"i8":0,"i16":0,"i32":0,"i64":5,"t16":"say \"hi\"","t32":"line\nbreak","t64":"",)"
       R"("t128":"","t256":""})",
       "0,0,0,5,\"say \"\"hi\"\"\",\"line\nbreak\",,,,"},
      {{UINT64_MAX, 2, {"last", "", int64_t(INT64_MIN)}},
       R"({"t16":"last","added":"","i64":-9223372036854775808})",
       ",,,-9223372036854775808,last,,,,,"},
  };
  return rows;
}

TableSpec notesTable(const std::string& name, bool deleted, std::vector<RowSpec> rows) {
  TableSpec t;
  t.name = name;
  t.deleted = deleted;
  t.fields = {{"id", 3}, {"body", 7}};
  // The only version is 5, which no other table uses, so rows of notes cannot pass for rows of
  // things.
  t.versions = {{5, {"id", "body"}}};
  t.rows = std::move(rows);
  return t;
}

// things, notes (live), then dropped: old_things twice (the last one is the
// one its name names) and a dropped notes that the live one hides.
DbSpec exportSpec() {
  DbSpec definition;
  definition.maxRowsPerPage = kRowsPerPage;
  TableSpec things = everyTypeTable("things");
  for (const RowCase& c : thingsRows()) things.rows.push_back(c.row);
  TableSpec oldThings = everyTypeTable("old_things", true);
  // The two old_things tables hold different rows, so the output shows which of the two entries
  // was read.
  oldThings.rows = {thingsRows()[0].row, thingsRows()[1].row};
  TableSpec newerOldThings = everyTypeTable("old_things", true);
  newerOldThings.rows = {thingsRows()[2].row};
  // The tests refer to tables by their position here: 0 things, 1 notes, 2 the first old_things, 3
  // the dropped notes, 4 the last old_things. Among the dropped entries alone, tables 2 to 4 are
  // numbered 0 to 2.
  definition.tables = {things,
                       notesTable("notes", false,
                                  {{10, 5, {int64_t(1), "one"}},
                                   {11, 5, {int64_t(2), "two"}},
                                   {12, 5, {int64_t(3), "three"}}}),
                       oldThings, notesTable("notes", true, {{50, 5, {int64_t(9), "hidden"}}}),
                       newerOldThings};
  return definition;
}

// A database built from exportSpec, then damaged by damage.
struct Built {
  DbImage img;
  DbLayout layout;
  explicit Built(const std::function<void(Built&)>& damage = nullptr) {
    // The damage runs on the finished image because it finds its pages through the layout. The
    // layout keeps describing the chains as they were built, which lets the tests work out the
    // expected rows even after a link is broken.
    layout = buildDb(img, exportSpec());
    if (damage) damage(*this);
  }
  const TableLayout& table(size_t i) const { return layout.tables[i]; }
  // Takes the position of a page in the table's chain, not its page id, and gives the page for
  // changing in place.
  Page& dataPage(size_t table, size_t i) { return img.page(layout.tables[table].dataPages[i]); }
  std::shared_ptr<const PageSource> source() const {
    return std::make_shared<MemoryPageSource>(img.bytes());
  }
};

RowsExportOptions csvOptions() {
  RowsExportOptions options;
  options.format = RowsFormat::Csv;
  return options;
}

std::string exportText(const PageSource& source, const TableInfo& table, RowsExportOptions options,
                       std::vector<uint32_t> starts = {}) {
  // The caller keeps ownership: the empty deleter only gives RowsExport the pointer type it takes.
  // This works because the export ends within this function, before the source does.
  auto shared = std::shared_ptr<const PageSource>(&source, [](const PageSource*) {});
  RowsExport rows(shared, table, options, std::move(starts));
  std::string out;
  // Small pieces, so that a row never depends on where a piece ends.
  while (rows.writeSome(out, 1, 1)) {
  }
  return out;
}

struct Catalog {
  std::vector<TableInfo> live, dropped;
  explicit Catalog(const Built& built) {
    MemoryPageSource source(built.img.bytes());
    live = decodeCatalog(source, built.img.header());
    dropped = decodeDeletedEntries(source, built.img.header());
  }
  // Gives the first data page of every table, live and dropped. Salvage needs them all: a chain
  // left out would have its pages taken for orphans.
  std::vector<uint32_t> starts() const {
    std::vector<uint32_t> s;
    for (const auto* list : {&live, &dropped})
      for (const TableInfo& t : *list) s.push_back(t.firstDataPage);
    return s;
  }
};

// The lines the export must write for rows, the i-th of them on data page
// pages[i / kRowsPerPage] of the chain, in either format.
struct Expected {
  // Points into thingsRows(), whose static vector outlives every test.
  std::vector<const RowCase*> rows;
  // The whole chain in order, so row 3 is expected on pages[1] as row 1.
  std::vector<uint32_t> pages;

  // The end line is a template whose N becomes the number of rows. Lines end in a bare line feed
  // here, whereas the CSV form uses CR LF as its quoted cells may hold line breaks of their own.
  std::string ndjson(const std::string& end = R"({"end":"ok","rows":N})") const {
    std::string out;
    for (size_t i = 0; i < rows.size(); i++)
      out += "{\"page\":" + std::to_string(pages[i / kRowsPerPage]) +
             ",\"row\":" + std::to_string(i % kRowsPerPage) +
             ",\"pk\":" + std::to_string(rows[i]->row.pk) +
             ",\"v\":" + std::to_string(rows[i]->row.version) + ",\"values\":" + rows[i]->values +
             "}\n";
    return out + withRowCount(end) + "\n";
  }
  std::string csv(const std::string& header, const std::string& end = "#end,ok,N") const {
    std::string out = header + "\r\n";
    for (size_t i = 0; i < rows.size(); i++)
      out += std::to_string(pages[i / kRowsPerPage]) + "," + std::to_string(i % kRowsPerPage) +
             "," + std::to_string(rows[i]->row.pk) + "," + std::to_string(rows[i]->row.version) +
             "," + rows[i]->cells + "\r\n";
    return out + withRowCount(end) + "\r\n";
  }
  // Replaces the first capital N, so the template must contain one and have none before the count.
  std::string withRowCount(std::string end) const {
    size_t n = end.find('N');
    return end.replace(n, 1, std::to_string(rows.size()));
  }
};

// The first four columns belong to the export itself. The rest are the master fields in their
// order, without gone.
const std::string kThingsHeader = "page,row,pk,version,i8,i16,i32,i64,t16,t32,t64,t128,t256,added";

// The rows must be those of the table from its start, because page and position are worked out
// from the place in the list and not from the number in which. For table 4 that is {2}: the third
// case is row 0 of the first page there.
Expected thingsExpected(const Built& built, size_t table, std::vector<size_t> which) {
  Expected e;
  for (size_t i : which) e.rows.push_back(&thingsRows()[i]);
  e.pages = built.table(table).dataPages;
  return e;
}

TEST(RowsExport, EveryRowOfEveryFieldTypeInBothFormats) {
  Built built;
  Catalog catalog(built);
  MemoryPageSource source(built.img.bytes());
  Expected expected = thingsExpected(built, 0, {0, 1, 2, 3, 4, 5});
  EXPECT_EQ(exportText(source, catalog.live[0], {}), expected.ndjson());
  EXPECT_EQ(exportText(source, catalog.live[0], csvOptions()), expected.csv(kThingsHeader));
}

TEST(RowsExport, DroppedTableReadsByItsOwnChainAndTheLastEntryOfItsName) {
  Built built;
  Catalog catalog(built);
  MemoryPageSource source(built.img.bytes());
  ASSERT_EQ(catalog.dropped.size(), 3u);
  EXPECT_EQ(exportText(source, catalog.dropped[0], {}), thingsExpected(built, 2, {0, 1}).ndjson());
  EXPECT_EQ(exportText(source, catalog.dropped[2], csvOptions()),
            thingsExpected(built, 4, {2}).csv(kThingsHeader));
  // Filled by hand from the decoded lists, as the name search needs no open file.
  OpenDatabase db;
  db.tables = catalog.live;
  db.droppedTables = catalog.dropped;
  // Comparing addresses tells apart two entries of the same name: the last dropped one is
  // expected. For notes the live table wins over the dropped one.
  EXPECT_EQ(findRowsTable(db, "old_things"), &db.droppedTables[2]);
  EXPECT_EQ(findRowsTable(db, "notes"), &db.tables[1]);
  EXPECT_EQ(findRowsTable(db, "nothing"), nullptr);
}

// Text is compared by its stored bytes, so "a\xff" "b" matches although the export shows U+FFFD in
// its place. A value that is no number still gives a filter on a number field, one that matches
// nothing. An empty value on t32 finds rows 0 and 1 only: version 2 rows lack the field, and
// lacking it is not the same as empty. The name pk stands for the key, compared as unsigned.
TEST(RowsExport, FilterKeepsRowsWhoseFieldHasExactlyTheValue) {
  struct Case {
    std::string field, value;
    std::vector<size_t> rows;  // of thingsRows()
  };
  const std::vector<Case> cases = {
      {"i8", "-128", {0}},
      {"i8", "0", {4}},
      {"i64", "9223372036854775807", {1}},
      {"i64", "-9223372036854775808", {0, 5}},
      {"i64", "-1", {2}},
      {"i16", "abc", {}},
      {"i16", "", {}},
      {"t16", kHardText, {2}},
      {"t16", "abc", {0}},
      {"t16", "ab", {}},
      {"t16", "", {3}},
      {"added",
       "a\xff"
       "b",
       {2}},
      {"t32", "", {0, 1}},
      {"pk", "18446744073709551615", {5}},
      {"pk", "3", {2}},
      {"pk", "-3", {}},
  };
  Built built;
  Catalog catalog(built);
  MemoryPageSource source(built.img.bytes());
  for (const Case& c : cases) {
    RowsExportOptions options;
    options.filter = rowFilterOn(catalog.live[0], c.field, c.value);
    ASSERT_TRUE(options.filter) << c.field;
    std::string out = exportText(source, catalog.live[0], options);
    std::string pks;
    for (size_t i : c.rows) pks += std::to_string(thingsRows()[i].row.pk) + " ";
    std::string found;
    // Collects the digits between each "pk": and the next comma; 5 is the length of that label.
    // Quotes inside values are escaped in NDJSON, so text cannot imitate the label.
    for (size_t at = 0; (at = out.find("\"pk\":", at)) != std::string::npos; at += 5)
      found += out.substr(at + 5, out.find(',', at) - at - 5) + " ";
    EXPECT_EQ(found, pks) << c.field << "=" << c.value;
    EXPECT_NE(out.find("{\"end\":\"ok\",\"rows\":" + std::to_string(c.rows.size()) + "}"),
              std::string::npos)
        << c.field;
  }
  // A dropped field is refused just like an unknown one, although old versions still list it.
  EXPECT_FALSE(rowFilterOn(catalog.live[0], "gone", "1"));
  EXPECT_FALSE(rowFilterOn(catalog.live[0], "nothing", "1"));
}

// Damage to the things table's chain of three pages (rows 0-1, 2-3, 4-5):
// the rows still read, and where and why the walk stopped, as the check says.
TEST(RowsExport, DamagedChainEndsWithTheRowsItCouldReadAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(Built&)> damage;
    std::vector<size_t> rows;       // of thingsRows(), in order
    // Given apart from the row number because a damaged page in the middle leaves a gap: the rows
    // after it still belong to the third page.
    std::vector<size_t> pageOfRow;  // index into the chain's pages, per row
    std::function<std::string(const Built&)> end;
  };
  auto page = [](const Built& b, size_t i) { return std::to_string(b.table(0).dataPages[i]); };
  // Page fields are little-endian: 9999, which is 0x270F, is written as 0F 27 00 00.
  auto setU32 = [](Page& p, uint32_t offset, uint32_t v) {
    for (int k = 0; k < 4; k++) p[offset + k] = uint8_t(v >> (8 * k));
  };
  const std::vector<Case> cases = {
      {"next link past the end of the file",
       [&](Built& b) { setU32(b.dataPage(0, 0), page_prefix::kNextPage, 9999); },
       {0, 1},
       {0, 0},
       [&](const Built& b) {
         // The damage is reported on the page that holds the bad link, not on the page it points
         // to, and the rows read before it still count.
         return R"({"end":"damage","rows":2,"page":)" + page(b, 0) + R"(,"text":"page )" +
                page(b, 0) +
                ": next link points to page 9999, past the end of the file (file has " +
                std::to_string(b.img.pageCount()) + " pages)\"}";
       }},
      {"next link back to the first page",
       [&](Built& b) { setU32(b.dataPage(0, 1), page_prefix::kNextPage, b.table(0).dataPages[0]); },
       {0, 1, 2, 3},
       {0, 0, 1, 1},
       [&](const Built& b) {
         // Each page is read once: the walk stops when the link would enter page 0 again, so four
         // rows come out and not an endless repeat.
         return R"({"end":"damage","rows":4,"page":)" + page(b, 1) + R"(,"text":"page )" +
                page(b, 1) + ": next link leads back to page " + page(b, 0) +
                ", already on things data: a loop\"}";
       }},
      {"next link to a table page",
       [&](Built& b) { setU32(b.dataPage(0, 0), page_prefix::kNextPage, b.layout.tablePages[0]); },
       {0, 1},
       {0, 0},
       [&](const Built& b) {
         // The target exists in the file, so the range check alone would let it through; its page
         // type is what stops the walk.
         return R"({"end":"damage","rows":2,"page":)" + page(b, 0) + R"(,"text":"page )" +
                page(b, 0) + ": next link points to page " +
                std::to_string(b.layout.tablePages[0]) +
                ", a table page, where a data page is expected\"}";
       }},
      {"a row length past the page end ends that page only",
       [&](Built& b) { setU32(b.dataPage(0, 1), data_page::kFirstRow, 20000); },
       {0, 1, 4, 5},
       {0, 0, 2, 2},
       [&](const Built& b) {
         // The 4 bytes taken off are the length prefix itself, which is already read when the
         // remaining space is measured. Rows 2 and 3 are lost with their page, but its next link
         // is still followed, so rows 4 and 5 come out.
         return R"({"end":"damage","rows":4,"page":)" + page(b, 1) + R"(,"text":"page )" +
                page(b, 1) + ": a row length of 20000 bytes passes the page end (" +
                std::to_string(kPageSize - data_page::kFirstRow - 4) + " bytes left)\"}";
       }},
      {"a stored row count past the rows",
       [&](Built& b) { setU32(b.dataPage(0, 2), data_page::kRowCount, 5); },
       {0, 1, 2, 3, 4, 5},
       {0, 0, 1, 1, 2, 2},
       [&](const Built& b) {
         // All six rows are written and the end is still damage: the stored count is compared with
         // the rows found, and does not decide how many are read.
         return R"({"end":"damage","rows":6,"page":)" + page(b, 2) + R"(,"text":"page )" +
                page(b, 2) + ": stored row count 5, but the rows end after 2\"}";
       }},
  };
  for (const Case& c : cases) {
    Built built(c.damage);
    Catalog catalog(built);
    MemoryPageSource source(built.img.bytes());
    Expected expected;
    for (size_t i : c.rows) expected.rows.push_back(&thingsRows()[i]);
    // Rows keep their position on their page.
    std::string want;
    // Built row by row instead of through Expected::ndjson, which assumes rows without gaps.
    for (size_t k = 0; k < c.rows.size(); k++)
      want += "{\"page\":" + page(built, c.pageOfRow[k]) +
              ",\"row\":" + std::to_string(c.rows[k] % kRowsPerPage) +
              ",\"pk\":" + std::to_string(thingsRows()[c.rows[k]].row.pk) +
              ",\"v\":" + std::to_string(thingsRows()[c.rows[k]].row.version) +
              ",\"values\":" + thingsRows()[c.rows[k]].values + "}\n";
    EXPECT_EQ(exportText(source, catalog.live[0], {}), want + c.end(built) + "\n") << c.name;
  }
}

// The row is still written and counted: key and version are readable, only the values are null in
// NDJSON and empty cells in CSV. The walk goes on, so all six rows appear before the damage line.
TEST(RowsExport, RowOfAVersionTheTableLacksHasNoValuesAndIsDamage) {
  Built built([](Built& b) {
    // The version byte of row 1 on the first page: after its length prefix,
    // the first row and its key.
    Page& p = b.dataPage(0, 0);
    uint32_t firstLength = le32(&p[data_page::kFirstRow]);
    // Each row starts with a 4-byte length that does not count itself. The sum skips the first
    // row's prefix and body, then the second row's prefix and its 8-byte key, and lands on the
    // version byte.
    p[data_page::kFirstRow + 4 + firstLength + 4 + 8] = 42;
  });
  Catalog catalog(built);
  MemoryPageSource source(built.img.bytes());
  std::string ndjson = exportText(source, catalog.live[0], {});
  std::string page = std::to_string(built.table(0).dataPages[0]);
  EXPECT_NE(ndjson.find("{\"page\":" + page + ",\"row\":1,\"pk\":2,\"v\":42,\"values\":null}\n"),
            std::string::npos)
      << ndjson;
  EXPECT_NE(ndjson.find(R"({"end":"damage","rows":6,"page":)" + page + R"(,"text":"page )" + page +
                        ": 1 row has schema version 42, which table things does not have\"}\n"),
            std::string::npos)
      << ndjson;
  std::string csv = exportText(source, catalog.live[0], csvOptions());
  EXPECT_NE(csv.find("\r\n" + page + ",1,2,42,,,,,,,,,,\r\n"), std::string::npos) << csv;
  // The sentence holds a comma: quoted.
  EXPECT_NE(csv.find("#end,damage,6," + page + ",\"page " + page +
                     ": 1 row has schema version 42, which table things does not have\"\r\n"),
            std::string::npos)
      << csv;
}

// Salvage: the rows past a broken link come back from the pages no chain
// reaches, only those that fit the table; the pages of other chains (the
// dropped tables' too) are left alone.
TEST(RowsExport, SalvageTakesFittingRowsFromOrphanPagesOfTwoTables) {
  Built built([](Built& b) {
    // Cuts both live tables after their first page. Next link 0 is the regular end of a chain, so
    // neither export reports damage; the later pages just belong to no chain.
    for (size_t table : {0, 1}) {
      Page& first = b.dataPage(table, 0);
      for (int k = 0; k < 4; k++) first[page_prefix::kNextPage + k] = 0;
    }
  });
  Catalog catalog(built);
  MemoryPageSource source(built.img.bytes());
  RowsExportOptions salvage;
  salvage.salvage = true;
  // The chain starts of all tables are passed, not only those of things, so that the dropped
  // tables' pages are left out of the search.
  std::string things = exportText(source, catalog.live[0], salvage, catalog.starts());
  std::string want;
  // Only the first two rows come from the chain; rows 2 to 5 come from its two cut-off pages and
  // keep their page and position.
  for (size_t i = 0; i < thingsRows().size(); i++)
    want += "{\"page\":" + std::to_string(built.table(0).dataPages[i / kRowsPerPage]) +
            ",\"row\":" + std::to_string(i % kRowsPerPage) +
            ",\"pk\":" + std::to_string(thingsRows()[i].row.pk) +
            ",\"v\":" + std::to_string(thingsRows()[i].row.version) + ",\"source\":\"" +
            (i < kRowsPerPage ? "chain" : "orphan") + "\",\"values\":" + thingsRows()[i].values +
            "}\n";
  EXPECT_EQ(things, want + R"({"end":"ok","rows":6})" + "\n");

  salvage.format = RowsFormat::Csv;
  std::string notes = exportText(source, catalog.live[1], salvage, catalog.starts());
  std::string second = std::to_string(built.table(1).dataPages[1]);
  std::string first = std::to_string(built.table(1).dataPages[0]);
  // Row 12 alone is an orphan, as notes has three rows on two pages. The orphan pages of things
  // exist in the same file and must add nothing here.
  EXPECT_EQ(notes, "page,row,pk,version,source,id,body\r\n" + first + ",0,10,5,chain,1,one\r\n" +
                       first + ",1,11,5,chain,2,two\r\n" + second +
                       ",0,12,5,orphan,3,three\r\n#end,ok,3\r\n");
}

TEST(RowsExport, SalvageGoesOnPastAChainBrokenMidWay) {
  Built built([](Built& b) {
    Page& p = b.dataPage(0, 0);
    // Makes the link 0xEEEEEEEE, a page far past the end of the file. Unlike link 0 this is
    // damage, so the export ends in "damage" even though salvage brings back all six rows.
    for (int k = 0; k < 4; k++) p[page_prefix::kNextPage + k] = 0xee;
  });
  Catalog catalog(built);
  MemoryPageSource source(built.img.bytes());
  RowsExportOptions salvage = csvOptions();
  salvage.salvage = true;
  std::string csv = exportText(source, catalog.live[0], salvage, catalog.starts());
  for (const RowCase& c : thingsRows())
    EXPECT_NE(csv.find("," + std::to_string(c.row.pk) + "," + std::to_string(c.row.version) + "," +
                       (c.row.pk <= 2 ? "chain," : "orphan,") + c.cells + "\r\n"),
              std::string::npos)
        << c.row.pk;
  EXPECT_NE(csv.find("#end,damage,6,"), std::string::npos) << csv;
}

// Orphan pages are found without a chain: a page a chain reaches is never
// one, whichever table (live or dropped) the chain belongs to.
TEST(RowsExport, OrphanDataPagesAreThoseNoChainReaches) {
  Built built([](Built& b) {
    Page& p = b.dataPage(2, 0);  // the first old_things: cut after its first page
    for (int k = 0; k < 4; k++) p[page_prefix::kNextPage + k] = 0;
  });
  Catalog catalog(built);
  MemoryPageSource source(built.img.bytes());
  std::vector<bool> orphans = orphanDataPages(source, catalog.starts());
  std::vector<uint32_t> found;
  // The flags are indexed by page id, so the index itself is the page to report.
  for (uint32_t i = 0; i < orphans.size(); i++)
    if (orphans[i]) found.push_back(i);
  EXPECT_EQ(found, std::vector<uint32_t>(built.table(2).dataPages.begin() + 1,
                                         built.table(2).dataPages.end()));
}

// --- through the HTTP handler ---

class RowsEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's image is undamaged, and has to be on disk before openDatabase can read it.
    ASSERT_TRUE(built_.img.save(dir_.file("rows.db")));
    openDatabase(db_, dir_.file("rows.db"));
  }
  // Calls the handler directly, so the path in the target plays no part in choosing it; only the
  // query matters.
  Response get(const std::string& target) {
    Response res;
    handleRows(db_, test::makeRequest("GET", target), res);
    return res;
  }
  test::TempDir dir_;
  Built built_;
  OpenDatabase db_;
};

// Several targets carry more than one mistake to pin the order: table, then format, then field. An
// unknown table with fmt=xml answers "no table", and a known one with fmt=xml and an unknown field
// answers "bad fmt". Each error is a whole JSON body in place of rows.
TEST_F(RowsEndpoint, ErrorsComeBeforeAnyRowFirstThatAppliesFirst) {
  struct Case {
    std::string target, error;
  };
  const std::vector<Case> cases = {
      {"/api/rows", "no table"},
      {"/api/rows?tb=nothing&fmt=xml", "no table"},
      {"/api/rows?tb=things&fmt=xml&f=nothing", "bad fmt"},
      {"/api/rows?tb=things&fmt=csv&f=nothing", "no field"},
      {"/api/rows?tb=things&f=gone&eq=1", "no field"},
  };
  for (const Case& c : cases) {
    Response res = get(c.target);
    EXPECT_EQ(res.contentType(), "application/json") << c.target;
    EXPECT_EQ(res.bodyBytes(), "{\"e\":\"" + c.error + "\"}\n") << c.target;
  }
  OpenDatabase none;
  Response res;
  handleRows(none, test::makeRequest("GET", "/api/rows?tb=things"), res);
  EXPECT_EQ(res.bodyBytes(), "{\"e\":\"no db\"}\n");
}

// The Content-Disposition header is set only with download=1, and its file name is the table's
// name plus an ending for the format. For old_things the rows come from table 4, the last dropped
// entry of that name.
TEST_F(RowsEndpoint, RowsAreStreamedInTheAskedFormatAndDownloadedOnRequest) {
  Response ndjson = get("/api/rows?tb=things");
  EXPECT_EQ(ndjson.bodyKind(), Response::BodyKind::Chunked);
  EXPECT_EQ(ndjson.contentType(), "application/x-ndjson");
  EXPECT_EQ(ndjson.header("Content-Disposition"), "");
  EXPECT_EQ(ndjson.bodyBytes(), thingsExpected(built_, 0, {0, 1, 2, 3, 4, 5}).ndjson());

  Response csv = get("/api/rows?tb=old_things&fmt=csv&download=1");
  EXPECT_EQ(csv.contentType(), "text/csv; charset=utf-8");
  EXPECT_EQ(csv.header("Content-Disposition"), "attachment; filename=\"old_things.csv\"");
  EXPECT_EQ(csv.bodyBytes(), thingsExpected(built_, 4, {2}).csv(kThingsHeader));

  Response found = get("/api/rows?tb=notes&f=body&eq=two&download=1");
  EXPECT_EQ(found.header("Content-Disposition"), "attachment; filename=\"notes.ndjson\"");
  EXPECT_EQ(found.bodyBytes(), "{\"page\":" + std::to_string(built_.table(1).dataPages[0]) +
                                   ",\"row\":1,\"pk\":11,\"v\":5,\"values\":{\"id\":2,\"body\":"
                                   "\"two\"}}\n{\"end\":\"ok\",\"rows\":1}\n");
}

TEST_F(RowsEndpoint, DroppedListsTheDeletedEntriesAndTheirSchemaOnRequest) {
  Response res;
  handleDropped(db_, test::makeRequest("GET", "/api/dropped"), res);
  std::string tablePage = std::to_string(built_.layout.tablePages[0]);
  // The second argument is the table's position in exportSpec, the third its number of rows. All
  // of these entries lie on the first table page, so they share one page value.
  auto entry = [&](const std::string& name, size_t table, size_t rows) {
    return "{\"name\":\"" + name + "\",\"rows\":" + std::to_string(rows) +
           ",\"firstData\":" + std::to_string(built_.table(table).firstDataPage) +
           ",\"page\":" + tablePage + "}";
  };
  // The dropped notes is listed although the live table of that name hides it from a lookup by
  // name.
  EXPECT_EQ(res.bodyBytes(), "[" + entry("old_things", 2, 2) + "," + entry("notes", 3, 1) + "," +
                                 entry("old_things", 4, 1) + "]\n");
  Response schema;
  handleDropped(db_, test::makeRequest("GET", "/api/dropped?schema=1"), schema);
  // The page number alone is common to the three entries; active version 5 picks out the one of
  // notes.
  EXPECT_NE(schema.bodyBytes().find(
                R"("page":)" + tablePage +
                R"(,"activeVer":5,"masterFields":[{"name":"id","type":3,"typeName":"int32","sz":4,)"
                R"("dropped":false},{"name":"body","type":7,"typeName":"64byte","sz":64,)"
                R"("dropped":false}],"versions":[{"ver":5,"fields":["id","body"],)"),
            std::string::npos)
      << schema.bodyBytes();
  OpenDatabase none;
  Response noDb;
  handleDropped(none, test::makeRequest("GET", "/api/dropped"), noDb);
  EXPECT_EQ(noDb.bodyBytes(), "{\"e\":\"no db\"}\n");
}

// --- through orvik-dump ---

class DumpTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(built_.img.save(file()));
    // A second file whose things chain breaks after its first page while its other tables stay
    // whole, for the exit status cases.
    Built broken([](Built& b) {
      Page& p = b.dataPage(0, 0);
      for (int k = 0; k < 4; k++) p[page_prefix::kNextPage + k] = 0xee;
    });
    ASSERT_TRUE(broken.img.save(dir_.file("broken.db")));
  }
  std::string file() const { return dir_.file("rows.db"); }
  // With quiet set, error output is thrown away, so out holds standard output alone. Otherwise
  // both streams are merged, which lets a test see the usage text.
  static test::ProgramRun dump(const std::string& args, bool quiet = true) {
    return test::runShell(std::string(ORVIK_DUMP_BIN) + " " + args +
                          (quiet ? " 2>/dev/null" : " 2>&1"));
  }
  test::TempDir dir_;
  Built built_;
};

// The tool must give the same bytes as the export does, so the same Expected values serve both.
// Options are accepted before and after the file and table.
TEST_F(DumpTool, WritesEveryRowAsTheApiDoes) {
  test::ProgramRun ndjson = dump(file() + " things");
  EXPECT_EQ(ndjson.status, 0);
  EXPECT_EQ(ndjson.out, thingsExpected(built_, 0, {0, 1, 2, 3, 4, 5}).ndjson());
  test::ProgramRun csv = dump(file() + " things --csv");
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out, thingsExpected(built_, 0, {0, 1, 2, 3, 4, 5}).csv(kThingsHeader));
  test::ProgramRun dropped = dump("--csv " + file() + " old_things");
  EXPECT_EQ(dropped.out, thingsExpected(built_, 4, {2}).csv(kThingsHeader));
  // The condition is split at its first equals sign: field i64, value -1.
  test::ProgramRun where = dump(file() + " things --where=i64=-1");
  // Row 2 of the cases is the first row of the chain's second page.
  EXPECT_EQ(where.out, "{\"page\":" + std::to_string(built_.table(0).dataPages[1]) +
                           ",\"row\":0,\"pk\":3,\"v\":2,\"values\":" + thingsRows()[2].values +
                           "}\n{\"end\":\"ok\",\"rows\":1}\n");
}

TEST_F(DumpTool, ListsLiveAndDroppedTablesWithTheirRowCounts) {
  test::ProgramRun text = dump(file());
  EXPECT_EQ(text.status, 0);
  // The columns are compared byte for byte, so any change to widths or order shows up here. Both
  // entries named old_things are listed, each with its own row count.
  EXPECT_EQ(text.out,
            "TABLE       STATE                    ROWS\n"
            "things      live                        6\n"
            "notes       live                        3\n"
            "old_things  dropped                     2\n"
            "notes       dropped                     1\n"
            "old_things  dropped                     1\n");
  test::ProgramRun json = dump("--json " + file());
  // A match at position 0 makes this a test of how the output begins.
  EXPECT_EQ(json.out.rfind("{\"tables\":[{\"name\":\"things\",\"rows\":6,", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"dropped\":[{\"name\":\"old_things\",\"rows\":2,"), std::string::npos);
}

// Status 0 means the rows were read whole, 1 that damage was met, and 2 that nothing could be
// exported: bad arguments, an unknown table or field, or a file that cannot be read. Salvage does
// not turn 1 into 0, even when it recovers every row. Damage counts only for the table asked for,
// so notes in broken.db gives 0.
TEST_F(DumpTool, ExitStatusSaysWhetherTheRowsWereReadWhole) {
  struct Case {
    std::string args;
    int status;
  };
  const std::vector<Case> cases = {
      {file() + " notes", 0},
      {dir_.file("broken.db") + " things", 1},
      {dir_.file("broken.db") + " things --salvage", 1},
      {dir_.file("broken.db") + " notes", 0},
      {dir_.file("missing.db") + " things", 2},
      {dir_.path() + " things", 2},
      {file() + " nothing", 2},
      {file() + " things --where nothing=1", 2},
      {file() + " things --where i8", 2},
      {file() + " --csv", 2},
      {"", 2},
      {file() + " things extra", 2},
      {"--bogus " + file(), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.args).status, c.status) << c.args;
  test::ProgramRun salvaged = dump(dir_.file("broken.db") + " things --salvage");
  // Six rows and the end line make 7. Line breaks inside values are escaped in NDJSON, so every
  // line feed counted ends a line.
  EXPECT_EQ(std::count(salvaged.out.begin(), salvaged.out.end(), '\n'), 7) << salvaged.out;
  EXPECT_NE(salvaged.out.find(R"("source":"orphan")"), std::string::npos);
}

TEST_F(DumpTool, HelpAndVersionGoToStandardOutputUsageErrorsToStandardError) {
  test::ProgramRun help = dump("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: orvik-dump", 0), 0u);
  for (const char* word : {"--csv", "--salvage", "--where", "Exit status", "dropped"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  test::ProgramRun version = dump("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("orvik-dump"), std::string::npos);
  // Run twice: first without error output, to show that nothing reaches standard output, then with
  // both streams merged, to show that the usage text does appear.
  EXPECT_EQ(dump("--bogus").out, "");
  EXPECT_NE(dump("--bogus", false).out.find("Usage: orvik-dump"), std::string::npos);
}

}  // namespace
}  // namespace orvik

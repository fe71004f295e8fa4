// Two files compared: pairs of small databases from the writer, B made from
// A's description with one kind of change, each checked against what the
// pair was built with through GET /api/diff, GET /api/diff-rows and
// orvik-diff.
#include "reading/comparison.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/comparison.h"
#include "api/database.h"
#include "api_helpers.h"
#include "test_util.h"
#include "writer/builder.h"
#include "writer/damage.h"

namespace orvik {
namespace {

using nlohmann::json;

// "items" (id int64, name text16, qty int32; version 1), 30 rows on four
// data pages, a Primary tree; "notes" (id int64, body text32; version 2),
// 4 rows.
DbSpec baseSpec() {
  // A version picks its fields from this list by name, and a row's values follow the order of its
  // version: for items, vals[1] is the name and vals[2] the qty.
  TableSpec items;
  items.name = "items";
  items.fields = {{"id", uint8_t(FieldType::Int64)},
                  {"name", uint8_t(FieldType::Text16)},
                  {"qty", uint8_t(FieldType::Int32)}};
  items.versions = {{1, {"id", "name", "qty"}}};
  for (uint64_t pk = 1; pk <= 30; pk++)
    items.rows.push_back({pk, 1, {int64_t(pk), "item " + std::to_string(pk), int64_t(pk)}});
  // Thirty rows at 8 to a page give pages of 8, 8, 8 and 6. The tests that cut the file or bend
  // the chain rely on this: two pages hold keys 1 to 16, three hold 1 to 24.
  items.maxRowsPerPage = 8;
  items.indexes = {{"pk_items", uint8_t(IndexType::Primary), {"id"}}};
  TableSpec notes;
  notes.name = "notes";
  notes.fields = {{"id", uint8_t(FieldType::Int64)}, {"body", uint8_t(FieldType::Text32)}};
  notes.versions = {{2, {"id", "body"}}};
  for (uint64_t pk = 1; pk <= 4; pk++) notes.rows.push_back({pk, 2, {int64_t(pk), "note"}});
  DbSpec def;
  def.tables = {items, notes};
  def.freePages = 2;
  def.comment = "base";
  // Seconds times 1,000,000,000 gives nanoseconds. The LL suffix makes the product 64 bits wide,
  // where 1.7e18 fits; plain int arithmetic would overflow.
  def.createTime = 1700000000LL * 1000000000;
  def.modifyTime = 1700000100LL * 1000000000;
  return def;
}

// Gives a reference into def, so a case edits the row in place. It holds only until a row or table
// is added, since the vectors may then move their elements.
RowSpec& rowOf(DbSpec& def, size_t table, uint64_t pk) {
  for (RowSpec& r : def.tables[table].rows)
    if (r.pk == pk) return r;
  // A key that no row has stops the test here, rather than let a case go on with a B that was
  // never changed.
  throw std::out_of_range("no row");
}

// What a pair must compare as, from how B was made.
struct TableExpect {
  std::string name;
  std::string state;
  // The counts stand in the order same, changed, added, removed: {29, 1, 0, 0} is 29 equal rows
  // and one changed.
  RowCounts rows;
  std::vector<std::string> fieldsAdded = {}, fieldsDropped = {};
  std::vector<int> versionsAdded = {};
  // The active version in A, then in B, with 0 on the side that lacks the table: {2, 0} for the
  // dropped notes, {0, 4} for the added tags.
  std::pair<int, int> activeVer = {0, 0};  // {0, 0}: not checked
};
struct RowExpect {
  uint64_t pk;
  std::string change;
  // The fields whose values differ. An added or removed row has none here, as it has values on one
  // side only.
  std::vector<std::string> fields;
  json a, b;  // the values the pair was built with (null for a missing row)
};
struct PairCase {
  std::string name;
  // A case sets either changeB or bytesB. writePair looks at bytesB first, so changeB may be null
  // when bytesB is given; without bytesB it must be set, as calling an empty std::function throws.
  std::function<void(DbSpec&)> changeB;  // B is A's description changed
  std::function<Bytes(const DbImage& a, const DbLayout& lay)> bytesB;  // or B's bytes
  std::vector<std::string> headerFields = {};
  std::vector<TableExpect> tables = {};
  std::string rowsTable = {};  // diff-rows of this table is checked
  std::vector<RowExpect> rows = {};
  // A difference in a table gives 1. A difference in the header alone leaves 0, as the last case
  // of pairCases() has it.
  int exitStatus = 0;
  std::string textLine = {};  // a line orvik-diff --rows prints
};

// The row counts can be checked by hand against baseSpec(): same, changed and removed add up to
// A's rows, and same, changed and added to B's. With {28, 0, 2, 2} both sums are 30.
std::vector<PairCase> pairCases() {
  const RowCounts allSame{30, 0, 0, 0}, notesSame{4, 0, 0, 0};
  return {
      {"identical",
       [](DbSpec&) {},
       nullptr,
       {},
       {{"items", "same", allSame}, {"notes", "same", notesSame}},
       "items",
       {},
       0,
       ""},
      {"one row changed in one field",
       [](DbSpec& d) { rowOf(d, 0, 7).vals[2] = int64_t(700); },
       nullptr,
       {},
       {{"items", "changed", {29, 1, 0, 0}}, {"notes", "same", notesSame}},
       "items",
       {{7,
         "changed",
         {"qty"},
         {{"id", 7}, {"name", "item 7"}, {"qty", 7}},
         {{"id", 7}, {"name", "item 7"}, {"qty", 700}}}},
       1,
       "~ items 7 qty: 7 -> 700"},
      {"rows added and removed",
       [](DbSpec& d) {
         std::erase_if(d.tables[0].rows, [](const RowSpec& r) { return r.pk == 3 || r.pk == 4; });
         // Keys 31 and 32 lie above A's last key, 30, so appending them keeps the rows in
         // ascending key order.
         for (uint64_t pk = 31; pk <= 32; pk++)
           d.tables[0].rows.push_back({pk, 1, {int64_t(pk), "new", int64_t(1)}});
       },
       nullptr,
       {},
       {{"items", "changed", {28, 0, 2, 2}}, {"notes", "same", notesSame}},
       "items",
       {{3, "removed", {}, {{"id", 3}, {"name", "item 3"}, {"qty", 3}}, nullptr},
        {4, "removed", {}, {{"id", 4}, {"name", "item 4"}, {"qty", 4}}, nullptr},
        {31, "added", {}, nullptr, {{"id", 31}, {"name", "new"}, {"qty", 1}}},
        {32, "added", {}, nullptr, {{"id", 32}, {"name", "new"}, {"qty", 1}}}},
       1,
       "+ items 31"},
      {"a version added, one row rewritten by it",
       [](DbSpec& d) {
         TableSpec& t = d.tables[0];
         t.fields.push_back({"colour", uint8_t(FieldType::Text16)});
         // Version 3 stands beside version 1, which the other 29 rows still use, so B holds rows
         // of both.
         t.versions.push_back({3, {"id", "name", "qty", "colour"}});
         // Key 5, now of version 3, with its old id, name and qty and a colour. All 30 rows are
         // still expected as same: a field that only B has does not make a row changed.
         rowOf(d, 0, 5) = {5, 3, {int64_t(5), "item 5", int64_t(5), "red"}};
       },
       nullptr,
       {},
       {{"items", "changed", allSame, {"colour"}, {}, {3}, {1, 3}}, {"notes", "same", notesSame}},
       "items",
       {},
       1,
       "items  changed  rows 30 same; schema: fields added colour"},
      {"a field dropped",
       [](DbSpec& d) {
         // The field is flagged and not erased, so version 1 can go on naming it and the active
         // version stays 1 on both sides.
         d.tables[0].fields[2].dropped = true;
         // Rows carry no value for a dropped field, so the value of qty, the last one, goes with
         // it. The rows still count as same, because the fields left in both files are equal.
         for (RowSpec& r : d.tables[0].rows) r.vals.pop_back();
       },
       nullptr,
       {},
       {{"items", "changed", allSame, {}, {"qty"}, {}, {1, 1}}, {"notes", "same", notesSame}},
       "items",
       {},
       1,
       "fields dropped qty"},
      {"a table dropped and one added",
       [](DbSpec& d) {
         // The table stays in the description, marked as deleted. The comparison must report it as
         // dropped, with its 4 rows removed and its fields dropped.
         d.tables[1].deleted = true;
         TableSpec tags;
         tags.name = "tags";
         tags.fields = {{"id", uint8_t(FieldType::Int64)}, {"label", uint8_t(FieldType::Text16)}};
         tags.versions = {{4, {"id", "label"}}};
         for (uint64_t pk = 1; pk <= 3; pk++) tags.rows.push_back({pk, 4, {int64_t(pk), "tag"}});
         d.tables.push_back(tags);
       },
       nullptr,
       {"nf"},  // B holds one more page: its next free page id differs
       {{"items", "same", allSame},
        {"notes", "dropped", {0, 0, 0, 4}, {}, {"id", "body"}, {}, {2, 0}},
        {"tags", "added", {0, 0, 3, 0}, {"id", "label"}, {}, {4}, {0, 4}}},
       "tags",
       {{1, "added", {}, nullptr, {{"id", 1}, {"label", "tag"}}},
        {2, "added", {}, nullptr, {{"id", 2}, {"label", "tag"}}},
        {3, "added", {}, nullptr, {{"id", 3}, {"label", "tag"}}}},
       1,
       "+ tags 2"},
      {"a header field changed",
       [](DbSpec& d) { d.comment = "changed"; },
       nullptr,
       {"cm"},
       {{"items", "same", allSame}, {"notes", "same", notesSame}},
       "items",
       {},
       0,
       "  cm     \"base\" -> \"changed\""},
  };
}

// The pages of a pair whose B has the same page count: all the same when B
// is A, else at least one changed.
struct Pair {
  // Holds both files. The handlers also get its path, which is how the name b.db in a request
  // finds B.
  test::TempDir dir;
  DbImage imageA;
  DbLayout layoutA;
  uint32_t pagesB = 0;
  std::string a() const { return dir.file("a.db"); }
  std::string b() const { return dir.file("b.db"); }
};

// Returns nothing because the ASSERT macros need a void function; the results go into pair. A is
// built the same way for every case, from baseSpec().
void writePair(const PairCase& c, Pair& pair) {
  pair.layoutA = buildDb(pair.imageA, baseSpec());
  ASSERT_TRUE(pair.imageA.save(pair.a()));
  if (c.bytesB) {
    Bytes b = c.bytesB(pair.imageA, pair.layoutA);
    ASSERT_TRUE(saveBytes(pair.b(), b));
    pair.pagesB = wholePageCount(b.size());
    return;
  }
  DbSpec definition = baseSpec();
  // baseSpec() returns a fresh description by value, so the change reaches B alone.
  c.changeB(definition);
  DbImage imageB;
  buildDb(imageB, definition);
  ASSERT_TRUE(imageB.save(pair.b()));
  pair.pagesB = imageB.pageCount();
}

void expectTables(const json& reply, const std::vector<TableExpect>& tables) {
  // The sizes must match before the loop indexes both lists. The order of the tables is checked
  // too, as entry i is compared with entry i.
  ASSERT_EQ(reply["tables"].size(), tables.size()) << reply["tables"].dump();
  for (size_t i = 0; i < tables.size(); i++) {
    const json& t = reply["tables"][i];
    const TableExpect& e = tables[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(t["name"], e.name);
    EXPECT_EQ(t["state"], e.state);
    EXPECT_EQ(t["rows"], json({{"same", e.rows.same},
                               {"changed", e.rows.changed},
                               {"added", e.rows.added},
                               {"removed", e.rows.removed}}));
    // An empty vector turns into the JSON array [], so a reply without such fields must say [] and
    // not null.
    EXPECT_EQ(t["schema"]["fieldsAdded"], json(e.fieldsAdded));
    EXPECT_EQ(t["schema"]["fieldsDropped"], json(e.fieldsDropped));
    EXPECT_EQ(t["schema"]["versionsAdded"], json(e.versionsAdded));
    if (e.activeVer != std::pair{0, 0}) {
      EXPECT_EQ(t["schema"]["activeVer"], json({e.activeVer.first, e.activeVer.second}));
    }
  }
}

void expectHeader(const json& reply, const std::vector<std::string>& fields) {
  // Compares the names of the differing fields and their order, not the values on either side.
  std::vector<std::string> named;
  for (const json& h : reply["header"]) named.push_back(h["field"]);
  EXPECT_EQ(named, fields) << reply["header"].dump();
}

void expectRows(const json& reply, const std::vector<RowExpect>& rows) {
  ASSERT_EQ(reply["rows"].size(), rows.size()) << reply.dump();
  // The list must be complete: with rows left out, a match of those shown would prove less.
  EXPECT_EQ(reply["more"], false);
  for (size_t i = 0; i < rows.size(); i++) {
    const json& r = reply["rows"][i];
    SCOPED_TRACE(rows[i].pk);
    EXPECT_EQ(r["pk"], rows[i].pk);
    EXPECT_EQ(r["change"], rows[i].change);
    EXPECT_EQ(r["fields"], json(rows[i].fields));
    EXPECT_EQ(r["a"], rows[i].a);
    EXPECT_EQ(r["b"], rows[i].b);
  }
}

// The arguments pass through a shell, so a path with a blank would be split. Error output is
// dropped, which leaves only standard output to parse or search.
test::ProgramRun runTool(const std::string& args) {
  return test::runShell(std::string(ORVIK_DIFF_BIN) + " " + args + " 2>/dev/null");
}

// json::parse throws on a body that is not one JSON value, and that fails the test. A reply with
// progress lines therefore has to be split first.
json getJson(const Handler& handler, const std::string& target) {
  return json::parse(test::get(handler, target).body);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PairCase. Without it a failing parameter would not be shown by its name.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

class ComparedPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(ComparedPairs, ThroughTheApiAndTheCommandLine) {
  const PairCase& c = GetParam();
  Pair pair;
  writePair(c, pair);
  OpenDatabase db;
  openDatabase(db, pair.a());
  auto diff = [&](const auto& req, auto& res) { handleDiff(db, pair.dir.path(), req, res); };
  auto rows = [&](const auto& req, auto& res) { handleDiffRows(db, pair.dir.path(), req, res); };

  json reply = getJson(diff, "/api/diff?with=b.db");
  EXPECT_EQ(reply["a"], json({{"f", pair.a()}, {"pages", pair.imageA.pageCount()}}));
  EXPECT_EQ(reply["b"], json({{"f", pair.b()}, {"pages", pair.pagesB}}));
  expectHeader(reply, c.headerFields);
  expectTables(reply, c.tables);
  const json& pages = reply["pages"];
  // Each page number falls under exactly one of the four counts, so they add up to the page count
  // of the longer file.
  uint64_t total = pages["same"].get<uint64_t>() + pages["changed"].get<uint64_t>() +
                   pages["onlyA"].get<uint64_t>() + pages["onlyB"].get<uint64_t>();
  EXPECT_EQ(total, std::max(pair.imageA.pageCount(), pair.pagesB));
  // True for two cases, the identical pair and the pair with another header comment. The latter
  // shows that a header change must leave the page counts alone.
  bool identicalPages = c.tables.size() == 2 && c.exitStatus == 0;
  EXPECT_EQ(pages["same"] == pair.imageA.pageCount(), identicalPages) << pages.dump();
  EXPECT_EQ(reply["damage"], json::array());

  // B is named by its full path here and by its bare name above, so both forms are covered.
  json listed = getJson(rows, "/api/diff-rows?tb=" + c.rowsTable + "&with=" + pair.b());
  expectRows(listed, c.rows);

  // The tool and the API must agree on tables, header and pages, so the expectations checked above
  // hold for the tool as well.
  test::ProgramRun tool = runTool("--json " + pair.a() + " " + pair.b());
  EXPECT_EQ(tool.status, c.exitStatus);
  json toolReply = json::parse(tool.out);
  EXPECT_EQ(toolReply["tables"], reply["tables"]);
  EXPECT_EQ(toolReply["header"], reply["header"]);
  EXPECT_EQ(toolReply["pages"], reply["pages"]);

  test::ProgramRun text = runTool("--rows " + pair.a() + " " + pair.b());
  EXPECT_EQ(text.status, c.exitStatus);
  EXPECT_NE(text.out.find(c.textLine), std::string::npos) << text.out;
}

INSTANTIATE_TEST_SUITE_P(Pairs, ComparedPairs, ::testing::ValuesIn(pairCases()),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "a field
                           // dropped" becomes "a_field_dropped". Two case names must not become
                           // equal this way.
                           std::string name;
                           for (char ch : info.param.name) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

// B cut short and B not an Orvik file: the comparison ends with what it
// could read.
TEST(ComparedDamagedPairs, BShorterThanAAndBNotAnOrvikFile) {
  test::ScopedTz utc("UTC");  // the zone ("tz") of both files' times is the same
  Pair pair;
  PairCase shorter{"B shorter", nullptr, [](const DbImage& a, const DbLayout& lay) {
                     // B keeps the pages up to the second data page of items.
                     Bytes bytes = a.bytes();
                     // The cut falls at the offset of the following page, so the second data page
                     // is kept whole as B's last page.
                     bytes.resize(pageFileOffset(lay.tables[0].dataPages[1] + 1));
                     return bytes;
                   }};
  writePair(shorter, pair);
  // Page ids start at 1, so the id of the last page kept is also the number of pages in B.
  uint32_t pagesB = pair.layoutA.tables[0].dataPages[1];
  OpenDatabase db;
  openDatabase(db, pair.a());
  auto diff = [&](const auto& req, auto& res) { handleDiff(db, pair.dir.path(), req, res); };
  json reply = getJson(diff, "/api/diff?with=b.db");
  EXPECT_EQ(reply["pages"], json({{"same", pagesB},
                                  {"changed", 0},
                                  {"onlyA", pair.imageA.pageCount() - pagesB},
                                  {"onlyB", 0}}));
  // The rows of items' first two data pages (8 each) are in B.
  expectTables(reply, {{"items", "changed", {16, 0, 0, 14}}, {"notes", "changed", {0, 0, 0, 4}}});
  ASSERT_FALSE(reply["damage"].empty());
  // The last page kept still links to the third data page, which has the next id. That page is cut
  // off, so the walk of items in B must note it as unreadable.
  EXPECT_EQ(
      reply["damage"][0],
      json({{"file", "b"}, {"table", "items"}, {"page", pagesB + 1}, {"what", "unreadable page"}}));
  // A damaged B still counts as a difference, status 1, and not as a failure to compare, status 2.
  EXPECT_EQ(runTool(pair.a() + " " + pair.b()).status, 1);

  // The loop ends after 1,291 lines of 31 bytes, 40,021 bytes in all.
  std::string text;
  while (text.size() < 40000) text += "not a database, just some text\n";
  std::string foreign = pair.dir.write("foreign.txt", text);
  reply = getJson(diff, "/api/diff?with=foreign.txt");
  uint32_t foreignPages = wholePageCount(text.size());
  EXPECT_EQ(reply["pages"], json({{"same", 0},
                                  {"changed", foreignPages},
                                  {"onlyA", pair.imageA.pageCount() - foreignPages},
                                  {"onlyB", 0}}));
  expectHeader(reply, {"magic", "ver", "pgsz", "nf", "tp", "tc", "ct", "mt", "fs", "fc", "gf", "cm",
                       "ctNs", "mtNs"});
  expectTables(reply, {{"items", "dropped", {0, 0, 0, 30}, {}, {"id", "name", "qty"}},
                       {"notes", "dropped", {0, 0, 0, 4}, {}, {"id", "body"}}});
  test::ProgramRun tool = runTool(pair.a() + " " + foreign);
  EXPECT_EQ(tool.status, 1);
  // runTool drops error output, so this message must come on standard output, as part of the
  // result.
  EXPECT_NE(tool.out.find("B is not an Orvik file"), std::string::npos) << tool.out;
}

TEST(ComparisonErrors, RepliesAndExitStatus) {
  test::TempDir dir;
  DbImage image;
  buildDb(image, baseSpec());
  ASSERT_TRUE(image.save(dir.file("a.db")));
  OpenDatabase db;
  auto diff = [&](const auto& req, auto& res) { handleDiff(db, dir.path(), req, res); };
  auto rows = [&](const auto& req, auto& res) { handleDiffRows(db, dir.path(), req, res); };
  // No file is open yet, and this must be reported before the other parameters count. The requests
  // after openDatabase() get "not found" instead.
  EXPECT_EQ(test::get(diff, "/api/diff?with=a.db").body, "{\"e\":\"no db\"}\n");
  EXPECT_EQ(test::get(rows, "/api/diff-rows?with=a.db&tb=items").body, "{\"e\":\"no db\"}\n");
  openDatabase(db, dir.file("a.db"));
  for (const char* target :
       {"/api/diff?with=missing.db", "/api/diff?with=", "/api/diff", "/api/diff?with=%2F",
        "/api/diff-rows?with=missing.db&tb=items", "/api/diff-rows?with=a.db&tb=nothing"}) {
    // "/api/diff" is also the beginning of "/api/diff-rows", so the longer path is the one to test
    // for.
    Handler h = std::string(target).starts_with("/api/diff-rows") ? Handler(rows) : Handler(diff);
    EXPECT_EQ(test::get(h, target).body, "{\"e\":\"not found\"}\n") << target;
  }
  // A file compared with itself, by an absolute path and by one relative
  // to the working directory.
  EXPECT_EQ(getJson(diff, "/api/diff?with=" + dir.file("a.db"))["header"], json::array());
  EXPECT_EQ(getJson(diff, "/api/diff?with=./a.db")["tables"][0]["state"], "same");

  // Status 2 stands for a comparison that could not be made: a missing file, a directory, one path
  // only, an unknown option, --table without --rows, or a table neither file has.
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {dir.file("a.db") + " " + dir.file("a.db"), 0},
      {dir.file("a.db") + " " + dir.file("missing.db"), 2},
      {dir.file("a.db") + " " + dir.path(), 2},
      {dir.file("a.db"), 2},
      {"--bogus " + dir.file("a.db") + " " + dir.file("a.db"), 2},
      {"--table items " + dir.file("a.db") + " " + dir.file("a.db"), 2},
      {"--rows --table nothing " + dir.file("a.db") + " " + dir.file("a.db"), 2},
      {"--help", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(runTool(c.args).status, c.status) << c.args;
  EXPECT_NE(runTool("--help").out.find("Exit status"), std::string::npos);
}

// The limit of /api/diff-rows, and the progress lines of /api/diff.
TEST(ComparisonReplies, RowLimitAndProgressLines) {
  test::TempDir dir;
  DbImage imageA, imageB;
  buildDb(imageA, baseSpec());
  DbSpec changed = baseSpec();
  // Every name changes, so all 30 rows of items differ and a limit of 5 has something to cut.
  for (uint64_t pk = 1; pk <= 30; pk++) rowOf(changed, 0, pk).vals[1] = std::string("renamed");
  buildDb(imageB, changed);
  ASSERT_TRUE(imageA.save(dir.file("a.db")));
  ASSERT_TRUE(imageB.save(dir.file("b.db")));
  OpenDatabase db;
  openDatabase(db, dir.file("a.db"));
  auto diff = [&](const auto& req, auto& res) { handleDiff(db, dir.path(), req, res); };
  auto rows = [&](const auto& req, auto& res) { handleDiffRows(db, dir.path(), req, res); };
  json limited = getJson(rows, "/api/diff-rows?with=b.db&tb=items&limit=5");
  ASSERT_EQ(limited["rows"].size(), 5u);
  EXPECT_EQ(limited["more"], true);
  EXPECT_EQ(limited["rows"][4]["pk"], 5);
  EXPECT_EQ(getJson(rows, "/api/diff-rows?with=b.db&tb=items")["rows"].size(), 30u);
  // A limit equal to the number of differing rows leaves nothing over, so "more" must be false and
  // not merely mean that the limit was reached.
  EXPECT_EQ(getJson(rows, "/api/diff-rows?with=b.db&tb=items&limit=30")["more"], false);

  std::string body = test::get(diff, "/api/diff?with=b.db&progress=1").body;
  std::vector<json> lines;
  // Takes the body apart at each newline. Text after the last newline would be passed over, so the
  // final reply counts only if it ends with one.
  for (size_t at = 0, end; (end = body.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(json::parse(body.substr(at, end - at)));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), json({{"phase", "pages"}, {"done", 0}, {"total", imageA.pageCount()}}));
  // The last line must be the whole reply, equal to what the same request gives without progress
  // lines.
  EXPECT_EQ(lines.back(), getJson(diff, "/api/diff?with=b.db"));
}

// The walk along a data chain: keys that go back are left out and noted,
// a chain that leads back into itself ends.
TEST(DataChainRows, SkipsKeysOutOfOrderAndEndsAtALoop) {
  DbImage image;
  DbLayout lay = buildDb(image, baseSpec());
  const std::vector<uint32_t>& pages = lay.tables[0].dataPages;
  ASSERT_GE(pages.size(), 3u);
  // The third page's next link leads back to the first: its rows come again.
  damage::setNextLink(image.page(pages[2]), pages[0]);
  MemoryPageSource source(image.bytes());
  std::vector<TableInfo> tables = decodeCatalog(source, *source.readHeaderBlock());
  DamageNotes notes;
  // The walk writes its notes as it advances, so they are complete only after the loop below has
  // run to its end.
  DataChainRows rows(source, &tables[0], &notes);
  std::vector<uint64_t> keys;
  for (; rows.row(); rows.advance()) keys.push_back(rows.row()->primaryKey);
  std::vector<uint64_t> expected;
  // Three pages of 8 rows give keys 1 to 24. Rows 25 to 30 are on the fourth page, which no link
  // reaches now that the third leads back to the first.
  for (uint64_t pk = 1; pk <= 24; pk++) expected.push_back(pk);
  EXPECT_EQ(keys, expected);
  bool disorder = false, loop = false;
  // Back on the first page, key 1 follows key 24, so the disorder is noted with that page's id.
  // The loop is looked for without regard to its page.
  for (const DamageNote& n : notes) {
    disorder |= n.kind == DamageKind::RowKeyOutOfOrder && n.page == pages[0];
    loop |= n.kind == DamageKind::LinkLoop;
  }
  EXPECT_TRUE(disorder);
  EXPECT_TRUE(loop);
}

}  // namespace
}  // namespace orvik

// Reads spread over threads: the crew that a whole-file pass keeps, and the
// check, the space report and the comparison over files big enough that
// they read on several threads (the ThreadSanitizer build runs these too).
#include "reading/reading_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "reading/catalog.h"
#include "reading/check.h"
#include "reading/comparison.h"
#include "reading/space.h"
#include "writer/builder.h"

namespace orvik {
namespace {

// Every part of every spread is done once, and by the time forEachPart
// returns; the same crew serves spread after spread of any size.
TEST(ReadingCrew, EachPartOnceBeforeTheSpreadReturns) {
  ReadingCrew crew;
  for (size_t parts : {0u, 1u, 2u, 3u, 8u, 1u, 57u, 500u, 2u}) {
    std::vector<std::atomic<int>> done(parts);
    crew.forEachPart(parts, [&](size_t part) { done[part]++; });
    for (size_t part = 0; part < parts; part++)
      EXPECT_EQ(done[part].load(), 1) << parts << " parts, part " << part;
  }
}

// A table of many data pages and index leaves: the check and the space
// report read them on several threads and give the same report every time.
TEST(ReadingThreads, WholeFileWorkGivesTheSameReportEveryTime) {
  TableSpec t;
  t.name = "items";
  t.fields = {{"id", uint8_t(FieldType::Int64)}, {"name", uint8_t(FieldType::Text16)}};
  t.versions = {{1, {"id", "name"}}};
  for (uint64_t pk = 1; pk <= 1200; pk++) t.rows.push_back({pk, 1, {int64_t(pk), "item"}});
  t.maxRowsPerPage = 2;
  t.indexes = {{"pk_items", uint8_t(IndexType::Primary), {"id"}}};
  DbSpec def;
  def.tables = {t};
  def.maxEntriesPerNode = 2;
  DbImage img;
  buildDb(img, def);
  MemoryPageSource source(img.bytes());
  CheckOptions headersOnly;
  headersOnly.leafHeadersOnly = true;
  CheckReport first = checkDatabase(source);
  EXPECT_TRUE(first.findings.empty());
  SpaceReport space = measureSpace(source);
  ASSERT_EQ(space.tables.size(), 1u);
  EXPECT_EQ(space.tables[0].rows, 1200u);
  EXPECT_EQ(space.tables[0].dataPages, 600u);
  ASSERT_EQ(space.indexes.size(), 1u);
  EXPECT_EQ(space.indexes[0].entries, 1200u);
  for (int round = 0; round < 3; round++) {
    EXPECT_EQ(checkDatabase(source).pagesByOwnerKind, first.pagesByOwnerKind);
    EXPECT_TRUE(checkDatabase(source, headersOnly).findings.empty());
    SpaceReport again = measureSpace(source);
    EXPECT_EQ(again.tables[0].used, space.tables[0].used);
    EXPECT_EQ(again.indexes[0].pages, space.indexes[0].pages);
  }
}

// Tables whose rows are paired on threads of their own still come in
// catalog order with their own counts, and a comparison stopped at its
// first question keeps a run of tables from the first.
TEST(ReadingThreads, ComparisonPairsTablesSideBySideAndStopsPartWay) {
  constexpr uint64_t kRows = 300;  // a page a row: more pages than between two questions
  auto table = [](std::string name) {
    TableSpec t;
    t.name = std::move(name);
    t.fields = {{"id", uint8_t(FieldType::Int64)}, {"name", uint8_t(FieldType::Text16)}};
    t.versions = {{1, {"id", "name"}}};
    for (uint64_t pk = 1; pk <= kRows; pk++) t.rows.push_back({pk, 1, {int64_t(pk), "row"}});
    t.maxRowsPerPage = 1;
    return t;
  };
  DbSpec definitionA, definitionB;
  for (const char* name : {"t0", "t1", "t2", "t3", "t4"}) definitionA.tables.push_back(table(name));
  definitionB = definitionA;
  for (uint64_t pk = 1; pk <= 7; pk++) definitionB.tables[1].rows[pk * 10].vals[1] = "other";
  definitionB.tables[3].rows.resize(kRows - 20);
  definitionB.tables.erase(definitionB.tables.begin() + 4);
  definitionB.tables.push_back(table("t5"));
  DbImage imageA, imageB;
  buildDb(imageA, definitionA);
  buildDb(imageB, definitionB);
  MemoryPageSource sourceA(imageA.bytes()), sourceB(imageB.bytes());
  std::vector<TableInfo> tablesA = decodeCatalog(sourceA, imageA.header());
  std::vector<TableInfo> tablesB = decodeCatalog(sourceB, imageB.header());
  ComparedFile a{&sourceA, tablesA}, b{&sourceB, tablesB};

  struct Expected {
    const char* name;
    TableState state;
    RowCounts rows;
  };
  const std::vector<Expected> expected = {
      {"t0", TableState::Same, {kRows, 0, 0, 0}},
      {"t1", TableState::Changed, {kRows - 7, 7, 0, 0}},
      {"t2", TableState::Same, {kRows, 0, 0, 0}},
      {"t3", TableState::Changed, {kRows - 20, 0, 0, 20}},
      {"t4", TableState::Dropped, {0, 0, 0, kRows}},
      {"t5", TableState::Added, {0, 0, kRows, 0}},
  };
  for (int round = 0; round < 3; round++) {
    FileComparison c = compareFiles(a, b);
    EXPECT_FALSE(c.stopped);
    ASSERT_EQ(c.tables.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
      EXPECT_EQ(c.tables[i].name, expected[i].name) << "round " << round;
      EXPECT_EQ(c.tables[i].state, expected[i].state) << expected[i].name;
      EXPECT_EQ(c.tables[i].rows, expected[i].rows) << expected[i].name;
    }
  }

  FileComparison stopped = compareFiles(a, b, [](const ComparisonProgress&) { return false; });
  EXPECT_TRUE(stopped.stopped);
  ASSERT_LE(stopped.tables.size(), expected.size());
  for (size_t i = 0; i < stopped.tables.size(); i++)
    EXPECT_EQ(stopped.tables[i].name, expected[i].name);
}

// Pages compared in batches side by side still give their runs in order,
// joined across the batches' edges, and count the pages only one file has.
TEST(ReadingThreads, PagesComparedSideBySideGiveRunsInOrder) {
  TableSpec t;
  t.name = "items";
  t.fields = {{"id", uint8_t(FieldType::Int64)}};
  t.versions = {{1, {"id"}}};
  for (uint64_t pk = 1; pk <= 900; pk++) t.rows.push_back({pk, 1, {int64_t(pk)}});
  t.maxRowsPerPage = 1;
  DbSpec definition;
  definition.tables = {t};
  DbImage image;
  buildDb(image, definition);
  std::vector<uint8_t> bytesA = image.bytes(), bytesB = bytesA;
  const uint32_t pagesA = wholePageCount(bytesA.size());
  ASSERT_GT(pagesA, 600u);
  // Runs across the edge of a batch of 32 pages, across the edge of eight
  // batches, and at the end: 40 pages only B has.
  for (uint32_t page : {31u, 32u, 33u, 256u, 257u, 258u}) bytesB[pageFileOffset(page) + 100] ^= 1;
  bytesB.resize(bytesB.size() + 40 * kPageSize, 0);
  MemoryPageSource a(bytesA), b(bytesB);
  for (int round = 0; round < 3; round++) {
    PageComparison r = comparePages(a, b);
    EXPECT_EQ(r.changed, 6u);
    EXPECT_EQ(r.same, pagesA - 6);
    EXPECT_EQ(r.onlyB, 40u);
    EXPECT_EQ(r.compared, pagesA + 40);
    EXPECT_EQ(r.differing, (std::vector<PageRun>{{31, 3}, {256, 3}, {pagesA + 1, 40}}));
    EXPECT_EQ(r.dataPagesA, 900u);
    EXPECT_EQ(r.dataPagesB, 900u);
  }
}

}  // namespace
}  // namespace orvik

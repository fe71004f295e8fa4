// Reads spread over threads: the crew that a whole-file pass keeps, and the
// check and space report over files big enough that they read on several
// threads (the ThreadSanitizer build runs these too).
#include "reading/reading_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "reading/check.h"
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

}  // namespace
}  // namespace orvik

#include "reading/chains.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <optional>

#include "api/database.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api_helpers.h"
#include "shrinking_source.h"
#include "test_util.h"
#include "writer/builder.h"
#include "writer/chains.h"
#include "writer/image.h"
#include "writer/put.h"

namespace orvik {
namespace {

std::vector<uint32_t> heapIds(const std::vector<HeapPageInfo>& chain) {
  std::vector<uint32_t> ids;
  for (const auto& p : chain) ids.push_back(p.pageId);
  return ids;
}

// The free chain of source from the first free page of the header block hdr.
std::vector<uint32_t> freeChainOf(const PageSource& source, const HeaderBlock& hdr) {
  return walkFreeChain(source, le32(&hdr[header_block::kFirstFreePage]));
}

// One heap page: its id, next link and type byte.
struct HeapLink {
  uint32_t pid, next;
  uint8_t type = uint8_t(PageType::Heap);
};

TEST(HeapChain, WalkStopsAtTheEndOfTheChain) {
  struct Case {
    const char* name;
    std::vector<HeapLink> links;
    uint32_t firstHeapPage;
    std::vector<uint32_t> listed;
  } cases[] = {
      {"two pages", {{5, 9}, {9, 0}}, 5, {5, 9}},
      {"second page of another type", {{5, 9}, {9, 0, uint8_t(PageType::Data)}}, 5, {5}},
      {"first page of another type", {{5, 0, uint8_t(PageType::Data)}}, 5, {}},
      {"page linking to itself", {{4, 4}}, 4, {4}},
      {"two pages linking to each other", {{2, 6}, {6, 2}}, 2, {2, 6}},
      {"loop back to the middle", {{1, 3}, {3, 5}, {5, 7}, {7, 3}}, 1, {1, 3, 5, 7}},
      {"link past the end of the file", {{3, 500}}, 3, {3}},
      {"first page past the end", {}, 500, {}},
      {"no first page", {{1, 0}}, 0, {}},
  };
  for (const auto& c : cases) {
    DbImage img;
    for (int i = 0; i < 9; i++) img.addPage();
    for (const auto& l : c.links) {
      writeHeapPage(img.page(l.pid), l.next, 0, 100);
      img.page(l.pid)[0] = l.type;
    }
    EXPECT_EQ(heapIds(walkHeapChain(MemoryPageSource(img.bytes()), c.firstHeapPage)), c.listed)
        << c.name;
  }
}

TEST(HeapChain, ItemsCarryTheLinksAndUsageAsStored) {
  DbImage img;
  for (int i = 0; i < 9; i++) img.addPage();
  writeHeapPage(img.page(5), 9, 77, 2 * kPageSize);
  writeHeapPage(img.page(9), 0, 5, 256);
  EXPECT_EQ(toJson(walkHeapChain(MemoryPageSource(img.bytes()), 5)),
            R"([{"id":5,"nx":9,"pv":77,"use":32768,"us":200},)"
            R"({"id":9,"nx":0,"pv":5,"use":256,"us":1.5625}])");
}

// The free chain over a nine-page file whose pages link as given (big-endian
// link at offset 0).
std::vector<uint32_t> freeWalk(const test::TempDir& tmp,
                               const std::vector<std::pair<uint32_t, uint32_t>>& links,
                               uint32_t start) {
  DbImage img;
  for (int i = 0; i < 9; i++) img.addPage();
  for (auto [pid, next] : links) writeFreePage(img.page(pid), next);
  HeaderFields h;
  h.freeStart = start;
  img.setHeader(h);
  EXPECT_TRUE(img.save(tmp.file("free.db")));
  return freeChainOf(FilePageSource(tmp.file("free.db")), img.header());
}

TEST(FreeChain, WalkListsThePagesItReads) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> links;
    uint32_t start;
    std::vector<uint32_t> listed;
  } cases[] = {
      {"two pages", {{7, 3}, {3, 0}}, 7, {7, 3}},
      {"link past the end of the file ends the chain", {{2, 4000}}, 2, {2}},
      {"start past the end of the file", {}, 4000, {}},
      {"page linking to itself", {{6, 6}}, 6, {6}},
      {"two pages linking to each other", {{6, 2}, {2, 6}}, 6, {6, 2}},
      {"loop back to the middle", {{1, 8}, {8, 4}, {4, 5}, {5, 8}}, 1, {1, 8, 4, 5}},
      {"no free start", {{1, 2}}, 0, {}},
  };
  test::TempDir tmp;
  for (const auto& c : cases) EXPECT_EQ(freeWalk(tmp, c.links, c.start), c.listed) << c.name;
}

TEST(FreeChain, LinkIsBigEndian) {
  test::TempDir tmp;
  DbImage img;
  for (int i = 0; i < 3; i++) img.addPage();
  Page& p = img.page(3);
  p[0] = 0x00, p[1] = 0x00, p[2] = 0x01, p[3] = 0x02;
  ASSERT_TRUE(img.save(tmp.file("free.db")));
  // Page 3 links to page 258 (0x0102), past the end: the walk ends there.
  DamageNotes damage;
  EXPECT_EQ(walkFreeChain(FilePageSource(tmp.file("free.db")), 3, &damage),
            (std::vector<uint32_t>{3}));
  EXPECT_EQ(damage, (DamageNotes{{258, 0, DamageKind::UnreadablePage}}));
}

TEST(FreeChain, FileThatCannotBeOpenedListsNothing) {
  test::TempDir tmp;
  HeaderBlock hdr{};
  putLe32(&hdr[header_block::kFirstFreePage], 3);
  DamageNotes damage;
  EXPECT_EQ(walkFreeChain(FilePageSource(tmp.file("missing.db")), 3, &damage),
            std::vector<uint32_t>{});
  EXPECT_EQ(damage, (DamageNotes{{3, 0, DamageKind::UnreadablePage}}));
}

// A file that ends inside a page: both walks stop before that page (it
// cannot be read whole), and their damage notes name it.
TEST(Chains, WalksEndAtAPageCutShortByTheEndOfTheFile) {
  struct Case {
    const char* name;
    uint64_t size;
    std::vector<uint32_t> heap, free;
    uint32_t freeStop;  // the free page that could not be read (0: none)
  } cases[] = {
      {"whole file", kHeaderBlockSize + 6 * kPageSize, {1, 2, 3}, {4, 5, 6}, 0},
      {"last free page cut", kHeaderBlockSize + 5 * kPageSize + 100, {1, 2, 3}, {4, 5}, 6},
      {"only the prefix of the last free page",
       kHeaderBlockSize + 5 * kPageSize + 20,
       {1, 2, 3},
       {4, 5},
       6},
      {"last heap page cut", kHeaderBlockSize + 2 * kPageSize + 100, {1, 2}, {}, 4},
  };
  test::TempDir tmp;
  DbImage img;
  writeHeapPage(img.page(1), 2, 0, 10);
  writeHeapPage(img.page(2), 3, 1, 10);
  writeHeapPage(img.page(3), 0, 2, 10);
  writeFreePage(img.page(4), 5);
  writeFreePage(img.page(5), 6);
  writeFreePage(img.page(6), 0);
  for (const auto& c : cases) {
    ASSERT_TRUE(img.save(tmp.file("cut.db"), c.size));
    FilePageSource file(tmp.file("cut.db"));
    DamageNotes heapDamage, freeDamage;
    EXPECT_EQ(heapIds(walkHeapChain(file, 1, &heapDamage)), c.heap) << c.name;
    EXPECT_EQ(walkFreeChain(file, 4, &freeDamage), c.free) << c.name;
    EXPECT_EQ(heapDamage.size(), c.heap.size() < 3 ? 1u : 0u) << c.name;
    if (!heapDamage.empty()) {
      EXPECT_EQ(heapDamage[0], (DamageNote{3, 0, DamageKind::UnreadablePage})) << c.name;
    }
    if (c.freeStop == 0)
      EXPECT_TRUE(freeDamage.empty()) << c.name;
    else
      EXPECT_EQ(freeDamage, (DamageNotes{{c.freeStop, 0, DamageKind::UnreadablePage}})) << c.name;
  }
}

// A file cut short while a walk reads it: the prefix of a page cut inside
// still reads, so the walks take the size again at their end and end at the
// first page no longer wholly inside the file.
TEST(Chains, FileThatShrinksDuringTheWalkEndsAtItsLastWholePage) {
  DbImage img;
  writeHeapPage(img.page(1), 2, 0, 10);
  writeHeapPage(img.page(2), 3, 1, 10);
  writeHeapPage(img.page(3), 4, 2, 10);
  writeHeapPage(img.page(4), 0, 3, 10);
  struct Case {
    int readsBefore;  // the read that first sees the shorter file
    size_t newSize;
    std::vector<uint32_t> listed;
    std::optional<DamageNote> stop;
  } cases[] = {
      {2, kHeaderBlockSize + kPageSize + 100, {1}, DamageNote{2, 0, DamageKind::UnreadablePage}},
      {3,
       kHeaderBlockSize + 2 * kPageSize + 20,
       {1, 2},
       DamageNote{3, 0, DamageKind::UnreadablePage}},
      {3, kHeaderBlockSize + 2 * kPageSize, {1, 2}, DamageNote{3, 0, DamageKind::UnreadablePage}},
      {4, kHeaderBlockSize + 4 * kPageSize, {1, 2, 3, 4}, std::nullopt},  // not shrunk
  };
  for (const auto& c : cases) {
    DamageNotes heapDamage, freeDamage;
    test::ShrinkingSource heapSource(img.bytes(), c.readsBefore, c.newSize);
    EXPECT_EQ(heapIds(walkHeapChain(heapSource, 1, &heapDamage)), c.listed) << c.newSize;
    EXPECT_EQ(heapDamage, c.stop ? DamageNotes{*c.stop} : DamageNotes{}) << c.newSize;

    // The same links as a free chain (big-endian at offset 0).
    DbImage freeImg;
    for (uint32_t pid = 1; pid <= 4; pid++) writeFreePage(freeImg.page(pid), pid < 4 ? pid + 1 : 0);
    test::ShrinkingSource freeSource(freeImg.bytes(), c.readsBefore, c.newSize);
    EXPECT_EQ(walkFreeChain(freeSource, 1, &freeDamage), c.listed) << c.newSize;
    EXPECT_EQ(freeDamage, c.stop ? DamageNotes{*c.stop} : DamageNotes{}) << c.newSize;
  }
}

// A file image with a file state of the test's choosing; counts its reads.
class StatedSource : public PageSource {
 public:
  StatedSource(Bytes bytes, std::optional<FileState> state)
      : bytes_(std::move(bytes)), state_(state) {}
  bool isOpen() const override { return true; }
  std::optional<uint64_t> size() const override { return bytes_.size(); }
  std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const override {
    reads++;
    if (changeOnRead && reads == changeOnRead) state_->modifiedNs++;
    return MemoryPageSource(bytes_).readBytes(offset, out);
  }
  std::optional<FileState> fileState() const override { return state_; }
  void change(Bytes bytes) {
    bytes_ = std::move(bytes);
    state_->modifiedNs++;
  }
  mutable int reads = 0;
  int changeOnRead = 0;  // the read after which the file's state changes (0: never)

 private:
  Bytes bytes_;
  mutable std::optional<FileState> state_;
};

// The free chain 2 -> 4 -> 6, or 2 -> 5 with `shorter`.
Bytes freeChainFile(bool shorter = false) {
  DbImage img;
  for (int i = 0; i < 6; i++) img.addPage();
  writeFreePage(img.page(2), shorter ? 5 : 4);
  writeFreePage(img.page(4), 6);
  writeFreePage(img.page(5), 0);
  writeFreePage(img.page(6), 0);
  return img.bytes();
}

// A state whose times lie `ageSeconds` in the past.
FileState stateOfAge(int64_t ageSeconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t ns = (int64_t(now.tv_sec) - ageSeconds) * 1000000000;
  return FileState{1, 2, 4096 + 6 * kPageSize, ns, ns};
}

// A second walk of an unchanged file reads nothing; any change of the
// file's state, of the first page, a file written in the last second or a
// source without a state walks again.
TEST(FreeChainMemo, WalksAgainOnlyWhenTheFileMayHaveChanged) {
  const std::vector<uint32_t> chain{2, 4, 6}, shorter{2, 5};
  {
    FreeChainMemo memo;
    StatedSource file(freeChainFile(), stateOfAge(60));
    EXPECT_EQ(memo.walk(file, 2), chain);
    EXPECT_EQ(file.reads, 3);
    EXPECT_EQ(memo.walk(file, 2), chain);
    EXPECT_EQ(file.reads, 3) << "an unchanged file is not read again";
    EXPECT_EQ(memo.walk(file, 4), (std::vector<uint32_t>{4, 6})) << "another first page";
    file.change(freeChainFile(true));
    EXPECT_EQ(memo.walk(file, 2), shorter) << "a changed file";
  }
  struct Case {
    const char* name;
    std::optional<int64_t> ageSeconds;  // of the file's times; none: no file state
    int changeOnRead;
  } walkedEachTime[] = {
      {"no file state", std::nullopt, 0},
      // Dated a second ahead of the clock, so both walks fall within its
      // last second even on a slow machine.
      {"written in the last second", -1, 0},
      {"changed during the walk", 60, 2},
  };
  for (const auto& c : walkedEachTime) {
    std::optional<FileState> state;
    if (c.ageSeconds) state = stateOfAge(*c.ageSeconds);
    FreeChainMemo memo;
    StatedSource file(freeChainFile(), state);
    file.changeOnRead = c.changeOnRead;
    EXPECT_EQ(memo.walk(file, 2), chain) << c.name;
    int afterFirst = file.reads;
    EXPECT_EQ(memo.walk(file, 2), chain) << c.name;
    EXPECT_EQ(file.reads, 2 * afterFirst) << c.name;
  }
}

TEST(Chains, BuiltDatabaseChainsAreWalkedWhole) {
  test::TempDir tmp;
  DbSpec def;
  TableSpec t;
  t.name = "orders";
  t.fields = {{"id", uint8_t(FieldType::Int64)}};
  t.versions = {{1, {"id"}}};
  t.rows = {{1, 1, {int64_t(10)}}};
  t.heapUsed = {100, 8192, 16384, 40};
  def.tables = {t, t};
  def.tables[1].name = "items";
  def.tables[1].versions[0].version = 2;
  def.tables[1].rows[0].version = 2;
  def.freePages = 5;
  DbImage img;
  DbLayout lay = buildDb(img, def);
  ASSERT_TRUE(img.save(tmp.file("built.db")));

  FilePageSource file(tmp.file("built.db"));
  for (const auto& table : lay.tables) {
    EXPECT_EQ(heapIds(walkHeapChain(file, table.firstHeapPage)), table.heapPages) << table.name;
  }
  std::vector<uint32_t> free = freeChainOf(file, img.header());
  EXPECT_EQ(free, lay.freePages);
  EXPECT_EQ(free.size(), 5u);
}

TEST(ChainEndpoints, RepliesOverTheOpenDatabase) {
  test::TempDir tmp;
  DbImage img;
  for (int i = 0; i < 9; i++) img.addPage();
  writeHeapPage(img.page(5), 9, 0, 8192);
  writeHeapPage(img.page(9), 0, 5, 0);
  writeFreePage(img.page(7), 3);
  writeFreePage(img.page(3), 0);
  HeaderFields h;
  h.freeStart = 7;
  img.setHeader(h);
  ASSERT_TRUE(img.save(tmp.file("c.db")));

  OpenDatabase db;
  auto heap = [&](const auto& req, auto& res) { handleHeapChain(db, req, res); };
  auto free = [&](const auto& req, auto& res) { handleFreePages(db, req, res); };
  const std::string none = "{\"pages\":null,\"total\":0}\n";
  EXPECT_EQ(test::get(heap, "/api/heap-chain?id=5").body, none);  // no database
  EXPECT_EQ(test::get(free, "/api/free-pages").body, none);

  openDatabase(db, tmp.file("c.db"));
  EXPECT_EQ(test::get(heap, "/api/heap-chain?id=5").body,
            R"({"pages":[{"id":5,"nx":9,"pv":0,"use":8192,"us":50},)"
            R"({"id":9,"nx":0,"pv":5,"use":0,"us":0}],"total":2})"
            "\n");
  EXPECT_EQ(test::get(heap, "/api/heap-chain?id=0009").body,
            R"({"pages":[{"id":9,"nx":0,"pv":5,"use":0,"us":0}],"total":1})"
            "\n");
  for (const char* target :
       {"/api/heap-chain", "/api/heap-chain?id=abc", "/api/heap-chain?id=-5"}) {
    EXPECT_EQ(test::get(heap, target).body, none) << target;
  }
  EXPECT_EQ(test::get(free, "/api/free-pages").body, "{\"pages\":[7,3],\"total\":2}\n");

  // The free chain starts from the header copy taken at open, not the file.
  h.freeStart = 3;
  img.setHeader(h);
  ASSERT_TRUE(img.save(tmp.file("c.db")));
  EXPECT_EQ(test::get(free, "/api/free-pages").body, "{\"pages\":[7,3],\"total\":2}\n");
  // A file removed under the open database reads as nothing.
  ASSERT_EQ(std::remove(tmp.file("c.db").c_str()), 0);
  EXPECT_EQ(test::get(free, "/api/free-pages").body, none);
  EXPECT_EQ(test::get(heap, "/api/heap-chain?id=5").body, none);
}

}  // namespace
}  // namespace orvik

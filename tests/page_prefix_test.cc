// The 20-byte page prefix read that the census, the compact census and the
// chain walks share.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "api/compact_census.h"
#include "reading/census.h"
#include "reading/chains.h"
#include "reading/page_source.h"
#include "test_util.h"
#include "writer/builder.h"
#include "writer/chains.h"
#include "writer/image.h"

namespace orvik {
namespace {

constexpr uint64_t kThreePages = kHeaderBlockSize + 3 * kPageSize;

// Three heap pages whose prefixes differ in every field.
DbImage threeDistinctPages() {
  DbImage img;
  for (uint32_t pid = 1; pid <= 3; pid++) {
    writeHeapPage(img.page(pid), 100 + pid, 200 + pid, 300 + pid);
    img.page(pid)[0] = uint8_t(pid);
  }
  return img;
}

PagePrefix prefixOf(const Page& page) {
  PagePrefix prefix;
  std::memcpy(prefix.data(), page.data(), prefix.size());
  return prefix;
}

// Only pages that lie wholly inside the file are read: the same pages
// readPage reads, though only their first 20 bytes are read.
TEST(PagePrefixReader, ReadsThePrefixOfWholePagesOnly) {
  struct Case {
    const char* name;
    uint64_t size;
    uint32_t pageId;
    bool read;
  } cases[] = {
      {"first page", kThreePages, 1, true},
      {"last page", kThreePages, 3, true},
      {"page 0", kThreePages, 0, false},
      {"past the end", kThreePages, 4, false},
      {"largest page id", kThreePages, UINT32_MAX, false},
      {"page cut short by the end of the file", kThreePages - 100, 3, false},
      {"only the prefix of the page in the file", kThreePages - kPageSize + 20, 3, false},
      {"file without a whole page", kHeaderBlockSize + 100, 1, false},
  };
  test::TempDir tmp;
  DbImage img = threeDistinctPages();
  for (const auto& c : cases) {
    ASSERT_TRUE(img.save(tmp.file("p.db"), c.size));
    FilePageSource file(tmp.file("p.db"));
    PagePrefixReader reader(file);
    PagePrefix prefix{};
    ASSERT_EQ(reader.read(c.pageId, prefix), c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(prefix, prefixOf(img.page(c.pageId))) << c.name;
    }
    Page page;
    EXPECT_EQ(file.readPage(c.pageId, page), c.read) << c.name << ": readPage differs";
  }
}

// A run of pages reads as read() reads each page: from the first page on,
// the pages that lie wholly inside the file, up to the first that does not.
TEST(PagePrefixReader, ReadsRunsOfWholePagesOnly) {
  struct Case {
    const char* name;
    uint64_t size;
    uint32_t firstPage;
    size_t count;
    size_t read;
  } cases[] = {
      {"every page", kThreePages, 1, 3, 3},
      {"a run past the end", kThreePages, 2, 5, 2},
      {"a run from past the end", kThreePages, 4, 2, 0},
      {"from page 0", kThreePages, 0, 2, 0},
      {"up to the largest page id", kThreePages, UINT32_MAX - 1, 2, 0},
      {"last page cut short", kThreePages - 100, 1, 3, 2},
      {"only the prefix of the last page in the file", kThreePages - kPageSize + 20, 1, 3, 2},
      {"file without a whole page", kHeaderBlockSize + 100, 1, 3, 0},
  };
  test::TempDir tmp;
  DbImage img = threeDistinctPages();
  for (const auto& c : cases) {
    ASSERT_TRUE(img.save(tmp.file("p.db"), c.size));
    FilePageSource file(tmp.file("p.db"));
    PagePrefixReader reader(file);
    std::vector<PagePrefix> out(c.count);
    ASSERT_EQ(reader.readRun(c.firstPage, out), c.read) << c.name;
    for (size_t i = 0; i < c.read; i++) {
      EXPECT_EQ(out[i], prefixOf(img.page(c.firstPage + uint32_t(i)))) << c.name;
    }
  }
}

// The size is taken when the reader is made. A page past it is measured
// again (the file grew); a page cut short since still gives its prefix, so
// the callers take the size again after their reads with recount().
TEST(PagePrefixReader, FollowsAFileThatGrowsOrShrinks) {
  test::TempDir tmp;
  DbImage img = threeDistinctPages();
  ASSERT_TRUE(img.save(tmp.file("p.db"), kHeaderBlockSize + kPageSize));
  FilePageSource file(tmp.file("p.db"));
  PagePrefixReader reader(file);
  PagePrefix prefix{};
  EXPECT_EQ(reader.wholePages(), 1u);
  EXPECT_FALSE(reader.read(2, prefix));

  ASSERT_TRUE(img.save(tmp.file("p.db")));  // the same file, grown to three pages
  ASSERT_TRUE(reader.read(3, prefix));
  EXPECT_EQ(prefix, prefixOf(img.page(3)));
  EXPECT_EQ(reader.wholePages(), 3u);

  ASSERT_TRUE(img.save(tmp.file("p.db"), kHeaderBlockSize + kPageSize + 100));  // page 2 cut
  EXPECT_TRUE(reader.read(2, prefix));
  EXPECT_FALSE(reader.read(3, prefix));
  EXPECT_EQ(reader.recount(), 1u);
  EXPECT_FALSE(reader.read(2, prefix));
}

// The same for runs: a run that passes the size measures it again; a run
// within it reads a page cut short since until recount().
TEST(PagePrefixReader, RunsFollowAFileThatGrowsOrShrinks) {
  test::TempDir tmp;
  DbImage img = threeDistinctPages();
  ASSERT_TRUE(img.save(tmp.file("p.db"), kHeaderBlockSize + kPageSize));
  FilePageSource file(tmp.file("p.db"));
  PagePrefixReader reader(file);
  std::vector<PagePrefix> out(3);
  EXPECT_EQ(reader.readRun(1, out), 1u);

  ASSERT_TRUE(img.save(tmp.file("p.db")));  // the same file, grown to three pages
  ASSERT_EQ(reader.readRun(1, out), 3u);
  EXPECT_EQ(out[2], prefixOf(img.page(3)));
  EXPECT_EQ(reader.wholePages(), 3u);

  ASSERT_TRUE(img.save(tmp.file("p.db"), kHeaderBlockSize + kPageSize + 100));  // page 2 cut
  EXPECT_EQ(reader.readRun(1, out), 2u);
  EXPECT_EQ(reader.recount(), 1u);
  EXPECT_EQ(reader.readRun(1, out), 1u);
}

// Counts the reads and the size requests made of a file image.
class CountingSource : public PageSource {
 public:
  explicit CountingSource(Bytes bytes) : image_(std::move(bytes)) {}
  bool isOpen() const override { return true; }
  std::optional<uint64_t> size() const override {
    sizes++;
    return image_.size();
  }
  std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const override {
    readLengths.push_back(out.size());
    return image_.readBytes(offset, out);
  }
  mutable std::vector<size_t> readLengths;
  mutable int sizes = 0;

 private:
  MemoryPageSource image_;
};

// The census, the compact census and the walks read 20 bytes of each page
// they visit, once, and take the file's size a fixed number of times
// whatever the number of pages (not once a page). The census walks the free
// chain over the prefixes it has read: it reads no page twice.
TEST(PagePrefixReader, CensusAndWalksReadOnlyPrefixesAndTakeTheSizeOnce) {
  struct Files {
    DbImage img;
    DbLayout layout;
  };
  auto build = [](uint32_t fillerPages) {
    DbSpec def;
    TableSpec t;
    t.name = "orders";
    t.fields = {{"id", uint8_t(FieldType::Int64)}};
    t.versions = {{1, {"id"}}};
    t.rows = {{1, 1, {int64_t(10)}}};
    t.heapUsed = std::vector<uint32_t>(12, 100);
    def.tables = {t};
    def.freePages = 9;
    Files f;
    f.layout = buildDb(f.img, def);
    for (uint32_t i = 0; i < fillerPages; i++) f.img.addPage();
    return f;
  };
  struct Case {
    const char* name;
    // Runs the reading over source; the number of page reads it must make.
    std::function<size_t(const PageSource&, const Files&)> run;
  } cases[] = {
      {"census",
       [](const PageSource& source, const Files& f) {
         uint32_t pages = f.img.pageCount();
         EXPECT_EQ(takeCensus(source, pages, f.layout.freePages[0]).size(), pages);
         return pages;
       }},
      {"compact census",
       [](const PageSource& source, const Files& f) {
         // A source the stream can share, reading through the counted one.
         struct Borrowed : PageSource {
           const PageSource& to;
           explicit Borrowed(const PageSource& s) : to(s) {}
           bool isOpen() const override { return true; }
           std::optional<uint64_t> size() const override { return to.size(); }
           std::optional<size_t> readBytes(uint64_t o, std::span<uint8_t> out) const override {
             return to.readBytes(o, out);
           }
         };
         CensusStream stream(std::make_shared<Borrowed>(source), f.img.pageCount(),
                             f.layout.freePages[0]);
         std::string out;
         while (stream.next(out, 4096)) {
         }
         EXPECT_EQ(stream.pagesListed(), f.img.pageCount());
         return f.img.pageCount() + f.layout.freePages.size();
       }},
      {"free chain",
       [](const PageSource& source, const Files& f) {
         EXPECT_EQ(walkFreeChain(source, f.layout.freePages[0]), f.layout.freePages);
         return f.layout.freePages.size();
       }},
      {"heap chain",
       [](const PageSource& source, const Files& f) {
         const auto& heap = f.layout.tables[0].heapPages;
         EXPECT_EQ(walkHeapChain(source, heap[0]).size(), heap.size());
         return heap.size();
       }},
  };
  Files small = build(0), large = build(1000);
  for (const auto& c : cases) {
    CountingSource smallSource(small.img.bytes()), largeSource(large.img.bytes());
    size_t smallReads = c.run(smallSource, small), largeReads = c.run(largeSource, large);
    EXPECT_EQ(smallSource.readLengths, std::vector<size_t>(smallReads, kPagePrefixSize)) << c.name;
    EXPECT_EQ(largeSource.readLengths, std::vector<size_t>(largeReads, kPagePrefixSize)) << c.name;
    EXPECT_EQ(largeSource.sizes, smallSource.sizes) << c.name;
  }
}

}  // namespace
}  // namespace orvik

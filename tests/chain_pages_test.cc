// The chain page reader reads ahead while a chain runs through consecutive
// pages: every page it hands out must hold the bytes the file has at that
// page, however the chain moves and however long the pages are held.
#include "reading/chain_pages.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace orvik {
namespace {

// A file of the header block and pages 1 to pageCount, each page filled
// with its own id's low byte and its first four bytes the id itself, then
// tailBytes of a page cut short.
std::vector<uint8_t> numberedFile(uint32_t pageCount, size_t tailBytes = 0) {
  std::vector<uint8_t> bytes(pageFileOffset(pageCount + 1) + tailBytes, 0);
  for (uint32_t id = 1; id <= pageCount + (tailBytes ? 1 : 0); id++) {
    size_t at = pageFileOffset(id);
    size_t end = std::min(bytes.size(), at + kPageSize);
    std::fill(bytes.begin() + at, bytes.begin() + end, uint8_t(id));
    for (int k = 0; k < 4 && at + k < end; k++) bytes[at + k] = uint8_t(id >> (8 * k));
  }
  return bytes;
}

TEST(ChainPageReader, EveryPageHoldsItsBytesWhateverTheOrderAndHowLongItIsHeld) {
  struct Case {
    std::string name;
    std::vector<uint32_t> chain;
  };
  std::vector<uint32_t> longRun;
  for (uint32_t id = 1; id <= 100; id++) longRun.push_back(id);
  const std::vector<Case> cases = {
      {"a long run of consecutive pages, past several read-aheads", longRun},
      {"jumps back into a run already read and forward past it",
       {10, 11, 12, 13, 11, 12, 40, 3, 4}},
      {"a run that reaches the end of the file", {95, 96, 97, 98, 99, 100}},
      {"the same page twice", {7, 7, 8, 8}},
  };
  const MemoryPageSource file(numberedFile(100));
  for (const Case& c : cases) {
    ChainPageReader reader(file);
    std::vector<std::shared_ptr<const Page>> held;
    for (uint32_t id : c.chain) {
      std::shared_ptr<const Page> page = reader.read(id);
      ASSERT_NE(page, nullptr) << c.name << ": page " << id;
      held.push_back(page);
    }
    // Every page still held reads as the file's page, after all the reads
    // that came later.
    for (size_t i = 0; i < held.size(); i++) {
      Page expected{};
      ASSERT_TRUE(file.readPage(c.chain[i], expected));
      EXPECT_TRUE(*held[i] == expected)
          << c.name << ": page " << c.chain[i] << " (read " << i << ")";
    }
  }
}

// A reader whose pages are held a while by others (the rows export hands
// them to its format threads) reuses a run's buffer only once no page of it
// is held.
TEST(ChainPageReader, PagesLetGoInTurnFreeTheirBuffersButNoPageStillHeld) {
  struct Case {
    std::string name;
    size_t held;  // pages held at a time, the oldest let go first
  };
  const std::vector<Case> cases = {
      {"one page at a time", 1},
      {"less than a run", 20},
      {"pages of several runs", 70},
  };
  const MemoryPageSource file(numberedFile(300));
  for (const Case& c : cases) {
    ChainPageReader reader(file);
    std::deque<std::pair<uint32_t, std::shared_ptr<const Page>>> held;
    for (uint32_t id = 1; id <= 300; id++) {
      held.emplace_back(id, reader.read(id));
      ASSERT_NE(held.back().second, nullptr) << c.name << ": page " << id;
      if (held.size() <= c.held) continue;
      Page expected{};
      ASSERT_TRUE(file.readPage(held.front().first, expected));
      EXPECT_TRUE(*held.front().second == expected) << c.name << ": page " << held.front().first;
      held.pop_front();
    }
  }
}

TEST(ChainPageReader, PagesThatCannotBeReadInFullAreNull) {
  const MemoryPageSource file(numberedFile(20, 5000));
  ChainPageReader reader(file);
  EXPECT_EQ(reader.read(0), nullptr);
  for (uint32_t id = 15; id <= 20; id++) EXPECT_NE(reader.read(id), nullptr) << id;
  EXPECT_EQ(reader.read(21), nullptr) << "the page cut short";
  EXPECT_EQ(reader.read(22), nullptr) << "past the end";
  EXPECT_NE(reader.read(20), nullptr) << "a page read before, asked again";
}

}  // namespace
}  // namespace orvik

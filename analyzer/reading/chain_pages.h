// Pages of a chain read in the order the chain names them. Chains tend to
// run through consecutive pages, so while a chain goes on to the next page
// id the reader reads ahead in one call: a run that doubles up to 32 pages.
// A jump starts again from one page, so a scattered chain reads no more
// than it asks for. A run's buffer is reused once no page of it is held:
// a caller that holds pages of several runs (pages in flight to other
// threads) keeps that many buffers, and one more.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "reading/page_source.h"

namespace orvik {

class ChainPageReader {
 public:
  explicit ChainPageReader(const PageSource& source) : source_(source) {}

  // Page pageId whole, or null when it cannot be read in full (page 0,
  // past the end, an error). The page stays valid as long as it is held;
  // holding it keeps its run's buffer.
  std::shared_ptr<const Page> read(uint32_t pageId);

 private:
  static constexpr uint32_t kLongestRun = 32;
  using RunBuffer = std::vector<Page>;

  // A buffer no page handed out still points into: one that is free, or a
  // new one when all are held.
  std::shared_ptr<RunBuffer>& freeBuffer();

  const PageSource& source_;
  std::vector<std::shared_ptr<RunBuffer>> buffers_;
  std::shared_ptr<RunBuffer> run_;  // the run last read
  uint32_t runFirst_ = 0;
  uint32_t runCount_ = 0;  // pages of the run read in full
  uint32_t lastAsked_ = 0;
  uint32_t runLength_ = 1;  // pages the next run reads
};

}  // namespace orvik

// The page census in its compact form, for a page map of many pages:
// a 4-byte little-endian page count N, then one 3-byte record per page from
// page 1 in ascending id: the census type code (0 for a page on the free
// chain, else the page's type byte), then the used-byte count capped at the
// page size as a little-endian u16. A page that cannot be read ends the
// records early (the file shrank while it was read).
//
// The records are produced a batch of pages at a time, so that a reply can
// be sent while the file is read, and reading stops when the reply cannot
// be sent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/message.h"
#include "reading/chains.h"
#include "reading/page_source.h"

namespace orvik {

class CensusStream {
 public:
  static constexpr size_t COUNT_BYTES = 4;
  static constexpr size_t RECORD_BYTES = 3;

  // The census of pages 1 to pageCount of source, with the free set walked
  // from firstFreePage (through freeChains when given) on the first call of
  // next. A null source gives N = 0.
  CensusStream(std::shared_ptr<const PageSource> source, uint32_t pageCount, uint32_t firstFreePage,
               std::shared_ptr<FreeChainMemo> freeChains = nullptr);

  // Appends the next bytes of the stream to out, the records of at most
  // maxPages pages; false, with nothing appended, once the stream has ended.
  bool next(std::string& out, uint32_t maxPages);

  uint32_t pagesListed() const { return listed_; }

 private:
  std::shared_ptr<const PageSource> source_;
  uint32_t pageCount_;
  uint32_t firstFreePage_;
  std::shared_ptr<FreeChainMemo> freeChains_;  // walks the free chain when set
  std::optional<PagePrefixReader> reader_;  // made, and the free set walked, on the first records
  std::vector<bool> onFreeChain_;
  bool started_ = false;
  bool ended_ = false;
  uint32_t listed_ = 0;
};

// The compact census of every whole page of source, with the free chain
// from firstFreePage (the header's): N = 0 when the source has no whole
// page or is not open.
CensusStream openCensusStream(std::shared_ptr<const PageSource> source, uint32_t firstFreePage,
                              std::shared_ptr<FreeChainMemo> freeChains = nullptr);

// Sends the next chunk of stream through write, or calls done once the
// stream has ended. False when write failed: the reply stops there and no
// further page is read.
bool sendCensusChunk(CensusStream& stream, const BodyWriter& write,
                     const std::function<void()>& done);

}  // namespace orvik

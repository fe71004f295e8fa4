#include "api/compact_census.h"

#include <algorithm>
#include <array>

#include "reading/census.h"
#include "reading/chains.h"

namespace orvik {

namespace {

// Pages read for one chunk of a streamed compact census (32 MiB of file).
constexpr uint32_t kChunkPages = 2048;
// Pages whose prefixes are read at a time, whatever the chunk.
constexpr uint32_t kRunPages = 4096;

void appendLe16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

void appendLe32(std::string& out, uint32_t v) {
  appendLe16(out, uint16_t(v & 0xFFFF));
  appendLe16(out, uint16_t(v >> 16));
}

}  // namespace

CensusStream::CensusStream(std::shared_ptr<const PageSource> source, uint32_t pageCount,
                           uint32_t firstFreePage, std::shared_ptr<FreeChainMemo> freeChains)
    : source_(std::move(source)),
      pageCount_(source_ ? pageCount : 0),
      firstFreePage_(firstFreePage),
      freeChains_(std::move(freeChains)) {}

bool CensusStream::next(std::string& out, uint32_t maxPages) {
  if (ended_) return false;
  if (!started_) {
    started_ = true;
    appendLe32(out, pageCount_);
    return true;
  }
  uint32_t end = listed_ + std::min(maxPages, pageCount_ - listed_);
  if (listed_ == end) {
    ended_ = true;
    return false;
  }
  if (!reader_) {
    reader_.emplace(*source_);
    onFreeChain_.assign(size_t(pageCount_) + 1, false);
    for (uint32_t pageId : freeChains_ ? freeChains_->walk(*source_, firstFreePage_)
                                       : walkFreeChain(*source_, firstFreePage_)) {
      if (pageId <= pageCount_) onFreeChain_[pageId] = true;
    }
  }
  const uint32_t first = listed_;
  const size_t chunkStart = out.size();
  uint64_t read = readPrefixesInRuns(
      listed_ + 1, end - listed_, kRunPages,
      [&](uint32_t firstPage, std::span<PagePrefix> run) {
        return reader_->readRun(firstPage, run);
      },
      [&](uint32_t firstPage, std::span<const PagePrefix> run) {
        for (size_t i = 0; i < run.size(); i++) {
          uint32_t used = le32(&run[i][page_prefix::kUsedBytes]);
          out.push_back(char(onFreeChain_[firstPage + i] ? 0 : run[i][page_prefix::kPageType]));
          appendLe16(out, uint16_t(std::min(used, kPageSize)));
        }
      });
  if (read < end - listed_) ended_ = true;
  listed_ += uint32_t(read);
  // The prefix of a page cut short reads in full: once per chunk the size,
  // taken again, drops the pages no longer wholly inside the file.
  uint32_t whole = reader_->recount();
  if (whole < listed_) {
    listed_ = std::max(first, whole);
    out.resize(chunkStart + size_t(listed_ - first) * RECORD_BYTES);
    ended_ = true;
  }
  return true;
}

CensusStream openCensusStream(std::shared_ptr<const PageSource> source, uint32_t firstFreePage,
                              std::shared_ptr<FreeChainMemo> freeChains) {
  std::optional<uint64_t> size = source && source->isOpen() ? source->size() : std::nullopt;
  uint32_t pageCount = size ? wholePageCount(*size) : 0;
  if (pageCount == 0) return CensusStream(nullptr, 0, 0);
  return CensusStream(std::move(source), pageCount, firstFreePage, std::move(freeChains));
}

bool sendCensusChunk(CensusStream& stream, const BodyWriter& write,
                     const std::function<void()>& done) {
  std::string chunk;
  if (!stream.next(chunk, kChunkPages)) {
    done();
    return true;
  }
  // A stream that ended inside a chunk may have nothing left to send.
  return chunk.empty() || write(chunk.data(), chunk.size());
}

}  // namespace orvik

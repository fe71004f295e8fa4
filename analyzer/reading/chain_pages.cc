#include "reading/chain_pages.h"

#include <algorithm>

namespace orvik {

std::shared_ptr<ChainPageReader::RunBuffer>& ChainPageReader::freeBuffer() {
  for (auto& buffer : buffers_) {
    if (!buffer || buffer.use_count() == 1 || (buffer == run_ && buffer.use_count() == 2))
      return buffer;
  }
  return buffers_.emplace_back();
}

std::shared_ptr<const Page> ChainPageReader::read(uint32_t pageId) {
  bool next = pageId == lastAsked_ + 1;
  lastAsked_ = pageId;
  if (run_ && pageId >= runFirst_ && pageId - runFirst_ < runCount_)
    return std::shared_ptr<const Page>(run_, &(*run_)[pageId - runFirst_]);

  runLength_ = next ? std::min(runLength_ * 2, kLongestRun) : 1;
  if (pageId == 0) return nullptr;
  // Buffers grow with the runs: a short chain never pays for 32 pages.
  std::shared_ptr<RunBuffer>& buffer = freeBuffer();
  if (!buffer) buffer = std::make_shared<RunBuffer>();
  if (buffer->size() < runLength_) buffer->resize(runLength_);
  run_ = buffer;
  runFirst_ = pageId;
  runCount_ = 0;
  Page& first = (*run_)[0];
  std::span<uint8_t> bytes(first.data(), size_t(runLength_) * kPageSize);
  size_t got = source_.readBytes(pageFileOffset(pageId), bytes).value_or(0);
  runCount_ = uint32_t(got / kPageSize);
  // A page the run left short (the end of the file, a read cut short) is
  // read alone, as every page reader reads it.
  if (runCount_ == 0) {
    if (!source_.readPage(pageId, first)) return nullptr;
    runCount_ = 1;
  }
  return std::shared_ptr<const Page>(run_, &first);
}

}  // namespace orvik

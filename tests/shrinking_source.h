// A file image that is cut short from a given read on, as a file truncated
// by another process while a census or a walk reads it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "reading/page_source.h"

namespace orvik::test {

// The image bytes, cut to newSize from its readsBefore-th read on (that read
// already sees the shorter file). Reads may come from several threads.
class ShrinkingSource : public PageSource {
 public:
  ShrinkingSource(std::vector<uint8_t> bytes, int readsBefore, size_t newSize)
      : bytes_(std::move(bytes)), readsBefore_(readsBefore), newSize_(newSize) {}
  bool isOpen() const override { return true; }
  std::optional<uint64_t> size() const override { return bytes_.size(); }
  std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const override {
    std::lock_guard lock(mutex_);
    if (++reads_ >= readsBefore_) bytes_.resize(std::min(bytes_.size(), newSize_));
    return MemoryPageSource(bytes_).readBytes(offset, out);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<uint8_t> bytes_;
  mutable int reads_ = 0;
  int readsBefore_;
  size_t newSize_;
};

}  // namespace orvik::test

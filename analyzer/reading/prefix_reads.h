// Reading the first bytes of many consecutive pages of an open file at
// once. One positioned read a page costs a system call a page (about 2 µs,
// most of a census of a large file); an io_uring ring takes hundreds of
// reads in one call. Where the kernel refuses the ring (it may be disabled,
// or forbidden to the process), plain positioned reads do the same work.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "layout/layout.h"

namespace orvik {

// The bytes every page starts with: the type byte at 0 (of a free page, the
// first byte of its big-endian link), the next and previous links at 8 and
// 12, the used byte count at 16.
inline constexpr size_t kPagePrefixSize = page_prefix::kUsedBytes + 4;
using PagePrefix = std::array<uint8_t, kPagePrefixSize>;

// How many of wanted consecutive pages from firstPage have an id: none from
// page 0, and none past the largest id.
inline size_t pagesWithIds(uint32_t firstPage, size_t wanted) {
  if (firstPage == 0) return 0;
  return size_t(std::min<uint64_t>(wanted, uint64_t(UINT32_MAX) - firstPage + 1));
}

enum class PrefixReadMethod {
  RingOrPlain,  // the ring, and plain reads for whatever it cannot read
  RingOnly,     // the ring alone: no answer when it cannot be set up or used
  PlainOnly,    // one positioned read a page
};

// Reads the prefixes of pages firstPage, firstPage + 1, ... into out, one a
// page, from the file open on fd. The answer is the number of leading pages
// whose prefix was read in full: the first read that comes back short (the
// end of the file) or fails ends them, and what out holds from there on is
// unspecified. Page 0 and page ids past the largest are never read.
// Nothing only with RingOnly, when the ring could not be set up or a
// submission failed.
std::optional<size_t> readPagePrefixes(int fd, uint32_t firstPage, std::span<PagePrefix> out,
                                       PrefixReadMethod method = PrefixReadMethod::RingOrPlain);

// Whether this process may read through an io_uring ring.
bool prefixRingAvailable();

}  // namespace orvik

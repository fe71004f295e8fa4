#include "reading/census.h"

#include <algorithm>
#include <array>

#include "reading/chains.h"

namespace orvik {

uint32_t wholePageCount(uint64_t fileSize) {
  if (fileSize < kHeaderBlockSize) return 0;
  return uint32_t(std::min<uint64_t>((fileSize - kHeaderBlockSize) / kPageSize, UINT32_MAX));
}

std::vector<CensusEntry> takeCensus(const PageSource& source, uint32_t pageCount,
                                    uint32_t firstFreePage, DamageNotes* damage) {
  std::vector<bool> onFreeChain(size_t(pageCount) + 1);
  for (uint32_t pageId : walkFreeChain(source, firstFreePage, damage, pageCount)) {
    if (pageId <= pageCount) onFreeChain[pageId] = true;
  }
  std::vector<CensusEntry> entries;
  entries.reserve(pageCount);
  // One small positioned read per page: the prefix up to and with the used
  // byte count.
  constexpr size_t kPrefixSize = page_prefix::kUsedBytes + 4;
  std::array<uint8_t, kPrefixSize> prefix;
  for (uint64_t i = 1; i <= pageCount; i++) {
    uint32_t pageId = uint32_t(i);
    auto got = source.readBytes(pageFileOffset(pageId), prefix);
    if (!got || *got < kPrefixSize) break;
    double usage = std::min(usagePercent(le32(&prefix[page_prefix::kUsedBytes])), 100.0);
    entries.push_back({pageId, onFreeChain[pageId] ? uint8_t(0) : prefix[0], usage});
  }
  // The prefix of a page cut short reads in full; only the size now tells
  // whether the page still lies wholly inside the file.
  size_t whole = std::min<size_t>(entries.size(), wholePageCount(source.size().value_or(0)));
  if (whole < pageCount) {
    entries.resize(whole);
    if (damage) damage->push_back({uint32_t(whole + 1), 0, DamageKind::UnreadablePage});
  }
  return entries;
}

}  // namespace orvik

#include "reading/census.h"

#include <algorithm>

#include "reading/chains.h"

namespace orvik {

uint32_t wholePageCount(uint64_t fileSize) {
  if (fileSize < kHeaderBlockSize) return 0;
  return uint32_t(std::min<uint64_t>((fileSize - kHeaderBlockSize) / kPageSize, UINT32_MAX));
}

std::vector<CensusEntry> takeCensus(const PageSource& source, uint32_t pageCount,
                                    uint32_t firstFreePage, DamageNotes* damage) {
  std::vector<bool> onFreeChain(size_t(pageCount) + 1);
  for (uint32_t pageId : walkFreeChain(source, firstFreePage, damage)) {
    if (pageId <= pageCount) onFreeChain[pageId] = true;
  }
  std::vector<CensusEntry> entries;
  entries.reserve(pageCount);
  Page page;
  for (uint64_t i = 1; i <= pageCount; i++) {
    uint32_t pageId = uint32_t(i);
    if (!source.readPage(pageId, page)) {
      if (damage) damage->push_back({pageId, 0, DamageKind::UnreadablePage});
      break;
    }
    double usage = std::min(usagePercent(le32(&page[page_prefix::kUsedBytes])), 100.0);
    entries.push_back({pageId, onFreeChain[pageId] ? uint8_t(0) : page[0], usage});
  }
  return entries;
}

}  // namespace orvik

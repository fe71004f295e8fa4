#include "reading/census.h"

#include <algorithm>

#include "reading/chains.h"

namespace orvik {

std::vector<CensusEntry> takeCensus(const PageSource& source, uint32_t pageCount,
                                    uint32_t firstFreePage, DamageNotes* damage) {
  std::vector<bool> onFreeChain(size_t(pageCount) + 1);
  for (uint32_t pageId : walkFreeChain(source, firstFreePage, damage)) {
    if (pageId <= pageCount) onFreeChain[pageId] = true;
  }
  std::vector<CensusEntry> entries;
  entries.reserve(pageCount);
  PagePrefixReader reader(source);
  PagePrefix prefix;
  for (uint64_t i = 1; i <= pageCount; i++) {
    uint32_t pageId = uint32_t(i);
    if (!reader.read(pageId, prefix)) break;
    double usage = std::min(usagePercent(le32(&prefix[page_prefix::kUsedBytes])), 100.0);
    entries.push_back({pageId, onFreeChain[pageId] ? uint8_t(0) : prefix[0], usage});
  }
  // The prefix of a page cut short reads in full; only the size now tells
  // whether the page still lies wholly inside the file.
  size_t whole = std::min<size_t>(entries.size(), reader.recount());
  if (whole < pageCount) {
    entries.resize(whole);
    if (damage) damage->push_back({uint32_t(whole + 1), 0, DamageKind::UnreadablePage});
  }
  return entries;
}

}  // namespace orvik

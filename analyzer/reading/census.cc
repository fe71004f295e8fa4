#include "reading/census.h"

#include <algorithm>

#include "reading/chains.h"

namespace orvik {

namespace {

// Pages whose prefixes are read at a time (80 KiB of prefixes).
constexpr uint32_t kCensusRunPages = 4096;

}  // namespace

std::vector<CensusEntry> takeCensus(const PageSource& source, uint32_t pageCount,
                                    uint32_t firstFreePage, DamageNotes* damage) {
  std::vector<bool> onFreeChain(size_t(pageCount) + 1);
  for (uint32_t pageId : walkFreeChain(source, firstFreePage, damage)) {
    if (pageId <= pageCount) onFreeChain[pageId] = true;
  }
  std::vector<CensusEntry> entries;
  entries.reserve(pageCount);
  PagePrefixReader reader(source);
  std::vector<PagePrefix> prefixes(std::min(pageCount, kCensusRunPages));
  for (uint64_t first = 1; first <= pageCount;) {
    auto run =
        std::span(prefixes).first(std::min<uint64_t>(prefixes.size(), pageCount - first + 1));
    size_t got = reader.readRun(uint32_t(first), run);
    for (size_t i = 0; i < got; i++) {
      uint32_t pageId = uint32_t(first + i);
      double usage = std::min(usagePercent(le32(&run[i][page_prefix::kUsedBytes])), 100.0);
      entries.push_back({pageId, onFreeChain[pageId] ? uint8_t(0) : run[i][0], usage});
    }
    if (got < run.size()) break;
    first += got;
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

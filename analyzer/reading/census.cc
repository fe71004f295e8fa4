#include "reading/census.h"

#include <algorithm>

#include "reading/chains.h"

namespace orvik {

namespace {

// Pages whose prefixes are read at a time (320 KiB of prefixes): each run
// sets up an io_uring ring of its own on a file, which costs about as much
// as a hundred reads.
constexpr uint32_t kCensusRunPages = 16384;

}  // namespace

std::vector<CensusEntry> takeCensus(const PageSource& source, uint32_t pageCount,
                                    uint32_t firstFreePage, DamageNotes* damage) {
  std::vector<CensusEntry> entries;
  entries.reserve(pageCount);
  // Each page's first four bytes as a free page's link: the free chain is
  // walked over them once every page has been read.
  std::vector<uint32_t> freeLinks;
  freeLinks.reserve(pageCount);
  PagePrefixReader reader(source);
  readPrefixesInRuns(
      1, pageCount, kCensusRunPages,
      [&](uint32_t first, std::span<PagePrefix> run) { return reader.readRun(first, run); },
      [&](uint32_t first, std::span<const PagePrefix> run) {
        for (size_t i = 0; i < run.size(); i++) {
          double usage = std::min(usagePercent(le32(&run[i][page_prefix::kUsedBytes])), 100.0);
          entries.push_back({uint32_t(first + i), run[i][page_prefix::kPageType], usage});
          freeLinks.push_back(be32(&run[i][free_page::kNextFreePage]));
        }
      });
  // The prefix of a page cut short reads in full; only the size now tells
  // whether the page still lies wholly inside the file.
  size_t whole = std::min<size_t>(entries.size(), reader.recount());
  entries.resize(whole);
  freeLinks.resize(whole);
  for (uint32_t pageId : walkFreeChainFromLinks(source, firstFreePage, freeLinks, damage)) {
    if (pageId <= whole) entries[pageId - 1].typeCode = 0;
  }
  if (whole < pageCount && damage) {
    damage->push_back({uint32_t(whole + 1), 0, DamageKind::UnreadablePage});
  }
  return entries;
}

}  // namespace orvik

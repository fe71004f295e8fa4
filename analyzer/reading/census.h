// The page census: every page of the file with its type and fill.
//
// Pages 1 to (size - 4,096) / 16,384, the pages that lie wholly inside the
// file, are read in ascending id. A page on the free chain counts as free
// (type 0) whatever its first byte holds, since the big-endian free link
// occupies the type byte. Usage is the used byte count at offset 16 as a
// percentage, capped at 100.
#pragma once

#include <cstdint>
#include <vector>

#include "reading/damage.h"
#include "reading/page_source.h"

namespace orvik {

struct CensusEntry {
  uint32_t pageId = 0;
  uint8_t typeCode = 0;     // 0 for a page on the free chain, else its type byte
  double usagePercent = 0;  // capped at 100
};

// The census of pages 1 to pageCount, with the free set walked from
// firstFreePage. Only the first 20 bytes of each page are read (type byte
// and used byte count), in runs of pages, and once: the free chain is
// walked over the links they hold, reading only a link past them. A page
// that cannot be read ends the list there, and so does the end of the file
// when it shrank after its size was taken: the size is taken again after
// the reads, and pages no longer wholly inside the file are dropped. Pages
// before it stay listed.
std::vector<CensusEntry> takeCensus(const PageSource& source, uint32_t pageCount,
                                    uint32_t firstFreePage, DamageNotes* damage = nullptr);

}  // namespace orvik

// A table's heap chain and the chain of free pages.
//
// Heap pages carry the common page prefix: next heap page at 8, previous at
// 12, used byte count at 16 (u32 LE). A free page holds the id of the next
// free page as a big-endian u32 at offset 0; the chain starts at the header
// block's first free page.
//
// Both walks end at a link of 0, at a link back to a page already listed
// (the page itself or any earlier one, so no loop can hold a walk), and at a
// page that cannot be read; the heap walk also ends at a page of another
// type. What was gathered so far is the result. Both read only the 20-byte
// prefix of each page (PagePrefixReader), and only pages that lie wholly
// inside the file.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "reading/damage.h"
#include "reading/field_locations.h"
#include "reading/page_source.h"

namespace orvik {

struct HeapPageInfo {
  uint32_t pageId = 0;
  uint32_t nextPage = 0;
  uint32_t prevPage = 0;
  uint32_t usedBytes = 0;   // as stored
  double usagePercent = 0;  // not capped
};

// Walks the heap chain from firstPage. Lists only pages that were read and
// carry the heap type.
std::vector<HeapPageInfo> walkHeapChain(const PageSource& source, uint32_t firstPage,
                                        DamageNotes* damage = nullptr);

// The next free page id a page on the free-page chain holds; with
// locations, also notes where it lies.
uint32_t freePageLink(const Page& page, FieldLocations* locations = nullptr);

// Walks the free-page chain from firstPage. Lists only pages that were
// read: a link to a page that cannot be read (past the end of the file)
// ends the chain, and the damage note names that page.
std::vector<uint32_t> walkFreeChain(const PageSource& source, uint32_t firstPage,
                                    DamageNotes* damage = nullptr);
// The same walk over pages whose free links were read beforehand (a census
// reads every page's prefix): the link of page p is knownLinks[p - 1] for
// p up to knownLinks.size(); only pages past them are read.
std::vector<uint32_t> walkFreeChainFromLinks(const PageSource& source, uint32_t firstPage,
                                             std::span<const uint32_t> knownLinks,
                                             DamageNotes* damage = nullptr);

// The free chain of one open file, walked again only when the file may have
// changed: while its state (FileState) and the first page stay the same, a
// walk gives the ids of the last one. A walk of a million-page file reads
// a hundred thousand scattered pages; the views of one file ask for its
// chain again and again (the census, the free-page list). Sources without a
// state are walked every time. Safe for use by several threads.
class FreeChainMemo {
 public:
  std::vector<uint32_t> walk(const PageSource& source, uint32_t firstPage);

 private:
  std::mutex mutex_;
  std::optional<FileState> state_;  // of the file when ids_ was walked
  uint32_t firstPage_ = 0;
  std::vector<uint32_t> ids_;
};

}  // namespace orvik

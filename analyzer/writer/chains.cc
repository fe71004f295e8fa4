/*
 * Lays out heap and free pages from scratch: each writer clears the whole page first, so nothing
 * of its former content survives.
 */
#include "writer/chains.h"

#include "writer/put.h"

namespace orvik {

void writeHeapPage(Page& p, uint32_t next, uint32_t prev, uint32_t used) {
  p.fill(0);
  p[page_prefix::kPageType] = uint8_t(PageType::Heap);
  putLe32(&p[page_prefix::kNextPage], next);
  putLe32(&p[page_prefix::kPrevPage], prev);
  putLe32(&p[page_prefix::kUsedBytes], used);
}

void writeFreePage(Page& p, uint32_t next) {
  p.fill(0);
  putBe32(&p[free_page::kNextFreePage], next);
}

}  // namespace orvik

/*
 * Zeroes a page, then writes little-endian heap links behind a type byte, or one big-endian free
 * link.
 */
#include "format/chains.h"

#include "format/put.h"

namespace orvik {

void writeHeapPage(Page& p, uint32_t next, uint32_t prev, uint32_t used) {
  p.fill(0);
  p[0] = PG_HEAP;
  putLe32(&p[PG_NEXT], next);
  putLe32(&p[PG_PREV], prev);
  putLe32(&p[PG_USED], used);
}

void writeFreePage(Page& p, uint32_t next) {
  p.fill(0);
  putBe32(&p[0], next);
}

}  // namespace orvik

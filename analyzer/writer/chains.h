// Writers of heap pages and free pages.
#pragma once

#include <cstdint>

#include "layout/byte_order.h"

namespace orvik {

// Zeroes the page and writes a heap page: type uint8_t(PageType::Heap), next at 8, previous
// at 12, used byte count at 16 (all little-endian).
void writeHeapPage(Page& p, uint32_t next, uint32_t prev, uint32_t used);

// Zeroes the page and writes a free page: the next free page id as a
// big-endian u32 at offset 0 (0 ends the chain).
void writeFreePage(Page& p, uint32_t next);

}  // namespace orvik

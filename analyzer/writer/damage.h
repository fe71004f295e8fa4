// Named damage to a written database, for the check's tests and the damaged
// demo: each helper changes one field of a page or the header block at its
// layout offset, leaving every other byte as the writer left it.
#pragma once

#include <cstdint>

#include "layout/byte_order.h"

namespace orvik::damage {

void setHeaderU32(HeaderBlock& h, uint32_t offset, uint32_t value);
void setMagic(HeaderBlock& h, const char (&magic)[5]);

void setNextLink(Page& p, uint32_t next);
void setPrevLink(Page& p, uint32_t prev);
// The next-free link of a page on the free chain (big-endian at 0).
void setFreeLink(Page& p, uint32_t next);

// Data pages.
void setStoredRowCount(Page& p, uint32_t count);
void setStoredSmallestKey(Page& p, uint64_t key);
void setStoredLargestKey(Page& p, uint64_t key);
// Offset of row i's length prefix: rows are walked by their stored lengths.
uint32_t rowOffset(const Page& p, uint32_t row);
void setRowLength(Page& p, uint32_t row, uint32_t length);
void setRowVersion(Page& p, uint32_t row, uint8_t version);

// Index data pages: entry i's bytes start at kFirstEntry + i x entry length.
void setEntryCount(Page& p, uint32_t count);
uint8_t* indexEntry(Page& p, uint32_t entry);
// The last 4 bytes of entry i: the child of an internal node.
void setEntryChild(Page& p, uint32_t entry, uint32_t child);

// Catalog pages: the fixed part of table entry i (walked by registry
// lengths), index descriptor i.
uint8_t* tableEntry(Page& p, uint32_t entry);
// States table entry i's registry one byte shorter and moves the rest of
// the used bytes one byte back: the registry's last byte is then also the
// first byte of the next entry, whose other bytes stay as they were.
void overlapNextEntry(Page& p, uint32_t entry);
uint8_t* indexDescriptor(Page& p, uint32_t descriptor);

}  // namespace orvik::damage

/*
 * Overwrites single fields in pages or a header block that are already built, without checking the
 * value, so a page can be made to contradict itself. Helpers that take a row or table entry number
 * find it by walking the lengths stored in the page, so a changed length shifts where later calls
 * for the following rows or entries land.
 */
#include "writer/damage.h"

#include <cstring>

#include "layout/index_entry.h"
#include "writer/put.h"

namespace orvik::damage {

void setHeaderU32(HeaderBlock& h, uint32_t offset, uint32_t value) {
  putLe32(h.data() + offset, value);
}

void setMagic(HeaderBlock& h, const char (&magic)[5]) {
  std::memcpy(h.data() + header_block::kMagic, magic, header_block::kMagicSize);
}

void setNextLink(Page& p, uint32_t next) { putLe32(&p[page_prefix::kNextPage], next); }
void setPrevLink(Page& p, uint32_t prev) { putLe32(&p[page_prefix::kPrevPage], prev); }
void setFreeLink(Page& p, uint32_t next) { putBe32(&p[free_page::kNextFreePage], next); }

void setStoredRowCount(Page& p, uint32_t count) { putLe32(&p[data_page::kRowCount], count); }
void setStoredSmallestKey(Page& p, uint64_t key) { putBe64(&p[data_page::kMinKey], key); }
void setStoredLargestKey(Page& p, uint64_t key) { putBe64(&p[data_page::kMaxKey], key); }

// Row 0 gives kFirstRow at once; with stored lengths 20 and 30, row 2 starts 50 bytes plus two
// length prefixes after it.
uint32_t rowOffset(const Page& p, uint32_t row) {
  uint32_t off = data_page::kFirstRow;
  for (uint32_t i = 0; i < row; i++) off += data_page::kRowLengthSize + le32(&p[off]);
  return off;
}

void setRowLength(Page& p, uint32_t row, uint32_t length) {
  putLe32(&p[rowOffset(p, row)], length);
}

void setRowVersion(Page& p, uint32_t row, uint8_t version) {
  p[rowOffset(p, row) + data_page::kRowLengthSize + data_page::kPrimaryKeySize] = version;
}

void setEntryCount(Page& p, uint32_t count) { putLe32(&p[index_data_page::kEntryCount], count); }

uint8_t* indexEntry(Page& p, uint32_t entry) {
  // The stored length is mapped as in writeIndexPage, so the entry is found where the writer put
  // it.
  uint32_t entryLength = effectiveEntryLength(le16(&p[index_data_page::kEntryLength]));
  return &p[indexEntryOffset(entry, entryLength)];
}

void setEntryChild(Page& p, uint32_t entry, uint32_t child) {
  uint32_t entryLength = effectiveEntryLength(le16(&p[index_data_page::kEntryLength]));
  putBe32(indexEntry(p, entry) + childLinkOffset(entryLength), child);
}

uint8_t* tableEntry(Page& p, uint32_t entry) {
  uint32_t off = table_page::kFirstEntry;
  for (uint32_t i = 0; i < entry; i++)
    off += table_page::kEntryFixedSize + le16(&p[off + table_page::kRegistryLength]);
  return &p[off];
}

void overlapNextEntry(Page& p, uint32_t entry) {
  uint8_t* e = tableEntry(p, entry);
  uint16_t length = le16(e + table_page::kRegistryLength);
  putLe16(e + table_page::kRegistryLength, uint16_t(length - 1));
  // Uses the old length, so end still marks where the next entry began before the change.
  uint32_t end = uint32_t(e - p.data()) + table_page::kEntryFixedSize + length;
  uint32_t used = le32(&p[page_prefix::kUsedBytes]);
  // With end 100 and used 180, 79 bytes move from 101 to 100: the next entry loses its first byte
  // and now starts at 99, on the registry's last byte.
  std::memmove(&p[end], &p[end + 1], used - end - 1);
  p[used - 1] = 0;
  putLe32(&p[page_prefix::kUsedBytes], used - 1);
}

uint8_t* indexDescriptor(Page& p, uint32_t descriptor) {
  return &p[index_meta_page::kFirstDescriptor + descriptor * index_meta_page::kDescriptorSize];
}

}  // namespace orvik::damage

// Data pages: the stored rows of one page, split into key and row data.
//
// Layout: next page u32 LE at 8, previous page u32 LE at 12, used bytes u32
// LE at 16, stored row count u32 LE at 20, smallest and largest primary key
// u64 BE at 24 and 32. Rows follow from offset 40 with no gaps: a u32 LE
// length L, then L stored bytes. A stored row of 8 bytes or more starts with
// its primary key (u64 BE); the rest is the row data. A shorter one has no
// key and is all row data. Row data is the schema-version byte followed by
// the values of that version's fields back to back, each as wide as its
// field; dropped fields take no bytes.
//
// The walk over the rows is bounded by the page's end, never by the used
// count; the stored count only limits how many rows are taken. It ends at a
// length prefix that does not fit, a zero length, or a row that would pass
// the page's end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "reading/catalog.h"
#include "reading/damage.h"
#include "reading/field_locations.h"
#include "reading/page_source.h"

namespace orvik {

struct StoredRow {
  uint32_t position = 0;                 // on the page, from 0
  uint64_t primaryKey = 0;               // 0 when the stored row is shorter than 8 bytes
  uint8_t schemaVersion = 0;             // first byte of the row data; 0 when it is empty
  std::span<const uint8_t> storedBytes;  // key and row data, in the page of its view
  uint32_t pageOffset = 0;               // of the row's length prefix on the page

  // Page offset of rowData()'s first byte.
  uint32_t rowDataOffset() const {
    uint32_t key =
        storedBytes.size() >= data_page::kPrimaryKeySize ? data_page::kPrimaryKeySize : 0;
    return pageOffset + data_page::kRowLengthSize + key;
  }

  // The stored bytes after the primary key (all of them when there is none).
  std::span<const uint8_t> rowData() const {
    return storedBytes.size() >= data_page::kPrimaryKeySize
               ? storedBytes.subspan(data_page::kPrimaryKeySize)
               : storedBytes;
  }
};

struct DataPageView {
  uint32_t pageId = 0;
  uint32_t nextPage = 0;
  uint32_t prevPage = 0;
  uint32_t storedRowCount = 0;  // as stored, not the rows decoded
  uint64_t minKey = 0;
  uint64_t maxKey = 0;
  double usagePercent = 0;
  std::vector<StoredRow> rows;
  // The page the rows' bytes lie in, shared by every copy of the view (or,
  // decoded by decodeDataPageInto, pointed to without being held).
  std::shared_ptr<const Page> page;
};

// Decodes page, read as page pageId. Nothing when it is not a data page.
// The view keeps the page (the first form keeps a copy of it). With
// locations, also notes where the header fields and each row's length,
// primary key and version byte lie (field values: splitRowFields).
std::optional<DataPageView> decodeDataPage(uint32_t pageId, const Page& page,
                                           DamageNotes* damage = nullptr,
                                           FieldLocations* locations = nullptr);
std::optional<DataPageView> decodeDataPage(uint32_t pageId, std::shared_ptr<const Page> page,
                                           DamageNotes* damage = nullptr,
                                           FieldLocations* locations = nullptr);
// The same into view, whose room for rows is kept: for a reader that
// decodes page after page, which then asks the allocator for nothing. The
// view reads page in place without holding it (its page does not own the
// bytes): the caller keeps page while it uses the view. False (view left
// empty of rows) when page is not a data page.
bool decodeDataPageInto(DataPageView& view, uint32_t pageId, const Page& page,
                        DamageNotes* damage = nullptr, FieldLocations* locations = nullptr);

// Reads page pageId and decodes it. Nothing when the page cannot be read or
// is not a data page.
std::optional<DataPageView> readDataPage(const PageSource& source, uint32_t pageId,
                                         DamageNotes* damage = nullptr);

// One field value of a row: its field and its bytes.
struct FieldValue {
  const FieldDef* field = nullptr;
  std::span<const uint8_t> bytes;
};

// Where the fields of a row of version lie in its field bytes (the bytes
// after the version byte), in the order of version's positions: dropped
// fields take no bytes and are skipped, and the list ends at a position past
// the table's fields. each(const FieldDef&, uint64_t offset) is called for
// every field in turn; it answers false to end the list there.
template <class Each>
void forEachFieldPlace(const TableInfo& table, const SchemaVersion& version, Each each) {
  uint64_t offset = 0;
  for (uint8_t position : version.fieldPositions) {
    if (position >= table.fields.size()) break;
    const FieldDef& field = table.fields[position];
    if (field.dropped) continue;
    if (!each(field, offset)) break;
    offset += field.width;
  }
}

// The values of row data's fields, at the places forEachFieldPlace gives;
// the list also ends at a value that would pass the end of the bytes.
// each(const FieldDef&, std::span<const uint8_t>) is called for every value
// in turn.
template <class Each>
void forEachRowField(std::span<const uint8_t> fieldBytes, const TableInfo& table,
                     const SchemaVersion& version, Each each) {
  forEachFieldPlace(table, version, [&](const FieldDef& field, uint64_t offset) {
    if (offset + field.width > fieldBytes.size()) return false;
    each(field, fieldBytes.subspan(size_t(offset), field.width));
    return true;
  });
}

// The same values as a list. With locations, also notes each value,
// fieldBytes lying at page offset fieldBytesOffset.
std::vector<FieldValue> splitRowFields(std::span<const uint8_t> fieldBytes, const TableInfo& table,
                                       const SchemaVersion& version,
                                       FieldLocations* locations = nullptr,
                                       uint32_t fieldBytesOffset = 0);

}  // namespace orvik

/*
 * Turns the bytes of one data page into a view of its header fields and rows. Reading fills a
 * shared buffer, decoding checks the page type and walks the length-prefixed rows, and the view
 * keeps the buffer that its rows point into. Damage inside the row area ends the walk but keeps
 * the rows before it, while an unreadable page or wrong type gives no view.
 */
#include "reading/data_page.h"

namespace orvik {

std::span<const uint8_t> StoredRow::rowData() const {
  std::span<const uint8_t> bytes = storedBytes;
  return bytes.size() >= data_page::kPrimaryKeySize ? bytes.subspan(data_page::kPrimaryKeySize)
                                                    : bytes;
}

namespace {

StoredRow decodeStoredRow(uint32_t position, std::span<const uint8_t> stored) {
  StoredRow row;
  row.position = position;
  row.storedBytes = stored;
  // A row too short for a key keeps the default key, and its version is then taken from its very
  // first byte.
  if (stored.size() >= data_page::kPrimaryKeySize) row.primaryKey = be64(stored.data());
  auto data = row.rowData();
  row.schemaVersion = data.empty() ? 0 : data[0];
  return row;
}

}  // namespace

std::optional<DataPageView> decodeDataPage(uint32_t pageId, const Page& page, DamageNotes* damage) {
  // Copies the page, so the view does not depend on the caller's buffer.
  return decodeDataPage(pageId, std::make_shared<const Page>(page), damage);
}

std::optional<DataPageView> decodeDataPage(uint32_t pageId, std::shared_ptr<const Page> shared,
                                           DamageNotes* damage) {
  const Page& page = *shared;
  if (page[0] != uint8_t(PageType::Data)) {
    if (damage) damage->push_back({pageId, 0, DamageKind::WrongPageType});
    return std::nullopt;
  }
  ByteView view(page);
  DataPageView p;
  p.pageId = pageId;
  p.nextPage = le32(&page[page_prefix::kNextPage]);
  p.prevPage = le32(&page[page_prefix::kPrevPage]);
  p.usagePercent = usagePercent(le32(&page[page_prefix::kUsedBytes]));
  p.storedRowCount = le32(&page[data_page::kRowCount]);
  p.minKey = be64(&page[data_page::kMinKey]);
  p.maxKey = be64(&page[data_page::kMaxKey]);
  // Kept in 64 bits so that adding a huge stored length cannot wrap round to an offset inside the
  // page.
  uint64_t offset = data_page::kFirstRow;
  for (uint32_t i = 0; i < p.storedRowCount; i++) {
    auto length = view.u32le(offset);
    auto stored = length ? view.bytes(offset + data_page::kRowLengthSize, *length) : std::nullopt;
    // Tested before the missing-bytes case so that a zero length gets its own damage kind. Either
    // break can leave fewer rows than storedRowCount.
    if (length && *length == 0) {
      if (damage) damage->push_back({pageId, uint32_t(offset), DamageKind::ZeroRowLength});
      break;
    }
    if (!stored) {
      if (damage) damage->push_back({pageId, uint32_t(offset), DamageKind::RowPastPageEnd});
      break;
    }
    p.rows.push_back(decodeStoredRow(i, *stored));
    offset += data_page::kRowLengthSize + *length;
  }
  p.page = std::move(shared);
  return p;
}

std::optional<DataPageView> readDataPage(const PageSource& source, uint32_t pageId,
                                         DamageNotes* damage) {
  // Read straight into the buffer the view keeps.
  auto page = std::make_shared_for_overwrite<Page>();
  // The buffer starts uninitialised, so it must not be decoded after a failed read.
  if (!source.readPage(pageId, *page)) {
    if (damage) damage->push_back({pageId, 0, DamageKind::UnreadablePage});
    return std::nullopt;
  }
  return decodeDataPage(pageId, std::shared_ptr<const Page>(std::move(page)), damage);
}

// Each value points to its field definition instead of copying it, so the definitions must outlive
// the result.
std::vector<FieldValue> splitRowFields(std::span<const uint8_t> fieldBytes, const TableInfo& table,
                                       const SchemaVersion& version) {
  std::vector<FieldValue> values;
  forEachRowField(fieldBytes, table, version, [&](const FieldDef& field, auto bytes) {
    values.push_back({&field, bytes});
  });
  return values;
}

}  // namespace orvik

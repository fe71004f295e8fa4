/*
 * Turns the bytes of a data page into a DataPageView whose rows are spans into that page, not
 * copies. The other decoding functions lead to decodeDataPageInto, which walks the rows; they
 * differ in who keeps the page alive. Field values are split later by splitRowFields, which needs
 * the table and the row's schema version.
 */
#include "reading/data_page.h"

#include <algorithm>

namespace orvik {

namespace {

// A stored row of 12 bytes gives 8 of key, the version byte and 3 of field values. One of 5 bytes
// keeps primaryKey 0, so a key of 0 does not prove that a key is stored.
StoredRow decodeStoredRow(uint32_t position, uint32_t pageOffset, std::span<const uint8_t> stored,
                          FieldLocations* locations) {
  StoredRow row;
  row.position = position;
  row.pageOffset = pageOffset;
  row.storedBytes = stored;
  if (stored.size() >= data_page::kPrimaryKeySize) row.primaryKey = be64(stored.data());
  auto data = row.rowData();
  row.schemaVersion = data.empty() ? 0 : data[0];
  if (locations) {
    uint64_t at = uint64_t(pageOffset) + data_page::kRowLengthSize;
    if (stored.size() >= data_page::kPrimaryKeySize)
      locations->unsignedField(at, data_page::kPrimaryKeySize, FieldKind::Key, "primary key",
                               row.primaryKey);
    if (!data.empty())
      locations->unsignedField(row.rowDataOffset(), 1, FieldKind::Number, "schema version",
                               row.schemaVersion);
  }
  return row;
}

}  // namespace

std::optional<DataPageView> decodeDataPage(uint32_t pageId, const Page& page, DamageNotes* damage,
                                           FieldLocations* locations) {
  return decodeDataPage(pageId, std::make_shared<const Page>(page), damage, locations);
}

std::optional<DataPageView> decodeDataPage(uint32_t pageId, std::shared_ptr<const Page> shared,
                                           DamageNotes* damage, FieldLocations* locations) {
  DataPageView view;
  // This call leaves view.page pointing at the page without owning it, so the owning pointer must
  // be put in afterwards. The row spans stay valid, as the page itself does not move.
  if (!decodeDataPageInto(view, pageId, *shared, damage, locations)) return std::nullopt;
  view.page = std::move(shared);
  return view;
}

bool decodeDataPageInto(DataPageView& p, uint32_t pageId, const Page& page, DamageNotes* damage,
                        FieldLocations* locations) {
  // Cleared before the type check, so a reused view never shows the rows of an earlier page. After
  // a false return its other fields are still the earlier ones.
  p.rows.clear();
  if (page[0] != uint8_t(PageType::Data)) {
    if (damage) damage->push_back({pageId, 0, DamageKind::WrongPageType});
    return false;
  }
  ByteView view(page);
  p.pageId = pageId;
  p.nextPage = le32(&page[page_prefix::kNextPage]);
  p.prevPage = le32(&page[page_prefix::kPrevPage]);
  p.usagePercent = usagePercent(le32(&page[page_prefix::kUsedBytes]));
  p.storedRowCount = le32(&page[data_page::kRowCount]);
  p.minKey = be64(&page[data_page::kMinKey]);
  p.maxKey = be64(&page[data_page::kMaxKey]);
  if (locations) {
    notePagePrefix(page, locations);
    locations->unsignedField(data_page::kRowCount, 4, FieldKind::Count, "row count",
                             p.storedRowCount);
    locations->unsignedField(data_page::kMinKey, 8, FieldKind::Key, "smallest key", p.minKey);
    locations->unsignedField(data_page::kMaxKey, 8, FieldKind::Key, "largest key", p.maxKey);
  }
  // Room for the rows at once: the stored count, or as many rows as the
  // page can hold when it claims more (each takes a length and a byte).
  constexpr uint32_t kMostRows =
      (kPageSize - data_page::kFirstRow) / (data_page::kRowLengthSize + 1);
  // With 16,384-byte pages the cap is (16384 - 40) / 5 = 3268 rows, so a damaged count cannot ask
  // for gigabytes.
  p.rows.reserve(std::min(p.storedRowCount, kMostRows));
  uint64_t offset = data_page::kFirstRow;
  for (uint32_t i = 0; i < p.storedRowCount; i++) {
    auto length = view.u32le(offset);
    auto stored = length ? view.bytes(offset + data_page::kRowLengthSize, *length) : std::nullopt;
    // Noted before the checks below, so the row that ends the walk still shows its length.
    if (locations && length) {
      std::string row = "row " + std::to_string(i);
      locations->group(offset, uint64_t(data_page::kRowLengthSize) + *length, row);
      locations->unsignedField(offset, data_page::kRowLengthSize, FieldKind::Count, row + " length",
                               *length);
    }
    if (length && *length == 0) {
      if (damage) damage->push_back({pageId, uint32_t(offset), DamageKind::ZeroRowLength});
      break;
    }
    // Also reached when the length prefix itself does not fit. The rows before it are kept and the
    // page still counts as decoded.
    if (!stored) {
      if (damage) damage->push_back({pageId, uint32_t(offset), DamageKind::RowPastPageEnd});
      break;
    }
    p.rows.push_back(decodeStoredRow(i, uint32_t(offset), *stored, locations));
    // A row of length 20 at offset 40 puts the next one at 64.
    offset += data_page::kRowLengthSize + *length;
  }
  // Shares ownership with nothing: copies of the view do not keep the page alive either.
  p.page = std::shared_ptr<const Page>(std::shared_ptr<const Page>(), &page);
  return true;
}

std::optional<DataPageView> readDataPage(const PageSource& source, uint32_t pageId,
                                         DamageNotes* damage) {
  // Read straight into the buffer the view keeps.
  auto page = std::make_shared_for_overwrite<Page>();
  if (!source.readPage(pageId, *page)) {
    if (damage) damage->push_back({pageId, 0, DamageKind::UnreadablePage});
    return std::nullopt;
  }
  return decodeDataPage(pageId, std::shared_ptr<const Page>(std::move(page)), damage);
}

// The values point into table and fieldBytes, which must both outlive the list.
std::vector<FieldValue> splitRowFields(std::span<const uint8_t> fieldBytes, const TableInfo& table,
                                       const SchemaVersion& version, FieldLocations* locations,
                                       uint32_t fieldBytesOffset) {
  std::vector<FieldValue> values;
  forEachRowField(fieldBytes, table, version, [&](const FieldDef& field, auto bytes) {
    values.push_back({&field, bytes});
    if (locations)
      locations->bytesField(fieldBytesOffset + uint32_t(bytes.data() - fieldBytes.data()),
                            FieldKind::Value, field.name, ValueForm::Field, bytes, field.typeCode);
  });
  return values;
}

}  // namespace orvik

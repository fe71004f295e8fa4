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
  row.storedBytes.assign(stored.begin(), stored.end());
  if (stored.size() >= data_page::kPrimaryKeySize) row.primaryKey = be64(stored.data());
  auto data = row.rowData();
  row.schemaVersion = data.empty() ? 0 : data[0];
  return row;
}

}  // namespace

std::optional<DataPageView> decodeDataPage(uint32_t pageId, const Page& page, DamageNotes* damage) {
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
  uint64_t offset = data_page::kFirstRow;
  for (uint32_t i = 0; i < p.storedRowCount; i++) {
    auto length = view.u32le(offset);
    auto stored = length ? view.bytes(offset + data_page::kRowLengthSize, *length) : std::nullopt;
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
  return p;
}

std::optional<DataPageView> readDataPage(const PageSource& source, uint32_t pageId,
                                         DamageNotes* damage) {
  auto page = source.readPage(pageId);
  if (!page) {
    if (damage) damage->push_back({pageId, 0, DamageKind::UnreadablePage});
    return std::nullopt;
  }
  return decodeDataPage(pageId, *page, damage);
}

std::vector<FieldValue> splitRowFields(std::span<const uint8_t> fieldBytes, const TableInfo& table,
                                       const SchemaVersion& version) {
  std::vector<FieldValue> values;
  uint64_t offset = 0;
  for (uint8_t position : version.fieldPositions) {
    if (position >= table.fields.size()) break;
    const FieldDef& field = table.fields[position];
    if (field.dropped) continue;
    if (offset + field.width > fieldBytes.size()) break;
    values.push_back({&field, fieldBytes.subspan(size_t(offset), field.width)});
    offset += field.width;
  }
  return values;
}

}  // namespace orvik

/*
 * Encodes field values and rows into bytes and packs finished rows into one data page. encodeRow
 * takes fields that intField or textField have already encoded, and writeDataPage reads the key
 * back from the first 8 bytes of each row to derive the page's key bounds.
 */
#include "writer/data.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "layout/byte_order.h"
#include "writer/catalog.h"

namespace orvik {

Bytes intField(uint8_t typeCode, int64_t v) {
  uint8_t code = typeCode & table_page::kFieldTypeMask;
  if (code < uint8_t(FieldType::Int8) || code > uint8_t(FieldType::Int64)) {
    throw std::invalid_argument("not an integer field type");
  }
  uint32_t n = fieldTypeWidth(code);
  Bytes out(sizeof v);
  putBe64(out.data(), uint64_t(v));
  // Keeps the low n bytes of the big-endian value: 300 at width 2 becomes 01 2C, and a value too
  // wide for the field loses its high bytes.
  return Bytes(out.end() - n, out.end());
}

Bytes textField(std::string_view s, size_t width) {
  if (s.size() > width) throw std::length_error("text longer than its field: " + std::string(s));
  Bytes out(width, 0);
  std::copy(s.begin(), s.end(), out.begin());
  return out;
}

Bytes encodeRow(uint64_t pk, uint8_t schemaVersion, const Bytes& fields) {
  constexpr uint32_t kVersionAt = data_page::kPrimaryKeySize;
  constexpr uint32_t kValuesAt = kVersionAt + 1;
  Bytes out(kValuesAt + fields.size());
  putBe64(out.data(), pk);
  out[kVersionAt] = schemaVersion;
  if (!fields.empty()) std::memcpy(out.data() + kValuesAt, fields.data(), fields.size());
  return out;
}

uint32_t writeDataPage(Page& p, const DataPageSpec& def) {
  p.fill(0);
  p[page_prefix::kPageType] = uint8_t(PageType::Data);
  putLe32(&p[page_prefix::kNextPage], def.next);
  putLe32(&p[page_prefix::kPrevPage], def.prev);
  uint32_t off = data_page::kFirstRow;
  uint64_t minKey = UINT64_MAX, maxKey = 0;
  for (const Bytes& row : def.rows) {
    // Testing the size alone first keeps a huge row from wrapping in rowSpace's 32-bit result.
    if (row.size() > kPageSize || off + rowSpace(row.size()) > kPageSize) {
      throw std::length_error("rows pass the data page's end");
    }
    putLe32(&p[off], uint32_t(row.size()));
    std::copy(row.begin(), row.end(), &p[off + 4]);
    off += rowSpace(row.size());
    // A shorter row holds no whole key; it is still stored and counted but leaves the bounds
    // alone.
    if (row.size() >= 8) {
      minKey = std::min(minKey, be64(row.data()));
      maxKey = std::max(maxKey, be64(row.data()));
    }
  }
  // With no key seen the start values remain, minimum above maximum, and both bounds become 0.
  if (minKey > maxKey) minKey = 0;
  putLe32(&p[page_prefix::kUsedBytes], def.used ? *def.used : off);
  putLe32(&p[data_page::kRowCount], def.count ? *def.count : uint32_t(def.rows.size()));
  putBe64(&p[data_page::kMinKey], def.minKey ? *def.minKey : minKey);
  putBe64(&p[data_page::kMaxKey], def.maxKey ? *def.maxKey : maxKey);
  return off;
}

}  // namespace orvik

#include "writer/data.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "layout/byte_order.h"
#include "writer/catalog.h"

namespace orvik {

Bytes intField(uint8_t typ, int64_t v) {
  uint32_t n = fieldSize(typ);
  if ((typ & 0x7f) < uint8_t(FieldType::Int8) || (typ & 0x7f) > uint8_t(FieldType::Int64)) {
    throw std::invalid_argument("not an integer field type");
  }
  Bytes out(8);
  putBe64(out.data(), uint64_t(v));
  return Bytes(out.end() - n, out.end());
}

Bytes textField(std::string_view s, size_t width) {
  if (s.size() > width) throw std::length_error("text longer than its field: " + std::string(s));
  Bytes out(width, 0);
  std::copy(s.begin(), s.end(), out.begin());
  return out;
}

Bytes encodeRow(uint64_t pk, uint8_t schemaV, const Bytes& fields) {
  Bytes out(9 + fields.size());
  putBe64(out.data(), pk);
  out[8] = schemaV;
  if (!fields.empty()) std::memcpy(out.data() + 9, fields.data(), fields.size());
  return out;
}

uint32_t writeDataPage(Page& p, const DataPageSpec& def) {
  p.fill(0);
  p[page_prefix::kPageType] = uint8_t(PageType::Data);
  putLe32(&p[page_prefix::kNextPage], def.next);
  putLe32(&p[page_prefix::kPrevPage], def.prev);
  uint32_t off = data_page::kFirstRow;
  uint64_t mn = UINT64_MAX, mx = 0;
  for (const Bytes& row : def.rows) {
    if (row.size() > kPageSize || off + rowSpace(row.size()) > kPageSize) {
      throw std::length_error("rows pass the data page's end");
    }
    putLe32(&p[off], uint32_t(row.size()));
    std::copy(row.begin(), row.end(), &p[off + 4]);
    off += rowSpace(row.size());
    if (row.size() >= 8) {
      mn = std::min(mn, be64(row.data()));
      mx = std::max(mx, be64(row.data()));
    }
  }
  if (mn > mx) mn = 0;
  putLe32(&p[page_prefix::kUsedBytes], def.used ? *def.used : off);
  putLe32(&p[data_page::kRowCount], def.count ? *def.count : uint32_t(def.rows.size()));
  putBe64(&p[data_page::kMinKey], def.mn ? *def.mn : mn);
  putBe64(&p[data_page::kMaxKey], def.mx ? *def.mx : mx);
  return off;
}

}  // namespace orvik

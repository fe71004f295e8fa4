/*
 * Encodes fields and rows and lays rows out on a data page. intField and textField give the bytes
 * that encodeRow puts behind a 9-byte head of key and schema version; writeDataPage stores such
 * rows one after another and then fills in the header.
 */
#include "format/data.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "format/catalog.h"
#include "storage/bytes.h"

namespace orvik {

Bytes intField(uint8_t typ, int64_t v) {
  uint32_t n = fieldSize(typ);
  if ((typ & 0x7f) < FT_INT8 || (typ & 0x7f) > FT_INT64) {
    throw std::invalid_argument("not an integer field type");
  }
  Bytes out(8);
  putBe64(out.data(), uint64_t(v));
  // Keeps the low n bytes of the big-endian value: 258 as FT_INT16 becomes 01 02.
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
  p[0] = PG_DATA;
  putLe32(&p[PG_NEXT], def.next);
  putLe32(&p[PG_PREV], def.prev);
  uint32_t off = DP_HDR;
  uint64_t mn = UINT64_MAX, mx = 0;
  for (const Bytes& row : def.rows) {
    // The size is tested alone first, so rowSpace only sees rows no longer than a page.
    if (row.size() > PGSZ || off + rowSpace(row.size()) > PGSZ) {
      throw std::length_error("rows pass the data page's end");
    }
    putLe32(&p[off], uint32_t(row.size()));
    std::copy(row.begin(), row.end(), &p[off + 4]);
    off += rowSpace(row.size());
    // A shorter row holds no whole key: it is counted but leaves the key range alone.
    if (row.size() >= 8) {
      mn = std::min(mn, be64(row.data()));
      mx = std::max(mx, be64(row.data()));
    }
  }
  // True only when no row had a key; the empty range is then stored as 0 to 0.
  if (mn > mx) mn = 0;
  putLe32(&p[PG_USED], def.used ? *def.used : off);
  putLe32(&p[20], def.count ? *def.count : uint32_t(def.rows.size()));
  putBe64(&p[24], def.mn ? *def.mn : mn);
  putBe64(&p[32], def.mx ? *def.mx : mx);
  return off;
}

}  // namespace orvik

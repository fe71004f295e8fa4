// Writer of data pages and stored rows. A stored row is the 8-byte
// big-endian primary key, the schema-version byte and the field values of
// that version back to back (dropped fields take no bytes); on the page each
// row follows a u32 little-endian length prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "layout/byte_order.h"
#include "writer/put.h"

namespace orvik {

// Field encoders: big-endian integers of a field type's width (codes 1 to 4)
// and fixed-width text, zero-padded. Text longer than the width throws
// std::length_error.
Bytes intField(uint8_t typeCode, int64_t v);
Bytes textField(std::string_view s, size_t width);

// A stored row: key (8 bytes BE), version byte, then the field bytes.
Bytes encodeRow(uint64_t pk, uint8_t schemaVersion, const Bytes& fields);

struct DataPageSpec {
  uint32_t next = 0;
  uint32_t prev = 0;
  std::optional<uint32_t> used;    // default: the end of the last row
  std::optional<uint32_t> count;   // stored row count (default: rows.size())
  std::optional<uint64_t> minKey;  // default: smallest key of the rows (0 when none)
  std::optional<uint64_t> maxKey;  // default: largest key of the rows (0 when none)
  std::vector<Bytes> rows;         // stored rows; the writer puts each one's length before it
};

// Free bytes a row of stored length L takes on a data page.
inline uint32_t rowSpace(size_t len) { return 4 + uint32_t(len); }

// Zeroes the page and writes a data page: type uint8_t(PageType::Data), links, used, count,
// key bounds (BE) and the rows from data_page::kFirstRow. Rows that would pass the page's
// end throw std::length_error. Returns the end of the last row.
uint32_t writeDataPage(Page& p, const DataPageSpec& def);

}  // namespace orvik

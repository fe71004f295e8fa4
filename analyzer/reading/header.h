// The header block, decoded field by field. Its layout is in
// layout/layout.h (header_block) and doc/format.md.
#pragma once

#include <cstdint>
#include <string>

#include "layout/byte_order.h"
#include "reading/field_locations.h"

namespace orvik {

struct HeaderInfo {
  std::string magic;  // bytes 0 to 3 as stored, zero bytes included
  uint32_t formatVersion = 0;
  uint32_t pageSize = 0;  // as stored; pages are always 16,384 bytes
  uint32_t nextFreePage = 0;
  uint32_t firstTablePage = 0;
  uint32_t tableCount = 0;
  int64_t createTimeNs = 0;  // nanoseconds since 1970 UTC
  int64_t modifyTimeNs = 0;
  uint32_t firstFreePage = 0;
  uint32_t freePageCount = 0;
  uint64_t globalFlags = 0;
  std::string comment;  // trailing zero bytes removed
  friend bool operator==(const HeaderInfo&, const HeaderInfo&) = default;
};

// With locations, also notes where each field lies.
HeaderInfo decodeHeaderBlock(const HeaderBlock& block, FieldLocations* locations = nullptr);

}  // namespace orvik

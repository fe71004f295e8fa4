// Writers of the catalog pages: table pages (entries with their schema
// registry) and index-meta pages (index descriptors). Each writer zeroes the
// page, writes the common prefix and the entries from table_page::kFirstEntry, and stores the
// used byte count: the end of the last entry unless a value is given.
// Entries that would pass the page's end throw std::length_error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/byte_order.h"
#include "writer/put.h"

namespace orvik {

struct MasterField {
  uint8_t typeCode =
      0;             // field-type code; table_page::kDroppedFieldFlag or-ed in for a dropped field
  std::string name;  // up to 255 bytes
};

struct RegistryVersion {
  uint8_t version = 0;
  Bytes indices;  // positions in the master-field list, in field order
};

struct Registry {
  uint8_t activeVer = 0;
  std::vector<MasterField> masterFields;
  std::vector<RegistryVersion> versions;
};

// The variable part of a table entry: activeVer, M, M x (type code, L, name),
// V, V x (version, K, K positions). More than 255 items or names throw
// std::length_error.
Bytes encodeRegistry(const Registry& r);

struct TableEntry {
  std::string name;      // up to 24 bytes, zero-filled
  bool deleted = false;  // bit 7 of the flags byte at 24
  uint64_t storedRowCount = 0;
  uint32_t firstHeapPage = 0;
  uint32_t firstDataPage = 0;
  uint16_t rowSize = 0;
  uint32_t firstIndexMetaPage = 0;
  Registry reg;
  std::optional<Bytes> var;        // raw variable part written instead of encodeRegistry(reg)
  std::optional<uint16_t> varLen;  // stored variable-part length (default: its size)
};

// Writes a table page: type uint8_t(PageType::Table), next link at 8, entries from
// table_page::kFirstEntry. An entry takes table_page::kEntryFixedSize + its stored variable-part
// length, so the next entry starts where the decoder's walk steps to; variable bytes beyond that
// length are cut off by the next entry. Returns the end of the last entry; the used count is that
// end unless `used` is given.
uint32_t writeTablePage(Page& p, uint32_t next, const std::vector<TableEntry>& entries,
                        std::optional<uint32_t> used = std::nullopt);

struct IndexDesc {
  std::string name;              // up to 24 bytes, zero-filled
  uint8_t type = 0;              // index-type code
  Bytes fields;                  // positions of the covered fields, at most 18 (offsets 26 to 43)
  uint32_t entryPage = 0;        // the root of the index tree
  bool deleted = false;          // bit 7 of the flags byte at 56
  std::optional<uint8_t> count;  // stored C (default: fields.size())
};

// Writes an index-meta page: type uint8_t(PageType::IndexMeta), next link at 8, descriptors of
// index_meta_page::kDescriptorSize bytes from index_meta_page::kFirstDescriptor. Returns the end of
// the last descriptor; the used count is that end unless `used` is given.
uint32_t writeIndexMetaPage(Page& p, uint32_t next, const std::vector<IndexDesc>& descs,
                            std::optional<uint32_t> used = std::nullopt);

}  // namespace orvik

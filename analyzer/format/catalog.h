// Writers of the catalog pages: table pages (entries with their schema
// registry) and index-meta pages (index descriptors). Each writer zeroes the
// page, writes the common prefix and the entries from PHDR, and stores the
// used byte count: the end of the last entry unless a value is given.
// Entries that would pass the page's end throw std::length_error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/put.h"
#include "storage/page.h"

namespace orvik {

// Field-type codes of master fields (bit 7 of the stored byte: dropped).
constexpr uint8_t FT_INT8 = 1;
constexpr uint8_t FT_INT16 = 2;
constexpr uint8_t FT_INT32 = 3;
constexpr uint8_t FT_INT64 = 4;
constexpr uint8_t FT_TEXT16 = 5;
constexpr uint8_t FT_TEXT32 = 6;
constexpr uint8_t FT_TEXT64 = 7;
constexpr uint8_t FT_TEXT128 = 8;
constexpr uint8_t FT_TEXT256 = 9;
constexpr uint8_t FT_DROPPED = 0x80;

// Index-type codes.
constexpr uint8_t IT_TIME = 1;
constexpr uint8_t IT_PRIMARY = 2;
constexpr uint8_t IT_STRING = 3;
constexpr uint8_t IT_COMPOSE = 4;
constexpr uint8_t IT_BTREE = 5;

// Bytes a value of a field-type code takes in a row: 1, 2, 4, 8, 16 ... 256;
// 0 for a code outside 1 to 9. Bit 7 is ignored.
uint32_t fieldSize(uint8_t typ);

struct MasterField {
  uint8_t typ = 0;   // field-type code; FT_DROPPED or-ed in for a dropped field
  std::string name;  // up to 255 bytes
};

struct SchemaVersion {
  uint8_t ver = 0;
  Bytes indices;  // positions in the master-field list, in field order
};

struct Registry {
  uint8_t activeVer = 0;
  std::vector<MasterField> masterFields;
  std::vector<SchemaVersion> versions;
};

// The variable part of a table entry: activeVer, M, M x (typ, L, name), V,
// V x (verNo, K, K positions). More than 255 items or names throw
// std::length_error.
Bytes encodeRegistry(const Registry& r);

struct TableEntry {
  std::string name;      // up to 24 bytes, zero-filled
  bool deleted = false;  // bit 7 of the flags byte at 24
  uint64_t rowN = 0;
  uint32_t hp0 = 0;
  uint32_t dp0 = 0;
  uint16_t fsz = 0;
  uint32_t ip0 = 0;
  Registry reg;
  std::optional<Bytes> var;        // raw variable part written instead of encodeRegistry(reg)
  std::optional<uint16_t> varLen;  // stored variable-part length (default: its size)
};

// Writes a table page: type PG_TABLE, next link at 8, entries from PHDR. An
// entry takes TINFO_SZ + its stored variable-part length, so the next entry
// starts where the decoder's walk steps to; variable bytes beyond that length
// are cut off by the next entry. Returns the end of the last entry; the used
// count is that end unless `used` is given.
uint32_t writeTablePage(Page& p, uint32_t next, const std::vector<TableEntry>& entries,
                        std::optional<uint32_t> used = std::nullopt);

struct IndexDesc {
  std::string name;              // up to 24 bytes, zero-filled
  uint8_t type = 0;              // index-type code
  Bytes fields;                  // positions of the covered fields, at most 18 (offsets 26 to 43)
  uint32_t ep = 0;               // entry page: the root of the index tree
  bool deleted = false;          // bit 7 of the flags byte at 56
  std::optional<uint8_t> count;  // stored C (default: fields.size())
};

// Writes an index-meta page: type PG_IMETA, next link at 8, descriptors of
// META_SZ bytes from PHDR. Returns the end of the last descriptor; the used
// count is that end unless `used` is given.
uint32_t writeIndexMetaPage(Page& p, uint32_t next, const std::vector<IndexDesc>& descs,
                            std::optional<uint32_t> used = std::nullopt);

}  // namespace orvik

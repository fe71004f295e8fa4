// The table catalog: the chain of table pages that starts at the header's
// first-table-page field, each table's schema registry (every field it ever
// had and every schema version as positions into them), and each table's
// chain of index descriptors.
//
// Table pages hold table entries from offset 20, one after another: an
// 80-byte fixed part and, directly after it, the schema registry, whose
// length is the u16 at entry offset 58. Index-meta pages hold 60-byte index
// descriptors from offset 20. Both kinds chain through the next-page link at
// offset 8; their used count at offset 16 is read as at most 16,384.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reading/damage.h"
#include "reading/page_source.h"

namespace orvik {

// One field of a table's registry, live or dropped.
struct FieldDef {
  std::string name;
  uint8_t typeCode = 0;  // field-type code, the dropped bit (bit 7) cleared
  uint32_t width = 0;    // bytes a value takes in a row; 0 for an unknown code
  bool dropped = false;
};

// One schema version: positions into the table's fields, in row order.
struct SchemaVersion {
  uint8_t number = 0;
  std::vector<uint8_t> fieldPositions;
};

// One live index of a table, as its descriptor lists it.
struct IndexDescriptor {
  std::string name;
  uint8_t typeCode = 0;
  uint32_t entryPage = 0;  // the tree's first node
  std::vector<uint8_t> fieldPositions;
};

// One live table.
struct TableInfo {
  std::string name;
  uint64_t rowCount = 0;
  uint16_t rowSize = 0;
  uint32_t firstDataPage = 0;
  uint32_t firstIndexMetaPage = 0;
  uint32_t firstHeapPage = 0;
  uint8_t activeVersion = 0;
  std::vector<FieldDef> fields;
  std::vector<SchemaVersion> versions;
  std::vector<IndexDescriptor> indexes;

  // The first version numbered number, or null. One array look-up once
  // indexVersions() has run (the catalog decoder runs it), a scan before.
  const SchemaVersion* findVersion(uint8_t number) const;
  // Builds the look-up behind findVersion from versions; run it again after
  // changing versions.
  void indexVersions();

 private:
  static constexpr uint16_t kNoVersion = 0xffff;
  bool versionsIndexed_ = false;
  std::array<uint16_t, 256> versionSlot_{};
};

// A table's schema registry: active version, every field it ever had (in
// definition order) and every schema version.
struct SchemaRegistry {
  uint8_t activeVersion = 0;
  std::vector<FieldDef> fields;
  std::vector<SchemaVersion> versions;
};

// Decodes the schema registry at offset of a table page (page pageId). The
// registry is bounded by the page's end, not by the entry's registry length:
// a field whose name passes the end ends the field list, a version whose
// positions pass the end keeps as many zero positions and the next version
// is read two bytes after its version byte.
SchemaRegistry decodeSchemaRegistry(const Page& page, uint32_t offset, uint32_t pageId = 0,
                                    DamageNotes* damage = nullptr);

// Walks the index-meta chain that starts at firstPage: descriptors in page
// order, pages in chain order. A descriptor that is deleted, or whose entry
// page is 0, unreadable or not an index data page, is left out. The walk
// ends at a link of 0, at a page met before, and at a page that cannot be
// read or is not an index-meta page.
std::vector<IndexDescriptor> readIndexDescriptors(const PageSource& source, uint32_t firstPage,
                                                  DamageNotes* damage = nullptr);

// Decodes the whole catalog, starting from the first-table-page field of the
// header block: table pages in chain order, live entries in page order. The
// walk ends at a link of 0, at a page met before (so a chain that loops
// through several pages ends too) and at a page that cannot be read in full.
std::vector<TableInfo> decodeCatalog(const PageSource& source, const HeaderBlock& header,
                                     DamageNotes* damage = nullptr);

}  // namespace orvik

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
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "reading/damage.h"
#include "reading/field_locations.h"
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

// The live descriptors of one index-meta page, in page order: decoded once
// per open and shared by every chain that passes the page.
using IndexSegment = std::shared_ptr<const std::vector<IndexDescriptor>>;

// A table's live indexes: the segments of the index-meta pages its chain
// walks through, in chain order. Table entries that name the same chain
// share one list, and chains that pass the same page share its segment, so
// a catalog of many entries over long chains holds each page's descriptors
// once and each distinct chain's pages once: memory grows with pages and
// descriptors, not with entries x descriptors. Copying a list copies a
// pointer.
class IndexList {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = IndexDescriptor;
    using difference_type = std::ptrdiff_t;
    using pointer = const IndexDescriptor*;
    using reference = const IndexDescriptor&;
    Iterator() = default;
    Iterator(const std::vector<IndexSegment>* segments, size_t segment);
    reference operator*() const { return (*(*segments_)[segment_])[item_]; }
    pointer operator->() const { return &**this; }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& o) const { return segment_ == o.segment_ && item_ == o.item_; }

   private:
    void skipEmpty();
    const std::vector<IndexSegment>* segments_ = nullptr;
    size_t segment_ = 0;
    size_t item_ = 0;
  };

  IndexList() = default;
  IndexList(std::vector<IndexDescriptor> indexes);  // NOLINT: a list is made from its items
  IndexList(std::initializer_list<IndexDescriptor> indexes)
      : IndexList(std::vector<IndexDescriptor>(indexes)) {}
  // The descriptors of segments in turn (empty segments are left out).
  static IndexList ofSegments(std::vector<IndexSegment> segments);

  Iterator begin() const;
  Iterator end() const;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Walks the segments: for tests and short lists.
  const IndexDescriptor& operator[](size_t i) const;
  const IndexDescriptor& back() const { return segments_->back()->back(); }
  std::vector<IndexDescriptor> toVector() const { return {begin(), end()}; }

  // The segments, none empty; the same object for every copy of the list.
  const std::vector<IndexSegment>& segments() const { return segments_ ? *segments_ : kNone; }

 private:
  static const std::vector<IndexSegment> kNone;
  std::shared_ptr<const std::vector<IndexSegment>> segments_;
  size_t size_ = 0;
};

// One live table.
struct TableInfo {
  std::string name;
  uint32_t tablePage = 0;  // the table page holding the entry
  uint64_t rowCount = 0;
  uint16_t rowSize = 0;
  uint32_t firstDataPage = 0;
  uint32_t firstIndexMetaPage = 0;
  uint32_t firstHeapPage = 0;
  uint8_t activeVersion = 0;
  std::vector<FieldDef> fields;
  std::vector<SchemaVersion> versions;
  IndexList indexes;

  // The first version numbered number, or null. One array look-up once
  // indexVersions() has run (the catalog decoder runs it), a scan before.
  // Every call counts in versionLookupsOnThisThread().
  const SchemaVersion* findVersion(uint8_t number) const;
  // Builds the look-up behind findVersion from versions; run it again after
  // changing versions.
  void indexVersions();

 private:
  static constexpr uint16_t kNoVersion = 0xffff;
  bool versionsIndexed_ = false;
  std::array<uint16_t, 256> versionSlot_{};
};

// For each version number, the first table in catalog order that has a
// version of that number: the table whose version decodes a row of it.
// Built once per catalog, so decoding a row does not scan every table.
class VersionOwners {
 public:
  VersionOwners() { first_.fill(kNone); }
  explicit VersionOwners(std::span<const TableInfo> tables);
  // Position in the catalog of the first table with a version numbered
  // number, or nothing.
  std::optional<size_t> tableOf(uint8_t number) const;

 private:
  static constexpr uint32_t kNone = 0xffffffff;
  std::array<uint32_t, 256> first_;
};

// The table and version that decode a row of version number: those of the
// first of tables that has a version of that number. owners, when given,
// is the index of tables' version numbers (tables must be the catalog it
// was built from) and names that table at once; without it the tables are
// looked at in turn. Both null when no table has the number.
struct RowVersion {
  const TableInfo* table = nullptr;
  const SchemaVersion* version = nullptr;
};
RowVersion rowVersionOf(uint8_t number, std::span<const TableInfo> tables,
                        const VersionOwners* owners = nullptr);

// How many times TableInfo::findVersion ran on the calling thread: the work
// of finding rows' versions, which the tests count per reply.
uint64_t versionLookupsOnThisThread();

// A table's schema registry: active version, every field it ever had (in
// definition order) and every schema version.
struct SchemaRegistry {
  uint8_t activeVersion = 0;
  std::vector<FieldDef> fields;
  std::vector<SchemaVersion> versions;
  uint32_t endOffset = 0;  // page offset just past the last byte read
};

// The most bytes of schema registries read on one table page, summed over
// its live entries (twice the page: registries that overlap in part are
// still read whole). See decodeTablePageEntries.
constexpr uint32_t kRegistryBytesPerTablePage = 2 * kPageSize;

// Decodes the schema registry at offset of a table page (page pageId). The
// registry is bounded by the page's end, not by the entry's registry length:
// a field whose name passes the end ends the field list, a version whose
// positions pass the end keeps as many zero positions and the next version
// is read two bytes after its version byte.
// With locations, also notes where each count, field and version lies.
SchemaRegistry decodeSchemaRegistry(const Page& page, uint32_t offset, uint32_t pageId = 0,
                                    DamageNotes* damage = nullptr,
                                    FieldLocations* locations = nullptr);

// The live table entries of one table page (page pageId), in page order,
// each with its index descriptors read through source. With locations, also
// notes where every entry's fields and registry lie, deleted entries too.
//
// A registry is read up to the page's end whatever length its entry
// states, so registries may overlap and each entry read the rest of the
// page again. Once the registries read on the page have taken
// kRegistryBytesPerTablePage bytes, the later entries' registries are not
// read: such an entry has active version 0, no fields and no versions, and
// a RegistriesOverlap note marks it.
std::vector<TableInfo> decodeTablePageEntries(const PageSource& source, const Page& page,
                                              uint32_t pageId, DamageNotes* damage = nullptr,
                                              FieldLocations* locations = nullptr);

// The live descriptors of one index-meta page (page pageId), in page order.
// With locations, also notes where every descriptor's fields lie, deleted
// ones too.
std::vector<IndexDescriptor> decodeIndexMetaPage(const PageSource& source, const Page& page,
                                                 uint32_t pageId, DamageNotes* damage = nullptr,
                                                 FieldLocations* locations = nullptr);

// Every table entry of a table page, live and deleted, for a view of the
// page itself.
struct TablePageEntry {
  uint32_t offset = 0;  // of the entry's fixed part in the page
  bool deleted = false;
  uint8_t flags = 0;
  uint16_t registryLength = 0;  // as stored
  // Name, counts, first pages and the schema registry (read within the
  // page's budget, as for the catalog); no indexes.
  TableInfo table;
};

struct TablePageView {
  uint32_t pageId = 0;
  uint32_t nextPage = 0;
  uint32_t prevPage = 0;
  uint32_t usedBytes = 0;  // as stored
  std::vector<TablePageEntry> entries;
};

// Decodes table page pageId with all its entries. Nothing when it is not a
// table page.
std::optional<TablePageView> decodeTablePageView(uint32_t pageId, const Page& page,
                                                 DamageNotes* damage = nullptr);

// Every index descriptor of an index-meta page, live and deleted.
struct IndexMetaEntry {
  uint32_t offset = 0;  // of the descriptor in the page
  bool deleted = false;
  uint8_t flags = 0;
  uint8_t storedFieldCount = 0;  // as stored; index.fieldPositions holds at most 34
  IndexDescriptor index;
};

struct IndexMetaPageView {
  uint32_t pageId = 0;
  uint32_t nextPage = 0;
  uint32_t prevPage = 0;
  uint32_t usedBytes = 0;  // as stored
  std::vector<IndexMetaEntry> descriptors;
};

// Decodes index-meta page pageId with all its descriptors, whatever their
// entry pages are. Nothing when it is not an index-meta page.
std::optional<IndexMetaPageView> decodeIndexMetaPageView(uint32_t pageId, const Page& page);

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

// The entries of the same table pages that have the deleted flag (dropped
// tables), in the same order, each as a TableInfo: name, stored row count,
// first data page and registry are kept as they were; no indexes are read.
std::vector<TableInfo> decodeDeletedEntries(const PageSource& source, const HeaderBlock& header,
                                            DamageNotes* damage = nullptr);

}  // namespace orvik

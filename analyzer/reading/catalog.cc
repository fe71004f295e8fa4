#include "reading/catalog.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "reading/text.h"

namespace orvik {

namespace {

void note(DamageNotes* damage, uint32_t page, uint64_t offset, DamageKind kind) {
  if (damage) damage->push_back({page, uint32_t(std::min<uint64_t>(offset, kPageSize)), kind});
}

uint32_t usedByteCount(const Page& page) {
  return std::min(le32(&page[page_prefix::kUsedBytes]), kPageSize);
}

// Reads up to count fields from pos; pos ends after the last one read.
std::vector<FieldDef> decodeFields(ByteView page, uint32_t pageId, uint64_t& pos, uint8_t count,
                                   DamageNotes* damage, FieldLocations* locations) {
  std::vector<FieldDef> fields;
  for (uint8_t k = 0; k < count; k++) {
    auto typeByte = page.u8(pos);
    auto nameLength = page.u8(pos + 1);
    if (!typeByte || !nameLength) {
      note(damage, pageId, pos, DamageKind::RegistryPastPageEnd);
      break;
    }
    auto name = page.bytes(pos + 2, *nameLength);
    if (locations) {
      std::string field = "field " + std::to_string(k);
      locations->unsignedField(pos, 1, FieldKind::Number, field + " type", *typeByte);
      locations->unsignedField(pos + 1, 1, FieldKind::Count, field + " name length", *nameLength);
      if (name)
        locations->bytesField(pos + 2, FieldKind::Text, field + " name", ValueForm::Text, *name);
    }
    if (!name) {
      note(damage, pageId, pos, DamageKind::FieldPastPageEnd);
      pos += 2;
      break;
    }
    uint8_t typeCode = *typeByte & table_page::kFieldTypeMask;
    fields.push_back(FieldDef{trimTrailingZeros(*name), typeCode, fieldTypeWidth(typeCode),
                              (*typeByte & table_page::kDroppedFieldFlag) != 0});
    pos += 2 + *nameLength;
  }
  return fields;
}

// Reads up to count versions from pos; pos ends after the last one read.
std::vector<SchemaVersion> decodeVersions(ByteView page, uint32_t pageId, uint64_t& pos,
                                          uint8_t count, DamageNotes* damage,
                                          FieldLocations* locations) {
  std::vector<SchemaVersion> versions;
  for (uint8_t k = 0; k < count; k++) {
    auto number = page.u8(pos);
    auto positionCount = page.u8(pos + 1);
    if (!number || !positionCount) {
      note(damage, pageId, pos, DamageKind::VersionPastPageEnd);
      break;
    }
    SchemaVersion version{*number, std::vector<uint8_t>(*positionCount, 0)};
    auto positions = page.bytes(pos + 2, *positionCount);
    if (locations) {
      locations->unsignedField(pos, 1, FieldKind::Number, "version number", *number);
      locations->unsignedField(pos + 1, 1, FieldKind::Count,
                               "version " + std::to_string(*number) + " position count",
                               *positionCount);
      if (positions)
        locations->bytesField(pos + 2, FieldKind::Number,
                              "version " + std::to_string(*number) + " positions",
                              ValueForm::ByteList, *positions);
    }
    if (positions) {
      std::copy(positions->begin(), positions->end(), version.fieldPositions.begin());
      pos += 2 + *positionCount;
    } else {
      note(damage, pageId, pos, DamageKind::VersionPastPageEnd);
      pos += 2;
    }
    versions.push_back(std::move(version));
  }
  return versions;
}

// Where the fields of descriptor d, at offset of its page, lie.
void noteIndexDescriptor(std::span<const uint8_t> d, uint32_t offset, FieldLocations& at) {
  using namespace index_meta_page;
  at.group(offset, kDescriptorSize, "index descriptor");
  at.bytesField(offset + kName, FieldKind::Text, "index name", ValueForm::Text,
                d.subspan(kName, kNameSize));
  at.unsignedField(offset + kIndexType, 1, FieldKind::Number, "index type", d[kIndexType]);
  at.unsignedField(offset + kFieldCount, 1, FieldKind::Count, "covered field count",
                   d[kFieldCount]);
  uint32_t count = std::min<uint32_t>(d[kFieldCount], kDescriptorSize - kFieldPositions);
  if (count)
    at.bytesField(offset + kFieldPositions, FieldKind::Number, "covered field positions",
                  ValueForm::ByteList, d.subspan(kFieldPositions, count));
  at.link(offset + kEntryPage, 4, "entry page", le32(&d[kEntryPage]));
  at.unsignedField(offset + kFlags, 1, FieldKind::Number, "flags", d[kFlags]);
}

// What one open learns of the pages the catalog names, so that a page many
// table entries or descriptors name is read and decoded once: a table page
// of many entries that all name one long index-meta chain costs the chain's
// pages, not entries x pages x descriptors. Each meta page's descriptors
// are one segment shared by every chain that passes the page, and the list
// of a chain is built once per first page and shared by every entry that
// names it: memory grows with the descriptors and with first pages x chain
// pages (pointers), not with entries x descriptors.
struct CatalogReader {
  const PageSource& source;
  DamageNotes* damage;

  // An index-meta page as decoded: whether it could be read and is of the
  // right type, its next link and its live descriptors.
  struct MetaPage {
    bool readable = false;
    bool indexMeta = false;
    uint32_t next = 0;
    IndexSegment indexes;
  };
  std::unordered_map<uint32_t, MetaPage> metaPages;
  // Whether a descriptor's entry page is an index data page.
  std::unordered_map<uint32_t, bool> entryPageIsIndex;
  // The indexes of the chain from each first page walked, with the damage
  // its walk noted (noted again for every entry that names the chain).
  struct Chain {
    IndexList indexes;
    DamageNotes damage;
  };
  std::unordered_map<uint32_t, Chain> chains;

  bool isIndexDataPage(uint32_t pageId);
  const MetaPage& metaPage(uint32_t pageId);
  IndexList indexChain(uint32_t firstPage);
  IndexList walkIndexChain(uint32_t firstPage, DamageNotes* walkDamage);
};

bool CatalogReader::isIndexDataPage(uint32_t pageId) {
  auto [it, fresh] = entryPageIsIndex.try_emplace(pageId, false);
  if (fresh) {
    auto entry = source.readPage(pageId);
    it->second = entry && (*entry)[0] == uint8_t(PageType::IndexData);
  }
  return it->second;
}

// The descriptor at offset of an index-meta page, if it lists a live index
// whose entry page is an index data page.
std::optional<IndexDescriptor> decodeIndexDescriptor(CatalogReader& reader, const Page& page,
                                                     uint32_t pageId, uint32_t offset,
                                                     FieldLocations* locations = nullptr) {
  using namespace index_meta_page;
  auto d = *ByteView(page).bytes(offset, kDescriptorSize);
  if (locations) noteIndexDescriptor(d, offset, *locations);
  if (d[kFlags] & kDeletedFlag) return std::nullopt;
  uint32_t entryPage = le32(&d[kEntryPage]);
  if (entryPage == 0) return std::nullopt;
  if (!reader.isIndexDataPage(entryPage)) {
    note(reader.damage, pageId, offset, DamageKind::EntryPageNotIndex);
    return std::nullopt;
  }
  // Positions run from offset 26 for the stored count of bytes, but never
  // past the descriptor's last byte: 34 at most.
  uint32_t count = std::min<uint32_t>(d[kFieldCount], kDescriptorSize - kFieldPositions);
  auto positions = d.subspan(kFieldPositions, count);
  return IndexDescriptor{trimTrailingZeros(d.subspan(kName, table_page::kNameSize)), d[kIndexType],
                         entryPage, std::vector<uint8_t>(positions.begin(), positions.end())};
}

const CatalogReader::MetaPage& CatalogReader::metaPage(uint32_t pageId) {
  auto [it, fresh] = metaPages.try_emplace(pageId);
  MetaPage& meta = it->second;
  if (!fresh) return meta;
  Page page;
  if (!source.readPage(pageId, page)) return meta;
  meta.readable = true;
  if (page[0] != uint8_t(PageType::IndexMeta)) return meta;
  meta.indexMeta = true;
  using namespace index_meta_page;
  uint32_t used = usedByteCount(page);
  std::vector<IndexDescriptor> indexes;
  for (uint32_t offset = kFirstDescriptor; offset + kDescriptorSize <= used;
       offset += kDescriptorSize) {
    if (auto index = decodeIndexDescriptor(*this, page, pageId, offset))
      indexes.push_back(std::move(*index));
  }
  meta.indexes = std::make_shared<const std::vector<IndexDescriptor>>(std::move(indexes));
  meta.next = le32(&page[page_prefix::kNextPage]);
  return meta;
}

IndexList CatalogReader::indexChain(uint32_t firstPage) {
  auto [it, fresh] = chains.try_emplace(firstPage);
  Chain& chain = it->second;
  if (fresh) {
    // Descriptors of a meta page found unfit are noted while the page is
    // decoded, which happens once: those go straight to damage.
    chain.indexes = walkIndexChain(firstPage, &chain.damage);
  }
  if (damage) damage->insert(damage->end(), chain.damage.begin(), chain.damage.end());
  return chain.indexes;
}

IndexList CatalogReader::walkIndexChain(uint32_t firstPage, DamageNotes* walkDamage) {
  std::vector<IndexSegment> segments;
  std::unordered_set<uint32_t> seen;
  for (uint32_t pageId = firstPage; pageId != 0;) {
    if (!seen.insert(pageId).second) {
      note(walkDamage, pageId, 0, DamageKind::LinkLoop);
      break;
    }
    const MetaPage& meta = metaPage(pageId);
    if (!meta.readable) {
      note(walkDamage, pageId, 0, DamageKind::UnreadablePage);
      break;
    }
    if (!meta.indexMeta) {
      note(walkDamage, pageId, 0, DamageKind::WrongPageType);
      break;
    }
    segments.push_back(meta.indexes);
    pageId = meta.next;
  }
  return IndexList::ofSegments(std::move(segments));
}

// One live table entry at offset of a table page; its fixed part lies
// inside the page. Its schema registry is decoded when readRegistry says
// so; registryBytes grows by the bytes the registry took.
TableInfo decodeTableEntry(CatalogReader& reader, const Page& page, uint32_t pageId,
                           uint32_t offset, bool readRegistry, uint32_t& registryBytes,
                           FieldLocations* locations, bool deleted) {
  using namespace table_page;
  auto e = *ByteView(page).bytes(offset, kEntryFixedSize);
  SchemaRegistry registry;
  if (readRegistry) {
    registry =
        decodeSchemaRegistry(page, offset + kEntryFixedSize, pageId, reader.damage, locations);
    registryBytes += registry.endOffset - std::min(offset + kEntryFixedSize, kPageSize);
  } else {
    note(reader.damage, pageId, offset + kEntryFixedSize, DamageKind::RegistriesOverlap);
  }
  TableInfo t;
  t.name = trimTrailingZeros(e.subspan(kName, kNameSize));
  t.tablePage = pageId;
  t.rowCount = le64(&e[kRowCount]);
  t.rowSize = le16(&e[kRowSize]);
  t.firstDataPage = le32(&e[kFirstDataPage]);
  t.firstIndexMetaPage = le32(&e[kFirstIndexMetaPage]);
  t.firstHeapPage = le32(&e[kFirstHeapPage]);
  t.activeVersion = registry.activeVersion;
  t.fields = std::move(registry.fields);
  t.versions = std::move(registry.versions);
  t.indexVersions();
  if (!deleted) t.indexes = reader.indexChain(t.firstIndexMetaPage);
  return t;
}

// Where the fixed part of the table entry e, at offset of its page, lies.
void noteTableEntry(std::span<const uint8_t> e, uint64_t offset, FieldLocations& at) {
  using namespace table_page;
  at.group(offset, kEntryFixedSize + le16(&e[kRegistryLength]), "table entry");
  at.bytesField(offset + kName, FieldKind::Text, "table name", ValueForm::Text,
                e.subspan(kName, kNameSize));
  at.unsignedField(offset + kFlags, 1, FieldKind::Number, "flags", e[kFlags]);
  at.unsignedField(offset + kRowCount, 8, FieldKind::Count, "row count", le64(&e[kRowCount]));
  at.link(offset + kFirstHeapPage, 4, "first heap page", le32(&e[kFirstHeapPage]));
  at.link(offset + kFirstDataPage, 4, "first data page", le32(&e[kFirstDataPage]));
  at.unsignedField(offset + kRowSize, 2, FieldKind::Number, "row size", le16(&e[kRowSize]));
  at.unsignedField(offset + kRegistryLength, 2, FieldKind::Count, "registry length",
                   le16(&e[kRegistryLength]));
  at.link(offset + kFirstIndexMetaPage, 4, "first index-meta page", le32(&e[kFirstIndexMetaPage]));
}

// Appends the live entries of one table page to tables.
//
// A registry is read by its counts up to the page's end, whatever length
// its entry states, so the registries of entries whose stated lengths are
// too short overlap, and every entry may read the rest of the page again:
// a page of two hundred such entries would cost two hundred pages of
// fields and versions. The registries of one page are read up to
// kRegistryBytesPerTablePage in all; the entries after that keep their
// fixed part, with no registry (active version 0, no fields, no versions).
//
// With deleted, the entries with the deleted flag are appended instead, each
// as a table of its own (their registries read under the same rule, their
// index-meta chains not walked).
void decodeTablePage(CatalogReader& reader, const Page& page, uint32_t pageId,
                     std::vector<TableInfo>& tables, FieldLocations* locations = nullptr,
                     bool deleted = false) {
  using namespace table_page;
  uint32_t used = usedByteCount(page);
  uint32_t registryBytes = 0;
  for (uint64_t offset = kFirstEntry; offset + kEntryFixedSize <= used;) {
    if (locations)
      noteTableEntry(std::span(page).subspan(offset, kEntryFixedSize), offset, *locations);
    bool readRegistry = registryBytes < kRegistryBytesPerTablePage;
    if (bool(page[offset + kFlags] & kDeletedFlag) == deleted)
      tables.push_back(decodeTableEntry(reader, page, pageId, uint32_t(offset), readRegistry,
                                        registryBytes, locations, deleted));
    else if (locations && readRegistry)
      decodeSchemaRegistry(page, uint32_t(offset + kEntryFixedSize), pageId, nullptr, locations);
    offset += kEntryFixedSize + le16(&page[offset + kRegistryLength]);
  }
}

}  // namespace

namespace {
thread_local uint64_t versionLookups = 0;
}  // namespace

const std::vector<IndexSegment> IndexList::kNone;

IndexList::IndexList(std::vector<IndexDescriptor> indexes)
    : IndexList(
          ofSegments({std::make_shared<const std::vector<IndexDescriptor>>(std::move(indexes))})) {}

IndexList IndexList::ofSegments(std::vector<IndexSegment> segments) {
  std::erase_if(segments, [](const IndexSegment& s) { return !s || s->empty(); });
  IndexList list;
  if (segments.empty()) return list;
  for (const IndexSegment& s : segments) list.size_ += s->size();
  list.segments_ = std::make_shared<const std::vector<IndexSegment>>(std::move(segments));
  return list;
}

IndexList::Iterator IndexList::begin() const { return Iterator(&segments(), 0); }
IndexList::Iterator IndexList::end() const { return Iterator(&segments(), segments().size()); }

const IndexDescriptor& IndexList::operator[](size_t i) const {
  for (const IndexSegment& s : segments()) {
    if (i < s->size()) return (*s)[i];
    i -= s->size();
  }
  return segments().at(segments().size())->front();  // past the end: throws
}

IndexList::Iterator::Iterator(const std::vector<IndexSegment>* segments, size_t segment)
    : segments_(segments), segment_(segment) {}

IndexList::Iterator& IndexList::Iterator::operator++() {
  if (++item_ == (*segments_)[segment_]->size()) {
    segment_++;
    item_ = 0;
  }
  return *this;
}

uint64_t versionLookupsOnThisThread() { return versionLookups; }

RowVersion rowVersionOf(uint8_t number, std::span<const TableInfo> tables,
                        const VersionOwners* owners) {
  if (owners) {
    auto owner = owners->tableOf(number);
    if (!owner || *owner >= tables.size()) return {};
    tables = tables.subspan(*owner, 1);
  }
  for (const TableInfo& table : tables) {
    if (const SchemaVersion* version = table.findVersion(number)) return {&table, version};
  }
  return {};
}

const SchemaVersion* TableInfo::findVersion(uint8_t number) const {
  versionLookups++;
  if (!versionsIndexed_) {
    auto it = std::find_if(versions.begin(), versions.end(),
                           [number](const SchemaVersion& v) { return v.number == number; });
    return it == versions.end() ? nullptr : &*it;
  }
  uint16_t slot = versionSlot_[number];
  return slot == kNoVersion ? nullptr : &versions[slot];
}

void TableInfo::indexVersions() {
  versionSlot_.fill(kNoVersion);
  // At most 255 versions: the registry's version count is one byte.
  for (size_t i = versions.size(); i-- > 0;) versionSlot_[versions[i].number] = uint16_t(i);
  versionsIndexed_ = true;
}

VersionOwners::VersionOwners(std::span<const TableInfo> tables) {
  first_.fill(kNone);
  for (size_t i = tables.size(); i-- > 0;) {
    for (const SchemaVersion& v : tables[i].versions) first_[v.number] = uint32_t(i);
  }
}

std::optional<size_t> VersionOwners::tableOf(uint8_t number) const {
  if (first_[number] == kNone) return std::nullopt;
  return first_[number];
}

SchemaRegistry decodeSchemaRegistry(const Page& page, uint32_t offset, uint32_t pageId,
                                    DamageNotes* damage, FieldLocations* locations) {
  ByteView view(page);
  SchemaRegistry registry;
  registry.endOffset = std::min(offset, kPageSize);
  auto active = view.u8(offset);
  auto fieldCount = view.u8(uint64_t(offset) + 1);
  if (!active || !fieldCount) {
    note(damage, pageId, offset, DamageKind::RegistryPastPageEnd);
    return registry;
  }
  registry.activeVersion = *active;
  if (locations) {
    locations->unsignedField(offset, 1, FieldKind::Number, "active version", *active);
    locations->unsignedField(uint64_t(offset) + 1, 1, FieldKind::Count, "field count", *fieldCount);
  }
  uint64_t pos = uint64_t(offset) + 2;
  registry.fields = decodeFields(view, pageId, pos, *fieldCount, damage, locations);
  auto versionCount = view.u8(pos);
  if (!versionCount) {
    note(damage, pageId, pos, DamageKind::RegistryPastPageEnd);
    registry.endOffset = uint32_t(std::min<uint64_t>(pos, kPageSize));
    return registry;
  }
  if (locations) locations->unsignedField(pos, 1, FieldKind::Count, "version count", *versionCount);
  pos++;
  registry.versions = decodeVersions(view, pageId, pos, *versionCount, damage, locations);
  registry.endOffset = uint32_t(std::min<uint64_t>(pos, kPageSize));
  return registry;
}

std::vector<IndexDescriptor> decodeIndexMetaPage(const PageSource& source, const Page& page,
                                                 uint32_t pageId, DamageNotes* damage,
                                                 FieldLocations* locations) {
  using namespace index_meta_page;
  if (locations) notePagePrefix(page, locations);
  CatalogReader reader{source, damage, {}, {}, {}};
  std::vector<IndexDescriptor> indexes;
  uint32_t used = usedByteCount(page);
  for (uint32_t offset = kFirstDescriptor; offset + kDescriptorSize <= used;
       offset += kDescriptorSize) {
    if (auto index = decodeIndexDescriptor(reader, page, pageId, offset, locations))
      indexes.push_back(std::move(*index));
  }
  return indexes;
}

std::vector<TableInfo> decodeTablePageEntries(const PageSource& source, const Page& page,
                                              uint32_t pageId, DamageNotes* damage,
                                              FieldLocations* locations) {
  if (locations) notePagePrefix(page, locations);
  CatalogReader reader{source, damage, {}, {}, {}};
  std::vector<TableInfo> tables;
  decodeTablePage(reader, page, pageId, tables, locations);
  return tables;
}

std::optional<TablePageView> decodeTablePageView(uint32_t pageId, const Page& page,
                                                 DamageNotes* damage) {
  using namespace table_page;
  if (page[page_prefix::kPageType] != uint8_t(PageType::Table)) return std::nullopt;
  TablePageView view;
  view.pageId = pageId;
  view.nextPage = le32(&page[page_prefix::kNextPage]);
  view.prevPage = le32(&page[page_prefix::kPrevPage]);
  view.usedBytes = le32(&page[page_prefix::kUsedBytes]);
  uint32_t used = usedByteCount(page);
  uint32_t registryBytes = 0;
  for (uint64_t offset = kFirstEntry; offset + kEntryFixedSize <= used;) {
    auto e = std::span(page).subspan(size_t(offset), kEntryFixedSize);
    TablePageEntry entry;
    entry.offset = uint32_t(offset);
    entry.flags = e[kFlags];
    entry.deleted = (e[kFlags] & kDeletedFlag) != 0;
    entry.registryLength = le16(&e[kRegistryLength]);
    TableInfo& t = entry.table;
    t.name = trimTrailingZeros(e.subspan(kName, kNameSize));
    t.tablePage = pageId;
    t.rowCount = le64(&e[kRowCount]);
    t.rowSize = le16(&e[kRowSize]);
    t.firstDataPage = le32(&e[kFirstDataPage]);
    t.firstIndexMetaPage = le32(&e[kFirstIndexMetaPage]);
    t.firstHeapPage = le32(&e[kFirstHeapPage]);
    if (registryBytes < kRegistryBytesPerTablePage) {
      SchemaRegistry registry =
          decodeSchemaRegistry(page, uint32_t(offset + kEntryFixedSize), pageId, damage);
      registryBytes += registry.endOffset - std::min(uint32_t(offset) + kEntryFixedSize, kPageSize);
      t.activeVersion = registry.activeVersion;
      t.fields = std::move(registry.fields);
      t.versions = std::move(registry.versions);
    } else {
      note(damage, pageId, offset + kEntryFixedSize, DamageKind::RegistriesOverlap);
    }
    t.indexVersions();
    view.entries.push_back(std::move(entry));
    offset += kEntryFixedSize + le16(&e[kRegistryLength]);
  }
  return view;
}

std::optional<IndexMetaPageView> decodeIndexMetaPageView(uint32_t pageId, const Page& page) {
  using namespace index_meta_page;
  if (page[page_prefix::kPageType] != uint8_t(PageType::IndexMeta)) return std::nullopt;
  IndexMetaPageView view;
  view.pageId = pageId;
  view.nextPage = le32(&page[page_prefix::kNextPage]);
  view.prevPage = le32(&page[page_prefix::kPrevPage]);
  view.usedBytes = le32(&page[page_prefix::kUsedBytes]);
  uint32_t used = usedByteCount(page);
  for (uint32_t offset = kFirstDescriptor; offset + kDescriptorSize <= used;
       offset += kDescriptorSize) {
    auto d = std::span(page).subspan(offset, kDescriptorSize);
    IndexMetaEntry entry;
    entry.offset = offset;
    entry.flags = d[kFlags];
    entry.deleted = (d[kFlags] & kDeletedFlag) != 0;
    entry.storedFieldCount = d[kFieldCount];
    uint32_t count = std::min<uint32_t>(d[kFieldCount], kDescriptorSize - kFieldPositions);
    auto positions = d.subspan(kFieldPositions, count);
    entry.index = IndexDescriptor{trimTrailingZeros(d.subspan(kName, kNameSize)), d[kIndexType],
                                  le32(&d[kEntryPage]),
                                  std::vector<uint8_t>(positions.begin(), positions.end())};
    view.descriptors.push_back(std::move(entry));
  }
  return view;
}

std::vector<IndexDescriptor> readIndexDescriptors(const PageSource& source, uint32_t firstPage,
                                                  DamageNotes* damage) {
  CatalogReader reader{source, damage, {}, {}, {}};
  return reader.indexChain(firstPage).toVector();
}

namespace {

std::vector<TableInfo> walkTablePages(const PageSource& source, const HeaderBlock& header,
                                      DamageNotes* damage, bool deleted) {
  std::vector<TableInfo> tables;
  CatalogReader reader{source, damage, {}, {}, {}};
  std::unordered_set<uint32_t> seen;
  Page page;
  for (uint32_t pageId = le32(&header[header_block::kFirstTablePage]); pageId != 0;
       pageId = le32(&page[page_prefix::kNextPage])) {
    if (!seen.insert(pageId).second) {
      note(damage, pageId, 0, DamageKind::LinkLoop);
      break;
    }
    if (!source.readPage(pageId, page)) {
      if (source.isOpen()) note(damage, pageId, 0, DamageKind::UnreadablePage);
      break;
    }
    decodeTablePage(reader, page, pageId, tables, nullptr, deleted);
  }
  return tables;
}

}  // namespace

std::vector<TableInfo> decodeCatalog(const PageSource& source, const HeaderBlock& header,
                                     DamageNotes* damage) {
  return walkTablePages(source, header, damage, false);
}

std::vector<TableInfo> decodeDeletedEntries(const PageSource& source, const HeaderBlock& header,
                                            DamageNotes* damage) {
  return walkTablePages(source, header, damage, true);
}

}  // namespace orvik

#include "reading/catalog.h"

#include <algorithm>
#include <optional>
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
                                   DamageNotes* damage) {
  std::vector<FieldDef> fields;
  for (uint8_t k = 0; k < count; k++) {
    auto typeByte = page.u8(pos);
    auto nameLength = page.u8(pos + 1);
    if (!typeByte || !nameLength) {
      note(damage, pageId, pos, DamageKind::RegistryPastPageEnd);
      break;
    }
    auto name = page.bytes(pos + 2, *nameLength);
    if (!name) {
      note(damage, pageId, pos, DamageKind::FieldPastPageEnd);
      pos += 2;
      break;
    }
    uint8_t typeCode = *typeByte & 0x7f;
    fields.push_back(FieldDef{trimTrailingZeros(*name), typeCode, fieldTypeWidth(typeCode),
                              (*typeByte & 0x80) != 0});
    pos += 2 + *nameLength;
  }
  return fields;
}

// Reads up to count versions from pos.
std::vector<SchemaVersion> decodeVersions(ByteView page, uint32_t pageId, uint64_t pos,
                                          uint8_t count, DamageNotes* damage) {
  std::vector<SchemaVersion> versions;
  for (uint8_t k = 0; k < count; k++) {
    auto number = page.u8(pos);
    auto positionCount = page.u8(pos + 1);
    if (!number || !positionCount) {
      note(damage, pageId, pos, DamageKind::VersionPastPageEnd);
      break;
    }
    SchemaVersion version{*number, std::vector<uint8_t>(*positionCount, 0)};
    if (auto positions = page.bytes(pos + 2, *positionCount)) {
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

// The descriptor at offset of an index-meta page, if it lists a live index
// whose entry page is an index data page.
std::optional<IndexDescriptor> decodeIndexDescriptor(const PageSource& source, const Page& page,
                                                     uint32_t pageId, uint32_t offset,
                                                     DamageNotes* damage) {
  using namespace index_meta_page;
  auto d = *ByteView(page).bytes(offset, kDescriptorSize);
  if (d[kFlags] & kDeletedFlag) return std::nullopt;
  uint32_t entryPage = le32(&d[kEntryPage]);
  if (entryPage == 0) return std::nullopt;
  auto entry = source.readPage(entryPage);
  if (!entry || (*entry)[0] != uint8_t(PageType::IndexData)) {
    note(damage, pageId, offset, DamageKind::EntryPageNotIndex);
    return std::nullopt;
  }
  // Positions run from offset 26 for the stored count of bytes, but never
  // past the descriptor's last byte: 34 at most.
  uint32_t count = std::min<uint32_t>(d[kFieldCount], kDescriptorSize - kFieldPositions);
  auto positions = d.subspan(kFieldPositions, count);
  return IndexDescriptor{trimTrailingZeros(d.subspan(kName, table_page::kNameSize)), d[kIndexType],
                         entryPage, std::vector<uint8_t>(positions.begin(), positions.end())};
}

// One live table entry at offset of a table page; its fixed part lies
// inside the page.
TableInfo decodeTableEntry(const PageSource& source, const Page& page, uint32_t pageId,
                           uint32_t offset, DamageNotes* damage) {
  using namespace table_page;
  auto e = *ByteView(page).bytes(offset, kEntryFixedSize);
  SchemaRegistry registry = decodeSchemaRegistry(page, offset + kEntryFixedSize, pageId, damage);
  TableInfo t;
  t.name = trimTrailingZeros(e.subspan(kName, kNameSize));
  t.rowCount = le64(&e[kRowCount]);
  t.rowSize = le16(&e[kRowSize]);
  t.firstDataPage = le32(&e[kFirstDataPage]);
  t.firstIndexMetaPage = le32(&e[kFirstIndexMetaPage]);
  t.firstHeapPage = le32(&e[kFirstHeapPage]);
  t.activeVersion = registry.activeVersion;
  t.fields = std::move(registry.fields);
  t.versions = std::move(registry.versions);
  t.indexVersions();
  t.indexes = readIndexDescriptors(source, t.firstIndexMetaPage, damage);
  return t;
}

// Appends the live entries of one table page to tables.
void decodeTablePage(const PageSource& source, const Page& page, uint32_t pageId,
                     std::vector<TableInfo>& tables, DamageNotes* damage) {
  using namespace table_page;
  uint32_t used = usedByteCount(page);
  for (uint64_t offset = kFirstEntry; offset + kEntryFixedSize <= used;) {
    if (!(page[offset + kFlags] & kDeletedFlag))
      tables.push_back(decodeTableEntry(source, page, pageId, uint32_t(offset), damage));
    offset += kEntryFixedSize + le16(&page[offset + kRegistryLength]);
  }
}

}  // namespace

const SchemaVersion* TableInfo::findVersion(uint8_t number) const {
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

SchemaRegistry decodeSchemaRegistry(const Page& page, uint32_t offset, uint32_t pageId,
                                    DamageNotes* damage) {
  ByteView view(page);
  SchemaRegistry registry;
  auto active = view.u8(offset);
  auto fieldCount = view.u8(uint64_t(offset) + 1);
  if (!active || !fieldCount) {
    note(damage, pageId, offset, DamageKind::RegistryPastPageEnd);
    return registry;
  }
  registry.activeVersion = *active;
  uint64_t pos = uint64_t(offset) + 2;
  registry.fields = decodeFields(view, pageId, pos, *fieldCount, damage);
  auto versionCount = view.u8(pos);
  if (!versionCount) {
    note(damage, pageId, pos, DamageKind::RegistryPastPageEnd);
    return registry;
  }
  registry.versions = decodeVersions(view, pageId, pos + 1, *versionCount, damage);
  return registry;
}

std::vector<IndexDescriptor> readIndexDescriptors(const PageSource& source, uint32_t firstPage,
                                                  DamageNotes* damage) {
  using namespace index_meta_page;
  std::vector<IndexDescriptor> indexes;
  std::unordered_set<uint32_t> seen;
  Page page;
  for (uint32_t pageId = firstPage; pageId != 0;) {
    if (!seen.insert(pageId).second) {
      note(damage, pageId, 0, DamageKind::LinkLoop);
      break;
    }
    if (!source.readPage(pageId, page)) {
      note(damage, pageId, 0, DamageKind::UnreadablePage);
      break;
    }
    if (page[0] != uint8_t(PageType::IndexMeta)) {
      note(damage, pageId, 0, DamageKind::WrongPageType);
      break;
    }
    uint32_t used = usedByteCount(page);
    for (uint32_t offset = kFirstDescriptor; offset + kDescriptorSize <= used;
         offset += kDescriptorSize) {
      if (auto index = decodeIndexDescriptor(source, page, pageId, offset, damage))
        indexes.push_back(std::move(*index));
    }
    pageId = le32(&page[page_prefix::kNextPage]);
  }
  return indexes;
}

std::vector<TableInfo> decodeCatalog(const PageSource& source, const HeaderBlock& header,
                                     DamageNotes* damage) {
  std::vector<TableInfo> tables;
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
    decodeTablePage(source, page, pageId, tables, damage);
  }
  return tables;
}

}  // namespace orvik

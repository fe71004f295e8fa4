#include "reading/index_page.h"

#include <algorithm>
#include <span>

#include "reading/text.h"

namespace orvik {

namespace {

using Entry = std::span<const uint8_t>;

// Bytes read from an entry's start by types 1 to 3, whatever the entry
// length is; 0 for the types that read only inside the entry.
uint32_t fixedReach(uint8_t indexType) {
  switch (indexType) {
    case uint8_t(IndexType::Time):
      return index_entry::kTimeSize;
    case uint8_t(IndexType::Primary):
      return index_entry::kPrimarySize;
    case uint8_t(IndexType::String):
      return index_entry::kStringSize;
    default:
      return 0;
  }
}

IndexEntry timeEntry(Entry e) {
  using namespace index_entry;
  return {std::to_string(be64(&e[kTimeFrom])) + " ~ " + std::to_string(be64(&e[kTimeTo])),
          be32(&e[kTimePageLink]), 0};
}

IndexEntry primaryEntry(Entry e) {
  using namespace index_entry;
  return {std::to_string(be64(&e[kPrimaryKey])), be32(&e[kPrimaryPageLink]), 0};
}

IndexEntry stringEntry(Entry e, bool isLeaf) {
  using namespace index_entry;
  return {trimTrailingZeros(e.subspan(kStringKey, index_data_page::kStringKeySize)),
          isLeaf ? be32(&e[kStringPageLink]) : 0, be64(&e[kStringPrimaryKey])};
}

// The entry's last four bytes: the page link of Compose, BTree and other
// layouts.
uint32_t trailingLink(Entry e) { return be32(&e[e.size() - index_entry::kPageLinkSize]); }

// With an entry length of 5 to 7 there is no room for the primary key.
IndexEntry composeEntry(Entry e, bool isLeaf) {
  IndexEntry out;
  out.pageLink = isLeaf ? trailingLink(e) : 0;
  if (e.size() < 8) return out;
  size_t keyCount = (e.size() - 8) / index_entry::kComposeKeySize;
  for (size_t k = 0; k < keyCount; k++) {
    if (k) out.keyText += ", ";
    out.keyText += std::to_string(be64(&e[k * index_entry::kComposeKeySize]));
  }
  out.primaryKey = be64(&e[keyCount * index_entry::kComposeKeySize]);
  return out;
}

// With an entry length of 5 to 7 a leaf has no room for its primary key.
IndexEntry btreeLeafEntry(Entry e) {
  IndexEntry out;
  out.pageLink = trailingLink(e);
  if (e.size() < 8) return out;
  out.keyText = e.size() == 16 ? std::to_string(be64(e.data())) : hexText(e.first(e.size() - 8));
  out.primaryKey = be64(&e[e.size() - 8]);
  return out;
}

IndexEntry btreeInnerEntry(Entry e) {
  return {e.size() == 12 ? std::to_string(be64(e.data())) : hexText(e.first(e.size() - 4)),
          trailingLink(e), 0};
}

IndexEntry otherEntry(Entry e) { return {hexText(e.first(e.size() - 4)), trailingLink(e), 0}; }

// One entry: e holds its entryLength bytes; reach holds those and, for
// types 1 to 3, every byte their layout reads.
IndexEntry decodeEntry(Entry e, Entry reach, uint8_t indexType, bool isLeaf) {
  switch (indexType) {
    case uint8_t(IndexType::Time):
      return timeEntry(reach);
    case uint8_t(IndexType::Primary):
      return primaryEntry(reach);
    case uint8_t(IndexType::String):
      return stringEntry(reach, isLeaf);
    case uint8_t(IndexType::Compose):
      return composeEntry(e, isLeaf);
    case uint8_t(IndexType::BTree):
      return isLeaf ? btreeLeafEntry(e) : btreeInnerEntry(e);
    default:
      return otherEntry(e);
  }
}

}  // namespace

std::vector<IndexEntry> decodeIndexEntries(const Page& page, uint32_t count, uint32_t entryLength,
                                           uint8_t indexType, bool isLeaf, uint32_t pageId,
                                           DamageNotes* damage) {
  std::vector<IndexEntry> out;
  // Callers apply the rule for stored values below 5.
  if (entryLength < index_data_page::kSmallestEntryLength) return out;
  ByteView view(page);
  uint32_t reach = std::max(fixedReach(indexType), entryLength);
  for (uint32_t i = 0; i < count; i++) {
    uint64_t offset = index_data_page::kFirstEntry + uint64_t(i) * entryLength;
    auto reachBytes = view.bytes(offset, reach);
    if (!reachBytes) {
      if (damage)
        damage->push_back({pageId, uint32_t(std::min<uint64_t>(offset, kPageSize)),
                           DamageKind::EntryCountTooLarge});
      break;
    }
    out.push_back(decodeEntry(reachBytes->first(entryLength), *reachBytes, indexType, isLeaf));
  }
  return out;
}

std::optional<IndexPageView> decodeIndexPage(uint32_t pageId, const Page& page, uint8_t indexType,
                                             DamageNotes* damage) {
  if (page[0] != uint8_t(PageType::IndexData)) {
    if (damage) damage->push_back({pageId, 0, DamageKind::WrongPageType});
    return std::nullopt;
  }
  IndexPageView p;
  p.pageId = pageId;
  p.nextPage = le32(&page[page_prefix::kNextPage]);
  p.prevPage = le32(&page[page_prefix::kPrevPage]);
  p.isLeaf = page[index_data_page::kLeafFlag] == 1;
  p.storedEntryCount = le32(&page[index_data_page::kEntryCount]);
  p.usagePercent = usagePercent(le32(&page[page_prefix::kUsedBytes]));
  uint32_t entryLength = effectiveEntryLength(le16(&page[index_data_page::kEntryLength]));
  p.entries = decodeIndexEntries(page, p.storedEntryCount, entryLength, indexType, p.isLeaf, pageId,
                                 damage);
  p.indexType = indexType;
  return p;
}

std::optional<IndexPageView> readIndexPage(const PageSource& source, uint32_t pageId,
                                           uint8_t indexType, DamageNotes* damage) {
  auto page = source.readPage(pageId);
  if (!page) {
    if (damage) damage->push_back({pageId, 0, DamageKind::UnreadablePage});
    return std::nullopt;
  }
  return decodeIndexPage(pageId, *page, indexType, damage);
}

}  // namespace orvik

#include "reading/index_page.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "reading/text.h"

namespace orvik {

namespace {

using Entry = std::span<const uint8_t>;

// Where an entry's fields are noted: the entry's page offset and the sink
// (none when nothing is noted).
struct EntrySpans {
  FieldLocations* out = nullptr;
  uint64_t base = 0;
  void key(uint32_t at, uint32_t n, const char* name, uint64_t value) const {
    if (out) out->unsignedField(base + at, n, FieldKind::Key, name, value);
  }
  void keyBytes(uint32_t at, const char* name, ValueForm form, Entry bytes) const {
    if (out) out->bytesField(base + at, FieldKind::Key, name, form, bytes);
  }
  void link(uint32_t at, const char* name, uint32_t pageId) const {
    if (out) out->link(base + at, index_entry::kPageLinkSize, name, pageId);
  }
  void primaryKey(uint32_t at, uint64_t value) const {
    key(at, index_entry::kPrimaryKeySize, "primary key", value);
  }
};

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

IndexEntry timeEntry(Entry e, const EntrySpans& spans) {
  using namespace index_entry;
  spans.key(kTimeFrom, 8, "time from", be64(&e[kTimeFrom]));
  spans.key(kTimeTo, 8, "time to", be64(&e[kTimeTo]));
  spans.link(kTimePageLink, "page link", be32(&e[kTimePageLink]));
  return {std::to_string(be64(&e[kTimeFrom])) + " ~ " + std::to_string(be64(&e[kTimeTo])),
          be32(&e[kTimePageLink]), 0};
}

IndexEntry primaryEntry(Entry e, bool isLeaf, const EntrySpans& spans) {
  using namespace index_entry;
  spans.key(kPrimaryKey, kPrimaryKeySize, "key", be64(&e[kPrimaryKey]));
  spans.link(kPrimaryPageLink, isLeaf ? "data page" : "child page", be32(&e[kPrimaryPageLink]));
  return {std::to_string(be64(&e[kPrimaryKey])), be32(&e[kPrimaryPageLink]), 0};
}

IndexEntry stringEntry(Entry e, bool isLeaf, const EntrySpans& spans) {
  using namespace index_entry;
  spans.keyBytes(kStringKey, "key", ValueForm::Text,
                 e.subspan(kStringKey, index_data_page::kStringKeySize));
  spans.primaryKey(kStringPrimaryKey, be64(&e[kStringPrimaryKey]));
  if (isLeaf) spans.link(kStringPageLink, "data page", be32(&e[kStringPageLink]));
  return {trimTrailingZeros(e.subspan(kStringKey, index_data_page::kStringKeySize)),
          isLeaf ? be32(&e[kStringPageLink]) : 0, be64(&e[kStringPrimaryKey])};
}

// The entry's last four bytes: the page link of Compose, BTree and other
// layouts.
uint32_t trailingLink(Entry e) { return be32(&e[e.size() - index_entry::kPageLinkSize]); }

// With an entry length of 5 to 7 there is no room for the primary key.
IndexEntry composeEntry(Entry e, bool isLeaf, const EntrySpans& spans) {
  IndexEntry out;
  out.pageLink = isLeaf ? trailingLink(e) : 0;
  uint32_t linkAt = uint32_t(e.size()) - index_entry::kPageLinkSize;
  if (isLeaf) spans.link(linkAt, "data page", out.pageLink);
  if (e.size() < 8) return out;
  size_t keyCount = (e.size() - 8) / index_entry::kComposeKeySize;
  for (size_t k = 0; k < keyCount; k++) {
    if (k) out.keyText += ", ";
    out.keyText += std::to_string(be64(&e[k * index_entry::kComposeKeySize]));
    spans.key(uint32_t(k * index_entry::kComposeKeySize), index_entry::kComposeKeySize, "key",
              be64(&e[k * index_entry::kComposeKeySize]));
  }
  out.primaryKey = be64(&e[keyCount * index_entry::kComposeKeySize]);
  spans.primaryKey(uint32_t(keyCount * index_entry::kComposeKeySize), out.primaryKey);
  return out;
}

// With an entry length of 5 to 7 a leaf has no room for its primary key.
IndexEntry btreeLeafEntry(Entry e, const EntrySpans& spans) {
  IndexEntry out;
  out.pageLink = trailingLink(e);
  spans.link(uint32_t(e.size()) - index_entry::kPageLinkSize, "data page", out.pageLink);
  if (e.size() < 8) return out;
  out.keyText = e.size() == 16 ? std::to_string(be64(e.data())) : hexText(e.first(e.size() - 8));
  out.primaryKey = be64(&e[e.size() - 8]);
  if (e.size() == 16)
    spans.key(0, 8, "key", be64(e.data()));
  else if (e.size() > 8)
    spans.keyBytes(0, "key", ValueForm::Hex, e.first(e.size() - 8));
  spans.primaryKey(uint32_t(e.size()) - 8, out.primaryKey);
  return out;
}

// The key of an internal BTree entry, or of an entry of another type: the
// bytes before the trailing link.
void noteLeadingKey(Entry e, const EntrySpans& spans) {
  if (e.size() == 12)
    spans.key(0, 8, "key", be64(e.data()));
  else
    spans.keyBytes(0, "key", ValueForm::Hex, e.first(e.size() - 4));
}

IndexEntry btreeInnerEntry(Entry e, const EntrySpans& spans) {
  noteLeadingKey(e, spans);
  spans.link(uint32_t(e.size()) - index_entry::kPageLinkSize, "child page", trailingLink(e));
  return {e.size() == 12 ? std::to_string(be64(e.data())) : hexText(e.first(e.size() - 4)),
          trailingLink(e), 0};
}

IndexEntry otherEntry(Entry e, const EntrySpans& spans) {
  spans.keyBytes(0, "key", ValueForm::Hex, e.first(e.size() - 4));
  spans.link(uint32_t(e.size()) - index_entry::kPageLinkSize, "page link", trailingLink(e));
  return {hexText(e.first(e.size() - 4)), trailingLink(e), 0};
}

// One entry: e holds its entryLength bytes; reach holds those and, for
// types 1 to 3, every byte their layout reads.
IndexEntry decodeEntry(Entry e, Entry reach, uint8_t indexType, bool isLeaf,
                       const EntrySpans& spans) {
  switch (indexType) {
    case uint8_t(IndexType::Time):
      return timeEntry(reach, spans);
    case uint8_t(IndexType::Primary):
      return primaryEntry(reach, isLeaf, spans);
    case uint8_t(IndexType::String):
      return stringEntry(reach, isLeaf, spans);
    case uint8_t(IndexType::Compose):
      return composeEntry(e, isLeaf, spans);
    case uint8_t(IndexType::BTree):
      return isLeaf ? btreeLeafEntry(e, spans) : btreeInnerEntry(e, spans);
    default:
      return otherEntry(e, spans);
  }
}

}  // namespace

std::vector<IndexEntry> decodeIndexEntries(const Page& page, uint32_t count, uint32_t entryLength,
                                           uint8_t indexType, bool isLeaf, uint32_t pageId,
                                           DamageNotes* damage, FieldLocations* locations) {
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
    if (locations) locations->group(offset, reach, "entry " + std::to_string(i));
    out.push_back(decodeEntry(reachBytes->first(entryLength), *reachBytes, indexType, isLeaf,
                              EntrySpans{locations, offset}));
  }
  return out;
}

std::optional<IndexPageView> decodeIndexPage(uint32_t pageId, const Page& page, uint8_t indexType,
                                             DamageNotes* damage, FieldLocations* locations) {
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
  uint16_t storedLength = le16(&page[index_data_page::kEntryLength]);
  uint32_t entryLength = effectiveEntryLength(storedLength);
  if (locations) {
    using namespace index_data_page;
    notePagePrefix(page, locations);
    locations->unsignedField(kEntryLength, 2, FieldKind::Count, "entry length", storedLength);
    locations->unsignedField(kEntryCount, 4, FieldKind::Count, "entry count", p.storedEntryCount);
    locations->unsignedField(kLeafFlag, 1, FieldKind::Number, "leaf flag", page[kLeafFlag]);
  }
  p.entries = decodeIndexEntries(page, p.storedEntryCount, entryLength, indexType, p.isLeaf, pageId,
                                 damage, locations);
  p.indexType = indexType;
  return p;
}

namespace {

// The last four bytes of each of the first count entries of an index node,
// as far as they lie inside the page.
std::vector<uint32_t> entryLastBytes(const Page& page, uint32_t count) {
  ByteView view(page);
  uint32_t el = effectiveEntryLength(le16(&page[index_data_page::kEntryLength]));
  std::vector<uint32_t> links;
  for (uint32_t i = 0; i < count; i++) {
    uint64_t off = index_data_page::kFirstEntry + uint64_t(i) * el;
    auto link = view.u32be(off + el - index_entry::kPageLinkSize);
    if (!link) break;
    links.push_back(*link);
  }
  return links;
}

bool isInternalNode(const Page& page) {
  return page[page_prefix::kPageType] == uint8_t(PageType::IndexData) &&
         page[index_data_page::kLeafFlag] != 1;
}

}  // namespace

std::vector<uint32_t> lastBytesChildren(const PageSource& source, uint32_t root,
                                        const IndexPageView& node) {
  std::vector<uint32_t> children(node.entries.size(), 0);
  if (node.isLeaf || root == 0) return children;
  std::unordered_set<uint32_t> seen{root};
  uint32_t wholePages = wholePageCount(source.size().value_or(0));
  std::vector<uint32_t> level{root};
  bool found = root == node.pageId;
  uint32_t reads = 0;
  Page page;
  while (!found && !level.empty() && reads < kLastBytesWalkPages) {
    std::vector<uint32_t> below;
    for (uint32_t pid : level) {
      if (found || reads++ >= kLastBytesWalkPages) break;
      if (!source.readPage(pid, page) || !isInternalNode(page)) continue;
      for (uint32_t link : entryLastBytes(page, le32(&page[index_data_page::kEntryCount]))) {
        if (link == 0 || link > wholePages || !seen.insert(link).second) continue;
        if (link == node.pageId) found = true;
        below.push_back(link);
      }
    }
    level = std::move(below);
  }
  if (!found || !source.readPage(node.pageId, page)) return children;
  PagePrefixReader prefixes(source);
  std::vector<uint32_t> links = entryLastBytes(page, uint32_t(children.size()));
  PagePrefix prefix;
  for (size_t i = 0; i < links.size(); i++) {
    uint32_t link = links[i];
    // A page met on the way down would lead back up: a loop.
    if (link == 0 || seen.count(link)) continue;
    if (!prefixes.read(link, prefix) ||
        prefix[page_prefix::kPageType] != uint8_t(PageType::IndexData))
      continue;
    children[i] = link;
  }
  return children;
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

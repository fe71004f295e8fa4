/*
 * Turns the bytes of one index node into an IndexPageView, and finds child pages for trees whose
 * internal entries have no link in their layout. readIndexPage fetches a page for decodeIndexPage,
 * which checks the page type, reads the header fields and calls decodeIndexEntries; that picks one
 * layout for the whole node and decodes entry by entry. lastBytesChildren takes a view decoded
 * earlier and reads pages from the source again, since it needs the raw last four bytes of the
 * entries.
 */
#include "reading/index_page.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "layout/index_entry.h"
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

// The key's text and its locations, read as the layout's key form says.
void decodeKey(Entry e, const IndexEntryLayout& at, const EntrySpans& spans, IndexEntry& out) {
  Entry key = e.subspan(at.key.offset, at.key.size);
  switch (at.keyForm) {
    case EntryKeyForm::TimeRange: {
      // The layout's key span covers the first time alone, so the second is read from the entry by
      // its own span.
      uint64_t from = be64(key.data()), to = be64(&e[at.secondTime.offset]);
      spans.key(at.key.offset, at.key.size, "time from", from);
      spans.key(at.secondTime.offset, at.secondTime.size, "time to", to);
      out.keyText = std::to_string(from) + " ~ " + std::to_string(to);
      return;
    }
    case EntryKeyForm::Number:
      spans.key(at.key.offset, at.key.size, "key", be64(key.data()));
      out.keyText = std::to_string(be64(key.data()));
      return;
    case EntryKeyForm::Text:
      spans.keyBytes(at.key.offset, "key", ValueForm::Text, key);
      out.keyText = trimTrailingZeros(key);
      return;
    case EntryKeyForm::NumberList:
      // Components 7 and 12 give "7, 12". The key span must hold whole components, because be64
      // gets a bare pointer and cannot see where the span ends.
      for (uint32_t k = 0; k < key.size(); k += index_entry::kComposeKeySize) {
        if (k) out.keyText += ", ";
        out.keyText += std::to_string(be64(&key[k]));
        spans.key(at.key.offset + k, index_entry::kComposeKeySize, "key", be64(&key[k]));
      }
      return;
    case EntryKeyForm::Bytes:
      // Without the check an empty key would be noted as a location of length 0, as add() drops by
      // starting offset alone.
      if (!key.empty()) spans.keyBytes(at.key.offset, "key", ValueForm::Hex, key);
      out.keyText = hexText(key);
      return;
  }
}

// What an entry's link is called in the byte view.
const char* linkName(uint8_t indexType, bool isLeaf) {
  switch (indexType) {
    case uint8_t(IndexType::Primary):
    case uint8_t(IndexType::String):
    case uint8_t(IndexType::Compose):
    case uint8_t(IndexType::BTree):
      return isLeaf ? "data page" : "child page";
    default:  // Time, and types the format does not know
      return "page link";
  }
}

// One entry: e holds the bytes its layout reaches (its entry length, or
// more for the fixed layouts).
IndexEntry decodeEntry(Entry e, const IndexEntryLayout& at, uint8_t indexType, bool isLeaf,
                       const EntrySpans& spans) {
  IndexEntry out;
  decodeKey(e, at, spans, out);
  // A part the layout lacks stays 0 and looks like a stored 0; the layout alone tells them apart.
  if (at.primaryKey.present()) {
    out.primaryKey = be64(&e[at.primaryKey.offset]);
    spans.primaryKey(at.primaryKey.offset, out.primaryKey);
  }
  if (at.link.present()) {
    out.pageLink = be32(&e[at.link.offset]);
    spans.link(at.link.offset, linkName(indexType, isLeaf), out.pageLink);
  }
  return out;
}

}  // namespace

std::vector<IndexEntry> decodeIndexEntries(const Page& page, uint32_t count, uint32_t entryLength,
                                           uint8_t indexType, bool isLeaf, uint32_t pageId,
                                           DamageNotes* damage, FieldLocations* locations) {
  std::vector<IndexEntry> out;
  // Callers apply the rule for stored values below 5.
  if (entryLength < index_data_page::kSmallestEntryLength) return out;
  ByteView view(page);
  IndexEntryLayout layout = indexEntryLayout(indexType, isLeaf, entryLength);
  uint32_t reach = layout.reach;
  // Offsets only grow, so the first entry that does not fit ends the walk with one note. A stored
  // count of 1,000 with 100-byte entries stops at entry 163 or before, as 164 entries need 16,400
  // bytes and a page has 16,384.
  for (uint32_t i = 0; i < count; i++) {
    uint64_t offset = indexEntryOffset(i, entryLength);
    // One check for the whole reach covers the reads in decodeEntry, which index the span without
    // a test of their own.
    auto reachBytes = view.bytes(offset, reach);
    if (!reachBytes) {
      if (damage)
        damage->push_back({pageId, uint32_t(std::min<uint64_t>(offset, kPageSize)),
                           DamageKind::EntryCountTooLarge});
      break;
    }
    if (locations) locations->group(offset, reach, "entry " + std::to_string(i));
    out.push_back(
        decodeEntry(*reachBytes, layout, indexType, isLeaf, EntrySpans{locations, offset}));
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
  p.isLeaf = isLeafFlag(page[index_data_page::kLeafFlag]);
  p.storedEntryCount = le32(&page[index_data_page::kEntryCount]);
  p.usagePercent = usagePercent(le32(&page[page_prefix::kUsedBytes]));
  // Decoding uses the effective length; the noted location keeps the stored one, so it matches the
  // bytes on the page.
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
    auto link = view.u32be(indexEntryOffset(i, el) + childLinkOffset(el));
    // Stopping instead of skipping keeps links[i] the link of entry i, which lastBytesChildren
    // needs when it copies by index.
    if (!link) break;
    links.push_back(*link);
  }
  return links;
}

bool isInternalNode(const Page& page) {
  return page[page_prefix::kPageType] == uint8_t(PageType::IndexData) &&
         !isLeafFlag(page[index_data_page::kLeafFlag]);
}

}  // namespace

// Searches the tree from root breadth first until node turns up, remembering the page ids met,
// then tests node's own links against them. The result has one slot for each entry of node, 0
// where no child is found.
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
      // reads counts pages that fail to read as well, so the search gives up after 16,384 tries at
      // most.
      if (found || reads++ >= kLastBytesWalkPages) break;
      if (!source.readPage(pid, page) || !isInternalNode(page)) continue;
      for (uint32_t link : entryLastBytes(page, le32(&page[index_data_page::kEntryCount]))) {
        // The insert both tests and marks, so a page linked twice is queued once and a loop cannot
        // keep the walk going.
        if (link == 0 || link > wholePages || !seen.insert(link).second) continue;
        // The rest of this page's links are still marked after a hit, so a link from node to a
        // later sibling stays 0.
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
    // The four bytes can name a page of another kind; such a target, or one whose prefix cannot be
    // read, leaves 0.
    if (!prefixes.read(link, prefix) ||
        prefix[page_prefix::kPageType] != uint8_t(PageType::IndexData))
      continue;
    children[i] = link;
  }
  return children;
}

// Both failures return nothing; the notes tell them apart, UnreadablePage from here and
// WrongPageType from decodeIndexPage.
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

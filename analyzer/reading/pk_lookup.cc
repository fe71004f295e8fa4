#include "reading/pk_lookup.h"

#include <unordered_set>

#include "layout/index_entry.h"

namespace orvik {

namespace {

// The child page of an internal node for key: the link of the last entry
// whose key is at or below it, found by binary search. The search stops at
// an entry whose key would pass the page's end. 0 when the chosen entry's
// link would pass the page's end or is 0.
uint32_t childFor(ByteView node, uint32_t entryLength, uint32_t count, uint64_t key) {
  const uint32_t keyAt =
      indexEntryLayout(uint8_t(IndexType::Primary), false, entryLength).key.offset;
  int64_t lo = 0, hi = int64_t(count) - 1, chosen = 0;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    auto entryKey = node.u64be(indexEntryOffset(mid, entryLength) + keyAt);
    if (!entryKey) break;
    if (key < *entryKey) {
      hi = mid - 1;
    } else {
      chosen = mid;
      lo = mid + 1;
    }
  }
  uint64_t offset = indexEntryOffset(chosen, entryLength);
  if (!node.has(offset, entryLength)) return 0;
  return node.u32be(offset + childLinkOffset(entryLength)).value_or(0);
}

// The data page of a leaf's first entry equal to key; 0 when none is, or
// when the scan meets an entry (or the key or link read from it) that would
// pass the page's end.
uint32_t dataPageIn(ByteView leaf, uint32_t entryLength, uint32_t count, uint64_t key) {
  const IndexEntryLayout at = indexEntryLayout(uint8_t(IndexType::Primary), true, entryLength);
  for (uint32_t i = 0; i < count; i++) {
    uint64_t offset = indexEntryOffset(i, entryLength);
    auto entryKey = leaf.u64be(offset + at.key.offset);
    if (!leaf.has(offset, entryLength) || !entryKey) return 0;
    if (*entryKey != key) continue;
    return leaf.u32be(offset + at.link.offset).value_or(0);
  }
  return 0;
}

}  // namespace

uint32_t findDataPageByKey(const PageSource& source, uint32_t rootPage, uint64_t key,
                           DamageNotes* damage) {
  // Pages already on the path: a child link back to one of them ends the
  // descent instead of looping.
  std::unordered_set<uint32_t> path;
  Page page;
  for (uint32_t current = rootPage; current != 0;) {
    if (!path.insert(current).second) {
      if (damage) damage->push_back({current, 0, DamageKind::LinkLoop});
      return 0;
    }
    if (!source.readPage(current, page)) {
      if (damage) damage->push_back({current, 0, DamageKind::UnreadablePage});
      return 0;
    }
    if (page[0] != uint8_t(PageType::IndexData)) {
      if (damage) damage->push_back({current, 0, DamageKind::WrongPageType});
      return 0;
    }
    ByteView node(page);
    uint32_t entryLength = effectiveEntryLength(le16(&page[index_data_page::kEntryLength]));
    uint32_t count = le32(&page[index_data_page::kEntryCount]);
    if (isLeafFlag(page[index_data_page::kLeafFlag]))
      return dataPageIn(node, entryLength, count, key);
    current = childFor(node, entryLength, count, key);
  }
  return 0;
}

}  // namespace orvik

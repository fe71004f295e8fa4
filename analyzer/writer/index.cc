/*
 * Encodes entries for each index type and places finished entries in one index page. The encoders
 * return byte vectors of the size their layout needs, while writeIndexPage spaces entries by the
 * node's entry length, so storedEntryLength has to suit the encoder used.
 */
#include "writer/index.h"

#include <algorithm>
#include <stdexcept>

namespace orvik {

void writeIndexPage(Page& p, const IndexNode& node) {
  p.fill(0);
  p[page_prefix::kPageType] = uint8_t(PageType::IndexData);
  putLe32(&p[page_prefix::kNextPage], node.next);
  putLe32(&p[page_prefix::kPrevPage], node.prev);
  // Spacing follows the effective length while the stored one is written unchanged below: a stored
  // 0 still places entries 12 bytes apart.
  uint32_t entryLength = effectiveEntryLength(node.storedEntryLength);
  uint64_t off = indexEntryOffset(0, entryLength);
  for (const Bytes& e : node.entries) {
    if (e.size() > entryLength) throw std::length_error("index entry longer than the entry length");
    if (off + entryLength > kPageSize) throw std::length_error("index entries pass the page's end");
    // A shorter entry leaves the rest of its slot zero from the fill above.
    std::copy(e.begin(), e.end(), &p[off]);
    off += entryLength;
  }
  putLe32(&p[page_prefix::kUsedBytes], node.used ? *node.used : uint32_t(off));
  putLe16(&p[index_data_page::kEntryLength], node.storedEntryLength);
  putLe32(&p[index_data_page::kEntryCount],
          node.count ? *node.count : uint32_t(node.entries.size()));
  p[index_data_page::kLeafFlag] = node.leafFlag;
}

Bytes timeEntry(uint64_t from, uint64_t to, uint32_t page) {
  Bytes e(index_entry::kTimeSize);
  putBe64(&e[index_entry::kTimeFrom], from);
  putBe64(&e[index_entry::kTimeTo], to);
  putBe32(&e[index_entry::kTimePageLink], page);
  return e;
}

Bytes primaryEntry(uint64_t pk, uint32_t page) {
  Bytes e(index_entry::kPrimarySize);
  putBe64(&e[index_entry::kPrimaryKey], pk);
  putBe32(&e[index_entry::kPrimaryPageLink], page);
  return e;
}

namespace {

Bytes text16(std::string_view text) {
  if (text.size() > index_data_page::kStringKeySize) {
    throw std::length_error("string key longer than 16 bytes");
  }
  Bytes e(index_entry::kStringSize, 0);
  std::copy(text.begin(), text.end(), e.begin() + index_entry::kStringKey);
  return e;
}

}  // namespace

Bytes stringEntry(std::string_view text, uint64_t pk) {
  Bytes e = text16(text);
  putBe64(&e[index_entry::kStringPrimaryKey], pk);
  return e;
}

Bytes stringInnerEntry(std::string_view text, uint32_t child) {
  Bytes e = text16(text);
  // Bytes 16 to 19, where a leaf entry has the high half of its primary key, stay zero from
  // text16.
  putBe32(&e[childLinkOffset(index_entry::kStringSize)], child);
  return e;
}

Bytes composeEntry(const std::vector<uint64_t>& keys, uint64_t pk, uint32_t page) {
  uint32_t length = composeEntryLength(uint32_t(keys.size()));
  // The leaf layout serves both kinds of node here. Two keys give 28 bytes: keys at 0 and 8,
  // primary key at 16, page at 24.
  IndexEntryLayout at = indexEntryLayout(uint8_t(IndexType::Compose), true, length);
  Bytes e(length);
  for (size_t i = 0; i < keys.size(); ++i)
    putBe64(&e[at.key.offset + i * index_entry::kComposeKeySize], keys[i]);
  putBe64(&e[at.primaryKey.offset], pk);
  putBe32(&e[at.link.offset], page);
  return e;
}

Bytes btreeLeafEntry(const Bytes& key, uint64_t pk) {
  uint32_t length = btreeLeafEntryLength(uint32_t(key.size()));
  Bytes e(key);
  // An 8-byte key grows to 16 bytes, and the primary key fills the 8 added ones.
  e.resize(length);
  putBe64(&e[indexEntryLayout(uint8_t(IndexType::BTree), true, length).primaryKey.offset], pk);
  return e;
}

Bytes btreeInnerEntry(const Bytes& key, uint32_t child) {
  uint32_t length = btreeInnerEntryLength(uint32_t(key.size()));
  Bytes e(key);
  // Only 4 bytes are added here: an 8-byte key gives 12 bytes with the child at 8, so inner nodes
  // need another entry length than leaves.
  e.resize(length);
  putBe32(&e[childLinkOffset(length)], child);
  return e;
}

Bytes u64Key(uint64_t v) {
  Bytes k(sizeof v);
  putBe64(k.data(), v);
  return k;
}

}  // namespace orvik

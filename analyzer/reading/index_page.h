// Index data pages: one node of an index tree, read by an index type's entry
// layout.
//
// Layout: next page u32 LE at 8, previous page u32 LE at 12, used bytes u32
// LE at 16, entry length u16 LE at 22 (0 to 4 mean 12), entry count u32 LE
// at 24, leaf flag at 28 (1 = leaf, anything else = internal node). Entry i
// starts at 32 + i * entry length. The page does not say which index it
// belongs to: the caller names the index type, and every entry is read by
// that type's layout (integers big-endian, offsets from the entry's start):
//
//   1 Time     "a ~ b" of u64 at 0 and 8; link = u32 at 16; reads 20 bytes
//   2 Primary  key u64 at 0; link = u32 at 8; reads 12 bytes
//   3 String   key = bytes 0 to 15, trailing zeros removed; primary key =
//              u64 at 16; link = u32 at 20 in a leaf, 0 in a node; reads 24
//   4 Compose  nk = (el - 8) / 8 keys u64 at 0, 8, ... joined by ", ";
//              primary key = u64 at nk * 8; link = u32 at el - 4 in a leaf,
//              0 in a node
//   5 BTree    leaf: key = u64 at 0 when el is 16, else hex of el - 8 bytes;
//              primary key = u64 at el - 8; link = u32 at el - 4.
//              node: key = u64 at 0 when el is 12, else hex of el - 4 bytes;
//              link = u32 at el - 4 (the child)
//   other      key = hex of el - 4 bytes; link = u32 at el - 4
//
// Types 1 to 3 read at fixed offsets whatever el is, into the bytes after a
// short entry. Types 4 and 5 (leaf) with el 5 to 7 have no room for their
// 8-byte primary key: the key text is empty, the primary key 0 and the link
// the entry's last 4 bytes.
//
// The walk over the entries is bounded by the page's end, never by the used
// count; the stored count only limits how many entries are taken. It ends at
// the first entry whose el bytes (types 1 to 3: also whose 20, 12 or 24 read
// bytes) would pass the page's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/damage.h"
#include "reading/field_locations.h"
#include "reading/page_source.h"

namespace orvik {

struct IndexEntry {
  std::string keyText;
  uint32_t pageLink = 0;    // child or data page, where the layout has one
  uint64_t primaryKey = 0;  // where the layout has one
  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

struct IndexPageView {
  uint32_t pageId = 0;
  uint32_t nextPage = 0;
  uint32_t prevPage = 0;
  bool isLeaf = false;
  uint32_t storedEntryCount = 0;  // as stored, not the entries decoded
  double usagePercent = 0;
  std::vector<IndexEntry> entries;
  uint8_t indexType = 0;  // the type the entries were read by
};

// At most count entries of page, entryLength bytes apart (a length already
// past the rule for stored values below 5), read by indexType's layout.
std::vector<IndexEntry> decodeIndexEntries(const Page& page, uint32_t count, uint32_t entryLength,
                                           uint8_t indexType, bool isLeaf, uint32_t pageId = 0,
                                           DamageNotes* damage = nullptr,
                                           FieldLocations* locations = nullptr);

// Decodes page, read as page pageId, by indexType. Nothing when it is not an
// index data page. With locations, also notes where the header fields and
// each entry's key, primary key and link lie.
std::optional<IndexPageView> decodeIndexPage(uint32_t pageId, const Page& page, uint8_t indexType,
                                             DamageNotes* damage = nullptr,
                                             FieldLocations* locations = nullptr);

// The children of an internal node of a String or Compose tree, whose
// layouts give internal entries no child link: for each of node's entries,
// the page the entry's last four bytes name when that page is an index node
// of the tree from root, reached from root through those bytes of internal
// entries (the way the integrity check walks every tree), and not reached
// before on the way down; else 0. All 0 for a leaf, and for a node the walk
// from root does not reach within kLastBytesWalkPages reads.
constexpr uint32_t kLastBytesWalkPages = 1u << 14;
std::vector<uint32_t> lastBytesChildren(const PageSource& source, uint32_t root,
                                        const IndexPageView& node);

// Reads page pageId and decodes it by indexType. Nothing when the page
// cannot be read or is not an index data page.
std::optional<IndexPageView> readIndexPage(const PageSource& source, uint32_t pageId,
                                           uint8_t indexType, DamageNotes* damage = nullptr);

}  // namespace orvik

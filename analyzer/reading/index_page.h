// Index data pages: one node of an index tree, read by an index type's entry
// layout.
//
// The page header (entry length, entry count, leaf flag) lies where
// layout/layout.h says; entry i starts at indexEntryOffset(i, entry length).
// The page does not say which index it belongs to: the caller names the
// index type, and every entry is read by that type's layout in
// layout/index_entry.h. What the view shows of an entry:
//
//   key text   Time "a ~ b" of its two times; a u64 key in decimal; String
//              text with trailing zeros removed; Compose keys joined by
//              ", "; other keys in hex
//   link       where the layout has one, else 0
//   primary key  where the layout has one, else 0
//
// Types 1 to 3 read at fixed offsets whatever the entry length is, into the
// bytes after a short entry. Types 4 and 5 (leaf) with an entry length of 5
// to 7 have no room for their 8-byte primary key: the key text is empty,
// the primary key 0 and the link the entry's last 4 bytes.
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

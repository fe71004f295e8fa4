// Where the parts of an index entry lie: the one description of the entry
// layouts that the index decoder, the check, the key lookup and the writer
// all read. doc/format.md has the same table in prose.
#pragma once

#include <algorithm>
#include <cstdint>

#include "layout/layout.h"

namespace orvik {

// Index data page header values.
namespace index_data_page {
constexpr uint8_t kLeafValue = 1;      // the leaf flag of a leaf; anything else is an internal node
constexpr uint8_t kInternalValue = 0;  // the flag the writer gives an internal node
}  // namespace index_data_page

constexpr bool isLeafFlag(uint8_t storedFlag) { return storedFlag == index_data_page::kLeafValue; }

// Page offset of entry i of a node whose entries are entryLength bytes long;
// computed in 64 bits so no count or length wraps.
constexpr uint64_t indexEntryOffset(uint64_t i, uint32_t entryLength) {
  return index_data_page::kFirstEntry + i * entryLength;
}

// Entries of entryLength bytes that fit on one index data page.
constexpr uint32_t indexEntriesThatFit(uint32_t entryLength) {
  return (kPageSize - index_data_page::kFirstEntry) / entryLength;
}

// A run of bytes inside an entry, from the entry's start; size 0 when the
// entry has no such part.
struct EntryPart {
  uint32_t offset = 0;
  uint32_t size = 0;
  constexpr bool present() const { return size != 0; }
  constexpr uint32_t end() const { return offset + size; }
};

// How an entry's key reads.
enum class EntryKeyForm : uint8_t {
  Number,      // one u64 (Primary; BTree keys of exactly 8 bytes)
  TimeRange,   // two u64, time from and time to (Time)
  Text,        // zero-padded text (String)
  NumberList,  // u64 keys back to back (Compose)
  Bytes,       // raw bytes (other BTree keys, unknown types)
};

// The parts of one entry of a node.
struct IndexEntryLayout {
  // The bytes that order the entries (keys are big-endian, so byte order is
  // key order). Time: the first time; the second follows at secondTime.
  EntryPart key;
  EntryKeyForm keyForm = EntryKeyForm::Bytes;
  EntryPart secondTime;  // Time only
  EntryPart primaryKey;
  // The page link the entry states: the data page in a leaf, the child in
  // an internal node; absent for internal String and Compose entries.
  EntryPart link;
  // Whether a leaf's link names a data page. String and BTree leaves have
  // no data page of their own: their link is the low half of the primary key.
  bool leafLinkIsDataPage = false;
  // Bytes read from the entry's start: the entry length, or more for the
  // types whose parts lie at fixed offsets (Time, Primary, String) when
  // the entry length is shorter than their layout.
  uint32_t reach = 0;
};

namespace index_entry_detail {

constexpr EntryPart lastFour(uint32_t entryLength) {
  return {entryLength - index_entry::kPageLinkSize, index_entry::kPageLinkSize};
}

constexpr IndexEntryLayout timeLayout(uint32_t entryLength) {
  using namespace index_entry;
  IndexEntryLayout e;
  e.key = {kTimeFrom, kTimeTo - kTimeFrom};
  e.keyForm = EntryKeyForm::TimeRange;
  e.secondTime = {kTimeTo, kTimePageLink - kTimeTo};
  e.link = {kTimePageLink, kPageLinkSize};
  e.leafLinkIsDataPage = true;
  e.reach = std::max(kTimeSize, entryLength);
  return e;
}

constexpr IndexEntryLayout primaryLayout(uint32_t entryLength) {
  using namespace index_entry;
  IndexEntryLayout e;
  e.key = {kPrimaryKey, kPrimaryKeySize};
  e.keyForm = EntryKeyForm::Number;
  e.link = {kPrimaryPageLink, kPageLinkSize};
  e.leafLinkIsDataPage = true;
  e.reach = std::max(kPrimarySize, entryLength);
  return e;
}

constexpr IndexEntryLayout stringLayout(bool leaf, uint32_t entryLength) {
  using namespace index_entry;
  IndexEntryLayout e;
  e.key = {kStringKey, index_data_page::kStringKeySize};
  e.keyForm = EntryKeyForm::Text;
  e.primaryKey = {kStringPrimaryKey, kPrimaryKeySize};
  if (leaf) e.link = {kStringPageLink, kPageLinkSize};
  e.reach = std::max(kStringSize, entryLength);
  return e;
}

// Keys, the primary key after them, the data page in a leaf's last four
// bytes. An entry of 5 to 7 bytes has no room for the primary key.
constexpr IndexEntryLayout composeLayout(bool leaf, uint32_t entryLength) {
  using namespace index_entry;
  IndexEntryLayout e;
  e.keyForm = EntryKeyForm::NumberList;
  if (entryLength >= kPrimaryKeySize) {
    uint32_t keyBytes = (entryLength - kPrimaryKeySize) / kComposeKeySize * kComposeKeySize;
    e.key = {0, keyBytes};
    e.primaryKey = {keyBytes, kPrimaryKeySize};
  }
  if (leaf) e.link = lastFour(entryLength);
  e.leafLinkIsDataPage = true;
  e.reach = entryLength;
  return e;
}

// Leaf: the key, then the primary key in the last eight bytes (its low half
// is the entry's link). Internal: the key, then the child in the last four.
constexpr IndexEntryLayout btreeLayout(bool leaf, uint32_t entryLength) {
  using namespace index_entry;
  IndexEntryLayout e;
  uint32_t keyBytes = entryLength - kPageLinkSize;
  if (leaf) {
    keyBytes = entryLength >= kPrimaryKeySize ? entryLength - kPrimaryKeySize : 0;
    if (entryLength >= kPrimaryKeySize) e.primaryKey = {keyBytes, kPrimaryKeySize};
  }
  e.key = {0, keyBytes};
  e.keyForm = keyBytes == sizeof(uint64_t) ? EntryKeyForm::Number : EntryKeyForm::Bytes;
  e.link = lastFour(entryLength);
  e.reach = entryLength;
  return e;
}

// An unknown index type: key bytes, then a link in the last four bytes.
constexpr IndexEntryLayout otherLayout(uint32_t entryLength) {
  IndexEntryLayout e;
  e.key = {0, entryLength - index_entry::kPageLinkSize};
  e.link = lastFour(entryLength);
  e.reach = entryLength;
  return e;
}

}  // namespace index_entry_detail

// The layout of an entry of an index of indexType in a leaf or internal
// node whose entries are entryLength bytes long (an effective length: at
// least kSmallestEntryLength).
constexpr IndexEntryLayout indexEntryLayout(uint8_t indexType, bool leaf, uint32_t entryLength) {
  using namespace index_entry_detail;
  switch (indexType) {
    case uint8_t(IndexType::Time):
      return timeLayout(entryLength);
    case uint8_t(IndexType::Primary):
      return primaryLayout(entryLength);
    case uint8_t(IndexType::String):
      return stringLayout(leaf, entryLength);
    case uint8_t(IndexType::Compose):
      return composeLayout(leaf, entryLength);
    case uint8_t(IndexType::BTree):
      return btreeLayout(leaf, entryLength);
    default:
      return otherLayout(entryLength);
  }
}

// The tree walks (the check, the key lookup) follow an internal node's
// child in the last four bytes of each entry, whatever the index type; for
// entries of their layout's own length that is where the types put it.
constexpr uint32_t childLinkOffset(uint32_t entryLength) {
  return entryLength - index_entry::kPageLinkSize;
}

// Entry lengths of the layouts whose length follows from their keys.
constexpr uint32_t composeEntryLength(uint32_t keyCount) {
  return keyCount * index_entry::kComposeKeySize + index_entry::kPrimaryKeySize +
         index_entry::kPageLinkSize;
}
constexpr uint32_t btreeLeafEntryLength(uint32_t keyBytes) {
  return keyBytes + index_entry::kPrimaryKeySize;
}
constexpr uint32_t btreeInnerEntryLength(uint32_t keyBytes) {
  return keyBytes + index_entry::kPageLinkSize;
}

}  // namespace orvik

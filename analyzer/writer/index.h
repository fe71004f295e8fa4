// Writer of index data pages (one node of an index tree) and encoders for the
// entry layout of every index type. Integers inside entries are big-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "layout/byte_order.h"
#include "layout/index_entry.h"
#include "writer/put.h"

namespace orvik {

struct IndexNode {
  uint8_t leafFlag = index_data_page::kLeafValue;  // anything else: an internal node
  uint16_t storedEntryLength = index_data_page::kDefaultEntryLength;  // 0 to 4 are read as 12
  uint32_t next = 0;
  uint32_t prev = 0;
  std::optional<uint32_t> used;   // default: index_data_page::kFirstEntry + entries x entry length
  std::optional<uint32_t> count;  // stored entry count (default: entries.size())
  std::vector<Bytes>
      entries;  // entry i goes to index_data_page::kFirstEntry + i x entry length, zero-padded
};

// Zeroes the page and writes an index data page: type, links, used bytes, entry length, entry
// count, leaf flag, and entry i at indexEntryOffset(i, entry length). An entry
// longer than the entry length, or one that would pass the page's end,
// throws std::length_error.
void writeIndexPage(Page& p, const IndexNode& node);

// Entry encoders, one per layout (offsets from the entry's start).
// Type 1 Time: keys at 0 and 8, page at 16 (data page in a leaf, child in an
// internal node); 20 bytes.
Bytes timeEntry(uint64_t from, uint64_t to, uint32_t page);
// Type 2 Primary: key at 0, page at 8 (data page / child); 12 bytes.
Bytes primaryEntry(uint64_t pk, uint32_t page);
// Type 3 String leaf: text (up to 16 bytes, zero-padded) at 0, primary key
// at 16; 24 bytes. The entry's page value (bytes 20 to 23) is the low half of
// the key.
Bytes stringEntry(std::string_view text, uint64_t pk);
// Type 3 String internal node: text at 0, zero at 16, child at 20; 24 bytes.
Bytes stringInnerEntry(std::string_view text, uint32_t child);
// Type 4 Compose: nk keys at 0, 8, ..., primary key at nk x 8, page in the
// last 4 bytes (data page / child); 8 x nk + 12 bytes.
Bytes composeEntry(const std::vector<uint64_t>& keys, uint64_t pk, uint32_t page);
// Type 5 BTree leaf: key bytes, then the primary key in the last 8 bytes (its
// low 32 bits are the entry's page value); key size + 8 bytes.
Bytes btreeLeafEntry(const Bytes& key, uint64_t pk);
// Type 5 BTree internal node: key bytes, then the child in the last 4 bytes;
// key size + 4 bytes.
Bytes btreeInnerEntry(const Bytes& key, uint32_t child);
// An 8-byte big-endian key, as type 5 entries show in decimal.
Bytes u64Key(uint64_t v);

}  // namespace orvik

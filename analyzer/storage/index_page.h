// Index data pages: one node of an index B+ tree, read by an index type's entry layout.
//
// Layout (type byte uint8_t(PageType::IndexData)): next page u32 LE at 8, previous page u32 LE at
// 12, used bytes u32 LE at 16, entry length el u16 LE at 22 (0 to 4 mean 12),
// entry count u32 LE at 24, leaf flag at 28 (1 = leaf, anything else =
// internal node). Entry i starts at index_data_page::kFirstEntry + i * el. The page does not say
// which index it belongs to: the caller names the index type, and every entry
// is read by that type's layout (integers big-endian, offsets from the
// entry's start):
//
//   1 Time     "a ~ b" of u64 at 0 and 8; p = u32 at 16; reads 20 bytes
//   2 Primary  key u64 at 0; p = u32 at 8; reads 12 bytes
//   3 String   key = bytes 0 to 15, trailing zeros removed; dp = u64 at 16;
//              p = u32 at 20 in a leaf, 0 in a node; reads 24 bytes
//   4 Compose  nk = (el - 8) / 8 keys u64 at 0, 8, ... joined by ", ";
//              dp = u64 at nk * 8; p = u32 at el - 4 in a leaf, 0 in a node
//   5 BTree    leaf: key = u64 at 0 when el is 16, else hex of el - 8 bytes;
//              dp = u64 at el - 8; p = u32 at el - 4.
//              node: key = u64 at 0 when el is 12, else hex of el - 4 bytes;
//              p = u32 at el - 4 (the child)
//   other      key = hex of el - 4 bytes; p = u32 at el - 4
//
// Types 1 to 3 read at fixed offsets whatever el is, into the bytes after a
// short entry. Types 4 and 5 (leaf) with el 5 to 7 have no room for their
// 8-byte primary key: the key text is empty, dp is 0 and p is the entry's
// last 4 bytes.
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

#include "http/json.h"
#include "http/message.h"
#include "storage/page.h"

namespace orvik {

struct Db;

// Offsets of the index data page's own header fields.

// Entry length from its stored value: below 5 means 12.

// One decoded entry.
struct IE {
  std::string K;    // key text
  uint32_t P = 0;   // child or data page where the layout has one
  uint64_t DP = 0;  // primary key where the layout has one
  friend bool operator==(const IE&, const IE&) = default;
};

// One decoded index page.
struct IP {
  uint32_t ID = 0;
  uint32_t Nx = 0;
  uint32_t Pv = 0;
  bool Lf = false;
  uint32_t Cn = 0;  // stored entry count, not the entries decoded
  double Us = 0;
  std::vector<IE> Ents;  // null when no entry was decoded
  uint8_t IdxType = 0;   // the type the entries were read by
};

void writeJson(JsonWriter& w, const IE& e);
void writeJson(JsonWriter& w, const IP& p);

// The entries of page b: at most cn of them, el bytes apart (el already past
// the rule for values below 5), read by index type it.
std::vector<IE> pEE(const Page& b, uint32_t cn, uint32_t el, uint8_t it, bool lf);

// Decodes page b, read as page pid, by index type it. Nothing when it is not
// an index data page.
std::optional<IP> pIP(uint32_t pid, const Page& b, uint8_t it);

// Reads page pid of the file at fp and decodes it by index type it. Nothing
// when the page cannot be read or is not an index data page.
std::optional<IP> rIP(const std::string& fp, uint32_t pid, uint8_t it);
// The same read, behind "/api/btree".
std::optional<IP> rBT(const std::string& fp, uint32_t pid, uint8_t it);

// "/api/index-page?id=<page>&t=<type>" and "/api/btree?id=<page>&t=<type>":
// the decoded page, or {"e":"err"}. Both reply alike.
void ipH(Db& db, const Request& req, Response& res);
void btH(Db& db, const Request& req, Response& res);

}  // namespace orvik

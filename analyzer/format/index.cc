/*
 * Writes index pages and the entries that go on them. The entry builders return plain bytes with
 * big-endian numbers, and writeIndexPage copies them into slots of one length, while most of its
 * header numbers are little-endian.
 */
#include "format/index.h"

#include <algorithm>
#include <stdexcept>

namespace orvik {

void writeIndexPage(Page& p, const IndexNode& node) {
  p.fill(0);
  p[0] = PG_IDATA;
  putLe32(&p[PG_NEXT], node.next);
  putLe32(&p[PG_PREV], node.prev);
  uint32_t el = entryLength(node.el);
  // 64 bits wide, so off + el cannot wrap in the check against the page size.
  uint64_t off = IDX_HDR;
  for (const Bytes& e : node.entries) {
    if (e.size() > el) throw std::length_error("index entry longer than the entry length");
    if (off + el > PGSZ) throw std::length_error("index entries pass the page's end");
    std::copy(e.begin(), e.end(), &p[off]);
    // Steps by the slot length, not the entry's size: a 12-byte entry in a 20-byte slot leaves 8
    // zero bytes.
    off += el;
  }
  putLe32(&p[PG_USED], node.used ? *node.used : uint32_t(off));
  putLe16(&p[22], node.el);
  putLe32(&p[24], node.count ? *node.count : uint32_t(node.entries.size()));
  p[28] = node.leaf;
}

Bytes timeEntry(uint64_t from, uint64_t to, uint32_t page) {
  Bytes e(20);
  putBe64(&e[0], from);
  putBe64(&e[8], to);
  putBe32(&e[16], page);
  return e;
}

Bytes primaryEntry(uint64_t pk, uint32_t page) {
  Bytes e(12);
  putBe64(&e[0], pk);
  putBe32(&e[8], page);
  return e;
}

namespace {

// Zero-fills the text to 16 bytes and leaves 8 more for the caller's key or child page.
Bytes text16(std::string_view text) {
  if (text.size() > 16) throw std::length_error("string key longer than 16 bytes");
  Bytes e(24, 0);
  std::copy(text.begin(), text.end(), e.begin());
  return e;
}

}  // namespace

Bytes stringEntry(std::string_view text, uint64_t pk) {
  Bytes e = text16(text);
  putBe64(&e[16], pk);
  return e;
}

Bytes stringInnerEntry(std::string_view text, uint32_t child) {
  Bytes e = text16(text);
  // The child takes the last 4 bytes; bytes 16 to 19 stay zero.
  putBe32(&e[20], child);
  return e;
}

// Two keys make 2 * 8 + 12 = 28 bytes: keys at 0 and 8, pk at 16, page at 24.
Bytes composeEntry(const std::vector<uint64_t>& keys, uint64_t pk, uint32_t page) {
  Bytes e(keys.size() * 8 + 12);
  for (size_t i = 0; i < keys.size(); ++i) putBe64(&e[i * 8], keys[i]);
  putBe64(&e[keys.size() * 8], pk);
  putBe32(&e[e.size() - 4], page);
  return e;
}

Bytes btreeLeafEntry(const Bytes& key, uint64_t pk) {
  Bytes e(key);
  e.resize(key.size() + 8);
  putBe64(&e[key.size()], pk);
  return e;
}

Bytes btreeInnerEntry(const Bytes& key, uint32_t child) {
  Bytes e(key);
  e.resize(key.size() + 4);
  putBe32(&e[key.size()], child);
  return e;
}

// Big-endian, so comparing keys byte by byte gives their numeric order.
Bytes u64Key(uint64_t v) {
  Bytes k(8);
  putBe64(k.data(), v);
  return k;
}

}  // namespace orvik

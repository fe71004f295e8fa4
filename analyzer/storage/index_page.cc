/*
 * Turns one index data page into entries of key text, page link and primary key, and serves them
 * as JSON. The request names the page and the index type; the page is read and its type byte
 * checked, then its entries are walked and each is decoded by the layout of that type. The
 * per-type decoders test no bounds themselves: they rely on the walk in pEE to have shown that
 * their bytes lie inside the page.
 */
#include "storage/index_page.h"

#include <shared_mutex>

#include "http/reply.h"
#include "layout/byte_order.h"
#include "storage/db.h"
#include "storage/text.h"

namespace orvik {

namespace {

// Bytes read from an entry's start by types 1 to 3, whatever el is; 0 for
// the types that read only inside the entry.
uint32_t fixedReach(uint8_t it) {
  // An entry can be shorter than what its decoder reads: with el 12 a Time entry still reads 20
  // bytes, so pEE must test this reach besides el.
  switch (it) {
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

IE timeIE(const uint8_t* e) {
  using namespace index_entry;
  return {std::to_string(be64(e + kTimeFrom)) + " ~ " + std::to_string(be64(e + kTimeTo)),
          be32(e + kTimePageLink), 0};
}

IE primaryIE(const uint8_t* e) {
  using namespace index_entry;
  return {std::to_string(be64(e + kPrimaryKey)), be32(e + kPrimaryPageLink), 0};
}

IE stringIE(const uint8_t* e, bool lf) {
  using namespace index_entry;
  return {nulTrim(e + kStringKey, index_data_page::kStringKeySize),
          lf ? be32(e + kStringPageLink) : 0, be64(e + kStringPrimaryKey)};
}

// With el 5 to 7 there is no room for the primary key: nk is 0, dp is 0.
IE composeIE(const uint8_t* e, uint32_t el, bool lf) {
  IE out;
  out.P = lf ? be32(e + el - 4) : 0;
  if (el < 8) return out;
  // The guard above keeps el - 8 from wrapping. Leftover bytes are dropped by the division: el 24
  // gives two keys and DP at 16; el 30 gives the same, but P then comes from offset 26.
  uint32_t nk = (el - 8) / 8;
  for (uint32_t k = 0; k < nk; k++) {
    if (k) out.K += ", ";
    out.K += std::to_string(be64(e + k * 8));
  }
  out.DP = be64(e + nk * 8);
  return out;
}

// With el 5 to 7 a leaf has no room for its primary key: empty key, dp 0.
IE btreeLeafIE(const uint8_t* e, uint32_t el) {
  IE out;
  out.P = be32(e + el - 4);
  if (el < 8) return out;
  // Only el 16 leaves exactly one 8-byte key, shown in decimal; el 20 leaves 12 bytes, shown as
  // hex.
  out.K = el == 16 ? std::to_string(be64(e)) : hexText(e, el - 8);
  out.DP = be64(e + el - 8);
  return out;
}

IE btreeInnerIE(const uint8_t* e, uint32_t el) {
  return {el == 12 ? std::to_string(be64(e)) : hexText(e, el - 4), be32(e + el - 4), 0};
}

IE otherIE(const uint8_t* e, uint32_t el) { return {hexText(e, el - 4), be32(e + el - 4), 0}; }

// One entry at e; its el bytes (and for types 1 to 3 the bytes they read)
// lie inside the page. el is at least 5.
IE decodeEntry(const uint8_t* e, uint32_t el, uint8_t it, bool lf) {
  switch (it) {
    case 1:
      return timeIE(e);
    case 2:
      return primaryIE(e);
    case 3:
      return stringIE(e, lf);
    case 4:
      return composeIE(e, el, lf);
    case 5:
      return lf ? btreeLeafIE(e, el) : btreeInnerIE(e, el);
    default:
      return otherIE(e, el);
  }
}

void indexH(Db& db, const Request& req, Response& res,
            std::optional<IP> (*read)(const std::string&, uint32_t, uint8_t)) {
  uint32_t pid = pageIdParam(queryParam(req, "id"));
  uint8_t it = typeCodeParam(queryParam(req, "t"));
  // Held through the read, so an open running at the same time cannot replace db.fp under it.
  std::shared_lock lock(db.mu);
  auto page = read(db.fp, pid, it);
  if (!page) return jw(res, errObj("err"));
  jw(res, *page);
}

}  // namespace

void writeJson(JsonWriter& w, const IE& e) {
  w.beginObject();
  w.field("k", e.K);
  w.field("p", e.P);
  w.field("dp", e.DP);
  w.endObject();
}

void writeJson(JsonWriter& w, const IP& p) {
  w.beginObject();
  w.field("id", p.ID);
  w.field("nx", p.Nx);
  w.field("pv", p.Pv);
  w.field("lf", p.Lf);
  w.field("cn", p.Cn);
  w.field("us", p.Us);
  w.field("ents", p.Ents);
  w.field("it", p.IdxType);
  w.endObject();
}

std::vector<IE> pEE(const Page& b, uint32_t cn, uint32_t el, uint8_t it, bool lf) {
  std::vector<IE> out;
  if (el < 5) return out;  // callers apply the rule for stored values below 5
  uint32_t reach = fixedReach(it);
  for (uint32_t i = 0; i < cn; i++) {
    // 64-bit arithmetic keeps a large el from wrapping back below the page size. Offsets only
    // grow, so the first entry that does not fit ends the walk, and a huge cn costs no more than
    // one page of entries.
    uint64_t off = index_data_page::kFirstEntry + uint64_t(i) * el;
    if (off + el > kPageSize || off + reach > kPageSize) break;
    out.push_back(decodeEntry(&b[off], el, it, lf));
  }
  return out;
}

std::optional<IP> pIP(uint32_t pid, const Page& b, uint8_t it) {
  if (b[0] != uint8_t(PageType::IndexData)) return std::nullopt;
  IP p;
  p.ID = pid;
  p.Nx = le32(&b[page_prefix::kNextPage]);
  p.Pv = le32(&b[page_prefix::kPrevPage]);
  p.Lf = b[index_data_page::kLeafFlag] == 1;
  p.Cn = le32(&b[index_data_page::kEntryCount]);
  p.Us = usagePct(le32(&b[page_prefix::kUsedBytes]));
  // The stored length passes through effectiveEntryLength first, because pEE returns no entries
  // for el below 5.
  p.Ents = pEE(b, p.Cn, effectiveEntryLength(le16(&b[index_data_page::kEntryLength])), it, p.Lf);
  p.IdxType = it;
  return p;
}

std::optional<IP> rIP(const std::string& fp, uint32_t pid, uint8_t it) {
  auto page = rp(fp, pid);
  if (!page) return std::nullopt;
  return pIP(pid, *page, it);
}

std::optional<IP> rBT(const std::string& fp, uint32_t pid, uint8_t it) { return rIP(fp, pid, it); }

// The two routes differ only in the reader passed, and rBT forwards to rIP, so "/api/btree" also
// decodes by the requested type rather than forcing BTree.
void ipH(Db& db, const Request& req, Response& res) { indexH(db, req, res, rIP); }

void btH(Db& db, const Request& req, Response& res) { indexH(db, req, res, rBT); }

}  // namespace orvik

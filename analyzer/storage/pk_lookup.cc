#include "storage/pk_lookup.h"

#include <optional>
#include <shared_mutex>
#include <unordered_set>

#include "http/reply.h"
#include "layout/byte_order.h"
#include "storage/db.h"
#include "storage/index_page.h"
#include "storage/page.h"

namespace orvik {

namespace {

// Page offset of entry i; computed in 64 bits so no count or length wraps.
uint64_t entryOffset(int64_t i, uint32_t el) {
  return index_data_page::kFirstEntry + uint64_t(i) * el;
}

// The child page of an internal node for target: the link of the last entry
// whose key is at or below it, found by binary search. The search stops at
// an entry whose key would pass the page's end. 0 when the chosen entry's
// link would pass the page's end or is 0.
uint32_t childFor(const Page& b, uint32_t el, uint32_t cn, uint64_t target) {
  int64_t lo = 0, hi = int64_t(cn) - 1, pos = 0;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    uint64_t off = entryOffset(mid, el);
    if (off + 8 > kPageSize) break;
    if (target < be64(&b[off])) {
      hi = mid - 1;
    } else {
      pos = mid;
      lo = mid + 1;
    }
  }
  uint64_t end = entryOffset(pos, el) + el;
  if (end > kPageSize) return 0;
  return be32(&b[end - 4]);
}

// The data page of a leaf's first entry equal to target; 0 when none is, or
// when the scan meets an entry (or the key or link read from it) that would
// pass the page's end.
uint32_t dataPageIn(const Page& b, uint32_t el, uint32_t cn, uint64_t target) {
  for (uint32_t i = 0; i < cn; i++) {
    uint64_t off = entryOffset(i, el);
    if (off + el > kPageSize || off + 8 > kPageSize) return 0;
    if (be64(&b[off]) != target) continue;
    if (off + 12 > kPageSize) return 0;
    return be32(&b[off + 8]);
  }
  return 0;
}

}  // namespace

uint32_t findDPByPK(const std::string& fp, uint32_t rootPID, uint64_t targetPK) {
  // Pages already on the path: a child link back to one of them ends the
  // descent instead of looping.
  std::unordered_set<uint32_t> path;
  for (uint32_t cur = rootPID; cur != 0;) {
    if (!path.insert(cur).second) return 0;
    auto page = rp(fp, cur);
    if (!page || (*page)[0] != uint8_t(PageType::IndexData)) return 0;
    const Page& b = *page;
    uint32_t el = effectiveEntryLength(le16(&b[index_data_page::kEntryLength]));
    uint32_t cn = le32(&b[index_data_page::kEntryCount]);
    if (b[index_data_page::kLeafFlag] == 1) return dataPageIn(b, el, cn, targetPK);
    cur = childFor(b, el, cn, targetPK);
  }
  return 0;
}

void findPkH(Db& db, const Request& req, Response& res) {
  uint64_t pk = keyParam(queryParam(req, "pk"));
  uint32_t root = pageIdParam(queryParam(req, "root"));
  std::shared_lock lock(db.mu);
  if (db.fp.empty()) return jw(res, errObj("no db"));
  if (root == 0) return jw(res, errObj("no root"));
  uint32_t dp = findDPByPK(db.fp, root, pk);
  if (dp == 0) return jw(res, errObj("not found"));
  jw(res, JsonMap().set("dp", dp).set("pk", pk));
}

}  // namespace orvik

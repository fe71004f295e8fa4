/*
 * Follows two kinds of linked pages, the heap chain of a table and the chain of free pages, and
 * serves each as JSON. Each walk keeps a set of visited ids, so its length is bounded even when
 * links form a loop. The handlers walk the file under the shared database lock and write the reply
 * from their own copy of the result once the lock is released.
 */
#include "storage/chains.h"

#include <shared_mutex>
#include <unordered_set>

#include "http/reply.h"
#include "layout/byte_order.h"
#include "storage/db.h"

namespace orvik {

void writeJson(JsonWriter& w, const HeapPageInfo& p) {
  w.beginObject();
  w.field("id", p.ID);
  w.field("nx", p.Next);
  w.field("pv", p.Prev);
  w.field("use", p.Use);
  w.field("us", p.Us);
  w.endObject();
}

void writeJson(JsonWriter& w, const HeapChain& c) {
  w.beginObject();
  w.field("pages", c.Pages);
  w.field("total", c.Total);
  w.endObject();
}

void writeJson(JsonWriter& w, const FreePages& f) {
  w.beginObject();
  w.field("pages", f.Pages);
  w.field("total", f.Total);
  w.endObject();
}

HeapChain rHeapChain(const std::string& fp, uint32_t hp0) {
  HeapChain c;
  std::unordered_set<uint32_t> seen;
  // The insertion both records the page and tests for a repeat; the body moves pid on. A chain 5,
  // 9, 5 lists 5 and 9, then stops.
  for (uint32_t pid = hp0; pid != 0 && seen.insert(pid).second;) {
    std::optional<Page> page = rp(fp, pid);
    if (!page || (*page)[0] != uint8_t(PageType::Heap)) break;
    const uint8_t* p = page->data();
    HeapPageInfo info{pid, le32(p + page_prefix::kNextPage), le32(p + page_prefix::kPrevPage),
                      le32(p + page_prefix::kUsedBytes), 0};
    info.Us = usagePct(info.Use);
    c.Pages.push_back(info);
    pid = info.Next;
  }
  c.Total = int64_t(c.Pages.size());
  return c;
}

std::vector<uint32_t> rFreeChain(const PageFile& f, uint32_t start) {
  std::vector<uint32_t> ids;
  std::unordered_set<uint32_t> seen;
  uint8_t head[free_page::kNextFreePage + 4];  // up to the next free page's id
  for (uint32_t pid = start; pid != 0 && seen.insert(pid).second;) {
    ids.push_back(pid);
    // Only the bytes up to the link are read, not the whole page. After a failed read head holds
    // no link to decode, so the walk has to stop here.
    if (!f.readHead(pid, head, sizeof head)) break;
    pid = be32(head + free_page::kNextFreePage);
  }
  return ids;
}

FreePages rFreePages(const std::string& fp, const HeaderBlock& hdr) {
  PageFile f(fp);
  if (!f.ok()) return {};
  FreePages out;
  out.Pages = rFreeChain(f, le32(hdr.data() + header_block::kFirstFreePage));
  out.Total = int64_t(out.Pages.size());
  return out;
}

void heapH(Db& db, const Request& req, Response& res) {
  uint32_t hp0 = pageIdParam(queryParam(req, "id"));
  HeapChain c;
  {
    std::shared_lock lock(db.mu);
    c = rHeapChain(db.fp, hp0);
  }
  jw(res, c);
}

void freeH(Db& db, const Request&, Response& res) {
  FreePages f;
  {
    std::shared_lock lock(db.mu);
    f = rFreePages(db.fp, db.hdr);
  }
  jw(res, f);
}

}  // namespace orvik

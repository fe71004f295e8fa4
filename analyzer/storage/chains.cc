#include "storage/chains.h"

#include <shared_mutex>
#include <unordered_set>

#include "service/reply.h"
#include "storage/bytes.h"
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
  for (uint32_t pid = hp0; pid != 0 && seen.insert(pid).second;) {
    std::optional<Page> page = rp(fp, pid);
    if (!page || (*page)[0] != PG_HEAP) break;
    const uint8_t* p = page->data();
    HeapPageInfo info{pid, le32(p + PG_NEXT), le32(p + PG_PREV), le32(p + PG_USED), 0};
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
  uint8_t link[4];  // the next free page, big-endian at offset 0
  for (uint32_t pid = start; pid != 0 && seen.insert(pid).second;) {
    ids.push_back(pid);
    if (!f.readHead(pid, link, sizeof link)) break;
    pid = be32(link);
  }
  return ids;
}

FreePages rFreePages(const std::string& fp, const HeaderBlock& hdr) {
  PageFile f(fp);
  if (!f.ok()) return {};
  FreePages out;
  out.Pages = rFreeChain(f, le32(hdr.data() + HDR_FREE_START));
  out.Total = int64_t(out.Pages.size());
  return out;
}

void heapH(Db& db, const httplib::Request& req, httplib::Response& res) {
  uint32_t hp0 = pageIdParam(queryParam(req, "id"));
  HeapChain c;
  {
    std::shared_lock lock(db.mu);
    c = rHeapChain(db.fp, hp0);
  }
  jw(res, c);
}

void freeH(Db& db, const httplib::Request&, httplib::Response& res) {
  FreePages f;
  {
    std::shared_lock lock(db.mu);
    f = rFreePages(db.fp, db.hdr);
  }
  jw(res, f);
}

}  // namespace orvik

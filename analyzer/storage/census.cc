/*
 * Lists and counts a file's pages in two forms, a JSON record and a compact byte stream. Both turn
 * the file size into a page count, mark the free chain's pages in a bitmap, then read the pages in
 * order and let the bitmap override the type byte. The JSON form is built whole while the shared
 * database lock is held. The compact form only opens its file under the lock; each later chunk
 * pulls one batch from a stream object that keeps its position between calls.
 */
#include "storage/census.h"

#include <algorithm>
#include <array>
#include <shared_mutex>

#include "http/reply.h"
#include "layout/byte_order.h"
#include "storage/chains.h"
#include "storage/db.h"

namespace orvik {

namespace {

// Names by census type code 0 to 5; every other code is "other".
constexpr std::array<std::string_view, 6> TYPE_NAMES = {"free", "table", "data",
                                                        "heap", "imeta", "idata"};
// The slot after the last named type, 6 here, which is why count arrays are sized
// TYPE_NAMES.size() + 1.
constexpr size_t OTHER = TYPE_NAMES.size();

// The keys of the counts map; "hdr" is never counted but always present.
constexpr std::string_view HDR_KEY = "hdr";
constexpr std::string_view OTHER_KEY = "other";

size_t typeSlot(int64_t code) {
  // Code 5 goes to slot 5, "idata"; codes 6 and 255 both go to slot 6.
  return code >= 0 && code < int64_t(TYPE_NAMES.size()) ? size_t(code) : OTHER;
}

std::string_view slotName(size_t slot) { return slot == OTHER ? OTHER_KEY : TYPE_NAMES[slot]; }

// Pages that lie wholly inside a file of size bytes, at most the largest
// page id.
uint32_t wholePages(int64_t size) {
  // A file shorter than the header block would put the difference below under zero, so it is
  // answered first.
  if (size < int64_t(kHeaderBlockSize)) return 0;
  // The division rounds down: two and a half pages after the header count as 2.
  return uint32_t(std::min<int64_t>((size - kHeaderBlockSize) / kPageSize, UINT32_MAX));
}

// Little-endian integers at the end of a compact census.
void appendLe16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

void appendLe32(std::string& out, uint32_t v) {
  appendLe16(out, uint16_t(v & 0xFFFF));
  appendLe16(out, uint16_t(v >> 16));
}

}  // namespace

void writeJson(JsonWriter& w, const PageItem& p) {
  w.beginObject();
  w.field("id", p.ID);
  w.field("t", p.Type);
  w.field("ts", p.TS);
  w.field("us", p.Us);
  w.endObject();
}

void writeJson(JsonWriter& w, const PagesResult& r) {
  w.beginObject();
  w.field("pages", r.Pages);
  w.field("total", r.Total);
  w.key("counts");
  if (!r.Counts) {
    w.null();
  } else {
    w.beginObject();
    for (const auto& [name, n] : *r.Counts) w.field(name, n);
    w.endObject();
  }
  w.endObject();
}

PagesResult rCensus(const PageFile& f, uint32_t numPages, uint32_t freeStart) {
  std::vector<PageItem> items;
  items.reserve(numPages);
  std::array<int64_t, TYPE_NAMES.size() + 1> counts{};
  // Indexed by page id, so slot 0 stays unused. Widening before the addition keeps the largest
  // page count from wrapping to a size of 0.
  std::vector<bool> free(size_t(numPages) + 1);
  for (uint32_t pid : rFreeChain(f, freeStart)) {
    // The chain may name an id past the last whole page, which would index outside the bitmap.
    if (pid <= numPages) free[pid] = true;
  }

  Page page;
  // The counter is 64 bits wide because numPages can be UINT32_MAX, a bound that a 32-bit counter
  // could never pass.
  for (uint64_t i = 1; i <= numPages; i++) {
    uint32_t pid = uint32_t(i);
    if (!f.read(pid, page)) break;
    double us = std::min(usagePct(le32(page.data() + page_prefix::kUsedBytes)), 100.0);
    int64_t pt = free[pid] ? 0 : page[0];
    // The item keeps its raw code even when the name is shared: type byte 9 is listed as 9 with
    // the name "other".
    size_t slot = typeSlot(pt);
    counts[slot]++;
    items.push_back(PageItem{pid, pt, slotName(slot), us});
  }

  PagesResult r;
  // Taken before the move, after which the size of items can't be relied on.
  r.Total = int64_t(items.size());
  r.Pages = std::move(items);
  r.Counts.emplace();
  (*r.Counts)[std::string(HDR_KEY)] = 0;
  // Runs through the OTHER slot as well and writes zero counts too, so the set of keys is the same
  // for every file.
  for (size_t slot = 0; slot <= OTHER; slot++)
    (*r.Counts)[std::string(slotName(slot))] = counts[slot];
  return r;
}

PagesResult rPages(const std::string& fp, const HeaderBlock& hdr) {
  std::optional<int64_t> size = fileSize(fp);
  if (!size) return {};
  uint32_t numPages = wholePages(*size);
  if (numPages == 0) return {};
  PageFile f(fp);
  if (!f.ok()) return {};
  return rCensus(f, numPages, le32(hdr.data() + header_block::kFirstFreePage));
}

// Members are initialised in declaration order, so file_ already owns the file when numPages_ is
// set; the parameter has been moved from by then, hence the test on file_.
CensusStream::CensusStream(std::unique_ptr<PageFile> file, uint32_t numPages, uint32_t freeStart)
    : file_(std::move(file)), numPages_(file_ ? numPages : 0), freeStart_(freeStart) {}

// The first call yields only the page count, and records start with the second. maxPages must be
// at least 1, since an empty batch is taken as the end of the stream.
bool CensusStream::next(std::string& out, uint32_t maxPages) {
  if (ended_) return false;
  if (!started_) {
    started_ = true;
    appendLe32(out, numPages_);
    return true;
  }
  // An empty bitmap means the chain has not been walked yet. The assignment makes at least one
  // slot, so the walk happens once even for a stream of no pages.
  if (free_.empty()) {
    free_.assign(size_t(numPages_) + 1, false);
    if (file_) {
      for (uint32_t pid : rFreeChain(*file_, freeStart_)) {
        if (pid <= numPages_) free_[pid] = true;
      }
    }
  }
  // Taking the minimum against the pages left avoids overflow in the sum. With 5000 pages and
  // batches of 2048, end is 2048, 4096 and then 5000.
  uint32_t end = listed_ + std::min(maxPages, numPages_ - listed_);
  if (listed_ == end) {
    ended_ = true;
    return false;
  }
  Page page;
  while (listed_ < end) {
    uint32_t pid = listed_ + 1;
    if (!file_->read(pid, page)) {
      // Records already appended in this batch are still handed out; the next call reports the
      // end.
      ended_ = true;
      break;
    }
    out.push_back(char(free_[pid] ? 0 : page[0]));
    appendLe16(out, uint16_t(std::min(le32(page.data() + page_prefix::kUsedBytes), kPageSize)));
    listed_++;
  }
  return true;
}

// Failure still gives a usable stream, one that yields four zero bytes and then ends.
CensusStream openCensusStream(const std::string& fp, const HeaderBlock& hdr) {
  std::optional<int64_t> size = fileSize(fp);
  uint32_t numPages = size ? wholePages(*size) : 0;
  auto file = std::make_unique<PageFile>(fp);
  if (numPages == 0 || !file->ok()) return CensusStream(nullptr, 0, 0);
  return CensusStream(std::move(file), numPages, le32(hdr.data() + header_block::kFirstFreePage));
}

namespace {

// Pages read for one chunk of a streamed compact census (32 MiB of file).
constexpr uint32_t CENSUS_CHUNK_PAGES = 2048;

// "/api/pages?fmt=bin": the compact census as a chunked reply. The file is
// opened under the lock and read after it, one chunk at a time, while the
// reply is sent; a chunk that cannot be sent (the client went away) ends the
// reading.
void sendCompactCensus(Db& db, Response& res) {
  // Shared because the callback outlives this function and copies its capture, while the stream
  // itself owns a unique_ptr and can't be copied.
  std::shared_ptr<CensusStream> stream;
  {
    std::shared_lock lock(db.mu);
    if (db.fp.empty()) return jw(res, errObj("no db"));
    stream = std::make_shared<CensusStream>(openCensusStream(db.fp, db.hdr));
  }
  res.setChunked("application/octet-stream",
                 [stream](const BodyWriter& write, const std::function<void()>& done) {
                   return sendCensusChunk(*stream, write, done);
                 });
}

}  // namespace

bool sendCensusChunk(CensusStream& stream, const BodyWriter& write,
                     const std::function<void()>& done) {
  std::string chunk;
  if (!stream.next(chunk, CENSUS_CHUNK_PAGES)) {
    done();
    return true;
  }
  return write(chunk.data(), chunk.size());
}

void pagesH(Db& db, const Request& req, Response& res) {
  if (queryParam(req, "fmt") == "bin") return sendCompactCensus(db, res);
  PagesResult r;
  {
    std::shared_lock lock(db.mu);
    if (db.fp.empty()) return jw(res, errObj("no db"));
    // The result owns its items, and its type names point at constants, so it can be written after
    // the lock is released.
    r = rPages(db.fp, db.hdr);
  }
  jw(res, r);
}

}  // namespace orvik

/*
 * Extends a built image to a wanted page count, keeping only a small plan per filler page in
 * memory. The plan is drawn from the seed before anything is written, so chain links and leaf
 * entries can name pages that come later in the file. The header is patched from that plan and
 * goes out first, then the image's pages, then each filler page, built in one reused buffer. Data
 * pages and index leaves share one list of key runs, which is why filler pages must be produced in
 * ascending order.
 */
#include "writer/stream.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "layout/byte_order.h"
#include "writer/chains.h"
#include "writer/data.h"
#include "writer/index.h"

namespace orvik {

namespace {

// splitmix64: a small, fast generator whose output depends only on the seed.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return uint32_t(next() % n); }
  // Both bounds are inclusive, and lo must not exceed hi.
  uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
};

enum class Kind : uint8_t { Data, Index, Heap, Free, Zero, Other };

// What one filler page will hold: its kind and a count (rows of a data page,
// entries of an index leaf, used bytes of the others), plus its type byte for
// pages of no known kind.
struct Plan {
  Kind kind;
  uint8_t type;
  uint32_t n;
};

// The keys firstPk to firstPk + rows - 1, all on page pid. Data pages take their rows from these
// runs and leaves their entries, so the two agree.
struct DataRun {
  uint32_t pid;
  uint64_t firstPk;
  uint32_t rows;
};

// The limits are cumulative percentages: a roll of 70 passes 45 and 65 but is below 82, giving
// Heap, which thus gets 17 of 100 rolls.
Kind pickKind(Rng& rng) {
  uint32_t r = rng.below(100);
  if (r < 45) return Kind::Data;
  if (r < 65) return Kind::Index;
  if (r < 82) return Kind::Heap;
  if (r < 94) return Kind::Free;
  if (r < 97) return Kind::Zero;
  return Kind::Other;
}

// The number and order of draws are part of the result: one more draw here changes every later
// page for the same seed.
Plan planPage(Rng& rng, uint32_t rowsFit) {
  Plan p{pickKind(rng), 0, 0};
  switch (p.kind) {
    case Kind::Data:
      p.n = rng.between(1, rowsFit);
      break;
    case Kind::Index:
      // Leaves take fewer keys than the data pages give, so the keys last.
      p.n = rng.between(1, std::min(2 * rowsFit, (kPageSize - index_data_page::kFirstEntry) / 12));
      break;
    case Kind::Heap:
      p.n = rng.between(page_prefix::kUsedBytes + 4, kPageSize);
      break;
    case Kind::Other:
      p.type = uint8_t(rng.between(6, 255));
      p.n = rng.between(0, kPageSize);
      break;
    default:
      break;
  }
  return p;
}

// Ids of the filler pages of one kind, in page order.
std::vector<uint32_t> pagesOf(const std::vector<Plan>& plan, uint32_t first, Kind kind) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].kind == kind) ids.push_back(first + uint32_t(i));
  }
  return ids;
}

// Next and previous neighbours of each page of one chain, indexed by the
// page's position in the plan.
struct Links {
  std::vector<uint32_t> next, prev;
};

// Pages outside the chain keep 0 in both lists. With first 10, ids 10, 13, 14 and tail 0, next[0]
// is 13, next[3] is 14 and next[4] is 0, while prev[3] is 10 and prev[4] is 13.
Links chainLinks(const std::vector<uint32_t>& ids, uint32_t first, size_t n, uint32_t tail) {
  Links l{std::vector<uint32_t>(n, 0), std::vector<uint32_t>(n, 0)};
  for (size_t i = 0; i < ids.size(); ++i) {
    l.next[ids[i] - first] = i + 1 < ids.size() ? ids[i + 1] : tail;
    l.prev[ids[i] - first] = i ? ids[i - 1] : 0;
  }
  return l;
}

class FillerWriter {
 public:
  FillerWriter(const FillerSpec& def, uint32_t first, uint32_t freeTail)
      : spec_(def), first_(first) {
    // The first row stands for all of them when the room on a page is worked out, hence the need
    // for equal sizes.
    rowLen_ = uint32_t(row(def.firstPk).size());
    Rng rng{def.seed};
    // At least 1, so that the range drawn from in planPage is never empty.
    uint32_t rowsFit =
        std::max<uint32_t>(1, (kPageSize - data_page::kFirstRow) / rowSpace(rowLen_));
    // The second condition ends the loop when pid wraps to 0 after the largest 32-bit page id.
    for (uint32_t pid = first; pid <= def.pages && pid >= first; ++pid) {
      plan_.push_back(planPage(rng, rowsFit));
    }
    size_t n = plan_.size();
    uint64_t pk = def.firstPk;
    // Keys run on without gaps: from key 1, pages of 5 and 3 rows get runs starting at 1 and 6.
    for (uint32_t pid : pagesOf(plan_, first, Kind::Data)) {
      runs_.push_back({pid, pk, plan_[pid - first].n});
      pk += plan_[pid - first].n;
    }
    data_ = chainLinks(pagesOf(plan_, first, Kind::Data), first, n, 0);
    index_ = chainLinks(pagesOf(plan_, first, Kind::Index), first, n, 0);
    heap_ = chainLinks(pagesOf(plan_, first, Kind::Heap), first, n, 0);
    free_ = pagesOf(plan_, first, Kind::Free);
    freeLinks_ = chainLinks(free_, first, n, freeTail);
  }

  const std::vector<uint32_t>& freePages() const { return free_; }

  // Call once per page, in ascending order: data pages and leaves advance cursors that are never
  // reset.
  void write(uint32_t pid, Page& p) {
    size_t i = pid - first_;
    const Plan& plan = plan_[i];
    // The buffer still holds the previous page; a Zero page consists of nothing but this fill.
    p.fill(0);
    switch (plan.kind) {
      case Kind::Data:
        return writeData(i, p);
      case Kind::Index:
        return writeLeaf(i, p);
      case Kind::Heap:
        return writeHeapPage(p, heap_.next[i], heap_.prev[i], plan.n);
      case Kind::Free:
        return writeFreePage(p, freeLinks_.next[i]);
      case Kind::Zero:
        return;
      case Kind::Other:
        p[0] = plan.type;
        putLe32(&p[page_prefix::kUsedBytes], plan.n);
        return;
    }
  }

 private:
  Bytes row(uint64_t pk) const {
    return encodeRow(pk, spec_.rowVer, spec_.rowFields ? spec_.rowFields(pk) : Bytes{});
  }

  void writeData(size_t i, Page& p) {
    // Runs were listed in page order, so the next unused one belongs to this page.
    const DataRun& run = runs_[dataDone_++];
    DataPageSpec def;
    def.next = data_.next[i];
    def.prev = data_.prev[i];
    for (uint32_t r = 0; r < run.rows; ++r) def.rows.push_back(row(run.firstPk + r));
    writeDataPage(p, def);
  }

  // A Primary leaf continuing the entries of the one before it: the keys of
  // the filler rows in order, each with its data page.
  void writeLeaf(size_t i, Page& p) {
    IndexNode node;
    node.next = index_.next[i];
    node.prev = index_.prev[i];
    // A leaf ends early, or stays empty, once the runs are used up.
    for (uint32_t k = 0; k < plan_[i].n && run_ < runs_.size(); ++k) {
      node.entries.push_back(primaryEntry(runs_[run_].firstPk + inRun_, runs_[run_].pid));
      // A run may be split between leaves: inRun_ remembers how many of its keys are already
      // entered.
      if (++inRun_ == runs_[run_].rows) {
        ++run_;
        inRun_ = 0;
      }
    }
    writeIndexPage(p, node);
  }

  // Held by reference, so the spec must outlive the writer.
  const FillerSpec& spec_;
  uint32_t first_;
  uint32_t rowLen_ = 0;
  std::vector<Plan> plan_;
  std::vector<DataRun> runs_;
  Links data_, index_, heap_, freeLinks_;
  std::vector<uint32_t> free_;
  size_t dataDone_ = 0, run_ = 0;
  uint32_t inRun_ = 0;
};

}  // namespace

bool writeLargeDb(const std::string& path, const DbImage& base, const FillerSpec& def,
                  std::vector<uint32_t>* fillerFreePages) {
  // Checked before the file is opened, so a refused call leaves an existing file untouched.
  if (def.pages < base.pageCount()) return false;
  uint32_t first = base.pageCount() + 1;
  HeaderBlock hdr = base.header();
  // The image's free head must be read before it is overwritten below, as it becomes the successor
  // of the last free filler page.
  FillerWriter filler(def, first, le32(&hdr[header_block::kFirstFreePage]));
  const std::vector<uint32_t>& freePages = filler.freePages();
  if (fillerFreePages) *fillerFreePages = freePages;
  // Without free filler pages the image's own head and count stay valid as they are.
  if (!freePages.empty()) {
    putLe32(&hdr[header_block::kFirstFreePage], freePages.front());
    putLe32(&hdr[header_block::kFreePageCount],
            le32(&hdr[header_block::kFreePageCount]) + uint32_t(freePages.size()));
  }
  putLe32(&hdr[header_block::kNextFreePageId], def.pages + 1);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(hdr.data()), kHeaderBlockSize);
  for (uint32_t pid = 1; pid < first; ++pid) {
    out.write(reinterpret_cast<const char*>(base.page(pid).data()), kPageSize);
  }
  Page p;
  for (uint32_t pid = first; pid <= def.pages && pid >= first && out; ++pid) {
    filler.write(pid, p);
    out.write(reinterpret_cast<const char*>(p.data()), kPageSize);
  }
  // Closing flushes the last buffered bytes, so the stream is tested only afterwards to catch a
  // failure there too.
  out.close();
  return bool(out);
}

}  // namespace orvik

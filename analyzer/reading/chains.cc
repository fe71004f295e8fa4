#include "reading/chains.h"

#include <time.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace orvik {

namespace {

// Pages a walk has reached: a bit per page of the file for the pages that
// lie wholly inside it, a set for any other id.
class VisitedPages {
 public:
  explicit VisitedPages(uint32_t wholePages) : inside_(size_t(wholePages) + 1) {}
  // True the first time pageId is seen.
  bool firstVisit(uint32_t pageId) {
    if (pageId >= inside_.size()) return outside_.insert(pageId).second;
    if (inside_[pageId]) return false;
    inside_[pageId] = true;
    return true;
  }

 private:
  std::vector<bool> inside_;
  std::unordered_set<uint32_t> outside_;
};

// A page a walk read may have been cut short since, by a file that shrank
// while it was walked: the size taken again tells. The first listed page
// that no longer lies wholly inside the file is where the walk ends; the
// index of that page, or items.size() when all stay.
template <class IdOf, class Item>
size_t cutAtShrunkFile(PagePrefixReader& reader, const std::vector<Item>& items, IdOf idOf) {
  uint32_t before = reader.wholePages();
  if (items.empty() || reader.recount() >= before) return items.size();
  for (size_t i = 0; i < items.size(); i++) {
    if (idOf(items[i]) > reader.wholePages()) return i;
  }
  return items.size();
}

}  // namespace

std::vector<HeapPageInfo> walkHeapChain(const PageSource& source, uint32_t firstPage,
                                        DamageNotes* damage) {
  std::vector<HeapPageInfo> pages;
  PagePrefixReader reader(source);
  VisitedPages visited(reader.wholePages());
  PagePrefix prefix;
  std::optional<DamageNote> stop;
  for (uint32_t pageId = firstPage; pageId != 0;) {
    if (!visited.firstVisit(pageId)) {
      stop = DamageNote{pageId, 0, DamageKind::LinkLoop};
    } else if (!reader.read(pageId, prefix)) {
      stop = DamageNote{pageId, 0, DamageKind::UnreadablePage};
    } else if (prefix[page_prefix::kPageType] != uint8_t(PageType::Heap)) {
      stop = DamageNote{pageId, 0, DamageKind::WrongPageType};
    } else {
      HeapPageInfo info{pageId, le32(&prefix[page_prefix::kNextPage]),
                        le32(&prefix[page_prefix::kPrevPage]),
                        le32(&prefix[page_prefix::kUsedBytes]), 0};
      info.usagePercent = usagePercent(info.usedBytes);
      pages.push_back(info);
      pageId = info.nextPage;
      continue;
    }
    break;
  }
  size_t keep = cutAtShrunkFile(reader, pages, [](const HeapPageInfo& p) { return p.pageId; });
  if (keep < pages.size()) {
    stop = DamageNote{pages[keep].pageId, 0, DamageKind::UnreadablePage};
    pages.resize(keep);
  }
  if (damage && stop && source.isOpen()) damage->push_back(*stop);
  return pages;
}

uint32_t freePageLink(const Page& page, FieldLocations* locations) {
  uint32_t next = be32(&page[free_page::kNextFreePage]);
  if (locations) locations->link(free_page::kNextFreePage, 4, "next free page", next);
  return next;
}

std::vector<uint32_t> walkFreeChain(const PageSource& source, uint32_t firstPage,
                                    DamageNotes* damage) {
  return walkFreeChainFromLinks(source, firstPage, {}, damage);
}

std::vector<uint32_t> walkFreeChainFromLinks(const PageSource& source, uint32_t firstPage,
                                             std::span<const uint32_t> knownLinks,
                                             DamageNotes* damage) {
  std::vector<uint32_t> ids;
  PagePrefixReader reader(source);
  VisitedPages visited(reader.wholePages());
  PagePrefix prefix;
  std::optional<DamageNote> stop;
  for (uint32_t pageId = firstPage; pageId != 0;) {
    if (!visited.firstVisit(pageId)) {
      stop = DamageNote{pageId, 0, DamageKind::LinkLoop};
      break;
    }
    if (pageId <= knownLinks.size()) {
      ids.push_back(pageId);
      pageId = knownLinks[pageId - 1];
      continue;
    }
    if (!reader.read(pageId, prefix)) {
      stop = DamageNote{pageId, 0, DamageKind::UnreadablePage};
      break;
    }
    ids.push_back(pageId);
    pageId = be32(&prefix[free_page::kNextFreePage]);
  }
  size_t cut = cutAtShrunkFile(reader, ids, [](uint32_t id) { return id; });
  if (cut < ids.size()) {
    stop = DamageNote{ids[cut], 0, DamageKind::UnreadablePage};
    ids.resize(cut);
  }
  if (damage && stop) damage->push_back(*stop);
  return ids;
}

namespace {

// File times come from a clock that moves in steps of a few milliseconds,
// so two writes close together can leave the same times behind: a file
// written in the last second is walked every time.
constexpr int64_t kSettledAfterNs = 1000000000;

bool settled(const FileState& state) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  return nowNs - std::max(state.modifiedNs, state.changedNs) > kSettledAfterNs;
}

}  // namespace

std::vector<uint32_t> FreeChainMemo::walk(const PageSource& source, uint32_t firstPage) {
  std::optional<FileState> before = source.fileState();
  if (before && !settled(*before)) before.reset();
  if (before) {
    std::lock_guard lock(mutex_);
    if (state_ == before && firstPage_ == firstPage) return ids_;
  }
  std::vector<uint32_t> ids = walkFreeChain(source, firstPage);
  // A file that changed during the walk may have given a mix of old and new
  // links: that walk answers this request only.
  if (before && source.fileState() == before) {
    std::lock_guard lock(mutex_);
    state_ = before;
    firstPage_ = firstPage;
    ids_ = ids;
  }
  return ids;
}

}  // namespace orvik

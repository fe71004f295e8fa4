#include "reading/chains.h"

#include <array>
#include <unordered_set>

namespace orvik {

std::vector<HeapPageInfo> walkHeapChain(const PageSource& source, uint32_t firstPage,
                                        DamageNotes* damage) {
  std::vector<HeapPageInfo> pages;
  std::unordered_set<uint32_t> seen;
  Page page;
  for (uint32_t pageId = firstPage; pageId != 0;) {
    DamageKind stop;
    if (!seen.insert(pageId).second) {
      stop = DamageKind::LinkLoop;
    } else if (!source.readPage(pageId, page)) {
      stop = DamageKind::UnreadablePage;
    } else if (page[0] != uint8_t(PageType::Heap)) {
      stop = DamageKind::WrongPageType;
    } else {
      HeapPageInfo info{pageId, le32(&page[page_prefix::kNextPage]),
                        le32(&page[page_prefix::kPrevPage]), le32(&page[page_prefix::kUsedBytes]),
                        0};
      info.usagePercent = usagePercent(info.usedBytes);
      pages.push_back(info);
      pageId = info.nextPage;
      continue;
    }
    if (damage && source.isOpen()) damage->push_back({pageId, 0, stop});
    break;
  }
  return pages;
}

std::vector<uint32_t> walkFreeChain(const PageSource& source, uint32_t firstPage,
                                    DamageNotes* damage, uint32_t wholePages) {
  std::vector<uint32_t> ids;
  std::unordered_set<uint32_t> seen;
  // A free page's link is all of it that the walk needs.
  std::array<uint8_t, free_page::kNextFreePage + 4> head;
  for (uint32_t pageId = firstPage; pageId != 0;) {
    if (!seen.insert(pageId).second) {
      if (damage) damage->push_back({pageId, 0, DamageKind::LinkLoop});
      break;
    }
    ids.push_back(pageId);
    bool read;
    if (pageId <= wholePages) {
      std::span<uint8_t> link(&head[free_page::kNextFreePage], 4);
      auto got = source.readBytes(pageFileOffset(pageId) + free_page::kNextFreePage, link);
      read = got && *got == link.size();
    } else {
      read = source.readPageHead(pageId, head);
    }
    if (!read) {
      if (damage) damage->push_back({pageId, 0, DamageKind::UnreadablePage});
      break;
    }
    pageId = be32(&head[free_page::kNextFreePage]);
  }
  return ids;
}

}  // namespace orvik

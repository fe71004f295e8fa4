// The whole file: the input is a database file, header block included. It
// is opened, and every endpoint reads it: catalog and each table, header,
// census, free-page chain, the integrity check, its comparison with a fixed
// file and with itself, and for every page id (and
// the ids around the end) every page decoder, the heap walk from it and
// primary-key descents rooted at it.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"

namespace {

using namespace orvik;

constexpr uint32_t kMaxPages = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size = std::min(size, kHeaderBlockSize + size_t(kMaxPages) * kPageSize);
  static fuzz::MemoryDatabase db;
  db.open({data, size});
  fuzz::readCatalogReplies(db);
  fuzz::readFileReplies(db);
  fuzz::checkEveryWay(db.pages());
  fuzz::compareEveryWay(db);
  uint32_t pages = size > kHeaderBlockSize ? uint32_t((size - kHeaderBlockSize) / kPageSize) : 0;
  for (uint32_t pageId = 0; pageId <= pages + 1; pageId++) {
    Page page{};
    uint64_t off = kHeaderBlockSize + uint64_t(pageId ? pageId - 1 : 0) * kPageSize;
    if (pageId && off < size)
      std::memcpy(page.data(), data + off, std::min<size_t>(kPageSize, size - off));
    fuzz::readPageEveryWay(db, pageId, &page, uint8_t(pageId % 6));
  }
  return 0;
}

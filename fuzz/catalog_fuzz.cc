// The catalog: the input is the pages of a file (from page 1) behind a fixed
// header block whose first table page is page 1. The file is opened (table
// pages, schema registries, index-meta chains), the catalog and each table
// are written as their replies, and every page is read as a data page by the
// decoded versions.
#include <algorithm>

#include "fuzz_support.h"
#include "reading/data_page.h"
#include "writer/image.h"

namespace {

using namespace orvik;

constexpr uint32_t kMaxPages = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> file;
  static fuzz::MemoryDatabase db;
  size = std::min(size, size_t(kMaxPages) * kPageSize);
  uint32_t pages = uint32_t((size + kPageSize - 1) / kPageSize);
  HeaderFields h;
  h.tablePage = 1;
  h.nextFree = pages + 1;
  HeaderBlock block{};
  writeHeader(block, h);
  file.assign(block.begin(), block.end());
  file.insert(file.end(), data, data + size);
  db.open(file);
  fuzz::readCatalogReplies(db);
  for (uint32_t pageId = 1; pageId <= pages; pageId++) fuzz::readDataPageReplies(db, pageId);
  return 0;
}

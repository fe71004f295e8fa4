// The catalog: the input is the pages of a file (from page 1) behind a fixed
// header block whose first table page is page 1. The file is opened (table
// pages, schema registries, index-meta chains), the catalog and each table
// are asked for, and every page is read as a data page by the decoded
// versions.
#include <algorithm>

#include "fuzz_support.h"
#include "writer/image.h"

namespace {

using namespace orvik;

constexpr uint32_t kMaxPages = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFile file;
  static fuzz::Service service;
  size = std::min(size, size_t(kMaxPages) * kPageSize);
  uint32_t pages = uint32_t((size + kPageSize - 1) / kPageSize);
  HeaderFields h;
  h.tablePage = 1;
  h.nextFree = pages + 1;
  HeaderBlock block{};
  writeHeader(block, h);
  file.assign(block.data(), block.size());
  file.writeAt(block.size(), data, size);
  service.open(file.path());
  service.get("/api/stats");
  for (const auto& name : service.tableNames()) service.get("/api/table/" + name);
  for (uint32_t pid = 1; pid <= pages; pid++)
    service.get("/api/data-page", "id=" + std::to_string(pid));
  return 0;
}

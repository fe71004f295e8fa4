// The whole file: the input is a database file, header block included. It
// is opened, and every endpoint reads it: statistics, catalog and each
// table, header, census, free-page chain, and for every page id (and the
// ids around the end) every page decoder, the heap walk from it and
// primary-key descents rooted at it.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"

namespace {

using namespace orvik;

constexpr uint32_t kMaxPages = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFile file;
  static fuzz::Service service;
  size = std::min(size, kHeaderBlockSize + size_t(kMaxPages) * kPageSize);
  file.assign(data, size);
  service.open(file.path());
  service.get("/api/stats");
  std::vector<std::string> tables = service.tableNames();
  for (const auto& name : tables) service.get("/api/table/" + name);
  for (const char* p : {"/api/header", "/api/pages", "/api/free-pages", "/api/check"})
    service.get(p);
  uint32_t pages = size > kHeaderBlockSize ? uint32_t((size - kHeaderBlockSize) / kPageSize) : 0;
  for (uint32_t pid = 0; pid <= pages + 1; pid++) {
    Page page{};
    uint64_t off = kHeaderBlockSize + uint64_t(pid ? pid - 1 : 0) * kPageSize;
    if (pid && off < size)
      std::memcpy(page.data(), data + off, std::min<size_t>(kPageSize, size - off));
    fuzz::readPageEveryWay(service, pid, &page, tables);
  }
  return 0;
}

// One page and a catalog: the input is written as the last page of a small
// database (every index type, several schema versions) that stays open, and
// read by every decoder of the service: as a data page by the catalog's
// versions, as an index page of every type, as a heap page, and as the root
// of a primary-key descent into the database's own pages.
#include <cstring>

#include "fuzz_support.h"
#include "writer/image.h"

namespace {

using namespace orvik;

struct Fixture {
  fuzz::MemFile file;
  fuzz::Service service;
  uint32_t pid = 0;
  std::vector<std::string> tables;

  Fixture() {
    DbImage img;
    buildDb(img, fuzz::seedDatabases()[1]);
    pid = img.addPage();
    Bytes bytes = img.bytes();
    file.assign(bytes.data(), bytes.size());
    service.open(file.path());
    tables = service.tableNames();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  Page page{};
  std::memcpy(page.data(), data, std::min(size, page.size()));
  f.file.writeAt(kHeaderBlockSize + uint64_t(f.pid - 1) * kPageSize, page.data(), page.size());
  fuzz::readPageEveryWay(f.service, f.pid, &page, f.tables);
  return 0;
}

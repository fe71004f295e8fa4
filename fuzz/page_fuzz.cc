// One page and a catalog: the input is written as the last page of a small
// database (every index type, several schema versions) that stays open, and
// read by every decoder of the service: as a data page by the catalog's
// versions, as an index page of every type, as a heap page, as the root of
// a primary-key descent into the database's own pages, and field by field
// by the decoder its type byte names (table page, index-meta page, ...).
#include <cstring>

#include "fuzz_support.h"
#include "writer/image.h"

namespace {

using namespace orvik;

struct Fixture {
  uint32_t pageId = 0;
  fuzz::MemoryDatabase db;

  Fixture() : db(build(pageId)) {}

  static fuzz::MemoryDatabase build(uint32_t& pageId) {
    DbImage img;
    buildDb(img, fuzz::seedDatabases()[1]);
    pageId = img.addPage();
    return fuzz::MemoryDatabase(img.bytes());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  Page page{};
  std::memcpy(page.data(), data, std::min(size, page.size()));
  f.db.writePage(f.pageId, page);
  // The byte view reads an index node by one type: the input's length
  // picks it, so that mutations reach every type and an input always reads
  // the same way.
  fuzz::readPageEveryWay(f.db, f.pageId, &page, uint8_t(size % 6));
  return 0;
}

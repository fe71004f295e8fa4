// Writes the seed corpora of the fuzz harnesses, built with the database
// writer from the harnesses' small databases:
//   orvik-fuzz-seeds DIR
// DIR/file: each database whole; DIR/catalog: each database without its
// header block; DIR/page: every page of every database; DIR/check: each
// database whole, each with one damage of every kind the integrity check
// reports, and the small hostile shapes (writer/hostile_shapes.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "writer/damage.h"
#include "writer/hostile_shapes.h"
#include "writer/image.h"
#include "writer/put.h"

namespace {

using namespace orvik;

// Replaces whatever the path held. The stream is a temporary, so it is flushed and closed before
// put returns.
void put(const std::filesystem::path& p, const uint8_t* data, size_t n) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(n));
}

void put(const std::filesystem::path& p, const Bytes& bytes) { put(p, bytes.data(), bytes.size()); }

// One damage to a written database: its name and what it does (false when
// the database has nothing it applies to).
struct Damage {
  // Becomes the end of the seed's file name, so it must be unique in the list. main also looks for
  // "cut-short" by this name, so the two must change together.
  const char* name;
  std::function<bool(DbImage&, const DbLayout&)> apply;
};

// The first table with a page of the kind pick takes, and that page.
template <class Pick>
uint32_t firstPage(const DbLayout& lay, Pick pick) {
  // Tables are tried in the order of the layout, and those whose list is empty are passed over.
  for (const TableLayout& t : lay.tables) {
    const std::vector<uint32_t>& pages = pick(t);
    if (!pages.empty()) return pages.front();
  }
  // Page ids start at 1, so 0 can stand for "no such page". Callers must test for it before asking
  // the image for the page.
  return 0;
}

// Each entry changes the image in place, finding its target through the layout returned by the
// build of that same image. Setters are joined with ", true" so that the expression reports the
// damage as applied; where "p &&" stands before them, a page id of 0 skips the setter and gives
// false.
std::vector<Damage> damages() {
  using namespace damage;
  // The three pickers return references, so no page list is copied. The entries below capture them
  // by value, since the returned functions outlive these locals.
  auto dataPage = [](const TableLayout& t) -> const std::vector<uint32_t>& { return t.dataPages; };
  auto heapPage = [](const TableLayout& t) -> const std::vector<uint32_t>& { return t.heapPages; };
  auto metaPage = [](const TableLayout& t) -> const std::vector<uint32_t>& { return t.metaPages; };
  return {
      {"magic", [](DbImage& img, const DbLayout&) { return setMagic(img.header(), "ORVX"), true; }},
      {"header-counts",
       [](DbImage& img, const DbLayout&) {
         // None of the counts is true of a seed database: they have at most three tables and three
         // free pages.
         setHeaderU32(img.header(), header_block::kTableCount, 7);
         setHeaderU32(img.header(), header_block::kFreePageCount, 9999);
         setHeaderU32(img.header(), header_block::kNextFreePageId, 9999);
         return true;
       }},
      {"table-link-past-end",
       [](DbImage& img, const DbLayout& lay) {
         return setNextLink(img.page(lay.tablePages.back()), 9999), true;
       }},
      {"table-link-loop",
       [](DbImage& img, const DbLayout& lay) {
         // With a single table page, front and back are the same page and it links to itself.
         return setNextLink(img.page(lay.tablePages.back()), lay.tablePages.front()), true;
       }},
      {"registry-long",
       [](DbImage& img, const DbLayout& lay) {
         // The first entry's field count past what its registry holds.
         tableEntry(img.page(lay.tablePages.front()), 0)[table_page::kEntryFixedSize + 1] = 0xff;
         return true;
       }},
      {"registry-overlap",
       [](DbImage& img, const DbLayout& lay) {
         // The first entry's registry runs one byte into the entry after it.
         Page& p = img.page(lay.tablePages.front());
         const uint8_t* first = tableEntry(p, 0);
         // Where the first entry ends: its fixed part plus the registry length it stores. If
         // another fixed part does not fit between there and the page's used bytes, no entry
         // follows that could be overlapped, as in a database with one table.
         uint32_t end = uint32_t(first - p.data()) + table_page::kEntryFixedSize +
                        le16(first + table_page::kRegistryLength);
         if (end + table_page::kEntryFixedSize > le32(&p[page_prefix::kUsedBytes])) return false;
         overlapNextEntry(p, 0);
         return true;
       }},
      {"data-loop",
       [=](DbImage& img, const DbLayout& lay) {
         uint32_t p = firstPage(lay, dataPage);
         return p && (setNextLink(img.page(p), p), true);
       }},
      {"data-row-count",
       [=](DbImage& img, const DbLayout& lay) {
         uint32_t p = firstPage(lay, dataPage);
         if (!p) return false;
         // The rows stay as they are and only the count grows: a page of 7 rows then claims 12.
         setStoredRowCount(img.page(p), le32(&img.page(p)[data_page::kRowCount]) + 5);
         return true;
       }},
      {"data-row-overrun",
       [=](DbImage& img, const DbLayout& lay) {
         uint32_t p = firstPage(lay, dataPage);
         // The last row has index count - 1, which would wrap around on a page with a count of 0.
         if (!p || le32(&img.page(p)[data_page::kRowCount]) == 0) return false;
         setRowLength(img.page(p), le32(&img.page(p)[data_page::kRowCount]) - 1, 20000);
         return true;
       }},
      {"data-keys-and-version",
       [=](DbImage& img, const DbLayout& lay) {
         uint32_t p = firstPage(lay, dataPage);
         if (!p) return false;
         setStoredLargestKey(img.page(p), be64(&img.page(p)[data_page::kMaxKey]) + 1000);
         // The seed databases use only the versions 1, 2, 3 and 9, so no table has a version 42.
         setRowVersion(img.page(p), 0, 42);
         return true;
       }},
      {"heap-to-table-page",
       [=](DbImage& img, const DbLayout& lay) {
         uint32_t p = firstPage(lay, heapPage);
         return p && (setNextLink(img.page(p), lay.tablePages.front()), true);
       }},
      {"descriptor-to-table-page",
       [=](DbImage& img, const DbLayout& lay) {
         uint32_t p = firstPage(lay, metaPage);
         if (!p) return false;
         putLe32(indexDescriptor(img.page(p), 0) + index_meta_page::kEntryPage,
                 lay.tablePages.front());
         return true;
       }},
      {"index-child-zero-and-order",
       [](DbImage& img, const DbLayout& lay) {
         for (const TableLayout& t : lay.tables) {
           for (const IndexLayout& ix : t.indexes) {
             // The root must stand above a leaf level: its first child id is cleared, while the
             // entries swapped are in a leaf.
             if (ix.levels.size() < 2) continue;
             setEntryChild(img.page(ix.root), 0, 0);
             Page& leaf = img.page(ix.levels.front().front());
             std::swap_ranges(indexEntry(leaf, 0), indexEntry(leaf, 0) + index_entry::kPrimarySize,
                              indexEntry(leaf, 1));
             return true;
           }
         }
         return false;
       }},
      {"free-link-past-end",
       [](DbImage& img, const DbLayout& lay) {
         return !lay.freePages.empty() && (setFreeLink(img.page(lay.freePages.back()), 9999), true);
       }},
      {"cut-short",
       [](DbImage& img, const DbLayout&) {
         // The caller cuts the file; the pages stay as written.
         return img.pageCount() > 0;
       }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvik-fuzz-seeds DIR\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  // Made before anything is written, because opening a file for writing does not create its
  // folder. Folders left from an earlier run are kept.
  for (const char* sub : {"file", "catalog", "page", "check"})
    std::filesystem::create_directories(dir / sub);
  std::vector<DbSpec> databases = fuzz::seedDatabases();
  for (size_t n = 0; n < databases.size(); n++) {
    DbImage img;
    buildDb(img, databases[n]);
    Bytes bytes = img.bytes();
    std::string name = "db" + std::to_string(n);
    put(dir / "file" / name, bytes);
    put(dir / "check" / name, bytes);
    // Starts at page 1, the first byte after the header block.
    put(dir / "catalog" / name, bytes.data() + kHeaderBlockSize, bytes.size() - kHeaderBlockSize);
    for (uint32_t pid = 1; pid <= img.pageCount(); pid++) {
      put(dir / "page" / (name + "-p" + std::to_string(pid)), img.page(pid).data(), kPageSize);
    }
    for (const Damage& d : damages()) {
      DbImage damaged;
      // Built afresh for each damage, so that no seed carries the damage of the one before it and
      // the layout matches the image being changed.
      DbLayout at = buildDb(damaged, databases[n]);
      if (!d.apply(damaged, at)) continue;
      Bytes out = damaged.bytes();
      // The name is a plain char pointer, so it is wrapped in a string to compare the text and not
      // the addresses. The cut is made on the copied bytes, as an image holds whole pages.
      if (std::string(d.name) == "cut-short") out.resize(out.size() - 1000);
      put(dir / "check" / (name + "-" + d.name), out);
    }
  }
  uint32_t dataPage = 0;
  // Written once, after the loop, since these shapes do not come from the seed databases.
  put(dir / "check" / "shared-index-chain", sharedIndexChainDb(6, 2).bytes());
  put(dir / "check" / "many-versions", manyVersionsDb(12, 20, 40, dataPage).bytes());
  return 0;
}

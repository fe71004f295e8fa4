// The space report: where a file's pages go and how full they are. One walk
// of the integrity check (reading/check.h) gives every page to exactly one
// owner; a page two owners reach stays with the first. The report measures
// each page as that walk reads it: data pages whole, through the data-page
// decoder; index leaves by their header alone, internal nodes whole to find
// their children; every other page by its prefix.
//
// Used bytes of a page:
//   data page        40, plus 4 + the stored length of every row the
//                    data-page decoder reads (up to the stored count, ending
//                    at a zero length or a row that would pass the page end)
//   index node       32 + stored entry count x entry length (0 to 4 mean
//                    12), at most 16,384
//   heap, table and  the used byte count of the prefix, at most 16,384
//   index-meta page
//   free page,       0
//   orphan
// A page's fill bucket is min(9, used x 10 / 16,384).
//
// Memory: the check's 20 bytes a page, and a little per table and index.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reading/check.h"
#include "reading/page_source.h"

namespace orvik {

constexpr size_t kFillBuckets = 10;
using FillCounts = std::array<uint32_t, kFillBuckets>;

// The bucket of a page's used bytes.
constexpr size_t fillBucket(uint64_t usedBytes) {
  return size_t(std::min<uint64_t>(kFillBuckets - 1, usedBytes * kFillBuckets / kPageSize));
}

enum class SpaceKind : uint8_t { Data, Index, Heap, Catalog, IndexMeta, Free, Orphan };

// Pages of one owner: a table's data, heap or index-meta chain, an index
// tree, the catalog, the free chain, or the orphans.
struct SpaceGroup {
  SpaceKind kind = SpaceKind::Orphan;
  std::string table;  // data, heap, index-meta and index groups
  std::string index;  // index groups
  uint32_t pages = 0;
  uint64_t used = 0;
  FillCounts fill{};
};

struct RowsOfVersion {
  uint8_t version = 0;
  uint64_t rows = 0;
};

// A live table, from the pages its data chain won.
struct TableSpace {
  std::string name;
  uint64_t rows = 0;  // rows read on its data pages
  uint32_t dataPages = 0;
  uint64_t used = 0;
  uint32_t smallestRow = 0;  // stored row lengths; all 0 without rows
  uint32_t averageRow = 0;   // rounded half up
  uint32_t largestRow = 0;
  std::vector<RowsOfVersion> versions;  // by schema-version byte, ascending
  FillCounts fill{};
  uint32_t heapPages = 0;
};

// A live index: the nodes of its tree the walk reached.
struct IndexSpace {
  std::string table;
  std::string name;
  uint8_t type = 0;     // the descriptor's type byte
  uint32_t levels = 0;  // 1 when the entry page is a leaf, one more per level of internal nodes
  uint32_t pages = 0;
  uint64_t entries = 0;  // of its leaves, each counting the entries that fit in its page
  uint64_t used = 0;
  FillCounts fill{};
};

struct SpaceReport {
  uint32_t pages = 0;               // whole pages in the file
  std::vector<SpaceGroup> groups;   // owners in the walk's order, orphans last; none empty
  std::vector<TableSpace> tables;   // live tables in catalog order
  std::vector<IndexSpace> indexes;  // live indexes by table, then descriptor order
  bool complete = true;             // false when progress stopped the walk
};

struct SpaceOptions {
  // Called every progressEvery pages read whole, with the pages measured so
  // far and the file's pages; false stops the walk.
  std::function<bool(uint64_t measured, uint32_t pages)> progress;
  uint32_t progressEvery = 2048;
};

SpaceReport measureSpace(const PageSource& source, const SpaceOptions& options = {});

}  // namespace orvik

/*
 * Measures space in one pass of checkDatabase: SpaceTally observes the walk and keeps an
 * OwnerTally per owner number, and assemble turns the tallies and the check's owners into groups,
 * tables and indexes. Index nodes and page prefixes go straight to the owners' tallies, while rows
 * go to separate tallies per reader. Those must be added up after the walk and before assemble, or
 * the data pages would show no rows and no used bytes. A stopped walk yields only the page count.
 */
#include "reading/space.h"

#include <algorithm>
#include <memory>

#include "layout/index_entry.h"
#include "reading/data_page.h"

namespace orvik {

namespace {

// What the walk measured of one owner's pages.
struct OwnerTally {
  uint32_t pages = 0;
  // Pages read whole (data pages) or by their header (index nodes).
  uint32_t measured = 0;
  uint64_t used = 0;
  FillCounts fill{};
  // The same from the used counts of the pages' prefixes.
  uint64_t prefixUsed = 0;
  FillCounts prefixFill{};
  // Data chains.
  uint64_t rows = 0;
  uint64_t rowBytes = 0;
  // Starts at the top so that the first row's length replaces it; tableOf does not copy it when
  // there are no rows.
  uint32_t smallestRow = UINT32_MAX;
  uint32_t largestRow = 0;
  std::unique_ptr<std::array<uint64_t, 256>> rowsByVersion;
  // Index trees.
  uint64_t entries = 0;
  uint32_t internalLevels = 0;
  uint32_t lastInternalDepth = UINT32_MAX;

  void measure(uint64_t usedBytes) {
    measured++;
    used += usedBytes;
    // 8,192 used bytes fall in bucket 8,192 x 10 / 16,384 = 5.
    fill[fillBucket(usedBytes)]++;
  }

  // Adds the measures and rows of other, another tally of the same owner.
  void add(const OwnerTally& other) {
    // Adds just what dataPageRows fills; page counts, prefix sums and index counts are never kept
    // per reader.
    measured += other.measured;
    used += other.used;
    for (size_t i = 0; i < fill.size(); i++) fill[i] += other.fill[i];
    rows += other.rows;
    rowBytes += other.rowBytes;
    smallestRow = std::min(smallestRow, other.smallestRow);
    largestRow = std::max(largestRow, other.largestRow);
    if (other.rowsByVersion) {
      std::array<uint64_t, 256>& counts = versionCounts();
      for (size_t v = 0; v < counts.size(); v++) counts[v] += (*other.rowsByVersion)[v];
    }
  }

  // The rows by version byte, made on first use.
  std::array<uint64_t, 256>& versionCounts() {
    if (!rowsByVersion) rowsByVersion = std::make_unique<std::array<uint64_t, 256>>();
    return *rowsByVersion;
  }
};

class SpaceTally : public CheckObserver {
 public:
  SpaceTally(const SpaceOptions& options, uint32_t pages) : options_(options), pages_(pages) {}

  void indexNode(uint32_t owner, uint32_t depth, const IndexNodeHeader& node) override {
    OwnerTally& t = at(owner);
    uint64_t used = indexEntryOffset(node.storedCount, node.entryLength);
    // A damaged count can put the end past the page: 2,000 entries of 12 bytes give 32 + 24,000 =
    // 24,032, counted as 16,384.
    t.measure(std::min<uint64_t>(used, kPageSize));
    if (node.leaf) {
      t.entries += node.entriesInPage;
    } else if (depth != t.lastInternalDepth) {
      t.internalLevels++;
      t.lastInternalDepth = depth;
    }
    tick();
  }

  // The rows are tallied by the readers, each on tallies of its own, which
  // add up to the owners' once the walk is done.
  void dataPageReaders(unsigned readers) override { readerTallies_.resize(readers); }

  // Touches only the tallies of its own reader, so readers need no lock among themselves;
  // dataPageReaders must have made room for the reader first.
  void dataPageRows(unsigned reader, uint32_t owner, const DataPageView& page) override {
    std::vector<OwnerTally>& tallies = readerTallies_[reader];
    if (owner >= tallies.size()) tallies.resize(size_t(owner) + 1);
    OwnerTally& t = tallies[owner];
    uint64_t used = data_page::kFirstRow;
    for (const StoredRow& row : page.rows) {
      uint32_t length = uint32_t(row.storedBytes.size());
      // Rows of 100 and 60 stored bytes make 40 + 104 + 64 = 208 used bytes.
      used += data_page::kRowLengthSize + length;
      t.rowBytes += length;
      t.smallestRow = std::min(t.smallestRow, length);
      t.largestRow = std::max(t.largestRow, length);
      // A row without data has no version to count, so the version counts may add up to less than
      // rows.
      if (!row.rowData().empty()) t.versionCounts()[row.schemaVersion]++;
    }
    t.rows += page.rows.size();
    t.measure(used);
  }

  // Progress is ticked here and not in dataPageRows, because measured_ and going_ are shared and
  // have no lock.
  void dataPage(uint32_t, const DataPageView&) override { tick(); }

  // Adds what the readers tallied to the owners' tallies.
  void addReaderTallies() {
    for (std::vector<OwnerTally>& tallies : readerTallies_) {
      for (uint32_t owner = 0; owner < tallies.size(); owner++) at(owner).add(tallies[owner]);
    }
    readerTallies_.clear();
  }

  void ownedPage(uint32_t, uint32_t owner, uint32_t prefixUsedBytes) override {
    OwnerTally& t = at(owner);
    t.pages++;
    // Clamped so that a damaged used count cannot add more than a page.
    uint32_t used = std::min(prefixUsedBytes, kPageSize);
    t.prefixUsed += used;
    t.prefixFill[fillBucket(used)]++;
  }

  bool keepGoing() override { return going_; }

  // Makes room for owners not seen before, so the reference holds only until a later call grows
  // owners_.
  OwnerTally& at(uint32_t owner) {
    if (owner >= owners_.size()) owners_.resize(size_t(owner) + 1);
    return owners_[owner];
  }

 private:
  void tick() {
    // An interval of 0 is taken as 1, which keeps the remainder defined. The answer waits in
    // going_ until the walk asks keepGoing.
    if (++measured_ % std::max<uint32_t>(1, options_.progressEvery) == 0 && options_.progress)
      going_ = options_.progress(measured_, pages_);
  }

  const SpaceOptions& options_;
  uint32_t pages_;
  uint64_t measured_ = 0;
  bool going_ = true;
  std::vector<OwnerTally> owners_;
  std::vector<std::vector<OwnerTally>> readerTallies_;  // by reader, then owner
};

SpaceKind spaceKind(OwnerKind kind) {
  switch (kind) {
    case OwnerKind::Data:
      return SpaceKind::Data;
    case OwnerKind::Index:
      return SpaceKind::Index;
    case OwnerKind::Heap:
      return SpaceKind::Heap;
    case OwnerKind::Catalog:
      return SpaceKind::Catalog;
    case OwnerKind::IndexMeta:
      return SpaceKind::IndexMeta;
    case OwnerKind::Free:
      return SpaceKind::Free;
    case OwnerKind::None:
      break;
  }
  return SpaceKind::Orphan;
}

// An owner's pages measured as its kind says: data pages and index nodes as
// the walk read them (a page it could not read counts as empty), catalog and
// heap pages by their prefix, free pages and orphans as empty.
SpaceGroup groupOf(const Owner& owner, const OwnerTally& t) {
  SpaceGroup g;
  g.kind = spaceKind(owner.kind);
  g.table = owner.table;
  g.index = owner.index;
  g.pages = t.pages;
  switch (g.kind) {
    case SpaceKind::Data:
    case SpaceKind::Index:
      g.used = t.used;
      g.fill = t.fill;
      // With 10 pages owned and 8 measured, 2 go to the empty bucket. The min keeps the unsigned
      // difference from wrapping should measured exceed pages.
      g.fill[0] += t.pages - std::min(t.pages, t.measured);
      break;
    case SpaceKind::Heap:
    case SpaceKind::Catalog:
    case SpaceKind::IndexMeta:
      g.used = t.prefixUsed;
      g.fill = t.prefixFill;
      break;
    case SpaceKind::Free:
    case SpaceKind::Orphan:
      g.fill[0] = t.pages;
      break;
  }
  return g;
}

TableSpace tableOf(const SpaceGroup& data, const OwnerTally& t) {
  TableSpace s;
  s.name = data.table;
  s.rows = t.rows;
  s.dataPages = data.pages;
  s.used = data.used;
  s.fill = data.fill;
  if (t.rows > 0) {
    s.smallestRow = t.smallestRow;
    s.largestRow = t.largestRow;
    // Adds half a divisor before dividing, in whole numbers: rows of 3 and 4 bytes give (14 + 2) /
    // 4 = 4.
    s.averageRow = uint32_t((2 * t.rowBytes + t.rows) / (2 * t.rows));
  }
  if (t.rowsByVersion) {
    for (size_t v = 0; v < t.rowsByVersion->size(); v++) {
      if ((*t.rowsByVersion)[v]) s.versions.push_back({uint8_t(v), (*t.rowsByVersion)[v]});
    }
  }
  return s;
}

IndexSpace indexOf(const Owner& owner, const SpaceGroup& tree, const OwnerTally& t) {
  IndexSpace s;
  s.table = owner.table;
  s.name = owner.index;
  s.type = owner.indexType;
  // The leaves are the one level added to the internal ones; a tree with no node measured has 0
  // levels.
  s.levels = t.measured > 0 ? t.internalLevels + 1 : 0;
  s.pages = tree.pages;
  s.entries = t.entries;
  s.used = tree.used;
  s.fill = tree.fill;
  return s;
}

SpaceReport assemble(const CheckReport& check, SpaceTally& tally) {
  SpaceReport r;
  r.pages = check.pages;
  // Owner 0 stands for the orphans and is left for the end, so that their group comes last.
  for (uint32_t i = 1; i < check.owners.size(); i++) {
    const Owner& owner = check.owners[i];
    const OwnerTally& t = tally.at(i);
    SpaceGroup g = groupOf(owner, t);
    if (owner.kind == OwnerKind::Data) r.tables.push_back(tableOf(g, t));
    // Heap pages go to the table added last, which relies on a table's heap owner following its
    // data owner before the next table's.
    if (owner.kind == OwnerKind::Heap && !r.tables.empty()) r.tables.back().heapPages = g.pages;
    if (owner.kind == OwnerKind::Index) r.indexes.push_back(indexOf(owner, g, t));
    // An owner without pages gets no group, though its table or index is still listed above. The
    // move comes last because g is read until here.
    if (g.pages > 0) r.groups.push_back(std::move(g));
  }
  SpaceGroup orphans = groupOf(check.owners[0], tally.at(0));
  if (orphans.pages > 0) r.groups.push_back(std::move(orphans));
  return r;
}

}  // namespace

SpaceReport measureSpace(const PageSource& source, const SpaceOptions& options) {
  SpaceTally tally(options, wholePageCount(source.size().value_or(0)));
  CheckOptions check;
  check.leafHeadersOnly = true;
  check.observer = &tally;
  CheckReport report = checkDatabase(source, check);
  // The tallies of a stopped walk cover only part of the file, so they are dropped rather than
  // reported.
  if (!report.complete) {
    SpaceReport stopped;
    stopped.pages = report.pages;
    stopped.complete = false;
    return stopped;
  }
  tally.addReaderTallies();
  return assemble(report, tally);
}

}  // namespace orvik

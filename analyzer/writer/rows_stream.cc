/*
 * Generates a database file of a given shape in two passes, without holding its pages in memory.
 * The DbStream constructor plans first: it walks the row versions, fixes every page id and sizes
 * each index tree. Its write() then produces the pages strictly in id order, asking the spec for
 * each row again. Both passes draw page fills from the same seeded function, so they split rows
 * and entries alike; where the spec's rows or key orders disagree with the plan, std::logic_error
 * stops the writing.
 */
#include "writer/rows_stream.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "layout/byte_order.h"
#include "writer/catalog.h"
#include "writer/chains.h"
#include "writer/data.h"
#include "writer/index.h"

namespace orvik {

namespace {

// splitmix64's finalizer: a well-mixed value that depends only on its input.
uint64_t mix(uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// What a fill is drawn for: the same structure and node always draw the
// same share, in the planning pass and the writing pass alike.
uint64_t fillSalt(size_t table, size_t structure, uint32_t level, uint64_t node) {
  // Table, structure and level sit above the node's low 40 bits. Numbers too large for their byte
  // would only make two nodes draw the same share, in both passes alike.
  return uint64_t(table) << 56 ^ uint64_t(structure) << 48 ^ uint64_t(level) << 40 ^ node;
}

// A share of room between the floor and all of it.
uint64_t filledShare(const StreamedDbSpec& def, uint64_t salt, uint64_t room) {
  // The cap at 100 keeps the divisor below at 1 or more. A floor of 60 gives percentages from 60
  // to 100; 73 percent of 4000 bytes is 2920.
  uint32_t floor = std::min<uint32_t>(def.fillFloorPercent, 100);
  uint64_t percent = floor + mix(def.seed ^ mix(salt)) % (101 - floor);
  return room * percent / 100;
}

// Appends to the file front to back without seeking: the header block has to go first, then pages
// 1, 2, 3 and so on. The file stays owned by file_ until close(), so an exception on the way still
// closes it.
class PageWriter {
 public:
  explicit PageWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot write " + path);
    // A 4 MiB buffer gathers many pages into one write.
    std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 22);
  }

  void writeHeader(const HeaderBlock& h) { put(h.data(), h.size()); }

  void writePage(uint32_t pid, const Page& p) {
    // A page's place in the file follows from its id alone, so a skipped or repeated id would
    // shift all pages after it.
    if (pid != nextPage_) throw std::logic_error("pages written out of file order");
    put(p.data(), p.size());
    ++nextPage_;
  }

  void close() {
    // Buffered bytes may reach the disk only here, so the result has to be checked. release()
    // gives up ownership first, which keeps Closer from closing the file a second time.
    if (std::fclose(file_.release()) != 0) throw std::runtime_error("cannot finish the file");
  }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  void put(const uint8_t* bytes, size_t n) {
    if (std::fwrite(bytes, 1, n, file_.get()) != n) throw std::runtime_error("write failed");
  }

  std::unique_ptr<std::FILE, Closer> file_;
  uint32_t nextPage_ = 1;
};

// Per schema-version byte, a value computed once.
template <class T>
class PerVersion {
 public:
  template <class Fn>
  const T& get(uint8_t ver, Fn compute) {
    // The byte index covers all 256 versions, so no range check is needed. compute must depend on
    // the version alone, since later calls get the first result.
    if (!known_[ver]) {
      values_[ver] = compute(ver);
      known_[ver] = true;
    }
    return values_[ver];
  }

 private:
  std::array<T, 256> values_{};
  std::array<bool, 256> known_{};
};

// A table's data chain: the key each page starts with.
struct DataChain {
  uint32_t first = 0;
  uint64_t rows = 0;
  uint64_t used = 0;
  std::vector<uint64_t> firstKeys;

  uint32_t pages() const { return uint32_t(firstKeys.size()); }
  // The end is exclusive; the last page runs to rows + 1 because keys go from 1 to rows without
  // gaps.
  uint64_t endKey(uint32_t i) const { return i + 1 < pages() ? firstKeys[i + 1] : rows + 1; }
  uint32_t pageOf(uint64_t pk) const {
    // Finds the last page that starts at or before pk. With first keys 1, 40 and 75, key 40 stops
    // the search at index 2, giving page first + 1. The key must be at least 1.
    auto it = std::upper_bound(firstKeys.begin(), firstKeys.end(), pk);
    return first + uint32_t(it - firstKeys.begin()) - 1;
  }
};

// A heap page's prefix: type, links and its used count.
constexpr uint32_t kHeapHeaderSize = page_prefix::kUsedBytes + 4;

// Structure numbers keep the fill draws of a table's parts apart; index i of a table gets 2 + i.
constexpr size_t kDataStructure = 0;
constexpr size_t kHeapStructure = 1;
constexpr size_t kFirstIndexStructure = 2;

// Splits keys 1 to t.rows into pages greedily and records only each page's first key. The caller
// still has to set first, as the page ids are not known here.
DataChain planDataChain(const StreamedDbSpec& def, size_t table, const StreamedTableSpec& t) {
  PerVersion<uint32_t> rowSpace;
  auto spaceOf = [&t](uint8_t ver) {
    // Sizes a row from its version alone, with key 0 and no values, so the plan relies on all rows
    // of one version having the same stored length.
    return uint32_t(data_page::kRowLengthSize + storedRow(t.shape, RowSpec{0, ver, {}}).size());
  };
  DataChain chain;
  chain.rows = t.rows;
  // These start values make the first row open a page; with no rows the chain stays empty.
  uint64_t end = kPageSize, limit = 0;
  for (uint64_t pk = 1; pk <= t.rows; ++pk) {
    uint32_t space = rowSpace.get(t.version(pk), spaceOf);
    if (data_page::kFirstRow + space > kPageSize)
      throw std::length_error("a row of " + t.shape.name + " is too long for a page");
    if (end + space > limit) {
      if (!chain.firstKeys.empty()) chain.used += end;
      // pages() is still the new page's index here, because its first key is pushed afterwards.
      uint64_t room = filledShare(def, fillSalt(table, kDataStructure, 0, chain.pages()),
                                  kPageSize - data_page::kFirstRow);
      // The second bound lets the opening row fit even if the drawn share is smaller than that
      // row, so each page holds at least one row.
      limit = std::max<uint64_t>(data_page::kFirstRow + room, data_page::kFirstRow + space);
      chain.firstKeys.push_back(pk);
      end = data_page::kFirstRow;
    }
    end += space;
  }
  // The loop adds a page's used bytes when the next one opens, which leaves the last page to be
  // added here.
  if (!chain.firstKeys.empty()) chain.used += end;
  return chain;
}

// The levels take consecutive page ids, leaves first and the root last.
struct TreePlan {
  size_t table = 0, structure = 0;
  uint8_t type = 0;
  std::string name;
  IndexEntryLengths lengths;
  uint64_t entries = 0;
  uint32_t first = 0;
  std::vector<uint32_t> nodes;  // per level, leaves first

  uint32_t pages() const {
    uint32_t n = 0;
    for (uint32_t k : nodes) n += k;
    return n;
  }
  // With first 50 and nodes 6, 2, 1, level 1 starts at page 56 and the root is page 58.
  uint32_t levelFirst(size_t level) const {
    uint32_t pid = first;
    for (size_t i = 0; i < level; ++i) pid += nodes[i];
    return pid;
  }
};

// Entries node i of a level holds when full as planned (two at least).
uint64_t nodeCapacity(const StreamedDbSpec& def, const TreePlan& plan, uint32_t level,
                      uint64_t node) {
  uint16_t storedEntryLength = level == 0 ? plan.lengths.leaf : plan.lengths.inner;
  uint64_t fit = indexEntriesThatFit(effectiveEntryLength(storedEntryLength));
  uint64_t share = filledShare(def, fillSalt(plan.table, plan.structure, level, node), fit);
  // Nodes of one entry would give a level as many nodes as the one below, and planLevels would not
  // reach a root.
  return std::max<uint64_t>(2, share);
}

// Counts nodes level by level until one node holds everything. If each node held 100, 250 entries
// would give 3 leaves and then 1 root.
void planLevels(const StreamedDbSpec& def, TreePlan& plan) {
  uint64_t items = plan.entries;
  for (uint32_t level = 0;; ++level) {
    uint64_t nodes = 0, held = 0;
    // Running the body at least once gives an index without entries a single empty leaf, so it
    // still has a root page.
    do {
      held += nodeCapacity(def, plan, level, nodes++);
    } while (held < items);
    plan.nodes.push_back(uint32_t(nodes));
    if (nodes == 1) return;
    items = nodes;
  }
}

// The first leaf entry below a node and, for a Time index, the leaf entry
// with the largest value below it: what its parent's entry is made from.
struct NodeSummary {
  Bytes first, widest;
};

uint64_t timeTo(const Bytes& e) { return be64(&e[index_entry::kTimeTo]); }

void widen(uint8_t type, NodeSummary& into, const Bytes& e) {
  // For a Time index, into.widest must already hold an entry, since its bytes are read. Other
  // types keep the entry they were seeded with.
  if (type == uint8_t(IndexType::Time) && timeTo(e) > timeTo(into.widest)) into.widest = e;
}

// Writes one tree from its leaf entries in key order: leaves as they fill,
// the levels above once the leaves are done.
class TreeStream {
 public:
  TreeStream(const StreamedDbSpec& def, const TreePlan& plan, PageWriter& out)
      : def_(def), plan_(plan), out_(out), inner_(indexInnerEntry(plan.type, plan.lengths.inner)) {
    // node_ is the leaf being filled and is reused for all leaves; only its entries are cleared
    // between them.
    node_.storedEntryLength = plan.lengths.leaf;
  }

  void add(const Bytes& entry) {
    // Equal neighbours pass; only an entry that sorts before its predecessor is refused.
    if (added_ > 0 && indexEntryLess(entry, previous_))
      throw std::logic_error("entries of " + plan_.name + " out of key order");
    previous_ = entry;
    // A full leaf is written only when another entry arrives, so the last leaf, full or not, is
    // left for finish().
    if (node_.entries.size() == nodeCapacity(def_, plan_, 0, leavesDone_)) flushLeaf();
    node_.entries.push_back(entry);
    ++added_;
  }

  void finish() {
    flushLeaf();
    // The pages after this tree were numbered from the planned counts, and the levels above rely
    // on them too.
    if (leavesDone_ != plan_.nodes[0] || added_ != plan_.entries)
      throw std::logic_error("index " + plan_.name + " got other entries than planned");
    for (uint32_t level = 1; level < plan_.nodes.size(); ++level) writeLevel(level);
  }

 private:
  void flushLeaf() {
    if (leavesDone_ >= plan_.nodes[0])
      throw std::logic_error("index " + plan_.name + " got more entries than planned");
    NodeSummary s;
    // Only an index without entries gets here with an empty leaf; that leaf is the root, so no
    // parent uses its empty summary.
    if (!node_.entries.empty()) {
      s.first = s.widest = node_.entries.front();
      for (const Bytes& e : node_.entries) widen(plan_.type, s, e);
    }
    summaries_.push_back(std::move(s));
    writeNode(0, leavesDone_++, node_);
    node_.entries.clear();
  }

  void writeNode(uint32_t level, uint32_t i, IndexNode& node) {
    // Ids within a level are consecutive, so the sibling links are the neighbouring ids, with 0 at
    // both ends.
    uint32_t pid = plan_.levelFirst(level) + i;
    node.next = i + 1 < plan_.nodes[level] ? pid + 1 : 0;
    node.prev = i ? pid - 1 : 0;
    writeIndexPage(page_, node);
    out_.writePage(pid, page_);
  }

  void writeLevel(uint32_t level) {
    // The summaries of the level below are taken out and replaced by this level's, ready for the
    // next call.
    std::vector<NodeSummary> children = std::move(summaries_);
    summaries_.clear();
    uint32_t childFirst = plan_.levelFirst(level - 1);
    size_t next = 0;
    for (uint32_t i = 0; i < plan_.nodes[level]; ++i) {
      IndexNode node;
      node.leafFlag = index_data_page::kInternalValue;
      node.storedEntryLength = plan_.lengths.inner;
      // Draws the same capacity as planLevels did, so the planned nodes use up all children; the
      // last node takes what remains.
      size_t end = std::min<size_t>(children.size(), next + nodeCapacity(def_, plan_, level, i));
      NodeSummary s{children[next].first, children[next].widest};
      for (; next < end; ++next) {
        // The child's first and widest leaf entries are what inner_ builds the parent's entry
        // from, together with the child's page id.
        const Bytes pair[] = {children[next].first, children[next].widest};
        node.entries.push_back(inner_(pair, childFirst + uint32_t(next)));
        widen(plan_.type, s, children[next].widest);
      }
      summaries_.push_back(std::move(s));
      writeNode(level, i, node);
    }
  }

  const StreamedDbSpec& def_;
  const TreePlan& plan_;
  PageWriter& out_;
  InnerEntryFn inner_;
  IndexNode node_;
  Bytes previous_;
  uint64_t added_ = 0;
  uint32_t leavesDone_ = 0;
  std::vector<NodeSummary> summaries_;
  Page page_{};
};

struct TablePlan {
  uint32_t firstMeta = 0, metaPages = 0;
  DataChain data;
  std::vector<TreePlan> trees;
  uint32_t firstHeap = 0;
  std::vector<uint32_t> freePages;  // the free pages after the table
};

constexpr uint32_t kDescriptorsPerMetaPage =
    (kPageSize - index_meta_page::kFirstDescriptor) / index_meta_page::kDescriptorSize;

// Leaf entries of an index: rows holding its fields, or for a Time index
// the data pages holding such rows.
uint64_t countEntries(const StreamedTableSpec& t, const DataChain& chain, const IndexSpec& ix) {
  // A Primary index takes every row, whether or not its version stores the indexed fields.
  if (ix.type == uint8_t(IndexType::Primary)) return t.rows;
  std::vector<size_t> pos = indexFieldPositions(t.shape, ix);
  PerVersion<bool> stores;
  auto storesOf = [&](uint8_t ver) { return versionStoresFields(t.shape, ver, pos); };
  uint64_t n = 0;
  for (uint32_t i = 0; i < chain.pages(); ++i) {
    uint64_t onPage = 0;
    for (uint64_t pk = chain.firstKeys[i]; pk < chain.endKey(i); ++pk)
      onPage += stores.get(t.version(pk), storesOf) ? 1 : 0;
    // For a page with 30 rows of which 12 store the fields, a Time index counts 1 entry and the
    // others count 12. writeTree skips by the same test, so the totals match.
    n += ix.type == uint8_t(IndexType::Time) ? (onPage ? 1 : 0) : onPage;
  }
  return n;
}

// Hands out page ids from nextPid in the order meta pages, data, index trees, heap, free pages.
// writeTable writes in that same order, and changing one without the other makes writePage throw.
TablePlan planTable(const StreamedDbSpec& def, size_t k, uint32_t& nextPid) {
  const StreamedTableSpec& t = def.tables[k];
  if (t.keyOrders.size() < t.shape.indexes.size() && !t.shape.indexes.empty()) {
    for (size_t i = t.keyOrders.size(); i < t.shape.indexes.size(); ++i) {
      uint8_t type = t.shape.indexes[i].type;
      // Entries of these two types are derived from the data chain itself; the other types need
      // the spec to list the keys in index order.
      if (type != uint8_t(IndexType::Primary) && type != uint8_t(IndexType::Time))
        throw std::invalid_argument("index " + t.shape.indexes[i].name + " has no key order");
    }
  }
  TablePlan plan;
  plan.firstMeta = nextPid;
  // Rounds up: at 272 descriptors to a page, 273 indexes take 2 pages and no indexes take none.
  plan.metaPages =
      uint32_t((t.shape.indexes.size() + kDescriptorsPerMetaPage - 1) / kDescriptorsPerMetaPage);
  nextPid += plan.metaPages;
  plan.data = planDataChain(def, k, t);
  // Has to be set before the chain's pageOf is used, which adds to it.
  plan.data.first = nextPid;
  nextPid += plan.data.pages();
  for (size_t i = 0; i < t.shape.indexes.size(); ++i) {
    const IndexSpec& ix = t.shape.indexes[i];
    TreePlan tree;
    tree.table = k;
    tree.structure = kFirstIndexStructure + i;
    tree.type = ix.type;
    tree.name = ix.name;
    tree.lengths = indexEntryLengths(t.shape, ix, indexFieldPositions(t.shape, ix));
    tree.entries = countEntries(t, plan.data, ix);
    tree.first = nextPid;
    planLevels(def, tree);
    nextPid += tree.pages();
    plan.trees.push_back(std::move(tree));
  }
  plan.firstHeap = nextPid;
  nextPid += t.heapPages;
  size_t n = def.tables.size();
  // Differences of running totals spread the free pages without losing any: 10 pages over 3 tables
  // give 3, 3 and 4. The 64-bit product avoids overflow.
  uint32_t share =
      uint32_t(uint64_t(def.freePages) * (k + 1) / n - uint64_t(def.freePages) * k / n);
  for (uint32_t i = 0; i < share; ++i) plan.freePages.push_back(nextPid++);
  return plan;
}

// A structure without pages is linked as 0, because its planned first id belongs to whatever
// follows it.
uint32_t firstOf(uint32_t first, uint32_t count) { return count ? first : 0; }

// planLevels stops at a level of one node, so the last level's first page is the root.
uint32_t rootOf(const TreePlan& tree) { return tree.levelFirst(tree.nodes.size() - 1); }

TableEntry tableEntryOf(const StreamedTableSpec& t, const TablePlan& plan) {
  TableEntry e;
  e.name = t.shape.name;
  e.deleted = t.shape.deleted;
  e.storedRowCount = t.rows;
  e.firstHeapPage = firstOf(plan.firstHeap, t.heapPages);
  e.firstDataPage = firstOf(plan.data.first, plan.data.pages());
  e.rowSize = t.shape.rowSize ? *t.shape.rowSize : activeRowSize(t.shape);
  e.firstIndexMetaPage = firstOf(plan.firstMeta, plan.metaPages);
  e.reg = tableRegistry(t.shape);
  return e;
}

class DbStream {
 public:
  // out_ opens and truncates the file before the body runs, so a spec refused during planning
  // leaves an empty file behind.
  DbStream(const StreamedDbSpec& def, const std::string& path) : def_(def), out_(path) {
    if (def.tables.empty() && def.freePages > 0)
      throw std::invalid_argument("free pages are placed after tables");
    uint32_t next = 2;  // page 1 is the table page
    for (size_t k = 0; k < def.tables.size(); ++k) plans_.push_back(planTable(def, k, next));
    pages_ = next - 1;
  }

  // Runs once per object, as it closes the file. The header and table page can go first because
  // planning has already fixed every link they hold.
  StreamedDbLayout write() {
    writeHeaderBlock();
    writeTablePage();
    for (size_t k = 0; k < def_.tables.size(); ++k) writeTable(k);
    out_.close();
    return layout();
  }

 private:
  std::vector<uint32_t> freeChain() const {
    std::vector<uint32_t> ids;
    // Plans are in page order, so the chain runs through ascending ids across all tables.
    for (const TablePlan& p : plans_) ids.insert(ids.end(), p.freePages.begin(), p.freePages.end());
    return ids;
  }

  void writeHeaderBlock() {
    HeaderFields h;
    h.nextFree = pages_ + 1;
    h.tablePage = 1;
    // Deleted tables are left out of the count, although the table page still gets an entry for
    // each.
    for (const StreamedTableSpec& t : def_.tables) h.tableCount += t.shape.deleted ? 0 : 1;
    h.createTime = def_.createTime;
    h.modifyTime = def_.modifyTime;
    std::vector<uint32_t> free = freeChain();
    h.freeStart = free.empty() ? 0 : free.front();
    h.freeCount = uint32_t(free.size());
    h.globalFlags = def_.globalFlags;
    h.comment = def_.comment;
    HeaderBlock block{};
    writeHeader(block, h);
    out_.writeHeader(block);
  }

  void writeTablePage() {
    std::vector<TableEntry> entries;
    for (size_t k = 0; k < def_.tables.size(); ++k)
      entries.push_back(tableEntryOf(def_.tables[k], plans_[k]));
    // The qualifier is needed because the member of the same name hides the namespace function.
    // All entries must fit this one page, or it throws std::length_error.
    orvik::writeTablePage(page_, 0, entries);
    out_.writePage(1, page_);
  }

  void writeTable(size_t k) {
    writeMetaPages(k);
    writeDataPages(k);
    for (size_t i = 0; i < plans_[k].trees.size(); ++i) writeTree(k, i);
    writeHeapPages(k);
    writeFreePages(k);
  }

  void writeMetaPages(size_t k) {
    const StreamedTableSpec& t = def_.tables[k];
    const TablePlan& plan = plans_[k];
    for (uint32_t m = 0; m < plan.metaPages; ++m) {
      std::vector<IndexDesc> descs;
      size_t end = std::min<size_t>(t.shape.indexes.size(), (m + 1) * kDescriptorsPerMetaPage);
      for (size_t i = m * kDescriptorsPerMetaPage; i < end; ++i) {
        const IndexSpec& ix = t.shape.indexes[i];
        // plan.trees has one tree per index in the same order, so i addresses both.
        IndexDesc d{ix.name, ix.type, {}, rootOf(plan.trees[i]), false, {}};
        for (size_t pos : indexFieldPositions(t.shape, ix)) d.fields.push_back(uint8_t(pos));
        descs.push_back(d);
      }
      uint32_t pid = plan.firstMeta + m;
      writeIndexMetaPage(page_, m + 1 < plan.metaPages ? pid + 1 : 0, descs);
      out_.writePage(pid, page_);
    }
  }

  RowSpec rowOf(const StreamedTableSpec& t, uint64_t pk) {
    RowSpec r = t.row(pk);
    // Page splits were planned from t.version alone, so a row with another version could have
    // another size and break the split.
    if (r.pk != pk || r.version != t.version(pk))
      throw std::logic_error("row " + std::to_string(pk) + " of " + t.shape.name +
                             " is not the key and version planned");
    return r;
  }

  void writeDataPages(size_t k) {
    const StreamedTableSpec& t = def_.tables[k];
    const DataChain& chain = plans_[k].data;
    for (uint32_t i = 0; i < chain.pages(); ++i) {
      DataPageSpec page;
      uint32_t pid = chain.first + i;
      page.next = i + 1 < chain.pages() ? pid + 1 : 0;
      page.prev = i ? pid - 1 : 0;
      for (uint64_t pk = chain.firstKeys[i]; pk < chain.endKey(i); ++pk)
        page.rows.push_back(storedRow(t.shape, rowOf(t, pk)));
      writeDataPage(page_, page);
      out_.writePage(pid, page_);
    }
  }

  void writeTree(size_t k, size_t i) {
    const StreamedTableSpec& t = def_.tables[k];
    const IndexSpec& ix = t.shape.indexes[i];
    const DataChain& chain = plans_[k].data;
    std::vector<size_t> pos = indexFieldPositions(t.shape, ix);
    TreeStream tree(def_, plans_[k].trees[i], out_);
    if (ix.type == uint8_t(IndexType::Primary)) {
      for (uint32_t p = 0; p < chain.pages(); ++p) {
        for (uint64_t pk = chain.firstKeys[p]; pk < chain.endKey(p); ++pk)
          tree.add(primaryEntry(pk, chain.first + p));
      }
    } else if (ix.type == uint8_t(IndexType::Time)) {
      addTimeEntries(t, chain, pos, tree);
    } else {
      PerVersion<bool> stores;
      auto storesOf = [&](uint8_t ver) { return versionStoresFields(t.shape, ver, pos); };
      // The spec calls back with primary keys in index order. Rows whose version lacks the fields
      // are skipped before the row is built, and add() refuses keys that come out of order.
      t.keyOrders[i]([&](uint64_t pk) {
        if (pk < 1 || pk > t.rows)
          throw std::logic_error("key order of " + ix.name + " passes the rows");
        if (!stores.get(t.version(pk), storesOf)) return;
        tree.add(indexLeafEntry(t.shape, ix, pos, rowOf(t, pk), chain.pageOf(pk)));
      });
    }
    tree.finish();
  }

  void addTimeEntries(const StreamedTableSpec& t, const DataChain& chain,
                      const std::vector<size_t>& pos, TreeStream& tree) {
    PerVersion<bool> stores;
    auto storesOf = [&](uint8_t ver) { return versionStoresFields(t.shape, ver, pos); };
    for (uint32_t p = 0; p < chain.pages(); ++p) {
      // lo stays above hi until a row with the field is seen, and such a page gets no entry, as
      // countEntries assumed. Rows with values 5, 9 and 7 give the entry 5 to 9.
      uint64_t lo = UINT64_MAX, hi = 0;
      for (uint64_t pk = chain.firstKeys[p]; pk < chain.endKey(p); ++pk) {
        if (!stores.get(t.version(pk), storesOf)) continue;
        uint64_t v = fieldKey(t.shape, rowOf(t, pk), pos[0]);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      if (lo <= hi) tree.add(timeEntry(lo, hi, chain.first + p));
    }
  }

  void writeHeapPages(size_t k) {
    const StreamedTableSpec& t = def_.tables[k];
    uint32_t first = plans_[k].firstHeap;
    for (uint32_t i = 0; i < t.heapPages; ++i) {
      uint32_t pid = first + i;
      // The used count includes the prefix, so it lies between kHeapHeaderSize and the full page.
      uint64_t used = kHeapHeaderSize + filledShare(def_, fillSalt(k, kHeapStructure, 0, i),
                                                    kPageSize - kHeapHeaderSize);
      writeHeapPage(page_, i + 1 < t.heapPages ? pid + 1 : 0, i ? pid - 1 : 0, uint32_t(used));
      out_.writePage(pid, page_);
    }
  }

  void writeFreePages(size_t k) {
    std::vector<uint32_t> chain = freeChain();
    for (uint32_t pid : plans_[k].freePages) {
      // Looked up in the whole chain because links cross tables: if one table has free pages 40
      // and 41 and the next has 90, page 41 links to 90 and page 90 to 0.
      auto at = std::find(chain.begin(), chain.end(), pid);
      writeFreePage(page_, at + 1 < chain.end() ? *(at + 1) : 0);
      out_.writePage(pid, page_);
    }
  }

  StreamedDbLayout layout() const {
    StreamedDbLayout lay;
    lay.pages = pages_;
    lay.freePages = freeChain();
    for (size_t k = 0; k < plans_.size(); ++k) {
      const TablePlan& p = plans_[k];
      StreamedTableLayout t;
      t.name = def_.tables[k].shape.name;
      // The first ids are the planned ones even when a count is 0, unlike in the table entry, so
      // callers should check the count first.
      t.firstMetaPage = p.firstMeta;
      t.metaPages = p.metaPages;
      t.firstDataPage = p.data.first;
      t.dataPages = p.data.pages();
      t.firstHeapPage = p.firstHeap;
      t.heapPages = def_.tables[k].heapPages;
      t.dataUsed = p.data.used;
      for (const TreePlan& tree : p.trees)
        t.indexes.push_back(
            {tree.name, tree.type, rootOf(tree), tree.first, tree.nodes, tree.entries});
      lay.tables.push_back(std::move(t));
    }
    return lay;
  }

  const StreamedDbSpec& def_;
  PageWriter out_;
  std::vector<TablePlan> plans_;
  uint32_t pages_ = 0;
  Page page_{};
};

}  // namespace

StreamedDbLayout writeStreamedDb(const std::string& path, const StreamedDbSpec& def) {
  DbStream stream(def, path);
  return stream.write();
}

}  // namespace orvik

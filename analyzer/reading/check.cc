#include "reading/check.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "layout/byte_order.h"
#include "layout/index_entry.h"
#include "reading/catalog.h"
#include "reading/damage.h"
#include "reading/data_page.h"
#include "reading/page_findings.h"
#include "reading/reading_threads.h"
#include "reading/text.h"

namespace orvik {

namespace {

// Pages whose prefixes the first pass reads at a time (1.25 MiB of
// prefixes; each run starts the reading threads anew).
constexpr uint32_t kPrefixRunPages = 65536;
// Data pages read at a time, when they lie side by side (512 KiB; two such
// runs a reader thread are in memory at a time).
constexpr uint32_t kDataRunPages = 32;
// Runs of data pages below which the walk reads them itself.
constexpr size_t kRunsWorthThreads = 4;

// What the first pass keeps of a page: 20 bytes.
struct PageSlot {
  uint32_t firstWord = 0;  // bytes 0 to 3 big-endian: the type byte on top, or a free link
  uint32_t next = 0;
  uint32_t prev = 0;
  uint32_t used = 0;   // the used byte count, as stored
  uint32_t owner = 0;  // index into CheckReport::owners; 0 while nothing reached the page
  uint8_t type() const { return uint8_t(firstWord >> 24); }
};

// A live table as the catalog walk found it.
struct TableTally {
  uint32_t tablePage = 0;  // the table page holding its entry
  uint32_t dataOwner = 0;
  uint64_t storedRows = 0;
  uint64_t rowsFound = 0;
  std::bitset<256> versions;  // schema version numbers the registry has
  uint32_t primaryOwner = 0;  // the table's primary index (the first one listed); 0: none
  // That index's leaves, in the order the walk read them, each with the
  // lowest and highest data page of the table's chain its entries point to.
  struct LeafSpan {
    uint32_t page = 0;
    uint32_t lowLink = UINT32_MAX;
    uint32_t highLink = 0;
  };
  std::vector<LeafSpan> primaryLeaves;
  bool foreignEntries = false;  // one of them points to a data page not on the table's chain
};

// A key's share of a multiset hash: the keys of a data page and those of the
// primary-index entries that point to it add up to the same sum and count
// when they are the same keys.
uint64_t keyHash(uint64_t key) {
  uint64_t z = key + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The rows whose keys one naming pass of index and data holds at a time.
constexpr size_t kKeyNamingRows = size_t(1) << 18;

struct PageRunSpan {
  uint32_t first = 0;
  uint32_t count = 0;
};

// What a reader thread makes of one data page, for the walk to take in
// page order: the page's rows, the findings about them, and the keys the
// primary index is held against.
struct ExaminedDataPage {
  bool read = false;     // the page came in full
  bool decoded = false;  // and is a data page: view holds its rows
  DataPageView view;     // kept from page to page for its room for rows
  std::vector<Finding> findings;
  bool keysHeld = false;  // every row was read and the table has a primary index
  uint32_t keyCount = 0;  // rows with a key
  uint64_t keyHash = 0;   // the sum of their keys' hashes
};

// Consecutive data pages read whole, and what was made of each.
struct PageRun {
  uint32_t first = 0;
  uint32_t count = 0;
  std::vector<Page> pages;
  std::vector<ExaminedDataPage> examined;
};

// Reads runs of pages, each in one read (a page it leaves short is read
// alone), on reader threads that each also examine the pages of the run they
// read (examine(reader, page id, the page or null when it did not come in
// full, out), reader numbering the threads from 0, below readingThreads()),
// and hands the runs out in their order. Two runs a thread are in memory at
// a time. Without threads (a few runs) the taker reads them, as reader 0.
class ParallelRunReader {
 public:
  using Examine = std::function<void(unsigned, uint32_t, const Page*, ExaminedDataPage&)>;

  ParallelRunReader(const PageSource& source, std::vector<PageRunSpan> runs, Examine examine)
      : source_(source), runs_(std::move(runs)), examine_(std::move(examine)) {
    size_t threads =
        runs_.size() >= kRunsWorthThreads ? std::min<size_t>(readingThreads(), runs_.size()) : 0;
    slots_.resize(std::max<size_t>(1, 2 * threads));
    slotHolds_.assign(slots_.size(), 0);
    for (size_t t = 0; t < threads; t++) {
      try {
        readers_.emplace_back([this, t] { readRuns(unsigned(t)); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  ~ParallelRunReader() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    slotFreed_.notify_all();
    for (std::thread& reader : readers_) reader.join();
  }

  // The next run, or nullptr after the last; a run stays as it is until the
  // next call.
  const PageRun* next() {
    std::unique_lock lock(mutex_);
    if (started_) {
      taken_++;
      slotFreed_.notify_one();
    }
    started_ = true;
    if (taken_ >= runs_.size()) return nullptr;
    PageRun& slot = slots_[taken_ % slots_.size()];
    if (readers_.empty()) {
      lock.unlock();
      readRun(0, runs_[taken_], slot);
      return &slot;
    }
    runRead_.wait(lock, [&] { return slotHolds_[taken_ % slots_.size()] == taken_ + 1; });
    return &slot;
  }

 private:
  void readRuns(unsigned reader) {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex_);
        slotFreed_.wait(lock, [&] {
          return stopping_ || claimed_ >= runs_.size() || claimed_ < taken_ + slots_.size();
        });
        if (stopping_ || claimed_ >= runs_.size()) return;
        i = claimed_++;
      }
      readRun(reader, runs_[i], slots_[i % slots_.size()]);
      bool awaited;
      {
        std::lock_guard lock(mutex_);
        slotHolds_[i % slots_.size()] = i + 1;
        awaited = i == taken_;
      }
      // Only the run the taker waits for wakes it.
      if (awaited) runRead_.notify_one();
    }
  }

  void readRun(unsigned reader, const PageRunSpan& span, PageRun& run) {
    run.first = span.first;
    run.count = span.count;
    if (run.pages.size() < span.count) run.pages.resize(span.count);
    if (run.examined.size() < span.count) run.examined.resize(span.count);
    std::span<uint8_t> bytes(run.pages.front().data(), size_t(span.count) * kPageSize);
    size_t got = source_.readBytes(pageFileOffset(span.first), bytes).value_or(0);
    for (uint32_t i = 0; i < span.count; i++) {
      bool read = i < got / kPageSize || source_.readPage(span.first + i, run.pages[i]);
      examine_(reader, span.first + i, read ? &run.pages[i] : nullptr, run.examined[i]);
    }
  }

  const PageSource& source_;
  std::vector<PageRunSpan> runs_;
  Examine examine_;
  std::vector<PageRun> slots_;
  std::vector<size_t> slotHolds_;  // of each slot: 1 + the run read into it, 0 for none yet
  std::mutex mutex_;
  std::condition_variable runRead_;    // the taker waits here for its run
  std::condition_variable slotFreed_;  // readers wait here for a slot
  size_t claimed_ = 0;                 // runs a reader took
  size_t taken_ = 0;                   // runs the taker is done with
  bool started_ = false;
  bool stopping_ = false;
  std::vector<std::thread> readers_;
};

// The header of an index node, read ahead of the walk.
struct NodeHeader {
  std::array<uint8_t, index_data_page::kFirstEntry> bytes{};
  bool read = false;  // came in full
};

// Index nodes whose headers are read ahead at a time.
constexpr size_t kNodeHeaderBatch = 4096;
// Nodes a reader thread of a batch reads at the least.
constexpr size_t kNodeHeadersPerThread = 128;

class Checker {
 public:
  Checker(const PageSource& source, const CheckOptions& options)
      : source_(source), options_(options), fileSize_(source.size().value_or(0)) {}

  CheckReport run() {
    bool whole = checkFrame();
    if (!options_.fileOnly && isForeign()) return foreignFileReport();
    if (!whole) return std::move(report_);
    if (options_.fileOnly) {
      checkHeaderCounts();
      return std::move(report_);
    }
    readPrefixes();
    checkHeaderCounts();
    walkCatalog();
    walkFreeChain();
    checkDataPages();
    if (!stopped()) nameIndexMismatches();
    if (stopped()) {
      report_.complete = false;
      return std::move(report_);
    }
    checkRowCounts();
    noteOrphans();
    if (options_.pageOwners) keepOwnerRuns();
    if (options_.observer) handOverOwners();
    return std::move(report_);
  }

 private:
  // --- findings and owners ---
  void note(Severity sev, FindingKind kind, uint32_t page, uint32_t owner,
            Field field = Field::None, uint64_t found = 0, uint64_t expected = 0,
            uint32_t otherOwner = 0) {
    report_.findings.push_back(
        Finding{sev, kind, page, owner, field, found, expected, otherOwner, 0});
  }
  void error(FindingKind kind, uint32_t page, uint32_t owner, Field field = Field::None,
             uint64_t found = 0, uint64_t expected = 0, uint32_t otherOwner = 0) {
    note(Severity::Error, kind, page, owner, field, found, expected, otherOwner);
  }
  void warning(FindingKind kind, uint32_t page, uint32_t owner, Field field = Field::None,
               uint64_t found = 0, uint64_t expected = 0) {
    note(Severity::Warning, kind, page, owner, field, found, expected);
  }
  uint32_t addOwner(OwnerKind kind, std::string table = {}, std::string index = {}) {
    report_.owners.push_back(Owner{kind, std::move(table), std::move(index)});
    return uint32_t(report_.owners.size() - 1);
  }
  OwnerKind kindOf(uint32_t owner) const { return report_.owners[owner].kind; }

  // True once the observer asked the walk to end.
  bool stopped() {
    if (!stopped_ && options_.observer && !options_.observer->keepGoing()) stopped_ = true;
    return stopped_;
  }

  // --- the file and its header block ---
  // The magic (when the file has its four bytes), the page-size field and
  // the size. A file shorter than the header block is not walked; any other
  // is, whatever its header says, so that every finding about it is reported.
  bool checkFrame() {
    long n = long(source_.readBytes(0, header_).value_or(0));
    if (n >= long(header_block::kMagicSize) &&
        std::memcmp(header_.data(), header_block::kOrvikMagic.data(), header_block::kMagicSize) !=
            0)
      error(FindingKind::Magic, 0, 0, Field::None, be32(header_.data()));
    if (n < long(kHeaderBlockSize) || fileSize_ < kHeaderBlockSize) {
      error(FindingKind::FileSize, 0, 0, Field::None, fileSize_, kHeaderBlockSize);
      return false;
    }
    uint32_t pageSize = headerU32(header_block::kPageSizeField);
    if (pageSize != kPageSize) error(FindingKind::PageSize, 0, 0, Field::None, pageSize, kPageSize);
    pages_ = uint32_t(std::min<uint64_t>((fileSize_ - kHeaderBlockSize) / kPageSize, UINT32_MAX));
    report_.pages = pages_;
    if ((fileSize_ - kHeaderBlockSize) % kPageSize != 0)
      error(FindingKind::FileSize, 0, 0, Field::None, fileSize_,
            kHeaderBlockSize + uint64_t(pages_) * kPageSize);
    return true;
  }

  uint32_t headerU32(uint32_t off) const { return le32(header_.data() + off); }

  // A file that is not an Orvik file at all: the magic is wrong and the
  // header's first table page is not a table page of the file. (A file
  // whose magic alone is damaged still has its catalog where the header
  // says, and is walked.)
  bool isForeign() {
    if (report_.findings.empty() || report_.findings.front().kind != FindingKind::Magic)
      return false;
    uint32_t firstTablePage = headerU32(header_block::kFirstTablePage);
    if (firstTablePage == 0 || firstTablePage > pages_) return true;
    Page page;
    return !source_.readPage(firstTablePage, page) ||
           page[page_prefix::kPageType] != uint8_t(PageType::Table);
  }

  // Only the magic's finding: every other finding about a foreign file would
  // say again that it is not an Orvik file. No page is owned or counted.
  CheckReport foreignFileReport() {
    report_.findings.resize(1);
    report_.pages = 0;
    report_.foreign = true;
    return std::move(report_);
  }

  void checkHeaderCounts() {
    uint32_t nextFree = headerU32(header_block::kNextFreePageId);
    if (nextFree > uint64_t(pages_) + 1)
      error(FindingKind::HeaderCount, 0, 0, Field::NextFreePageId, nextFree, uint64_t(pages_) + 1);
    uint32_t freeCount = headerU32(header_block::kFreePageCount);
    if (freeCount > pages_)
      error(FindingKind::HeaderCount, 0, 0, Field::FreePageCount, freeCount, pages_);
  }

  // --- the first pass: every page's prefix, in file order ---
  void readPrefixes() {
    slots_.assign(size_t(pages_) + 1, PageSlot{});
    uint64_t read = readPrefixesInRuns(
        1, pages_, kPrefixRunPages,
        [&](uint32_t first, std::span<PagePrefix> run) { return source_.readPrefixes(first, run); },
        [&](uint32_t first, std::span<const PagePrefix> run) {
          for (size_t i = 0; i < run.size(); i++) {
            PageSlot& s = slots_[first + i];
            s.firstWord = be32(run[i].data());
            s.next = le32(run[i].data() + page_prefix::kNextPage);
            s.prev = le32(run[i].data() + page_prefix::kPrevPage);
            s.used = le32(run[i].data() + page_prefix::kUsedBytes);
          }
        });
    if (read < pages_) {
      error(FindingKind::Unreadable, uint32_t(read + 1), 0);
      pages_ = uint32_t(read);
      report_.pages = pages_;
      slots_.resize(size_t(pages_) + 1);
    }
  }

  bool readWhole(uint32_t pid, Page& page) {
    if (source_.readPage(pid, page)) return true;
    error(FindingKind::Unreadable, pid, slots_[pid].owner);
    return false;
  }

  // --- links ---
  // Checks a link from page `from` (0: the header) to `target`, which should
  // be a page of type `type` for owner; claims it. False when the walk must
  // not go on to target.
  bool follow(uint32_t from, uint32_t fromOwner, Field field, uint32_t target,
              std::optional<PageType> type, uint32_t owner) {
    if (target > pages_) {
      error(FindingKind::LinkPastEnd, from, fromOwner, field, target, pages_);
      return false;
    }
    PageSlot& s = slots_[target];
    if (s.owner == owner) {
      error(FindingKind::Loop, from, fromOwner, field, target);
      return false;
    }
    if (type && s.type() != uint8_t(*type)) {
      linkType(from, fromOwner, field, target, *type);
      return false;
    }
    if (s.owner != 0) {
      error(FindingKind::DoubleClaim, target, owner, field, from, 0, s.owner);
      return false;
    }
    s.owner = owner;
    report_.pagesByOwnerKind[size_t(kindOf(owner))]++;
    return true;
  }

  void linkType(uint32_t from, uint32_t fromOwner, Field field, uint32_t target, PageType type) {
    error(FindingKind::LinkType, from, fromOwner, field, target, uint8_t(type));
    report_.findings.back().foundType = slots_[target].type();
  }

  // Walks a chain through the next links of the page prefixes; with
  // mirrored, each page's previous link must name the page before it.
  // Returns the pages in chain order.
  std::vector<uint32_t> walkChain(uint32_t from, uint32_t fromOwner, Field field, uint32_t first,
                                  PageType type, uint32_t owner, bool mirrored) {
    std::vector<uint32_t> chain;
    uint32_t before = 0;
    for (uint32_t pid = first; pid != 0;) {
      if (!follow(from, fromOwner, field, pid, type, owner)) break;
      if (mirrored && slots_[pid].prev != before)
        error(FindingKind::LinkMirror, pid, owner, Field::PrevLink, slots_[pid].prev, before);
      chain.push_back(pid);
      before = pid;
      from = pid;
      fromOwner = owner;
      field = Field::NextLink;
      pid = slots_[pid].next;
    }
    return chain;
  }

  // --- the catalog: table pages, then each table's chains and indexes ---
  void walkCatalog() {
    catalogOwner_ = addOwner(OwnerKind::Catalog);
    std::vector<uint32_t> tablePages =
        walkChain(0, 0, Field::FirstTablePage, headerU32(header_block::kFirstTablePage),
                  PageType::Table, catalogOwner_, false);
    Page page;
    for (uint32_t pid : tablePages) {
      if (readWhole(pid, page)) walkTablePage(pid, page);
    }
    uint32_t tableCount = headerU32(header_block::kTableCount);
    if (tableCount != tables_.size())
      warning(FindingKind::TableCount, 0, 0, Field::None, tableCount, tables_.size());
  }

  void walkTablePage(uint32_t pid, const Page& page) {
    tablePageFindings(pid, page, catalogOwner_, report_.findings,
                      [&](uint32_t off) { walkTable(pid, page, off); });
  }

  void walkTable(uint32_t pid, const Page& page, uint32_t off) {
    const uint8_t* e = page.data() + off;
    std::string name = trimTrailingZeros({e, table_page::kNameSize});
    TableTally t;
    t.tablePage = pid;
    t.storedRows = le64(e + table_page::kRowCount);
    SchemaRegistry registry = tableEntryRegistry(pid, page, off, catalogOwner_, report_.findings);
    for (const SchemaVersion& v : registry.versions) t.versions.set(v.number);
    t.dataOwner = addOwner(OwnerKind::Data, name);
    walkChain(pid, catalogOwner_, Field::FirstDataPage, le32(e + table_page::kFirstDataPage),
              PageType::Data, t.dataOwner, true);
    walkChain(pid, catalogOwner_, Field::FirstHeapPage, le32(e + table_page::kFirstHeapPage),
              PageType::Heap, addOwner(OwnerKind::Heap, name), true);
    uint32_t metaOwner = addOwner(OwnerKind::IndexMeta, name);
    std::vector<uint32_t> metaPages =
        walkChain(pid, catalogOwner_, Field::FirstIndexMetaPage,
                  le32(e + table_page::kFirstIndexMetaPage), PageType::IndexMeta, metaOwner, false);
    tables_.push_back(t);
    Page meta;
    for (uint32_t mp : metaPages) {
      if (readWhole(mp, meta)) walkIndexMetaPage(mp, metaOwner, meta, name);
    }
  }

  void walkIndexMetaPage(uint32_t pid, uint32_t metaOwner, const Page& page,
                         const std::string& table) {
    indexMetaPageFindings(pid, page, metaOwner, report_.findings, [&](uint32_t off) {
      const uint8_t* d = page.data() + off;
      uint32_t owner =
          addOwner(OwnerKind::Index, table, trimTrailingZeros({d, index_meta_page::kNameSize}));
      uint8_t indexType = d[index_meta_page::kIndexType];
      report_.owners[owner].indexType = indexType;
      uint32_t root = le32(d + index_meta_page::kEntryPage);
      if (root == 0) {
        error(FindingKind::LinkZero, pid, owner, Field::EntryPage);
        return;
      }
      if (!follow(pid, metaOwner, Field::EntryPage, root, PageType::IndexData, owner)) return;
      // The first Primary index whose tree can be walked is the one the
      // table's rows are held against (not when leaves are read by their
      // headers alone).
      TableTally& tally = tables_.back();
      bool primary = indexType == uint8_t(IndexType::Primary) && tally.primaryOwner == 0 &&
                     !options_.leafHeadersOnly;
      if (primary) {
        tally.primaryOwner = owner;
        if (indexKeyCount_.empty()) {
          indexKeyCount_.assign(size_t(pages_) + 1, 0);
          indexKeyHash_.assign(size_t(pages_) + 1, 0);
        }
      }
      walkTree(root, owner, indexType, primary ? &tally : nullptr);
    });
  }

  // --- index trees, level by level ---
  // primaryOf: the table whose primary index this is, or null.
  void walkTree(uint32_t root, uint32_t owner, uint8_t indexType, TableTally* primaryOf) {
    std::vector<uint32_t> level{root};
    std::vector<NodeHeader> headers;
    Page page;
    for (uint32_t depth = 0; !level.empty() && !stopped(); depth++) {
      std::vector<uint32_t> below;
      std::vector<uint8_t> lastKey;
      for (size_t i = 0; i < level.size() && !stopped(); i++) {
        uint32_t pid = level[i];
        checkSiblings(level, i, owner);
        if (options_.leafHeadersOnly && i % kNodeHeaderBatch == 0)
          readNodeHeaders(std::span(level).subspan(i, std::min(kNodeHeaderBatch, level.size() - i)),
                          headers);
        if (!readNode(pid, options_.leafHeadersOnly ? &headers[i % kNodeHeaderBatch] : nullptr,
                      page))
          continue;
        IndexNodeHeader node = nodeHeader(pid, owner, page);
        if (options_.observer) options_.observer->indexNode(owner, depth, node);
        if (!node.leaf || !options_.leafHeadersOnly)
          walkNode(pid, owner, indexType, page, lastKey, below, i > 0, primaryOf);
      }
      level = std::move(below);
    }
  }

  // Reads the header of each of nodes into headers, on up to
  // readingThreads() threads.
  void readNodeHeaders(std::span<const uint32_t> nodes, std::vector<NodeHeader>& headers) {
    headers.resize(nodes.size());
    std::shared_ptr<const PageSource> source = source_.pinned();
    size_t parts = std::clamp<size_t>(nodes.size() / kNodeHeadersPerThread, 1, readingThreads());
    crew_.forEachPart(parts, [&](size_t part) {
      for (size_t i = nodes.size() * part / parts; i < nodes.size() * (part + 1) / parts; i++) {
        NodeHeader& h = headers[i];
        h.read =
            nodes[i] != 0 && source->readBytes(pageFileOffset(nodes[i]), h.bytes) == h.bytes.size();
      }
    });
  }

  // Reads an index node: its header (read ahead into header when the walk
  // reads leaves by their headers alone), and the rest unless it is a leaf
  // whose header is all the walk needs.
  bool readNode(uint32_t pid, const NodeHeader* header, Page& page) {
    if (!header) return readWhole(pid, page);
    if (header->read) {
      std::copy(header->bytes.begin(), header->bytes.end(), page.begin());
      if (isLeafFlag(page[index_data_page::kLeafFlag])) return true;
    }
    return readWhole(pid, page);
  }

  IndexNodeHeader nodeHeader(uint32_t pid, uint32_t owner, const Page& page) {
    IndexNodeHeader node;
    node.leaf = isLeafFlag(page[index_data_page::kLeafFlag]);
    node.entryLength = effectiveEntryLength(le16(page.data() + index_data_page::kEntryLength));
    node.storedCount = le32(page.data() + index_data_page::kEntryCount);
    uint32_t fit = indexEntriesThatFit(node.entryLength);
    node.entriesInPage = std::min(node.storedCount, fit);
    if (node.storedCount > fit)
      error(FindingKind::CountOverflow, pid, owner, Field::EntryCount, node.storedCount, fit);
    return node;
  }

  // Siblings of one level are linked next/previous in the order their
  // parents list them. A link to a node no parent reached (its parent's link
  // to it is broken, and reported) is not held against the sibling.
  void checkSiblings(const std::vector<uint32_t>& level, size_t i, uint32_t owner) {
    const PageSlot& s = slots_[level[i]];
    uint32_t prev = i > 0 ? level[i - 1] : 0;
    uint32_t next = i + 1 < level.size() ? level[i + 1] : 0;
    if (s.prev != prev && !cutOffNode(s.prev))
      linkMismatch(level[i], owner, Field::PrevLink, s.prev, prev);
    if (s.next != next && !cutOffNode(s.next))
      linkMismatch(level[i], owner, Field::NextLink, s.next, next);
  }

  bool cutOffNode(uint32_t pid) const {
    return pid != 0 && pid <= pages_ && slots_[pid].owner == 0 &&
           slots_[pid].type() == uint8_t(PageType::IndexData);
  }

  void linkMismatch(uint32_t pid, uint32_t owner, Field field, uint32_t found, uint32_t expected) {
    if (found > pages_)
      error(FindingKind::LinkPastEnd, pid, owner, field, found, pages_);
    else
      error(FindingKind::LinkMirror, pid, owner, field, found, expected);
  }

  // The node's entries, as the findings about one index node read them;
  // its stored count was judged with its header (nodeHeader).
  void walkNode(uint32_t pid, uint32_t owner, uint8_t indexType, const Page& page,
                std::vector<uint8_t>& lastKey, std::vector<uint32_t>& below, bool hasLeftSibling,
                TableTally* primaryOf) {
    IndexNodeVisit visit;
    visit.lastKey = &lastKey;
    visit.hasLeftSibling = hasLeftSibling;
    visit.noteCountOverflow = false;
    visit.child = [&](uint32_t, uint32_t child) {
      if (follow(pid, owner, Field::ChildLink, child, PageType::IndexData, owner))
        below.push_back(child);
    };
    if (primaryOf && isLeafFlag(page[index_data_page::kLeafFlag])) {
      primaryOf->primaryLeaves.push_back(TableTally::LeafSpan{pid});
      visit.leafEntry = [&](uint32_t, uint64_t off) { tallyIndexEntry(*primaryOf, page, off); };
    }
    indexNodeFindings(pid, page, indexType, owner, SlotTypes(*this), visit, report_.findings);
  }

  // A primary-index leaf entry at off: its key counts towards its data page
  // when that is a page of the table's data chain.
  void tallyIndexEntry(TableTally& table, const Page& page, uint64_t off) {
    ByteView view(page);
    auto key = view.u64be(off + index_entry::kPrimaryKey);
    auto link = view.u32be(off + index_entry::kPrimaryPageLink);
    if (!key || !link || *link == 0 || *link > pages_) return;
    const PageSlot& s = slots_[*link];
    if (s.type() != uint8_t(PageType::Data)) return;  // a link finding of its own
    if (s.owner != table.dataOwner) {
      table.foreignEntries = true;
      return;
    }
    indexKeyCount_[*link]++;
    indexKeyHash_[*link] += keyHash(*key);
    TableTally::LeafSpan& leaf = table.primaryLeaves.back();
    leaf.lowLink = std::min(leaf.lowLink, *link);
    leaf.highLink = std::max(leaf.highLink, *link);
  }

  // The page types as the first pass read them.
  class SlotTypes : public PageTypes {
   public:
    explicit SlotTypes(const Checker& checker) : checker_(checker) {}
    uint32_t pages() const override { return checker_.pages_; }
    uint8_t typeOf(uint32_t pageId) const override { return checker_.slots_[pageId].type(); }

   private:
    const Checker& checker_;
  };

  // --- the free chain ---
  void walkFreeChain() {
    uint32_t owner = addOwner(OwnerKind::Free);
    uint32_t length = 0;
    uint32_t from = 0;
    Field field = Field::FirstFreePage;
    for (uint32_t pid = headerU32(header_block::kFirstFreePage); pid != 0;) {
      if (!follow(from, from ? owner : 0, field, pid, std::nullopt, owner)) break;
      length++;
      from = pid;
      field = Field::FreeLink;
      pid = slots_[pid].firstWord;
    }
    uint32_t freeCount = headerU32(header_block::kFreePageCount);
    if (length != freeCount)
      warning(FindingKind::FreeCount, 0, owner, Field::FreePageCount, freeCount, length);
  }

  // --- data pages, in file order ---
  void checkDataPages() {
    tableOfOwner_ = tablesByDataOwner();
    std::vector<PageRunSpan> runs = dataPageRuns();
    if (runs.empty()) return;
    if (options_.observer) options_.observer->dataPageReaders(readingThreads());
    ParallelRunReader reader(
        source_, std::move(runs),
        [this](unsigned reader, uint32_t pid, const Page* page, ExaminedDataPage& out) {
          examineDataPage(reader, pid, page, out);
        });
    while (const PageRun* run = reader.next()) {
      for (uint32_t i = 0; i < run->count; i++) {
        if (stopped()) return;
        takeDataPage(run->first + i, run->examined[i]);
      }
    }
  }

  // The data pages in runs of consecutive pages, at most kDataRunPages each.
  std::vector<PageRunSpan> dataPageRuns() const {
    std::vector<PageRunSpan> runs;
    for (uint32_t pid = 1; pid <= pages_; pid++) {
      if (!isDataPage(pid)) continue;
      if (!runs.empty() && runs.back().first + runs.back().count == pid &&
          runs.back().count < kDataRunPages)
        runs.back().count++;
      else
        runs.push_back({pid, 1});
    }
    return runs;
  }

  bool isDataPage(uint32_t pid) const {
    uint32_t owner = slots_[pid].owner;
    return owner != 0 && kindOf(owner) == OwnerKind::Data;
  }

  // The rows of a data page as the data-page decoder reads them: their keys
  // against the stored bounds, their versions against the table's, where
  // and why the decoder stopped before the stored count; and the sum of
  // their keys, for the entries of the table's primary index that point
  // here; the rows go to the observer as well. Runs on the reader threads:
  // it only reads what the walk does not change while data pages are read.
  void examineDataPage(unsigned reader, uint32_t pid, const Page* page,
                       ExaminedDataPage& out) const {
    out.read = page != nullptr;
    out.decoded = false;
    out.findings.clear();
    out.keysHeld = false;
    if (!page) return;
    DamageNotes notes;
    // The view reads the page in place, in the run that holds it.
    out.decoded = decodeDataPageInto(out.view, pid, *page, &notes);
    if (!out.decoded) return;
    uint32_t owner = slots_[pid].owner;
    if (options_.observer) options_.observer->dataPageRows(reader, owner, out.view);
    const TableTally& table = tables_[tableOfOwner_[owner]];
    out.findings = dataPageFindings(out.view, notes, table.versions, owner);
    // A page whose rows were not all read is not held against the index.
    if (table.primaryOwner == 0 || out.view.rows.size() < out.view.storedRowCount) return;
    out.keysHeld = true;
    out.keyCount = 0;
    out.keyHash = 0;
    for (const StoredRow& row : out.view.rows) {
      if (row.storedBytes.size() < data_page::kPrimaryKeySize) continue;
      out.keyCount++;
      out.keyHash += keyHash(row.primaryKey);
    }
  }

  // What examineDataPage made of page pid, taken in page order.
  void takeDataPage(uint32_t pid, const ExaminedDataPage& page) {
    uint32_t owner = slots_[pid].owner;
    if (!page.read) return error(FindingKind::Unreadable, pid, owner);
    if (!page.decoded) return;
    TableTally& table = tables_[tableOfOwner_[owner]];
    if (options_.observer) options_.observer->dataPage(owner, page.view);
    table.rowsFound += page.view.rows.size();
    report_.findings.insert(report_.findings.end(), page.findings.begin(), page.findings.end());
    if (table.primaryOwner == 0) return;
    if (!page.keysHeld) {
      indexKeyCount_[pid] = 0;
      indexKeyHash_[pid] = 0;
    } else if (page.keyCount != indexKeyCount_[pid] || page.keyHash != indexKeyHash_[pid]) {
      mismatchedPages_.push_back(pid);
    } else {
      indexKeyCount_[pid] = 0;  // settled: the naming pass skips its entries
    }
  }

  // --- index against data, key by key where their sums differ ---
  // The rows of a batch of mismatched data pages, sorted by page and key,
  // are held while the leaves of the primary indexes are read again: each
  // entry pointing into the batch takes a row of its key, or is one whose
  // data page does not hold its key; rows no entry took are rows the index
  // does not lead to.
  struct HeldRow {
    uint32_t page = 0;
    uint64_t key = 0;
    uint32_t position = 0;
    bool taken = false;
    auto order() const { return std::pair(page, key); }
  };

  void nameIndexMismatches() {
    bool foreign = std::any_of(tables_.begin(), tables_.end(),
                               [](const TableTally& t) { return t.foreignEntries; });
    if (mismatchedPages_.empty() && !foreign) return;
    size_t next = 0;
    bool first = true;
    while (first || next < mismatchedPages_.size()) {
      std::vector<HeldRow> held;
      Page page;
      for (; next < mismatchedPages_.size() && held.size() < kKeyNamingRows; next++) {
        uint32_t pid = mismatchedPages_[next];
        std::optional<DataPageView> view;
        if (source_.readPage(pid, page)) view = decodeDataPage(pid, page);
        if (!view) continue;
        for (const StoredRow& row : view->rows)
          if (row.storedBytes.size() >= data_page::kPrimaryKeySize)
            held.push_back(HeldRow{pid, row.primaryKey, row.position, false});
      }
      std::sort(held.begin(), held.end(),
                [](const HeldRow& a, const HeldRow& b) { return a.order() < b.order(); });
      for (TableTally& t : tables_) {
        if (t.primaryOwner != 0) matchLeaves(t, held, first);
      }
      noteRowsNotReached(held);
      first = false;
    }
  }

  std::vector<uint32_t> tablesByDataOwner() const {
    std::vector<uint32_t> tableOf(report_.owners.size(), UINT32_MAX);
    for (uint32_t t = 0; t < tables_.size(); t++) tableOf[tables_[t].dataOwner] = t;
    return tableOf;
  }

  // Reads the table's primary leaves again and notes, once per leaf and
  // batch, the entries whose data page does not hold their key: entries into
  // the held pages without a row of their key, and (withForeign) entries to
  // data pages of other chains.
  void matchLeaves(const TableTally& table, std::vector<HeldRow>& held, bool withForeign) {
    Page page;
    for (const TableTally::LeafSpan& leaf : table.primaryLeaves) {
      // A leaf none of whose entries points into the batch has nothing to match.
      if (!withForeign &&
          (held.empty() || leaf.highLink < held.front().page || leaf.lowLink > held.back().page))
        continue;
      if (!source_.readPage(leaf.page, page)) continue;
      Finding bad;
      uint32_t badCount = 0;
      forEachLeafEntry(page, [&](uint32_t entry, uint64_t key, uint32_t link) {
        if (link == 0 || link > pages_) return;
        const PageSlot& s = slots_[link];
        if (s.type() != uint8_t(PageType::Data)) return;
        bool foreign = s.owner != table.dataOwner;
        if (foreign ? !withForeign : takeRow(held, link, key)) return;
        if (badCount++ == 0) {
          bad.position = entry;
          bad.key = key;
          bad.dataPage = link;
          bad.expected = foreign;
        }
      });
      if (badCount == 0) continue;
      bad.kind = FindingKind::IndexEntry;
      bad.page = leaf.page;
      bad.owner = table.primaryOwner;
      bad.found = badCount;
      report_.findings.push_back(bad);
    }
  }

  // The key and data link of each entry of a Primary leaf, as far as the
  // node's entries are read (the stored count, at most what fits, up to the
  // last entry whose key lies inside the page).
  template <class Each>
  static void forEachLeafEntry(const Page& page, Each each) {
    ByteView view(page);
    uint32_t el = effectiveEntryLength(le16(page.data() + index_data_page::kEntryLength));
    uint32_t count =
        std::min(le32(page.data() + index_data_page::kEntryCount), indexEntriesThatFit(el));
    for (uint32_t i = 0; i < count; i++) {
      uint64_t off = indexEntryOffset(i, el);
      auto key = view.u64be(off + index_entry::kPrimaryKey);
      if (!key) break;
      auto link = view.u32be(off + index_entry::kPrimaryPageLink);
      if (link) each(i, *key, *link);
    }
  }

  // True when the entry (link, key) is sound: its page is not held, or a
  // row of its key on that page was still free to take.
  bool takeRow(std::vector<HeldRow>& held, uint32_t link, uint64_t key) {
    if (link >= indexKeyCount_.size() || indexKeyCount_[link] == 0) return true;  // settled
    // Batches hold runs of pages in file order: most links fall outside.
    if (held.empty() || link < held.front().page || link > held.back().page) return true;
    auto [lo, hi] =
        std::equal_range(held.begin(), held.end(), HeldRow{link, key, 0, false},
                         [](const HeldRow& a, const HeldRow& b) { return a.order() < b.order(); });
    bool pageHeld =
        std::binary_search(held.begin(), held.end(), HeldRow{link, 0, 0, false},
                           [](const HeldRow& a, const HeldRow& b) { return a.page < b.page; });
    if (!pageHeld) return true;  // in another batch
    for (auto it = lo; it != hi; ++it) {
      if (!it->taken) {
        it->taken = true;
        return true;
      }
    }
    return false;
  }

  // One finding per held page with rows no entry took: the first of them by
  // position, and how many.
  void noteRowsNotReached(const std::vector<HeldRow>& held) {
    for (size_t i = 0; i < held.size();) {
      size_t end = i;
      Finding f;
      uint32_t count = 0;
      for (; end < held.size() && held[end].page == held[i].page; end++) {
        const HeldRow& r = held[end];
        if (r.taken) continue;
        if (count++ == 0 || r.position < f.position) {
          f.position = r.position;
          f.key = r.key;
        }
      }
      if (count) {
        uint32_t owner = slots_[held[i].page].owner;
        f.kind = FindingKind::IndexRow;
        f.page = held[i].page;
        f.owner = owner;
        f.otherOwner = tables_[tableOfOwner_[owner]].primaryOwner;
        f.found = count;
        report_.findings.push_back(f);
      }
      i = end;
    }
  }

  void checkRowCounts() {
    for (const TableTally& t : tables_) {
      if (t.storedRows != t.rowsFound)
        warning(FindingKind::RowCount, t.tablePage, t.dataOwner, Field::None, t.storedRows,
                t.rowsFound);
    }
  }

  // --- pages nothing reached, one finding per run ---
  void noteOrphans() {
    for (uint32_t pid = 1; pid <= pages_;) {
      if (slots_[pid].owner != 0) {
        pid++;
        continue;
      }
      uint32_t first = pid;
      while (pid <= pages_ && slots_[pid].owner == 0) pid++;
      report_.pagesByOwnerKind[size_t(OwnerKind::None)] += pid - first;
      warning(FindingKind::Orphan, first, 0, Field::None, pid - first);
    }
  }

  void handOverOwners() {
    for (uint32_t pid = 1; pid <= pages_; pid++)
      options_.observer->ownedPage(pid, slots_[pid].owner, slots_[pid].used);
  }

  void keepOwnerRuns() {
    std::vector<OwnerRun>& runs = report_.ownerRuns;
    for (uint32_t pid = 1; pid <= pages_; pid++) {
      uint32_t owner = slots_[pid].owner;
      if (!runs.empty() && runs.back().owner == owner)
        runs.back().count++;
      else
        runs.push_back(OwnerRun{pid, 1, owner});
    }
  }

  const PageSource& source_;
  CheckOptions options_;
  uint64_t fileSize_;
  HeaderBlock header_{};
  uint32_t pages_ = 0;
  std::vector<PageSlot> slots_;
  std::vector<TableTally> tables_;
  std::vector<uint32_t> tableOfOwner_;  // index into tables_ of each data owner
  ReadingCrew crew_;                    // reads index headers ahead
  uint32_t catalogOwner_ = 0;
  bool stopped_ = false;
  // For each page, the primary-index entries that point to it as a data
  // page of their table: how many, and the sum of their keys' hashes. Once
  // the page's rows are found to match, its count is 0 (settled).
  std::vector<uint32_t> indexKeyCount_;
  std::vector<uint64_t> indexKeyHash_;
  std::vector<uint32_t> mismatchedPages_;  // data pages whose keys and entries differ
  CheckReport report_;
};

}  // namespace

CheckReport checkDatabase(const PageSource& source, const CheckOptions& options) {
  return Checker(source, options).run();
}

bool hasErrors(const CheckReport& report) {
  return std::any_of(report.findings.begin(), report.findings.end(),
                     [](const Finding& f) { return f.severity == Severity::Error; });
}

}  // namespace orvik

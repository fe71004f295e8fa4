#include "reading/check.h"

#include <algorithm>
#include <bitset>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "layout/byte_order.h"
#include "layout/index_entry.h"
#include "reading/catalog.h"
#include "reading/damage.h"
#include "reading/data_page.h"
#include "reading/text.h"

namespace orvik {

namespace {

// Pages whose prefixes the first pass reads at a time (80 KiB of prefixes).
constexpr uint32_t kPrefixRunPages = 4096;
// Data pages read at a time, when they lie side by side (512 KiB; two such
// runs are in memory at a time).
constexpr uint32_t kDataRunPages = 32;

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
};

struct PageRunSpan {
  uint32_t first = 0;
  uint32_t count = 0;
};

// Consecutive pages read whole, and which of them came in full.
struct PageRun {
  uint32_t first = 0;
  uint32_t count = 0;
  std::vector<Page> pages;
  std::bitset<kDataRunPages> read;
};

// Reads runs of pages, each in one read (a page it leaves short is read
// alone), on a thread of its own that keeps one run ahead of the one taken:
// the kernel's copy of the next run overlaps the work on this one. Every
// read of the source is made on that thread, one at a time. A single run is
// read by the thread that takes it.
class RunReadAhead {
 public:
  RunReadAhead(const PageSource& source, std::vector<PageRunSpan> runs)
      : source_(source), runs_(std::move(runs)) {
    if (runs_.size() > 1) reader_ = std::thread([this] { readAll(); });
  }

  ~RunReadAhead() {
    if (!reader_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }

  // The next run, or nullptr after the last; a run stays as it is until the
  // next call.
  const PageRun* next() {
    if (!reader_.joinable()) return nextOfOne();
    std::unique_lock lock(mutex_);
    if (started_) taken_++;
    started_ = true;
    changed_.notify_all();
    if (taken_ >= runs_.size()) return nullptr;
    changed_.wait(lock, [&] { return read_ > taken_; });
    return &buffers_[taken_ % buffers_.size()];
  }

 private:
  const PageRun* nextOfOne() {
    if (started_ || runs_.empty()) return nullptr;
    started_ = true;
    readRun(runs_[0], buffers_[0]);
    return &buffers_[0];
  }

  void readAll() {
    for (size_t i = 0; i < runs_.size(); i++) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || i < taken_ + buffers_.size(); });
        if (stopping_) return;
      }
      readRun(runs_[i], buffers_[i % buffers_.size()]);
      {
        std::lock_guard lock(mutex_);
        read_ = i + 1;
      }
      changed_.notify_all();
    }
  }

  void readRun(const PageRunSpan& span, PageRun& run) {
    run.first = span.first;
    run.count = span.count;
    if (run.pages.size() < span.count) run.pages.resize(span.count);
    std::span<uint8_t> bytes(run.pages.front().data(), size_t(span.count) * kPageSize);
    size_t got = source_.readBytes(pageFileOffset(span.first), bytes).value_or(0);
    for (uint32_t i = 0; i < span.count; i++)
      run.read[i] = i < got / kPageSize || source_.readPage(span.first + i, run.pages[i]);
  }

  const PageSource& source_;
  std::vector<PageRunSpan> runs_;
  std::array<PageRun, 2> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t read_ = 0;   // runs read
  size_t taken_ = 0;  // runs the taker is done with
  bool started_ = false;
  bool stopping_ = false;
  std::thread reader_;
};

class Checker {
 public:
  Checker(const PageSource& source, const CheckOptions& options)
      : source_(source), options_(options), fileSize_(source.size().value_or(0)) {}

  CheckReport run() {
    if (!checkFrame()) return std::move(report_);
    if (options_.fileOnly) {
      checkHeaderCounts();
      return std::move(report_);
    }
    readPrefixes();
    checkHeaderCounts();
    walkCatalog();
    walkFreeChain();
    checkDataPages();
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

  // The used count of a catalog page, checked against the page size.
  uint32_t usedBytes(uint32_t pid, uint32_t owner, const Page& page) {
    uint32_t used = le32(page.data() + page_prefix::kUsedBytes);
    if (used <= kPageSize) return used;
    error(FindingKind::CountOverflow, pid, owner, Field::UsedBytes, used, kPageSize);
    return kPageSize;
  }

  void walkTablePage(uint32_t pid, const Page& page) {
    uint32_t used = usedBytes(pid, catalogOwner_, page);
    for (uint32_t off = table_page::kFirstEntry; off + table_page::kEntryFixedSize <= used;) {
      const uint8_t* e = page.data() + off;
      uint32_t registryLength = le16(e + table_page::kRegistryLength);
      uint32_t end = off + table_page::kEntryFixedSize + registryLength;
      if (end > used) {
        error(FindingKind::CountOverflow, pid, catalogOwner_, Field::RegistryLength, registryLength,
              used - off - table_page::kEntryFixedSize);
      }
      if (!(e[table_page::kFlags] & table_page::kDeletedFlag)) walkTable(pid, page, off);
      off = end;
    }
  }

  void walkTable(uint32_t pid, const Page& page, uint32_t off) {
    const uint8_t* e = page.data() + off;
    std::string name = trimTrailingZeros({e, table_page::kNameSize});
    TableTally t;
    t.tablePage = pid;
    t.storedRows = le64(e + table_page::kRowCount);
    DamageNotes registryDamage;
    uint32_t registryStart = off + table_page::kEntryFixedSize;
    SchemaRegistry registry = decodeSchemaRegistry(page, registryStart, pid, &registryDamage);
    if (!registryDamage.empty()) registryPastPageEnd(pid, registryDamage.front());
    uint32_t statedLength = le16(e + table_page::kRegistryLength);
    // One finding per cause: a registry cut by the page end has run past
    // its stated length too.
    if (registryDamage.empty() && registry.endOffset > registryStart + statedLength)
      warning(FindingKind::RegistryOverlap, pid, catalogOwner_, Field::RegistryLength,
              registry.endOffset - registryStart, statedLength);
    for (const SchemaVersion& v : registry.versions) {
      t.versions.set(v.number);
      for (uint8_t position : v.fieldPositions) {
        if (position >= registry.fields.size()) {
          error(FindingKind::CountOverflow, pid, catalogOwner_, Field::RegistryPosition, position,
                registry.fields.size());
          break;
        }
      }
    }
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

  // The registry decoder stopped at the page end: the counts it read ask
  // for more bytes than the page has left.
  void registryPastPageEnd(uint32_t pid, const DamageNote& note) {
    Field field = note.kind == DamageKind::VersionPastPageEnd ? Field::RegistryVersions
                                                              : Field::RegistryFields;
    error(FindingKind::CountOverflow, pid, catalogOwner_, field, note.offset, kPageSize);
  }

  void walkIndexMetaPage(uint32_t pid, uint32_t metaOwner, const Page& page,
                         const std::string& table) {
    uint32_t used = usedBytes(pid, metaOwner, page);
    for (uint32_t off = index_meta_page::kFirstDescriptor;
         off + index_meta_page::kDescriptorSize <= used; off += index_meta_page::kDescriptorSize) {
      const uint8_t* d = page.data() + off;
      if (d[index_meta_page::kFlags] & index_meta_page::kDeletedFlag) continue;
      constexpr uint32_t kMaxFields =
          index_meta_page::kEntryPage - index_meta_page::kFieldPositions;
      if (d[index_meta_page::kFieldCount] > kMaxFields)
        error(FindingKind::CountOverflow, pid, metaOwner, Field::DescriptorFields,
              d[index_meta_page::kFieldCount], kMaxFields);
      uint32_t owner =
          addOwner(OwnerKind::Index, table, trimTrailingZeros({d, index_meta_page::kNameSize}));
      report_.owners[owner].indexType = d[index_meta_page::kIndexType];
      uint32_t root = le32(d + index_meta_page::kEntryPage);
      if (root == 0) {
        error(FindingKind::LinkZero, pid, owner, Field::EntryPage);
        continue;
      }
      if (follow(pid, metaOwner, Field::EntryPage, root, PageType::IndexData, owner))
        walkTree(root, owner, d[index_meta_page::kIndexType]);
    }
  }

  // --- index trees, level by level ---
  void walkTree(uint32_t root, uint32_t owner, uint8_t indexType) {
    std::vector<uint32_t> level{root};
    Page page;
    for (uint32_t depth = 0; !level.empty() && !stopped(); depth++) {
      std::vector<uint32_t> below;
      std::vector<uint8_t> lastKey;
      for (size_t i = 0; i < level.size() && !stopped(); i++) {
        uint32_t pid = level[i];
        checkSiblings(level, i, owner);
        if (!readNode(pid, page)) continue;
        IndexNodeHeader node = nodeHeader(pid, owner, page);
        if (options_.observer) options_.observer->indexNode(owner, depth, node);
        if (!node.leaf || !options_.leafHeadersOnly)
          walkNode(pid, owner, indexType, page, node, lastKey, below, i > 0);
      }
      level = std::move(below);
    }
  }

  // Reads an index node: its header, and the rest unless it is a leaf whose
  // header is all the walk needs.
  bool readNode(uint32_t pid, Page& page) {
    if (!options_.leafHeadersOnly) return readWhole(pid, page);
    auto header = std::span(page).first(index_data_page::kFirstEntry);
    if (source_.readBytes(pageFileOffset(pid), header) == header.size() &&
        isLeafFlag(page[index_data_page::kLeafFlag]))
      return true;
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

  void walkNode(uint32_t pid, uint32_t owner, uint8_t indexType, const Page& page,
                const IndexNodeHeader& node, std::vector<uint8_t>& lastKey,
                std::vector<uint32_t>& below, bool hasLeftSibling) {
    ByteView view(page);
    bool leaf = node.leaf;
    uint32_t el = node.entryLength;
    uint32_t count = node.entriesInPage;
    IndexEntryLayout layout = indexEntryLayout(indexType, leaf, el);
    bool orderNoted = false, linkNoted = false;
    for (uint32_t i = 0; i < count; i++) {
      uint64_t off = indexEntryOffset(i, el);
      auto key = view.bytes(off + layout.key.offset, layout.key.size);
      if (!key) break;
      if (!lastKey.empty() && !orderNoted &&
          std::lexicographical_compare(key->begin(), key->end(), lastKey.begin(), lastKey.end())) {
        // Entry 0 against the left sibling's last entry, or one entry against the one before it.
        error(FindingKind::KeyOrder, pid, owner, Field::None, i, i == 0 && hasLeftSibling);
        orderNoted = true;
      }
      lastKey.assign(key->begin(), key->end());
      if (leaf)
        linkNoted = checkDataLink(pid, owner, view, off, layout, linkNoted);
      else
        linkNoted = followChild(pid, owner, view, off, el, below, linkNoted);
    }
  }

  // Checks a leaf entry's data page, for the index types whose leaves name
  // one; a bad link is noted once per node. Returns whether one was noted.
  bool checkDataLink(uint32_t pid, uint32_t owner, const ByteView& view, uint64_t off,
                     const IndexEntryLayout& layout, bool noted) {
    if (!layout.leafLinkIsDataPage || !layout.link.present() || noted) return noted;
    auto link = view.u32be(off + layout.link.offset);
    if (!link) return noted;
    if (*link == 0) {
      error(FindingKind::LinkZero, pid, owner, Field::DataLink);
    } else if (*link > pages_) {
      error(FindingKind::LinkPastEnd, pid, owner, Field::DataLink, *link, pages_);
    } else if (slots_[*link].type() != uint8_t(PageType::Data)) {
      linkType(pid, owner, Field::DataLink, *link, PageType::Data);
    } else {
      return false;
    }
    return true;
  }

  // Follows an internal entry's child link; a child link of 0 is noted once
  // per node. Returns whether one was noted.
  bool followChild(uint32_t pid, uint32_t owner, const ByteView& view, uint64_t off, uint32_t el,
                   std::vector<uint32_t>& below, bool zeroNoted) {
    auto child = view.u32be(off + childLinkOffset(el));
    if (!child) return zeroNoted;
    if (*child == 0) {
      if (!zeroNoted) error(FindingKind::LinkZero, pid, owner, Field::ChildLink);
      return true;
    }
    if (follow(pid, owner, Field::ChildLink, *child, PageType::IndexData, owner))
      below.push_back(*child);
    return zeroNoted;
  }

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
    std::vector<uint32_t> tableOf(report_.owners.size(), UINT32_MAX);
    for (uint32_t t = 0; t < tables_.size(); t++) tableOf[tables_[t].dataOwner] = t;
    std::vector<PageRunSpan> runs = dataPageRuns();
    if (runs.empty()) return;
    RunReadAhead ahead(source_, std::move(runs));
    while (const PageRun* run = ahead.next()) {
      for (uint32_t i = 0; i < run->count; i++) {
        if (stopped()) return;
        uint32_t pid = run->first + i, owner = slots_[pid].owner;
        if (!run->read[i])
          error(FindingKind::Unreadable, pid, owner);
        else
          checkRows(pid, owner, run->pages[i], tables_[tableOf[owner]]);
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
  // against the stored bounds, their versions against the table's, and where
  // and why the decoder stopped before the stored count.
  void checkRows(uint32_t pid, uint32_t owner, const Page& page, TableTally& table) {
    DamageNotes notes;
    // The view lives only while the rows are checked: it reads the page in
    // place instead of keeping a copy.
    std::shared_ptr<const Page> inPlace(std::shared_ptr<void>(), &page);
    std::optional<DataPageView> view = decodeDataPage(pid, inPlace, &notes);
    if (!view) return;
    if (options_.observer) options_.observer->dataPage(owner, *view);
    uint64_t smallest = UINT64_MAX, largest = 0;
    uint32_t unknownVersions = 0, firstUnknown = 0;
    for (const StoredRow& row : view->rows) {
      if (row.storedBytes.size() >= data_page::kPrimaryKeySize) {
        smallest = std::min(smallest, row.primaryKey);
        largest = std::max(largest, row.primaryKey);
      }
      if (row.storedBytes.size() > data_page::kPrimaryKeySize &&
          !table.versions.test(row.schemaVersion) && unknownVersions++ == 0)
        firstUnknown = row.schemaVersion;
    }
    uint32_t rows = uint32_t(view->rows.size());
    table.rowsFound += rows;
    for (const DamageNote& note : notes)
      rowWalkStopped(owner, page, note, view->storedRowCount, rows);
    if (unknownVersions)
      error(FindingKind::RowVersion, pid, owner, Field::None, firstUnknown, unknownVersions);
    // Key bounds are held against the rows only when every stored row was read.
    if (rows < view->storedRowCount || smallest > largest) return;
    if (view->minKey != smallest)
      error(FindingKind::KeyBounds, pid, owner, Field::SmallestKey, view->minKey, smallest);
    if (view->maxKey != largest)
      error(FindingKind::KeyBounds, pid, owner, Field::LargestKey, view->maxKey, largest);
  }

  // A row length that passes the page end is the row's fault; a zero length,
  // or no room left for a length, means the stored count is more than the
  // rows on the page.
  void rowWalkStopped(uint32_t owner, const Page& page, const DamageNote& note, uint32_t stored,
                      uint32_t rows) {
    std::optional<uint32_t> length = ByteView(page).u32le(note.offset);
    if (note.kind == DamageKind::RowPastPageEnd && length)
      error(FindingKind::RowOverrun, note.page, owner, Field::None, *length,
            kPageSize - note.offset - data_page::kRowLengthSize);
    else
      error(FindingKind::CountOverflow, note.page, owner, Field::StoredRowCount, stored, rows);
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
  uint32_t catalogOwner_ = 0;
  bool stopped_ = false;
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

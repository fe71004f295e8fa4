#include "reading/comparison.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <system_error>

#include "reading/reading_threads.h"
#include "reading/text.h"

namespace orvik {

namespace {

// Pages read from each file at a time by each thread of the pages' comparison
// (512 KiB).
constexpr uint32_t kPagesPerRead = 32;
// Data pages a table's pairing reads between two looks at whether the
// comparison was stopped.
constexpr uint64_t kPagesBetweenLooks = 256;
// How often keepGoing is asked while the rows are paired or the pages compared.
constexpr auto kProgressWait = std::chrono::milliseconds(50);

bool isIntegerType(uint8_t code) {
  return code >= uint8_t(FieldType::Int8) && code <= uint8_t(FieldType::Int64);
}

// A big-endian signed integer of 1 to 8 bytes.
int64_t signedValue(std::span<const uint8_t> bytes) {
  uint64_t v = 0;
  for (uint8_t b : bytes) v = v << 8 | b;
  unsigned unused = unsigned(64 - 8 * bytes.size());
  return unused >= 64 ? 0 : int64_t(v << unused) >> unused;
}

const FieldDef* liveField(const TableInfo& table, std::string_view name) {
  for (const FieldDef& f : table.fields)
    if (f.name == name) return f.dropped ? nullptr : &f;
  return nullptr;
}

// The live fields of from that to lacks or has dropped.
std::vector<std::string> liveFieldsMissingIn(const TableInfo& from, const TableInfo& to) {
  std::vector<std::string> names;
  for (const FieldDef& f : from.fields) {
    if (f.dropped || liveField(to, f.name)) continue;
    if (std::find(names.begin(), names.end(), f.name) == names.end()) names.push_back(f.name);
  }
  return names;
}

bool sameFields(const TableInfo& a, const TableInfo& b) {
  return std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), b.fields.end(),
                    [](const FieldDef& x, const FieldDef& y) {
                      return x.name == y.name && x.typeCode == y.typeCode && x.dropped == y.dropped;
                    });
}

bool sameVersions(const TableInfo& a, const TableInfo& b) {
  return std::equal(a.versions.begin(), a.versions.end(), b.versions.begin(), b.versions.end(),
                    [](const SchemaVersion& x, const SchemaVersion& y) {
                      return x.number == y.number && x.fieldPositions == y.fieldPositions;
                    });
}

const TableInfo* tableNamed(std::span<const TableInfo> tables, const std::string& name) {
  for (const TableInfo& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

// The first table of each name, in catalog order.
std::vector<const TableInfo*> firstOfEachName(std::span<const TableInfo> tables) {
  std::vector<const TableInfo*> out;
  for (const TableInfo& t : tables)
    if (tableNamed(tables, t.name) == &t) out.push_back(&t);
  return out;
}

void addDifferingPages(PageComparison& result, uint32_t firstPage, uint32_t count) {
  if (count == 0) return;
  auto& runs = result.differing;
  if (!runs.empty() && runs.back().firstPage + runs.back().count == firstPage)
    runs.back().count += count;
  else
    runs.push_back({firstPage, count});
}

// Reads count pages from firstPage into buffer; the pages read in full.
uint32_t readPages(const PageSource& source, uint32_t firstPage, uint32_t count,
                   std::vector<uint8_t>& buffer) {
  if (count == 0) return 0;
  auto got = source.readBytes(pageFileOffset(firstPage),
                              std::span(buffer.data(), size_t(count) * kPageSize));
  return got ? uint32_t(*got / kPageSize) : 0;
}

uint64_t countDataPages(const std::vector<uint8_t>& buffer, uint32_t pages) {
  uint64_t n = 0;
  for (uint32_t i = 0; i < pages; i++)
    n += buffer[size_t(i) * kPageSize + page_prefix::kPageType] == uint8_t(PageType::Data);
  return n;
}

// Compares one batch of page ids from first: the pages of both files that
// lie in it. False when a read came back short.
bool compareBatch(const PageSource& a, const PageSource& b, PageComparison& r, uint32_t first,
                  uint32_t count, std::vector<uint8_t>& bufferA, std::vector<uint8_t>& bufferB,
                  std::vector<ComparisonDamage>* damage) {
  auto inFile = [&](uint32_t pages) {
    return first > pages ? 0u : std::min(count, pages - first + 1);
  };
  uint32_t wantA = inFile(r.pagesA), wantB = inFile(r.pagesB);
  uint32_t gotA = readPages(a, first, wantA, bufferA), gotB = readPages(b, first, wantB, bufferB);
  r.dataPagesA += countDataPages(bufferA, gotA);
  r.dataPagesB += countDataPages(bufferB, gotB);
  uint32_t both = std::min(gotA, gotB);
  for (uint32_t i = 0; i < both; i++) {
    bool same = std::memcmp(&bufferA[size_t(i) * kPageSize], &bufferB[size_t(i) * kPageSize],
                            kPageSize) == 0;
    (same ? r.same : r.changed)++;
    if (!same) addDifferingPages(r, first + i, 1);
  }
  if (wantA > wantB) r.onlyA += gotA - both;
  if (wantB > wantA) r.onlyB += gotB - both;
  addDifferingPages(r, first + both, std::max(gotA, gotB) - both);
  r.compared += std::max(gotA, gotB);
  bool whole = gotA == wantA && gotB == wantB;
  if (!whole && damage) {
    char file = gotA < wantA ? 'a' : 'b';
    damage->push_back(
        {file, "", {first + (file == 'a' ? gotA : gotB), 0, DamageKind::UnreadablePage}});
  }
  return whole;
}

// Adds the tally of a batch compared after the pages of total.
void addBatch(PageComparison& total, const PageComparison& batch) {
  total.same += batch.same;
  total.changed += batch.changed;
  total.onlyA += batch.onlyA;
  total.onlyB += batch.onlyB;
  total.dataPagesA += batch.dataPagesA;
  total.dataPagesB += batch.dataPagesB;
  total.compared += batch.compared;
  for (const PageRun& run : batch.differing) addDifferingPages(total, run.firstPage, run.count);
}

}  // namespace

bool sameFieldValue(uint8_t typeA, std::span<const uint8_t> bytesA, uint8_t typeB,
                    std::span<const uint8_t> bytesB) {
  // Fields of one type are as wide as each other: their values are equal
  // when their bytes are.
  if (typeA == typeB && bytesA.size() == bytesB.size()) return std::ranges::equal(bytesA, bytesB);
  bool intA = isIntegerType(typeA), intB = isIntegerType(typeB);
  if (intA != intB) return false;
  if (intA) return signedValue(bytesA) == signedValue(bytesB);
  return trailingZerosTrimmed(bytesA) == trailingZerosTrimmed(bytesB);
}

SchemaComparison compareSchemas(const TableInfo& a, const TableInfo& b) {
  SchemaComparison s;
  s.fieldsAdded = liveFieldsMissingIn(b, a);
  s.fieldsDropped = liveFieldsMissingIn(a, b);
  for (const SchemaVersion& v : b.versions) {
    bool inA = std::any_of(a.versions.begin(), a.versions.end(),
                           [&](const SchemaVersion& x) { return x.number == v.number; });
    bool listed = std::find(s.versionsAdded.begin(), s.versionsAdded.end(), v.number) !=
                  s.versionsAdded.end();
    if (!inA && !listed) s.versionsAdded.push_back(v.number);
  }
  s.activeVersionA = a.activeVersion;
  s.activeVersionB = b.activeVersion;
  s.same = sameFields(a, b) && sameVersions(a, b) && a.activeVersion == b.activeVersion;
  return s;
}

std::vector<SharedField> sharedLiveFields(const TableInfo& a, const TableInfo& b) {
  std::vector<SharedField> shared;
  for (size_t i = 0; i < a.fields.size() && i <= 0xff; i++) {
    const FieldDef& f = a.fields[i];
    if (f.dropped || liveField(a, f.name) != &f) continue;
    const FieldDef* inB = liveField(b, f.name);
    if (!inB) continue;
    shared.push_back({f.name, uint8_t(i), uint8_t(inB - b.fields.data())});
  }
  return shared;
}

// --- rows along a data chain ---

DataChainRows::DataChainRows(const PageSource& source, const TableInfo* table, DamageNotes* damage)
    : pages_(source), damage_(damage) {
  if (table && table->firstDataPage != 0 && loadPage(table->firstDataPage)) settle();
}

const StoredRow* DataChainRows::row() const {
  return page_ && rowIndex_ < page_->rows.size() ? &page_->rows[rowIndex_] : nullptr;
}

void DataChainRows::advance() {
  if (!page_) return;
  rowIndex_++;
  settle();
}

// Moves the cursor to the first row from here on whose key is above the
// last one taken, across pages; ends the walk when there is none.
void DataChainRows::settle() {
  while (page_) {
    for (; rowIndex_ < page_->rows.size(); rowIndex_++) {
      const StoredRow& r = page_->rows[rowIndex_];
      if (!lastKey_ || r.primaryKey > *lastKey_) {
        lastKey_ = r.primaryKey;
        return;
      }
      if (!notedDisorder_ && damage_)
        damage_->push_back({page_->pageId, r.pageOffset, DamageKind::RowKeyOutOfOrder});
      notedDisorder_ = true;
    }
    uint32_t next = page_->nextPage;
    if (next == 0 || !loadPage(next)) page_.reset();
  }
}

bool DataChainRows::loopsBack(uint32_t pageId) {
  if (pageId == loopMark_) return true;
  if (++stepsSinceMark_ == markEvery_) {
    loopMark_ = pageId;
    stepsSinceMark_ = 0;
    markEvery_ *= 2;
  }
  return false;
}

bool DataChainRows::loadPage(uint32_t pageId) {
  if (loopsBack(pageId)) {
    if (damage_) damage_->push_back({pageId, 0, DamageKind::LinkLoop});
    return false;
  }
  std::shared_ptr<const Page> page = pages_.read(pageId);
  if (page) {
    page_ = decodeDataPage(pageId, std::move(page), damage_);
  } else {
    page_.reset();
    if (damage_) damage_->push_back({pageId, 0, DamageKind::UnreadablePage});
  }
  pagesRead_++;
  rowIndex_ = 0;
  notedDisorder_ = false;
  return page_.has_value();
}

// --- pairing ---

RowPairing::RowPairing(const PageSource& sourceA, const TableInfo* a, const PageSource& sourceB,
                       const TableInfo* b, DamageNotes* damageA, DamageNotes* damageB)
    : tableA_(a), tableB_(b), rowsA_(sourceA, a, damageA), rowsB_(sourceB, b, damageB) {
  if (a && b) shared_ = sharedLiveFields(*a, *b);
  sameSchemas_ = a && b && compareSchemas(*a, *b).same;
  sameLayout_.fill(-1);
  if (a) valuesA_.resize(a->fields.size()), presentA_.resize(a->fields.size());
  if (b) valuesB_.resize(b->fields.size()), presentB_.resize(b->fields.size());
}

bool RowPairing::next(RowPair& pair) {
  if (advanceA_) rowsA_.advance();
  if (advanceB_) rowsB_.advance();
  const StoredRow* a = rowsA_.row();
  const StoredRow* b = rowsB_.row();
  if (!a && !b) return false;
  advanceA_ = a && (!b || a->primaryKey <= b->primaryKey);
  advanceB_ = b && (!a || b->primaryKey <= a->primaryKey);
  pair.a = advanceA_ ? a : nullptr;
  pair.b = advanceB_ ? b : nullptr;
  pair.pageA = advanceA_ ? rowsA_.pageId() : 0;
  pair.pageB = advanceB_ ? rowsB_.pageId() : 0;
  pair.primaryKey = advanceA_ ? a->primaryKey : b->primaryKey;
  pair.differingFields.clear();
  if (!pair.b)
    pair.change = RowChange::Removed;
  else if (!pair.a)
    pair.change = RowChange::Added;
  else
    comparePair(pair);
  return true;
}

void RowPairing::collectValues(const StoredRow& row, const TableInfo& table,
                               const SchemaVersion& version,
                               std::vector<std::span<const uint8_t>>& values,
                               std::vector<bool>& present) {
  std::fill(present.begin(), present.end(), false);
  auto data = row.rowData();
  if (data.empty()) return;
  forEachRowField(data.subspan(1), table, version, [&](const FieldDef& field, auto bytes) {
    size_t position = size_t(&field - table.fields.data());
    values[position] = bytes;
    present[position] = true;
  });
}

namespace {

// Page offset just past the last row the view decoded.
size_t rowsEnd(const DataPageView& view) {
  if (view.rows.empty()) return data_page::kFirstRow;
  const StoredRow& last = view.rows.back();
  return last.pageOffset + data_page::kRowLengthSize + last.storedBytes.size();
}

// True when two pages hold the same rows: their bytes equal from the row
// count to the end of the last row.
bool sameRowBytes(const DataPageView& a, const DataPageView& b) {
  size_t end = rowsEnd(a);
  return end == rowsEnd(b) &&
         std::equal(a.page->begin() + data_page::kRowCount, a.page->begin() + end,
                    b.page->begin() + data_page::kRowCount);
}

}  // namespace

// Whether the pair at the cursors lies on two pages that hold the same
// rows, entered together at their first rows.
bool RowPairing::onSharedPages() {
  if (!sameSchemas_) return false;
  if (sharedPageA_ == rowsA_.pagesRead() && sharedPageB_ == rowsB_.pagesRead()) return true;
  if (!rowsA_.atFirstRow() || !rowsB_.atFirstRow()) return false;
  if (!sameRowBytes(*rowsA_.page(), *rowsB_.page())) return false;
  sharedPageA_ = rowsA_.pagesRead();
  sharedPageB_ = rowsB_.pagesRead();
  return true;
}

bool RowPairing::sameLayout(uint8_t number) {
  if (sameLayout_[number] < 0) {
    const SchemaVersion* a = tableA_->findVersion(number);
    const SchemaVersion* b = tableB_->findVersion(number);
    bool same = a && b && a->fieldPositions == b->fieldPositions;
    for (size_t i = 0; same && i < a->fieldPositions.size(); i++) {
      uint8_t p = a->fieldPositions[i];
      same = p < tableA_->fields.size() && p < tableB_->fields.size();
      if (!same) break;
      const FieldDef &x = tableA_->fields[p], &y = tableB_->fields[p];
      same = x.name == y.name && x.typeCode == y.typeCode && x.dropped == y.dropped;
    }
    sameLayout_[number] = same;
  }
  return sameLayout_[number] > 0;
}

void RowPairing::comparePair(RowPair& pair) {
  if (onSharedPages()) {
    pair.change = RowChange::Same;
    return;
  }
  // Rows of one version that both tables decode alike, with the same
  // stored bytes, hold the same values.
  if (pair.a->schemaVersion == pair.b->schemaVersion && sameLayout(pair.a->schemaVersion) &&
      std::ranges::equal(pair.a->storedBytes, pair.b->storedBytes)) {
    pair.change = RowChange::Same;
    return;
  }
  const SchemaVersion* versionA = tableA_->findVersion(pair.a->schemaVersion);
  const SchemaVersion* versionB = tableB_->findVersion(pair.b->schemaVersion);
  if (!versionA || !versionB) {
    bool same = std::ranges::equal(pair.a->storedBytes, pair.b->storedBytes);
    pair.change = same ? RowChange::Same : RowChange::Changed;
    return;
  }
  collectValues(*pair.a, *tableA_, *versionA, valuesA_, presentA_);
  collectValues(*pair.b, *tableB_, *versionB, valuesB_, presentB_);
  for (const SharedField& f : shared_) {
    bool inA = presentA_[f.positionA], inB = presentB_[f.positionB];
    bool same =
        inA == inB &&
        (!inA || sameFieldValue(tableA_->fields[f.positionA].typeCode, valuesA_[f.positionA],
                                tableB_->fields[f.positionB].typeCode, valuesB_[f.positionB]));
    if (!same) pair.differingFields.push_back(f.name);
  }
  pair.change = pair.differingFields.empty() ? RowChange::Same : RowChange::Changed;
}

// --- the whole comparison ---

PageComparison comparePages(const PageSource& a, const PageSource& b,
                            const KeepComparing& keepGoing, std::vector<ComparisonDamage>* damage) {
  PageComparison r;
  r.pagesA = a.isOpen() ? wholePageCount(a.size().value_or(0)) : 0;
  r.pagesB = b.isOpen() ? wholePageCount(b.size().value_or(0)) : 0;
  uint64_t total = std::max(r.pagesA, r.pagesB);
  // Batches are compared side by side, one a thread of the crew, each into
  // a tally of its own; the tallies are added up in page order, so the runs
  // and the damage come in order and a short read ends the comparison at
  // its batch, as one thread would.
  struct Batch {
    PageComparison tally;
    std::vector<uint8_t> bufferA = std::vector<uint8_t>(size_t(kPagesPerRead) * kPageSize);
    std::vector<uint8_t> bufferB = std::vector<uint8_t>(size_t(kPagesPerRead) * kPageSize);
    std::vector<ComparisonDamage> damage;
    bool whole = true;
  };
  const uint64_t atOnce = readingThreads();
  std::vector<Batch> batches(
      std::min<uint64_t>(atOnce, (total + kPagesPerRead - 1) / kPagesPerRead));
  ReadingCrew crew;
  for (uint64_t first = 1; first <= total; first += atOnce * kPagesPerRead) {
    size_t count = size_t(std::min<uint64_t>(atOnce, (total - first) / kPagesPerRead + 1));
    crew.forEachPart(count, [&](size_t i) {
      Batch& batch = batches[i];
      uint64_t from = first + i * kPagesPerRead;
      batch.tally = PageComparison{};
      batch.tally.pagesA = r.pagesA;
      batch.tally.pagesB = r.pagesB;
      batch.damage.clear();
      batch.whole = compareBatch(a, b, batch.tally, uint32_t(from),
                                 uint32_t(std::min<uint64_t>(kPagesPerRead, total - from + 1)),
                                 batch.bufferA, batch.bufferB, damage ? &batch.damage : nullptr);
    });
    bool whole = true;
    for (size_t i = 0; i < count && whole; i++) {
      addBatch(r, batches[i].tally);
      if (damage) damage->insert(damage->end(), batches[i].damage.begin(), batches[i].damage.end());
      whole = batches[i].whole;
    }
    if (!whole) break;
    if (keepGoing && !keepGoing({ComparisonProgress::Phase::Pages, r.compared, total})) {
      r.stopped = true;
      break;
    }
  }
  return r;
}

namespace {

// Where a comparison that runs on several threads is, for keepGoing: the
// pages' comparison on threads of its own, the tables' rows on threads of
// theirs, while the caller asks.
class ComparisonPace {
 public:
  ComparisonPace(const KeepComparing& keepGoing, uint64_t pageIds)
      : keepGoing_(keepGoing), pageIds_(pageIds) {}

  // Called by the pages' thread after each batch: false once stopped.
  bool pagesCompared(uint64_t done) {
    pagesDone_.store(done, std::memory_order_relaxed);
    return !stopped();
  }
  void pagesEnded(uint64_t dataPages) {
    dataPages_.store(dataPages, std::memory_order_relaxed);
    pagesEnded_.store(true, std::memory_order_release);
  }
  // Asks keepGoing, on the caller's thread: the pages' progress while they
  // are compared, then the rows' (rowPagesRead data pages read so far of
  // the data pages both files hold). False once stopped.
  bool ask(uint64_t rowPagesRead) {
    if (!keepGoing_) return !stopped();
    ComparisonProgress p{ComparisonProgress::Phase::Pages,
                         pagesDone_.load(std::memory_order_relaxed), pageIds_};
    if (pagesEnded_.load(std::memory_order_acquire)) {
      uint64_t total = std::max(dataPages_.load(std::memory_order_relaxed), rowPagesRead);
      p = {ComparisonProgress::Phase::Rows, rowPagesRead, total};
    }
    if (!keepGoing_(p)) stopped_.store(true, std::memory_order_relaxed);
    return !stopped();
  }
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  const KeepComparing& keepGoing_;
  uint64_t pageIds_;
  std::atomic<uint64_t> pagesDone_{0};
  std::atomic<uint64_t> dataPages_{0};
  std::atomic<bool> pagesEnded_{false};
  std::atomic<bool> stopped_{false};
};

void countPair(RowChange change, RowCounts& n) {
  switch (change) {
    case RowChange::Same:
      n.same++;
      break;
    case RowChange::Changed:
      n.changed++;
      break;
    case RowChange::Added:
      n.added++;
      break;
    case RowChange::Removed:
      n.removed++;
      break;
  }
}

// Pairs the rows of one table (either side may be null) and counts them,
// adding the data pages read to pagesRead as it goes. False when the
// comparison was stopped.
bool countRows(const ComparedFile& a, const TableInfo* tableA, const ComparedFile& b,
               const TableInfo* tableB, TableComparison& table,
               std::vector<ComparisonDamage>& damage, std::atomic<uint64_t>& pagesRead,
               const ComparisonPace& pace) {
  DamageNotes damageA, damageB;
  RowPairing pairing(*a.source, tableA, *b.source, tableB, &damageA, &damageB);
  RowPair pair;
  uint64_t counted = 0;
  bool going = true;
  while (going && pairing.next(pair)) {
    countPair(pair.change, table.rows);
    if (pairing.pagesRead() >= counted + kPagesBetweenLooks) {
      pagesRead.fetch_add(pairing.pagesRead() - counted, std::memory_order_relaxed);
      counted = pairing.pagesRead();
      going = !pace.stopped();
    }
  }
  pagesRead.fetch_add(pairing.pagesRead() - counted, std::memory_order_relaxed);
  for (const DamageNote& note : damageA) damage.push_back({'a', table.name, note});
  for (const DamageNote& note : damageB) damage.push_back({'b', table.name, note});
  return going;
}

TableState stateOf(const TableComparison& t, bool inA, bool inB) {
  if (!inA) return TableState::Added;
  if (!inB) return TableState::Dropped;
  const RowCounts& n = t.rows;
  bool rowsSame = n.changed == 0 && n.added == 0 && n.removed == 0;
  return t.schema.same && rowsSame ? TableState::Same : TableState::Changed;
}

// A table's comparison as one of the pairing threads made it.
struct PairedTable {
  TableComparison table;
  std::vector<ComparisonDamage> damage;
  bool paired = false;    // its rows were paired, to the end or to a stop
  bool complete = false;  // to the end
};

// Every table's schema and rows; false when the comparison was stopped.
// The tables' rows are paired side by side, a table at a time on each of
// up to one thread a core, while this thread asks keepGoing; the tables
// and their damage come in catalog order all the same. A stopped
// comparison keeps the tables before the first one left unfinished, and
// that one.
bool compareTables(const ComparedFile& a, const ComparedFile& b, FileComparison& result,
                   std::vector<ComparisonDamage>& damage, ComparisonPace& pace) {
  std::vector<std::pair<const TableInfo*, const TableInfo*>> pairs;
  for (const TableInfo* t : firstOfEachName(a.tables))
    pairs.push_back({t, tableNamed(b.tables, t->name)});
  for (const TableInfo* t : firstOfEachName(b.tables))
    if (!tableNamed(a.tables, t->name)) pairs.push_back({nullptr, t});
  std::vector<PairedTable> paired(pairs.size());
  std::atomic<size_t> nextTable{0};
  std::atomic<uint64_t> pagesRead{0};
  auto pairTables = [&] {
    for (size_t i; !pace.stopped() && (i = nextTable.fetch_add(1)) < pairs.size();) {
      auto [tableA, tableB] = pairs[i];
      PairedTable& p = paired[i];
      p.table.name = (tableA ? tableA : tableB)->name;
      // A table in one file is compared with a table of no fields.
      static const TableInfo kNoTable;
      p.table.schema = compareSchemas(tableA ? *tableA : kNoTable, tableB ? *tableB : kNoTable);
      p.complete = countRows(a, tableA, b, tableB, p.table, p.damage, pagesRead, pace);
      p.table.state = stateOf(p.table, tableA != nullptr, tableB != nullptr);
      p.paired = true;
    }
  };
  std::vector<std::future<void>> threads;
  for (size_t t = 0; t < std::min<size_t>(pairs.size(), readingThreads()); t++) {
    try {
      threads.push_back(std::async(std::launch::async, pairTables));
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) pairTables();  // no thread to be had: the tables one by one, here
  // Asked once as the pairing starts, then every kProgressWait until it ends.
  if (!threads.empty()) pace.ask(0);
  for (std::future<void>& thread : threads) {
    while (thread.wait_for(kProgressWait) != std::future_status::ready)
      pace.ask(pagesRead.load(std::memory_order_relaxed));
    thread.get();
  }
  for (PairedTable& p : paired) {
    if (!p.paired) return false;
    result.tables.push_back(std::move(p.table));
    damage.insert(damage.end(), p.damage.begin(), p.damage.end());
    if (!p.complete) return false;
  }
  return !pace.stopped();
}

uint64_t pageIdsOf(const PageSource& a, const PageSource& b) {
  auto pages = [](const PageSource& s) {
    return s.isOpen() ? wholePageCount(s.size().value_or(0)) : 0;
  };
  return std::max(pages(a), pages(b));
}

}  // namespace

// The pages are compared on threads of their own while the tables' rows are
// paired on others: each side reads the whole of both files at its own
// pace, and the caller asks keepGoing meanwhile.
FileComparison compareFiles(const ComparedFile& a, const ComparedFile& b,
                            const KeepComparing& keepGoing) {
  FileComparison result;
  ComparisonPace pace(keepGoing, pageIdsOf(*a.source, *b.source));
  std::vector<ComparisonDamage> pageDamage, rowDamage;
  auto pages = std::async(std::launch::async, [&] {
    PageComparison r = comparePages(
        *a.source, *b.source,
        [&](const ComparisonProgress& p) { return pace.pagesCompared(p.done); }, &pageDamage);
    pace.pagesEnded(r.dataPagesA + r.dataPagesB);
    return r;
  });
  bool going = compareTables(a, b, result, rowDamage, pace);
  while (going && pages.wait_for(kProgressWait) != std::future_status::ready) going = pace.ask(0);
  result.pages = pages.get();
  result.stopped = !going || pace.stopped();
  result.damage = std::move(pageDamage);
  result.damage.insert(result.damage.end(), rowDamage.begin(), rowDamage.end());
  return result;
}

bool hasOrvikMagic(const HeaderInfo& header) {
  return std::equal(header.magic.begin(), header.magic.end(), header_block::kOrvikMagic.begin(),
                    header_block::kOrvikMagic.end());
}

bool sameSchemaAndRows(const FileComparison& comparison) {
  return std::all_of(comparison.tables.begin(), comparison.tables.end(),
                     [](const TableComparison& t) { return t.state == TableState::Same; });
}

}  // namespace orvik

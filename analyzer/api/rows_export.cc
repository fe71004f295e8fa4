#include "api/rows_export.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "api/check.h"
#include "api/csv_text.h"
#include "api/database.h"
#include "api/row_values.h"
#include "layout/byte_order.h"
#include "reading/reading_threads.h"
#include "reading/text.h"

namespace orvik {

namespace {

// The whole text must be the number: "12x", " 12", "+12" and a value too large for Int all give
// nothing, and a minus sign is accepted only for signed types.
template <class Int>
std::optional<Int> wholeNumber(std::string_view text) {
  Int v{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// Pages read ahead of the text written, for each format thread: enough to
// keep every thread busy while the caller is away sending a piece, and
// 512 KiB of pages a thread.
constexpr size_t kPagesAheadPerThread = 32;
// Pages of a batch: a batch is handed from thread to thread a few times.
constexpr size_t kBatchPages = 16;
// Rows of a table below which its export formats its pages itself.
constexpr uint64_t kRowsWorthThreads = 4096;

// The format threads of an export: one a core, at least 2.
unsigned defaultRowsFormatThreads() { return std::max(readingThreads(), 2u); }

}  // namespace

std::optional<RowsFormat> rowsFormatNamed(std::string_view name) {
  if (name.empty() || name == "ndjson") return RowsFormat::Ndjson;
  if (name == "csv") return RowsFormat::Csv;
  return std::nullopt;
}

std::optional<RowFilter> rowFilterOn(const TableInfo& table, std::string_view name,
                                     std::string value) {
  // Fields are tried before the key, so a live field that is itself called "pk" hides the primary
  // key. The position counts dropped fields as well, since it indexes table.fields directly.
  for (size_t i = 0; i < table.fields.size(); i++) {
    if (!table.fields[i].dropped && table.fields[i].name == name)
      return RowFilter{i, std::move(value)};
  }
  if (name == "pk") return RowFilter{std::nullopt, std::move(value)};
  return std::nullopt;
}

const TableInfo* findRowsTable(const OpenDatabase& db, const std::string& name) {
  for (const TableInfo& t : db.tables) {
    if (t.name == name) return &t;
  }
  // Walked backwards so that the last deleted entry wins when several share the name.
  for (auto it = db.droppedTables.rbegin(); it != db.droppedTables.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

std::span<const TableInfo> decodingTables(const OpenDatabase& db, const std::string& name) {
  const TableInfo* table = name.empty() ? nullptr : findRowsTable(db, name);
  return table ? std::span<const TableInfo>(table, 1) : std::span<const TableInfo>(db.tables);
}

std::vector<uint32_t> dataChainStarts(const OpenDatabase& db) {
  std::vector<uint32_t> starts;
  for (const TableInfo& t : db.tables) starts.push_back(t.firstDataPage);
  // Deleted entries count too, so that pages still on a deleted table's chain are not taken for
  // orphans.
  for (const TableInfo& t : db.droppedTables) starts.push_back(t.firstDataPage);
  return starts;
}

std::string rowDamageText(const Finding& finding, const TableInfo& table) {
  CheckReport report;
  report.owners.push_back({OwnerKind::Data, table.name, ""});
  // The owner number is set on a copy, to point at the one owner in the report made here; the
  // number the finding came with belongs to another report's list.
  Finding named = finding;
  named.owner = 1;
  return findingText(named, report);
}

RowsExport::RowsExport(std::shared_ptr<const PageSource> source, TableInfo table,
                       RowsExportOptions options, std::vector<uint32_t> chainStarts)
    : source_(std::move(source)),
      table_(std::move(table)),
      options_(std::move(options)),
      values_(table_),
      chainStarts_(std::move(chainStarts)),
      walk_(*source_, table_) {
  if (options_.filter) {
    filterNumber_ = wholeNumber<int64_t>(options_.filter->value);
    filterKey_ = wholeNumber<uint64_t>(options_.filter->value);
    if (options_.filter->fieldPosition) findFilterOffsets();
  }
  if (options_.format == RowsFormat::Csv) {
    csvColumnOf_.assign(table_.fields.size(), SIZE_MAX);
    for (size_t i = 0; i < table_.fields.size(); i++) {
      if (table_.fields[i].dropped) continue;
      csvColumnOf_[i] = csvFieldOf_.size();
      csvFieldOf_.push_back(i);
    }
  }
  // Handing pages from thread to thread would cost more than it saves for
  // a table of a few pages (as its entry counts its rows: a guess that only
  // decides how fast the export goes; salvage may find many more). A search
  // gains from threads as an export does: the rows are decoded and matched
  // on them.
  bool small = table_.rowCount < kRowsWorthThreads && !options_.salvage;
  startThreads(options_.formatThreads.value_or(small ? 0 : defaultRowsFormatThreads()));
}

RowsExport::~RowsExport() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queued_.clear();
  }
  batchQueued_.notify_all();
  windowHasRoom_.notify_all();
  if (walkThread_.joinable()) walkThread_.join();
  for (std::thread& thread : formatThreads_) thread.join();
}

// A thread the system refuses leaves its work to the threads started, or
// to the caller.
void RowsExport::startThreads(unsigned formatThreads) {
  try {
    for (unsigned i = 0; i < formatThreads; i++)
      formatThreads_.emplace_back([this] { formatQueuedBatches(); });
  } catch (const std::system_error&) {
  }
  windowBatches_ = std::max<size_t>(1, kPagesAheadPerThread * formatThreads_.size() / kBatchPages);
  if (formatThreads_.empty()) return;
  try {
    walkThread_ = std::thread([this] { walkAhead(); });
  } catch (const std::system_error&) {
  }
}

void RowsExport::walkAhead() {
  std::unique_lock lock(mutex_);
  for (;;) {
    windowHasRoom_.wait(lock, [this] { return stopping_ || window_.size() < windowBatches_; });
    if (stopping_ || !readAndPublishBatch(lock)) return;
  }
}

void RowsExport::formatQueuedBatches() {
  std::unique_lock lock(mutex_);
  for (;;) {
    batchQueued_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (stopping_) return;
    PageBatch* batch = queued_.front();
    queued_.pop_front();
    lock.unlock();
    formatBatch(*batch);
    lock.lock();
    batch->formatted = true;
    batchReady_.notify_one();
  }
}

bool RowsExport::writeSome(std::string& out, size_t minBytes, uint32_t maxPages) {
  if (phase_ == Phase::Done) return false;
  uint64_t pagesBefore = pagesRead_;
  const size_t start = out.size();
  while (out.size() - start < minBytes && pagesRead_ - pagesBefore < maxPages) {
    if (phase_ == Phase::Header) {
      writeHeader(out);
      phase_ = Phase::Pages;
    } else if (phase_ == Phase::Pages) {
      if (!takePageText(out)) phase_ = Phase::End;
    } else {
      if (options_.progress) writeProgress(out);
      writeEnd(out);
      phase_ = Phase::Done;
      break;
    }
  }
  if (options_.progress && phase_ != Phase::Done && pagesRead_ != pagesBefore) writeProgress(out);
  return true;
}

bool RowsExport::writeSomeTo(const std::function<bool(std::string_view)>& write) {
  std::string line;
  switch (phase_) {
    case Phase::Header:
      writeHeader(line);
      phase_ = Phase::Pages;
      return line.empty() || write(line);
    case Phase::Pages:
      if (PageBatch* batch = frontBatch()) {
        std::string_view text = takeFrontPages(*batch, batch->pages.size() - pagesTakenOfFront_);
        return text.empty() || write(text);
      }
      phase_ = Phase::End;
      [[fallthrough]];
    case Phase::End:
      writeEnd(line);
      phase_ = Phase::Done;
      write(line);
      return false;
    case Phase::Done:
      break;
  }
  return false;
}

// Appends the text of the next page read; false when every page was.
bool RowsExport::takePageText(std::string& out) {
  PageBatch* batch = frontBatch();
  if (!batch) return false;
  out += takeFrontPages(*batch, 1);
  return true;
}

// The text of the next count pages of the front batch, counted as written.
std::string_view RowsExport::takeFrontPages(const PageBatch& batch, size_t count) {
  const PageText* before =
      pagesTakenOfFront_ == 0 ? nullptr : &batch.pageTexts[pagesTakenOfFront_ - 1];
  size_t begin = before ? before->end : 0;
  size_t damageBegin = before ? before->damageEnd : 0;
  for (size_t end = pagesTakenOfFront_ + count; pagesTakenOfFront_ < end; pagesTakenOfFront_++) {
    const PageText& page = batch.pageTexts[pagesTakenOfFront_];
    pagesRead_++;
    rowsRead_ += page.rowsRead;
    rowsWritten_ += page.rowsWritten;
  }
  const PageText& last = batch.pageTexts[pagesTakenOfFront_ - 1];
  if (!firstDamage_ && last.damageEnd > damageBegin) firstDamage_ = batch.damage[damageBegin];
  return std::string_view(batch.text).substr(begin, last.end - begin);
}

// The oldest batch with a page not yet written, formatted; null once the
// walk ended and every page was written.
RowsExport::PageBatch* RowsExport::frontBatch() {
  std::unique_lock lock(mutex_);
  if (!window_.empty() && pagesTakenOfFront_ == window_.front()->pages.size()) retireFrontBatch();
  if (!walkThread_.joinable()) fillWindow(lock);
  batchReady_.wait(lock, [this] { return !window_.empty() || walkEnded_; });
  if (window_.empty()) return nullptr;
  PageBatch& front = *window_.front();
  awaitFormatted(front, lock);
  return &front;
}

// Hands the front batch back for reading another; its pages are let go by
// the thread that reads the chain, when it reuses the batch.
void RowsExport::retireFrontBatch() {
  spareBatches_.push_back(std::move(window_.front()));
  window_.pop_front();
  pagesTakenOfFront_ = 0;
  windowHasRoom_.notify_one();
}

std::unique_ptr<RowsExport::PageBatch> RowsExport::spareBatch() {
  if (spareBatches_.empty()) return std::make_unique<PageBatch>();
  std::unique_ptr<PageBatch> batch = std::move(spareBatches_.back());
  spareBatches_.pop_back();
  return batch;
}

void RowsExport::clearBatch(PageBatch& batch) {
  batch.pages.clear();
  batch.text.clear();
  batch.pageTexts.clear();
  batch.damage.clear();
  batch.formatted = false;
}

// Without a thread of its own for the walk, the caller reads batches until
// the window is full or the walk ended.
void RowsExport::fillWindow(std::unique_lock<std::mutex>& lock) {
  while (window_.size() < windowBatches_ && !walkEnded_) readAndPublishBatch(lock);
}

// Reads the next batch into a spare one, with lock let go meanwhile, and
// publishes it; false once the walk ended.
bool RowsExport::readAndPublishBatch(std::unique_lock<std::mutex>& lock) {
  std::unique_ptr<PageBatch> batch = spareBatch();
  lock.unlock();
  clearBatch(*batch);
  readBatch(*batch);
  lock.lock();
  return publishBatch(std::move(batch));
}

// Puts batch, just read, behind the others and queues it for formatting;
// a batch of no pages ends the walk (false).
bool RowsExport::publishBatch(std::unique_ptr<PageBatch> batch) {
  if (batch->pages.empty()) {
    walkEnded_ = true;
    spareBatches_.push_back(std::move(batch));
    batchReady_.notify_one();
    return false;
  }
  if (!formatThreads_.empty()) {
    queued_.push_back(batch.get());
    batchQueued_.notify_one();
  }
  window_.push_back(std::move(batch));
  batchReady_.notify_one();
  return true;
}

// The chain's pages, then with salvage the data pages no chain reaches.
void RowsExport::readBatch(PageBatch& batch) {
  while (batch.pages.size() < kBatchPages && walking_ != Walking::Ended) {
    if (walking_ == Walking::Chain) {
      if (std::optional<ChainPage> page = walk_.nextPage())
        batch.pages.push_back({std::move(*page), false});
      else
        walking_ = options_.salvage ? Walking::Orphans : Walking::Ended;
    } else if (std::optional<uint32_t> pageId = nextOrphanPage()) {
      // A page that cannot be read counts as read, with no rows.
      auto page = std::make_shared_for_overwrite<Page>();
      if (!source_->readPage(*pageId, *page)) page.reset();
      batch.pages.push_back({{*pageId, std::move(page)}, true});
    } else {
      walking_ = Walking::Ended;
    }
  }
}

// The next data page no chain reaches; nothing when none is left.
std::optional<uint32_t> RowsExport::nextOrphanPage() {
  if (orphans_.empty()) orphans_ = orphanDataPages(*source_, chainStarts_);
  while (nextOrphan_ < orphans_.size() && !orphans_[nextOrphan_]) nextOrphan_++;
  if (nextOrphan_ >= orphans_.size()) return std::nullopt;
  return nextOrphan_++;
}

// A batch no format thread took yet the caller formats itself.
void RowsExport::awaitFormatted(PageBatch& batch, std::unique_lock<std::mutex>& lock) {
  if (batch.formatted) return;
  auto queuedAt = std::find(queued_.begin(), queued_.end(), &batch);
  if (queuedAt == queued_.end() && !formatThreads_.empty()) {
    batchReady_.wait(lock, [&batch] { return batch.formatted; });
    return;
  }
  if (queuedAt != queued_.end()) queued_.erase(queuedAt);
  lock.unlock();
  formatBatch(batch);
  lock.lock();
  batch.formatted = true;
}

// Decodes and writes the rows of every page of batch. The views point into
// the batch's pages, which the thread that reads the chain lets go.
void RowsExport::formatBatch(PageBatch& batch) const {
  CsvCells cells(csvFieldOf_.size());
  DataPageView view;
  for (const ReadPage& page : batch.pages) {
    PageText counts;
    if (!page.orphan) {
      decodeChainPage(table_, page.read, view, batch.damage);
      writeRows(batch.text, view, false, cells, counts);
    } else if (page.read.page && decodeDataPageInto(view, page.read.pageId, *page.read.page)) {
      writeRows(batch.text, view, true, cells, counts);
    }
    counts.end = batch.text.size();
    counts.damageEnd = batch.damage.size();
    batch.pageTexts.push_back(counts);
  }
}

// The first damage in chain order: in the rows of a page written, else where
// the walk ended.
const Finding* RowsExport::firstDamage() const {
  if (firstDamage_) return &*firstDamage_;
  return walk_.damage().empty() ? nullptr : &walk_.damage().front();
}

void RowsExport::writeRows(std::string& out, const DataPageView& page, bool orphan, CsvCells& cells,
                           PageText& counts) const {
  for (const StoredRow& row : page.rows) {
    counts.rowsRead++;
    if (orphan && !rowFitsTable(table_, row)) continue;
    const SchemaVersion* version = rowSchemaVersion(table_, row);
    if (!matches(row, version)) continue;
    counts.rowsWritten++;
    if (options_.format == RowsFormat::Csv)
      writeCsvRow(out, page, row, version, orphan, cells);
    else
      writeNdjsonRow(out, page, row, version, orphan);
  }
}

// The places of the filter's field in the rows of each version, as
// forEachRowField meets them.
void RowsExport::findFilterOffsets() {
  const FieldDef* wanted = &table_.fields[*options_.filter->fieldPosition];
  for (const SchemaVersion& version : table_.versions) {
    std::vector<uint32_t>& offsets = filterOffsets_[version.number];
    if (!offsets.empty() || table_.findVersion(version.number) != &version) continue;
    forEachFieldPlace(table_, version, [&](const FieldDef& field, uint64_t offset) {
      if (&field == wanted) offsets.push_back(uint32_t(offset));
      return true;
    });
  }
}

bool RowsExport::matches(const StoredRow& row, const SchemaVersion* version) const {
  if (!options_.filter) return true;
  const RowFilter& filter = *options_.filter;
  if (!filter.fieldPosition) return filterKey_ && *filterKey_ == row.primaryKey;
  if (!version || row.rowData().size() < 2) return false;
  // Of several places of the field, the last one the row holds decides.
  const FieldDef& field = table_.fields[*filter.fieldPosition];
  std::span<const uint8_t> fields = row.rowData().subspan(1);
  const std::vector<uint32_t>& offsets = filterOffsets_[row.schemaVersion];
  auto holds = [&](uint32_t offset) { return uint64_t(offset) + field.width <= fields.size(); };
  auto last = std::find_if(offsets.rbegin(), offsets.rend(), holds);
  if (last == offsets.rend()) return false;
  std::span<const uint8_t> bytes = fields.subspan(*last, field.width);
  if (isIntegerType(field.typeCode))
    return filterNumber_ && *filterNumber_ == integerValue(field, bytes);
  return trailingZerosTrimmed(bytes) == filter.value;
}

void RowsExport::writeHeader(std::string& out) {
  if (options_.format != RowsFormat::Csv) return;
  // The column order here must match the one writeCsvRow writes, including the source column that
  // appears only with salvage.
  out += options_.salvage ? "page,row,pk,version,source" : "page,row,pk,version";
  for (const FieldDef& field : table_.fields) {
    if (field.dropped) continue;
    out += ',';
    appendCsvField(out, field.name);
  }
  out += "\r\n";
}

void RowsExport::writeNdjsonRow(std::string& out, const DataPageView& page, const StoredRow& row,
                                const SchemaVersion* version, bool orphan) const {
  // Written straight onto out: the keys are constants, the values' keys
  // escaped once for the whole export.
  out += "{\"page\":";
  appendDecimal(out, page.pageId);
  out += ",\"row\":";
  appendDecimal(out, row.position);
  out += ",\"pk\":";
  appendDecimal(out, row.primaryKey);
  out += ",\"v\":";
  appendDecimal(out, row.schemaVersion);
  if (options_.salvage) out += orphan ? ",\"source\":\"orphan\"" : ",\"source\":\"chain\"";
  out += ",\"values\":";
  std::span<const uint8_t> data = row.rowData();
  values_.append(out, table_, version ? data.subspan(1) : data, version);
  out += "}\n";
}

void RowsExport::writeCsvRow(std::string& out, const DataPageView& page, const StoredRow& row,
                             const SchemaVersion* version, bool orphan, CsvCells& cells) const {
  appendDecimal(out, page.pageId);
  out += ',';
  appendDecimal(out, row.position);
  out += ',';
  appendDecimal(out, row.primaryKey);
  out += ',';
  appendDecimal(out, row.schemaVersion);
  if (options_.salvage) out += orphan ? ",orphan" : ",chain";
  for (auto& cell : cells) cell.reset();
  if (version && row.rowData().size() >= 2) {
    forEachRowField(row.rowData().subspan(1), table_, *version,
                    [&](const FieldDef& field, std::span<const uint8_t> bytes) {
                      size_t column = csvColumnOf_[size_t(&field - table_.fields.data())];
                      if (!cells[column]) cells[column] = bytes;
                    });
  }
  for (size_t column = 0; column < csvFieldOf_.size(); column++) {
    out += ',';
    if (!cells[column]) continue;
    std::span<const uint8_t> bytes = *cells[column];
    const FieldDef& field = table_.fields[csvFieldOf_[column]];
    if (isIntegerType(field.typeCode))
      appendDecimal(out, integerValue(field, bytes));
    else
      appendCsvField(out, trailingZerosTrimmed(bytes));
  }
  out += "\r\n";
}

void RowsExport::writeProgress(std::string& out) {
  if (options_.format != RowsFormat::Ndjson) return;
  JsonWriter w;
  w.beginObject();
  w.key("progress");
  w.beginObject();
  // Both numbers are totals since the export began, not those of the current piece.
  w.field("pages", pagesRead_);
  w.field("rows", rowsRead_);
  w.endObject();
  w.endObject();
  w.raw("\n");
  out += w.str();
}

void RowsExport::writeEnd(std::string& out) {
  const Finding* damage = firstDamage();
  std::string text = damage ? rowDamageText(*damage, table_) : "";
  if (options_.format == RowsFormat::Csv) {
    out += damage ? "#end,damage," : "#end,ok,";
    appendDecimal(out, rowsWritten_);
    if (damage) {
      out += ',';
      appendDecimal(out, damage->page);
      out += ',';
      appendCsvField(out, text);
    }
    out += "\r\n";
    return;
  }
  JsonWriter w;
  w.beginObject();
  w.field("end", damage ? "damage" : "ok");
  w.field("rows", rowsWritten_);
  if (damage) {
    w.field("page", damage->page);
    w.field("text", text);
  }
  w.endObject();
  w.raw("\n");
  out += w.str();
}

}  // namespace orvik

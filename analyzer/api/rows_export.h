// The rows of one table as a stream of text: NDJSON (one JSON object a row)
// or CSV, read along the table's data chain and, on request, from the data
// pages no chain reaches (salvage). Shared by "/api/rows" and orvik-dump.
//
// NDJSON lines: {"page","row","pk","v",["source",]"values"} a row (values as
// writeRowValues writes them), then one end line, {"end":"ok","rows"} or
// {"end":"damage","rows","page","text"} naming the first damage met.
// CSV: a header line "page,row,pk,version,[source,]" and the table's master
// fields that are not dropped, one line a row, a field its version lacks
// left empty; the last line is "#end,ok,<rows>" or
// "#end,damage,<rows>,<page>,<text>".
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/row_values.h"
#include "output/json.h"
#include "reading/check.h"
#include "reading/page_source.h"
#include "reading/table_rows.h"

namespace orvik {

enum class RowsFormat { Ndjson, Csv };

// "ndjson" (or nothing) and "csv"; nothing for any other text.
std::optional<RowsFormat> rowsFormatNamed(std::string_view name);

// Only the rows whose field at fieldPosition (or, without one, whose
// primary key) has exactly value: integers compared as numbers, text as its
// bytes with trailing zero bytes removed.
struct RowFilter {
  std::optional<size_t> fieldPosition;
  std::string value;
};

// The filter on the field called name of table: its first master field of
// that name that is not dropped, else the primary key for "pk". Nothing
// when the table has no such field.
std::optional<RowFilter> rowFilterOn(const TableInfo& table, std::string_view name,
                                     std::string value);

struct RowsExportOptions {
  RowsFormat format = RowsFormat::Ndjson;
  // After the chain, the rows that fit the table on the data pages no chain
  // reaches; each line then says where it came from ("chain", "orphan").
  bool salvage = false;
  std::optional<RowFilter> filter;
  // NDJSON only: a line {"progress":{"pages","rows"}} (pages and rows read
  // so far) at the end of every piece that read pages.
  bool progress = false;
  // Threads that decode pages and turn them into text beside the one that
  // calls writeSome, which puts the text together in chain order; with 0
  // the caller walks the chain and formats every page itself. Nothing: one
  // a core this process may run on (at least 2, at most 8), or none for a
  // table whose entry counts few rows.
  std::optional<unsigned> formatThreads;
};

// The pages are read in batches, in chain order, by a thread of the
// export's own, which only follows the links; the format threads decode
// whole batches and turn them into text, and writeSome takes the text page
// by page in the order the pages were read. At most a few batches are read
// ahead of the text written, so memory stays bounded whatever the table's
// size, and an export that is no longer asked for more reads no further.
// Destroying the export ends its threads.
class RowsExport {
 public:
  // Exports table's rows from source. chainStarts are the first data pages
  // of every live table and deleted entry, for salvage to know which pages
  // a chain reaches.
  RowsExport(std::shared_ptr<const PageSource> source, TableInfo table, RowsExportOptions options,
             std::vector<uint32_t> chainStarts = {});
  RowsExport(const RowsExport&) = delete;
  RowsExport& operator=(const RowsExport&) = delete;
  ~RowsExport();

  // Appends the next piece to out: lines until minBytes or more were
  // appended or maxPages pages were read, the header first and the end line
  // last. False once the end line has been written (out is left as it was).
  bool writeSome(std::string& out, size_t minBytes, uint32_t maxPages);

  // The same text handed to write where it lies, a batch of pages at a time,
  // instead of copied into a piece: for exports without progress lines,
  // whose places depend on the pieces. Each call writes the header, the
  // text of the pages read ahead and not yet written, or the end line (or
  // nothing, when the pages read so far hold no row to write); write
  // answers false when the text could not be sent. False once the end line
  // has been written, or when write failed.
  bool writeSomeTo(const std::function<bool(std::string_view)>& write);

  // After the end: whether the chain had damage, and the rows written.
  bool damaged() const { return firstDamage() != nullptr; }
  uint64_t rowsWritten() const { return rowsWritten_; }

 private:
  enum class Phase { Header, Pages, End, Done };
  enum class Walking { Chain, Orphans, Ended };

  // A page as read, its rows not yet decoded: a page of the chain, or one
  // no chain reaches (which may turn out not to be a data page, or not to
  // be readable: no bytes).
  struct ReadPage {
    ChainPage read;
    bool orphan = false;
  };
  // Where a page's text ends in its batch's text, where its findings end in
  // the batch's, and its rows.
  struct PageText {
    size_t end = 0;
    size_t damageEnd = 0;
    uint32_t rowsRead = 0;
    uint32_t rowsWritten = 0;
  };
  struct PageBatch {
    std::vector<ReadPage> pages;
    std::string text;
    std::vector<PageText> pageTexts;  // one a page, once formatted
    std::vector<Finding> damage;      // in the rows of the chain's pages, in order
    bool formatted = false;           // set by a format thread, under mutex_
  };
  using CsvCells = std::vector<std::optional<std::span<const uint8_t>>>;

  void startThreads(unsigned formatThreads);
  void walkAhead();
  void formatQueuedBatches();
  bool takePageText(std::string& out);
  std::string_view takeFrontPages(const PageBatch& batch, size_t count);
  PageBatch* frontBatch();
  void retireFrontBatch();
  std::unique_ptr<PageBatch> spareBatch();
  static void clearBatch(PageBatch& batch);
  void fillWindow(std::unique_lock<std::mutex>& lock);
  bool readAndPublishBatch(std::unique_lock<std::mutex>& lock);
  bool publishBatch(std::unique_ptr<PageBatch> batch);
  void readBatch(PageBatch& batch);
  std::optional<uint32_t> nextOrphanPage();
  void awaitFormatted(PageBatch& batch, std::unique_lock<std::mutex>& lock);
  void formatBatch(PageBatch& batch) const;
  const Finding* firstDamage() const;
  void writeRows(std::string& out, const DataPageView& page, bool orphan, CsvCells& cells,
                 PageText& counts) const;
  void findFilterOffsets();
  bool matches(const StoredRow& row, const SchemaVersion* version) const;
  void writeHeader(std::string& out);
  void writeNdjsonRow(std::string& out, const DataPageView& page, const StoredRow& row,
                      const SchemaVersion* version, bool orphan) const;
  void writeCsvRow(std::string& out, const DataPageView& page, const StoredRow& row,
                   const SchemaVersion* version, bool orphan, CsvCells& cells) const;
  void writeEnd(std::string& out);
  void writeProgress(std::string& out);

  // Read by every thread, never changed after the constructor.
  std::shared_ptr<const PageSource> source_;
  TableInfo table_;
  RowsExportOptions options_;
  RowValuesWriter values_;
  std::optional<int64_t> filterNumber_;  // the filter's value read as an integer
  std::optional<uint64_t> filterKey_;    // the same as a primary key
  // Where the filter's field lies in the field bytes of a row of each
  // version number: the offset of each of its places in the version, in
  // order (none when the table lacks the version or the version the field).
  std::array<std::vector<uint32_t>, 256> filterOffsets_;
  std::vector<size_t> csvColumnOf_;  // master-field position -> CSV value column
  std::vector<size_t> csvFieldOf_;   // CSV value column -> master-field position

  // The thread that reads the chain alone (a thread of the export's own,
  // else the caller's): the walk.
  std::vector<uint32_t> chainStarts_;
  DataChainWalk walk_;
  Walking walking_ = Walking::Chain;
  std::vector<bool> orphans_;
  uint32_t nextOrphan_ = 1;

  // The caller's thread alone: what was written.
  Phase phase_ = Phase::Header;
  size_t pagesTakenOfFront_ = 0;
  uint64_t rowsWritten_ = 0;
  uint64_t rowsRead_ = 0;
  uint64_t pagesRead_ = 0;
  std::optional<Finding> firstDamage_;  // in the rows of the pages written

  // Shared, under mutex_. A batch's pages are let go by the thread that
  // reads the chain alone: the chain's page reader reuses a buffer as soon
  // as no page of it is held, so no other thread may hold one then.
  std::mutex mutex_;
  std::condition_variable windowHasRoom_;          // for the walk
  std::condition_variable batchQueued_;            // for the format threads
  std::condition_variable batchReady_;             // for the caller: read, or formatted
  size_t windowBatches_ = 1;                       // batches read ahead at the most
  std::deque<std::unique_ptr<PageBatch>> window_;  // read and not yet written, in order
  std::deque<PageBatch*> queued_;                  // in window_, taken by no format thread yet
  std::vector<std::unique_ptr<PageBatch>> spareBatches_;  // written, kept for their buffers
  bool walkEnded_ = false;
  bool stopping_ = false;
  std::vector<std::thread> formatThreads_;
  std::thread walkThread_;
};

struct OpenDatabase;

// The table whose rows "tb" names in db: the live table of that name, else
// the last deleted entry of that name in catalog order; null when neither.
// The caller holds db's lock.
const TableInfo* findRowsTable(const OpenDatabase& db, const std::string& name);

// The tables whose versions decode rows when a request names table name
// ("tb" of "/api/data-page" and "/api/page-bytes"): the first live table of
// that name alone; else the deleted entry findRowsTable names, alone; else
// (no name, or a name of nothing) the whole catalog. The caller holds db's
// lock.
std::span<const TableInfo> decodingTables(const OpenDatabase& db, const std::string& name);

// The first data pages of db's live tables and deleted entries, for salvage.
std::vector<uint32_t> dataChainStarts(const OpenDatabase& db);

// The sentence the check says about finding, a damage of table's rows.
std::string rowDamageText(const Finding& finding, const TableInfo& table);

}  // namespace orvik

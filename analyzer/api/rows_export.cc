/*
 * Streams one table's rows as NDJSON or CSV in pieces, which a caller draws by calling writeSome
 * until it returns false. Between calls the object keeps its phase, page position and counters,
 * moving from the header through the data chain and, with salvage, the orphan pages, to the end
 * line. Each page read goes to writeRows, which filters its rows and passes them to the writer of
 * the chosen format. The free functions resolve names against an open database and may return
 * pointers into it, while the export owns its table copy and shares the page source, so it can run
 * after the database's lock is released.
 */
#include "api/rows_export.h"

#include <charconv>

#include "api/check.h"
#include "api/csv_text.h"
#include "api/database.h"
#include "api/row_values.h"
#include "layout/byte_order.h"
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

// walk_ and values_ are built from the members, as the parameters have been moved from by then.
// source_ and table_ must therefore stay declared before them, and source must not be null.
RowsExport::RowsExport(std::shared_ptr<const PageSource> source, TableInfo table,
                       RowsExportOptions options, std::vector<uint32_t> chainStarts)
    : source_(std::move(source)),
      table_(std::move(table)),
      options_(std::move(options)),
      chainStarts_(std::move(chainStarts)),
      walk_(*source_, table_),
      values_(table_) {
  // Parsed once for all rows. When the value is not a whole number this stays empty, and a filter
  // on an integer field then matches no row.
  if (options_.filter) filterNumber_ = wholeNumber<int64_t>(options_.filter->value);
  if (options_.format == RowsFormat::Csv) {
    // SIZE_MAX marks a dropped field, which has no column. With fields A, dropped B and C,
    // csvColumnOf_ becomes 0, SIZE_MAX, 1 and csvFieldOf_ becomes 0, 2.
    csvColumnOf_.assign(table_.fields.size(), SIZE_MAX);
    for (size_t i = 0; i < table_.fields.size(); i++) {
      if (table_.fields[i].dropped) continue;
      csvColumnOf_[i] = csvFieldOf_.size();
      csvFieldOf_.push_back(i);
    }
    csvCells_.resize(csvFieldOf_.size());
  }
}

bool RowsExport::writeSome(std::string& out, size_t minBytes, uint32_t maxPages) {
  if (phase_ == Phase::Done) return false;
  uint64_t pagesBefore = pagesRead_;
  const size_t start = out.size();
  // The limits are tested between steps, so a piece can pass minBytes by the rows of a whole page.
  // The page limit ends a piece even when a filter rejects every row, so true may come with
  // nothing appended. Both limits must be above zero, or the call returns true without advancing.
  while (out.size() - start < minBytes && pagesRead_ - pagesBefore < maxPages) {
    if (phase_ == Phase::Header) {
      writeHeader(out);
      phase_ = Phase::Chain;
    } else if (phase_ == Phase::Chain) {
      if (!readChainPage(out)) phase_ = options_.salvage ? Phase::Orphans : Phase::End;
    } else if (phase_ == Phase::Orphans) {
      if (!readOrphanPage(out)) phase_ = Phase::End;
    } else {
      // The last piece writes its progress here, ahead of the end line; the test for Done after
      // the loop keeps another progress line from following it.
      if (options_.progress) writeProgress(out);
      writeEnd(out);
      phase_ = Phase::Done;
      break;
    }
  }
  if (options_.progress && phase_ != Phase::Done && pagesRead_ != pagesBefore) writeProgress(out);
  return true;
}

bool RowsExport::readChainPage(std::string& out) {
  const DataPageView* page = walk_.nextPage();
  if (!page) return false;
  pagesRead_++;
  writeRows(out, *page, false);
  return true;
}

// Reads the next data page no chain reaches; false when none is left.
bool RowsExport::readOrphanPage(std::string& out) {
  // The map of orphans, indexed by page id, is made on the first call only, and all at once,
  // outside the piece limits. The scan begins at page 1.
  if (orphans_.empty()) orphans_ = orphanDataPages(*source_, chainStarts_);
  while (nextOrphan_ < orphans_.size() && !orphans_[nextOrphan_]) nextOrphan_++;
  if (nextOrphan_ >= orphans_.size()) return false;
  // Advanced before the page is read, so a page that cannot be decoded is passed over, yet still
  // counts towards maxPages.
  uint32_t pageId = nextOrphan_++;
  pagesRead_++;
  if (auto page = readDataPage(*source_, pageId)) writeRows(out, *page, true);
  return true;
}

void RowsExport::writeRows(std::string& out, const DataPageView& page, bool orphan) {
  for (const StoredRow& row : page.rows) {
    // Counted before any test, so progress includes rows that are skipped, while rowsWritten_
    // counts only those that reach the output.
    rowsRead_++;
    // An orphan page does not say which table it belonged to, so its rows must fit this one; rows
    // on the table's own chain are not tested.
    if (orphan && !rowFitsTable(table_, row)) continue;
    const SchemaVersion* version = rowSchemaVersion(table_, row);
    if (!matches(row, version)) continue;
    rowsWritten_++;
    if (options_.format == RowsFormat::Csv)
      writeCsvRow(out, page, row, version, orphan);
    else
      writeNdjsonRow(out, page, row, version, orphan);
  }
}

bool RowsExport::matches(const StoredRow& row, const SchemaVersion* version) const {
  if (!options_.filter) return true;
  const RowFilter& filter = *options_.filter;
  if (!filter.fieldPosition) {
    // Keys are unsigned, so the value is parsed again here instead of using filterNumber_: keys of
    // 2^63 and above do not fit a signed number, and "-1" matches no row.
    auto key = wholeNumber<uint64_t>(filter.value);
    return key && *key == row.primaryKey;
  }
  // A row of unknown version, or with nothing after its version byte, has no values to compare and
  // fails even a filter for empty text.
  if (!version || row.rowData().size() < 2) return false;
  const FieldDef* wanted = &table_.fields[*filter.fieldPosition];
  // Stays false when the row's version lacks the field or its bytes end before it.
  bool found = false;
  forEachRowField(row.rowData().subspan(1), table_, *version,
                  [&](const FieldDef& field, std::span<const uint8_t> bytes) {
                    if (&field != wanted) return;
                    if (isIntegerType(field.typeCode))
                      found = filterNumber_ && *filterNumber_ == integerValue(field, bytes);
                    else
                      found = trailingZerosTrimmed(bytes) == filter.value;
                  });
  return found;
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
                                const SchemaVersion* version, bool orphan) {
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
                             const SchemaVersion* version, bool orphan) {
  appendDecimal(out, page.pageId);
  out += ',';
  appendDecimal(out, row.position);
  out += ',';
  appendDecimal(out, row.primaryKey);
  out += ',';
  appendDecimal(out, row.schemaVersion);
  if (options_.salvage) out += orphan ? ",orphan" : ",chain";
  // The cells are views into the bytes of one row, so those of the row before must go first, or
  // its values would show up in columns this row lacks.
  for (auto& cell : csvCells_) cell.reset();
  if (version && row.rowData().size() >= 2) {
    forEachRowField(row.rowData().subspan(1), table_, *version,
                    [&](const FieldDef& field, std::span<const uint8_t> bytes) {
                      // Relies on forEachRowField leaving dropped fields out, as their column is
                      // SIZE_MAX. The first value for a column is kept.
                      size_t column = csvColumnOf_[size_t(&field - table_.fields.data())];
                      if (!csvCells_[column]) csvCells_[column] = bytes;
                    });
  }
  for (size_t column = 0; column < csvFieldOf_.size(); column++) {
    // The comma is written for an empty cell too, which keeps the columns aligned. Cells come out
    // in the table's field order, whatever order the row's version stores them in.
    out += ',';
    if (!csvCells_[column]) continue;
    std::span<const uint8_t> bytes = *csvCells_[column];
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
  // Only the chain walk reports damage here; an orphan page that could not be read leaves the end
  // at "ok".
  const std::vector<Finding>& damage = walk_.damage();
  std::string text = damage.empty() ? "" : rowDamageText(damage.front(), table_);
  if (options_.format == RowsFormat::Csv) {
    out += damage.empty() ? "#end,ok," : "#end,damage,";
    // With 120 rows written and the first damage on page 57, the line starts "#end,damage,120,57,"
    // and the sentence follows as a CSV field.
    appendDecimal(out, rowsWritten_);
    if (!damage.empty()) {
      out += ',';
      appendDecimal(out, damage.front().page);
      out += ',';
      appendCsvField(out, text);
    }
    out += "\r\n";
    return;
  }
  JsonWriter w;
  w.beginObject();
  w.field("end", damage.empty() ? "ok" : "damage");
  w.field("rows", rowsWritten_);
  if (!damage.empty()) {
    w.field("page", damage.front().page);
    w.field("text", text);
  }
  w.endObject();
  w.raw("\n");
  out += w.str();
}

}  // namespace orvik

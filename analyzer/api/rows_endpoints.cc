// "/api/rows" (a table's rows as NDJSON or CSV, streamed) and
// "/api/dropped" (the catalog's deleted entries).
#include <memory>
#include <shared_mutex>
#include <string>

#include "api/database.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api/rows_export.h"
#include "http/reply.h"

namespace orvik {

namespace {

// Bytes and pages a piece of the reply holds at most before it is sent: the
// walk goes on only once the client took the piece before, so a client that
// goes away stops it within a piece.
constexpr size_t kPieceBytes = size_t(256) << 10;
constexpr uint32_t kPiecePages = 256;

// A file name for the Content-Disposition header: the table's name with
// every byte that is not a letter, digit, '-', '_' or '.' made '_'.
std::string downloadName(const std::string& table, RowsFormat format) {
  std::string name;
  for (char c : table) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  if (name.empty()) name = "rows";
  return name + (format == RowsFormat::Csv ? ".csv" : ".ndjson");
}

}  // namespace

void handleRows(OpenDatabase& db, const Request& req, Response& res) {
  std::string tableName = queryParam(req, "tb");
  std::string fieldName = queryParam(req, "f");
  RowsExportOptions options;
  options.salvage = queryParam(req, "salvage") == "1";
  options.progress = queryParam(req, "progress") == "1";
  bool download = queryParam(req, "download") == "1";
  std::shared_ptr<RowsExport> rows;
  {
    std::shared_lock lock(db.mutex);
    if (db.shownPath.empty() || !db.file) return sendJson(res, errObj("no db"));
    const TableInfo* table = tableName.empty() ? nullptr : findRowsTable(db, tableName);
    if (!table) return sendJson(res, errObj("no table"));
    auto format = rowsFormatNamed(queryParam(req, "fmt"));
    if (!format) return sendJson(res, errObj("bad fmt"));
    options.format = *format;
    if (!fieldName.empty()) {
      options.filter = rowFilterOn(*table, fieldName, queryParam(req, "eq"));
      if (!options.filter) return sendJson(res, errObj("no field"));
    }
    // The rows are read without the lock, from the file open now: opening
    // another database is not held up by a long export.
    rows = std::make_shared<RowsExport>(
        db.file, *table, options, options.salvage ? dataChainStarts(db) : std::vector<uint32_t>{});
  }
  res.status = 200;
  if (download)
    res.setHeader("Content-Disposition",
                  "attachment; filename=\"" + downloadName(tableName, options.format) + "\"");
  const char* type =
      options.format == RowsFormat::Csv ? "text/csv; charset=utf-8" : "application/x-ndjson";
  if (!options.progress) {
    // The text goes out as it lies in the export's batches, with no copy.
    res.setChunked(type, [rows](const BodyWriter& write, const std::function<void()>& done) {
      bool sent = true;
      bool more = rows->writeSomeTo([&](std::string_view text) {
        sent = write(text.data(), text.size());
        return sent;
      });
      if (sent && !more) done();
      return sent;
    });
    return;
  }
  // One piece buffer for the whole reply: a piece of this size is mapped
  // afresh by the allocator every time otherwise.
  auto piece = std::make_shared<std::string>();
  // A piece passes its size by one page's text at most.
  piece->reserve(kPieceBytes + (size_t(256) << 10));
  res.setChunked(type, [rows, piece](const BodyWriter& write, const std::function<void()>& done) {
    piece->clear();
    if (!rows->writeSome(*piece, kPieceBytes, kPiecePages)) {
      done();
      return true;
    }
    return piece->empty() || write(piece->data(), piece->size());
  });
}

void handleDropped(OpenDatabase& db, const Request& req, Response& res) {
  bool withSchema = queryParam(req, "schema") == "1";
  std::shared_lock lock(db.mutex);
  if (db.shownPath.empty()) return sendJson(res, errObj("no db"));
  sendJson(res, DroppedReply{db.droppedTables, withSchema});
}

}  // namespace orvik

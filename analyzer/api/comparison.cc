/*
 * Compares the open database with a second file and streams the result as JSON. A handler gathers
 * both sides with readSides and answers errors with a plain reply; otherwise it moves the sides
 * into a shared job, and a chunked callback does the comparing while it writes. ReplyPacer
 * remembers whether the client is still there, and a failed write stops the work. The diff object
 * is written in two halves, writeDiffOpening and writeDiffRest, so that paths, page counts and
 * header differences can go out before the long part begins.
 */
#include "api/comparison.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "api/json_shapes.h"
#include "api/parameters.h"
#include "api/row_values.h"
#include "http/reply.h"

namespace orvik {

namespace {

// The most rows "/api/diff-rows" lists when no limit is asked for.
constexpr uint64_t kDefaultRowLimit = 1000;
// How often a streamed reply sends something while the comparison runs: a
// progress line, or a blank that tells whether the client is still there.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr auto kBlankEvery = std::chrono::milliseconds(1000);

// A JSON value of a header reply written again, with our own escaping.
void writeParsedValue(JsonWriter& w, const nlohmann::ordered_json& v) {
  // The unsigned test must come before the integer one, because the library's is_number_integer is
  // true for unsigned values too, and one above the int64 range would then turn negative. Types
  // not tested for here, such as booleans and arrays, become null.
  if (v.is_string())
    w.string(v.get<std::string>());
  else if (v.is_number_unsigned())
    w.uinteger(v.get<uint64_t>());
  else if (v.is_number_integer())
    w.integer(v.get<int64_t>());
  else
    w.null();
}

void writeNames(JsonWriter& w, const std::vector<std::string>& names) {
  w.beginArray();
  for (const std::string& n : names) w.string(n);
  w.endArray();
}

void writeSchema(JsonWriter& w, const SchemaComparison& s) {
  w.beginObject();
  w.key("fieldsAdded");
  writeNames(w, s.fieldsAdded);
  w.key("fieldsDropped");
  writeNames(w, s.fieldsDropped);
  w.key("versionsAdded");
  w.beginArray();
  for (uint8_t v : s.versionsAdded) w.uinteger(v);
  w.endArray();
  // A pair in the order of the sides, A then B, sent even when the two are equal.
  w.key("activeVer");
  w.beginArray();
  w.uinteger(s.activeVersionA);
  w.uinteger(s.activeVersionB);
  w.endArray();
  w.endObject();
}

void writeRowCounts(JsonWriter& w, const RowCounts& n) {
  w.beginObject();
  w.field("same", n.same);
  w.field("changed", n.changed);
  w.field("added", n.added);
  w.field("removed", n.removed);
  w.endObject();
}

void writeTable(JsonWriter& w, const TableComparison& t) {
  w.beginObject();
  w.field("name", t.name);
  w.field("state", tableStateName(t.state));
  w.key("schema");
  writeSchema(w, t.schema);
  w.key("rows");
  writeRowCounts(w, t.rows);
  w.endObject();
}

void writeSide(JsonWriter& w, const ComparedSide& side, uint32_t pages) {
  w.beginObject();
  w.field("f", side.path);
  w.field("pages", pages);
  w.endObject();
}

void writeDamage(JsonWriter& w, const std::vector<ComparisonDamage>& damage) {
  w.beginArray();
  for (const ComparisonDamage& d : damage) {
    w.beginObject();
    w.field("file", std::string(1, d.file));
    w.field("table", d.table);
    w.field("page", d.note.page);
    w.field("what", damageKindName(d.note.kind));
    w.endObject();
  }
  w.endArray();
}

// A missing file, a closed one and one whose size cannot be told all count as 0 pages.
uint32_t wholePagesOf(const ComparedSide& side) {
  return side.file && side.file->isOpen() ? wholePageCount(side.file->size().value_or(0)) : 0;
}

// The part of a streamed reply the handler runs: writes pieces through
// write and answers whether the client is still there.
class ReplyPacer {
 public:
  // The clock starts here, so the first due() is true only after a full interval. The write
  // function is held by reference: a pacer must not outlive the callback it was made in.
  ReplyPacer(const BodyWriter& write, std::chrono::milliseconds every)
      : write_(write), every_(every), last_(std::chrono::steady_clock::now()) {}
  // A true answer also restarts the interval, so ask only when a piece will be sent on it.
  bool due() {
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < every_) return false;
    last_ = now;
    return true;
  }
  // A failure is final: going_ stays false and later pieces are not written. An empty piece is
  // skipped and counts as sent, since a chunk of length zero would mark the end of a chunked body.
  bool send(const std::string& piece) {
    going_ = going_ && (piece.empty() || write_(piece.data(), piece.size()));
    return going_;
  }
  bool going() const { return going_; }

 private:
  const BodyWriter& write_;
  std::chrono::milliseconds every_;
  std::chrono::steady_clock::time_point last_;
  bool going_ = true;
};

std::string progressLine(const ComparisonProgress& p) {
  JsonWriter w;
  w.beginObject();
  w.field("phase", p.phase == ComparisonProgress::Phase::Pages ? "pages" : "rows");
  w.field("done", p.done);
  w.field("total", p.total);
  w.endObject();
  w.raw("\n");
  return w.take();
}

// The two sides of a request, or the error reply's text.
struct Sides {
  ComparedSide a, b;
  std::string error;
};

// The lock covers only the copy of the open database's side. The second file is read after its
// release, so a slow read does not hold up the opening of another database.
Sides readSides(OpenDatabase& db, const std::string& cwd, const Request& req) {
  Sides sides;
  {
    std::shared_lock lock(db.mutex);
    if (db.shownPath.empty()) {
      sides.error = "no db";
      return sides;
    }
    sides.a = openDatabaseSide(db);
  }
  auto path = resolveOpenPath(queryParam(req, "with"), cwd);
  if (path) sides.b = readComparedSide(*path);
  // The path is tested first because b.file is still null when no path was resolved.
  if (!path || !sides.b.file->isOpen()) sides.error = "not found";
  return sides;
}

struct DiffJob {
  ComparedSide a, b;
  bool progressLines = false;
};

// Runs the comparison while the reply is sent: "a", "b" and "header"
// first, blanks while the pages and rows are compared, then the rest; or,
// with progress lines, a line now and then and the reply as the last line.
bool sendDiff(DiffJob& job, const BodyWriter& write, const std::function<void()>& done) {
  JsonWriter w;
  ReplyPacer pacer(write, job.progressLines ? kProgressEvery : kBlankEvery);
  if (job.progressLines) {
    // The first line at once: the client learns how many pages there are.
    uint64_t pages = std::max(wholePagesOf(job.a), wholePagesOf(job.b));
    // This line bypasses due(), which would hold it back for the first interval. With 216 and 220
    // pages on the two sides its total is 220.
    if (!pacer.send(progressLine({ComparisonProgress::Phase::Pages, 0, pages}))) return false;
  } else {
    writeDiffOpening(w, job.a, job.b);
    if (!pacer.send(w.take())) return false;
  }
  FileComparison comparison =
      compareFiles(job.a.compared(), job.b.compared(), [&](const ComparisonProgress& p) {
        // The callback's answer tells the comparison whether to go on: true when nothing is due,
        // else whether the send worked. A blank falls between two members of the open object,
        // where JSON allows white space.
        if (!pacer.due()) return true;
        return pacer.send(job.progressLines ? progressLine(p) : " ");
      });
  // compareFiles returns a result even when the callback asked it to stop, so this test keeps a
  // partial comparison from being written as the reply.
  if (!pacer.going()) return false;
  // In line mode nothing of the object has been sent yet, so it is written whole on the last line.
  // Otherwise the same writer goes on with the object that writeDiffOpening left open.
  if (job.progressLines)
    writeJson(w, DiffReply{job.a, job.b, comparison});
  else
    writeDiffRest(w, comparison);
  w.raw("\n");
  if (!pacer.send(w.take())) return false;
  done();
  return true;
}

struct DiffRowsJob {
  ComparedSide a, b;
  std::string table;
  uint64_t limit = kDefaultRowLimit;
};

// With duplicate names the first table wins. The pointer leads into the given vector, which must
// stay unchanged while it is used.
const TableInfo* firstTableNamed(const std::vector<TableInfo>& tables, const std::string& name) {
  for (const TableInfo& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

// Lists the rows that differ as the pairing finds them, a blank now and
// then while it finds none.
bool sendDiffRows(DiffRowsJob& job, const BodyWriter& write, const std::function<void()>& done) {
  // One of the two may be null, for a table that exists on one side only; handleDiffRows has made
  // sure that not both are.
  const TableInfo* tableA = firstTableNamed(job.a.tables, job.table);
  const TableInfo* tableB = firstTableNamed(job.b.tables, job.table);
  RowPairing pairing(*job.a.file, tableA, *job.b.file, tableB);
  ReplyPacer pacer(write, kBlankEvery);
  JsonWriter w;
  w.beginObject();
  w.key("rows");
  w.beginArray();
  RowPair pair;
  uint64_t listed = 0;
  bool more = false;
  while (pairing.next(pair)) {
    if (pair.change == RowChange::Same) {
      // Taking the writer's text along also delivers rows that were waiting for a full piece, so a
      // long stretch of equal rows does not hold them back.
      if (pacer.due() && !pacer.send(w.take() + " ")) return false;
      continue;
    }
    // The limit is tested only once a further differing row is found, so "more" is exact: with
    // limit 2, two differing rows leave it false and a third sets it. A limit of 0 lists nothing
    // but still tells whether there is a difference.
    if (listed == job.limit) {
      more = true;
      break;
    }
    writeJson(w, DiffRowReply{pair, tableA, tableB});
    listed++;
    // Rows are gathered up to about 64 KiB before a write, which bounds the memory used and avoids
    // a chunk for each row.
    if (w.str().size() >= (size_t(64) << 10) && !pacer.send(w.take())) return false;
  }
  w.endArray();
  w.field("more", more);
  w.endObject();
  w.raw("\n");
  if (!pacer.send(w.take())) return false;
  done();
  return true;
}

}  // namespace

ComparedSide readComparedSide(const std::string& path) {
  OpenedFile opened = readOpenedFile(path);
  ComparedSide side;
  side.path = path;
  side.header = opened.header;
  side.orvikFile = hasOrvikMagic(side.header);
  // Tables are kept only when the magic is right; another kind of file still becomes a side, with
  // its header and pages but no tables.
  if (side.orvikFile) side.tables = std::move(opened.tables);
  side.file = std::move(opened.file);
  return side;
}

// Reads fields of db that change when another file is opened, so the caller holds db.mutex, as
// readSides does. Tables are copied and the file is shared, which lets the side be used after the
// lock is released.
ComparedSide openDatabaseSide(const OpenDatabase& db) {
  ComparedSide side;
  side.path = db.shownPath;
  const PageSource& pages = db.pages();
  // The header is read afresh from the file; if that fails, a default block is decoded in its
  // place.
  HeaderBlock block = pages.readHeaderBlock().value_or(HeaderBlock{});
  side.header = decodeHeaderBlock(block);
  side.orvikFile = hasOrvikMagic(side.header);
  if (side.orvikFile) side.tables = db.tables;
  side.file = db.file;
  // Later code dereferences side.file without a null test, so a missing file is replaced by a
  // source that reports itself closed.
  if (!side.file) side.file = std::make_shared<ClosedPageSource>();
  return side;
}

std::string_view tableStateName(TableState state) {
  switch (state) {
    case TableState::Same:
      return "same";
    case TableState::Changed:
      return "changed";
    case TableState::Added:
      return "added";
    case TableState::Dropped:
      return "dropped";
  }
  return "same";
}

std::string_view rowChangeName(RowChange change) {
  switch (change) {
    case RowChange::Same:
      return "same";
    case RowChange::Changed:
      return "changed";
    case RowChange::Added:
      return "added";
    case RowChange::Removed:
      return "removed";
  }
  return "same";
}

// Both headers are turned into the JSON of the header reply and compared member by member, so a
// field added to that reply is compared without a change here. The differences keep the reply's
// order.
std::vector<HeaderDifference> headerDifferences(const HeaderInfo& a, const HeaderInfo& b) {
  auto shown = [](const HeaderInfo& h) {
    return nlohmann::ordered_json::parse(toJson(HeaderReply{h, true}));
  };
  auto encoded = [](const nlohmann::ordered_json& v) {
    JsonWriter w;
    writeParsedValue(w, v);
    return w.take();
  };
  nlohmann::ordered_json fieldsA = shown(a), fieldsB = shown(b);
  std::vector<HeaderDifference> differences;
  for (const auto& [name, valueA] : fieldsA.items()) {
    // Looks up by A's names, which suffices because both objects come from the same reply type.
    const auto& valueB = fieldsB[name];
    if (valueA != valueB) differences.push_back({name, encoded(valueA), encoded(valueB)});
  }
  return differences;
}

void writeJson(JsonWriter& w, const std::vector<HeaderDifference>& differences) {
  w.beginArray();
  for (const HeaderDifference& d : differences) {
    w.beginObject();
    w.field("field", d.field);
    w.key("a");
    // The values were encoded by headerDifferences, so they are inserted raw; writing them as
    // strings would quote them twice.
    w.raw(d.a);
    w.key("b");
    w.raw(d.b);
    w.endObject();
  }
  w.endArray();
}

// Leaves the object open: writeDiffRest must follow on the same writer to add the remaining
// members and close it.
void writeDiffOpening(JsonWriter& w, const ComparedSide& a, const ComparedSide& b) {
  w.beginObject();
  w.key("a");
  writeSide(w, a, wholePagesOf(a));
  w.key("b");
  writeSide(w, b, wholePagesOf(b));
  w.key("header");
  writeJson(w, headerDifferences(a.header, b.header));
}

void writeDiffRest(JsonWriter& w, const FileComparison& c) {
  w.key("pages");
  w.beginObject();
  w.field("same", c.pages.same);
  w.field("changed", c.pages.changed);
  w.field("onlyA", c.pages.onlyA);
  w.field("onlyB", c.pages.onlyB);
  w.endObject();
  w.key("tables");
  w.beginArray();
  for (const TableComparison& t : c.tables) writeTable(w, t);
  w.endArray();
  w.key("changedPages");
  w.beginArray();
  // A run is sent as first page and length, so [10, 3] stands for pages 10 to 12.
  for (const PageRun& run : c.pages.differing) {
    w.beginArray();
    w.uinteger(run.firstPage);
    w.uinteger(run.count);
    w.endArray();
  }
  w.endArray();
  w.key("damage");
  writeDamage(w, c.damage);
  w.field("stopped", c.stopped);
  w.endObject();
}

void writeJson(JsonWriter& w, const DiffReply& reply) {
  writeDiffOpening(w, reply.a, reply.b);
  writeDiffRest(w, reply.comparison);
}

void writeJson(JsonWriter& w, const DiffRowReply& row) {
  const RowPair& p = row.pair;
  w.beginObject();
  w.field("pk", p.primaryKey);
  w.field("change", rowChangeName(p.change));
  w.key("a");
  // The table pointer is dereferenced only when its side has a row, since it can be null for a
  // table that side lacks.
  if (p.a)
    writeRowValues(w, *p.a, *row.tableA);
  else
    w.null();
  w.key("b");
  if (p.b)
    writeRowValues(w, *p.b, *row.tableB);
  else
    w.null();
  w.key("fields");
  w.beginArray();
  for (std::string_view name : p.differingFields) w.string(name);
  w.endArray();
  w.field("pageA", p.pageA);
  w.field("pageB", p.pageB);
  w.endObject();
}

void handleDiff(OpenDatabase& db, const std::string& cwd, const Request& req, Response& res) {
  Sides sides = readSides(db, cwd, req);
  if (!sides.error.empty()) return sendJson(res, errObj(sides.error));
  auto job = std::make_shared<DiffJob>();
  job->a = std::move(sides.a);
  job->b = std::move(sides.b);
  job->progressLines = queryParam(req, "progress") == "1";
  res.status = 200;
  // The callback shares ownership of the job, so both sides live as long as the reply needs them.
  // Progress mode is a sequence of JSON lines and therefore has its own content type.
  res.setChunked(job->progressLines ? "application/x-ndjson" : "application/json",
                 [job](const BodyWriter& write, const std::function<void()>& done) {
                   return sendDiff(*job, write, done);
                 });
}

void handleDiffRows(OpenDatabase& db, const std::string& cwd, const Request& req, Response& res) {
  Sides sides = readSides(db, cwd, req);
  if (!sides.error.empty()) return sendJson(res, errObj(sides.error));
  auto job = std::make_shared<DiffRowsJob>();
  job->a = std::move(sides.a);
  job->b = std::move(sides.b);
  job->table = queryParam(req, "tb");
  std::string limit = queryParam(req, "limit");
  // An absent or empty limit keeps the default of 1000.
  if (!limit.empty()) job->limit = keyParam(limit);
  // Tested before streaming starts, while a plain error reply can still be sent. A table found on
  // just one side is accepted.
  if (!firstTableNamed(job->a.tables, job->table) && !firstTableNamed(job->b.tables, job->table))
    return sendJson(res, errObj("not found"));
  res.status = 200;
  res.setChunked("application/json",
                 [job](const BodyWriter& write, const std::function<void()>& done) {
                   return sendDiffRows(*job, write, done);
                 });
}

}  // namespace orvik

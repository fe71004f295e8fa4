/*
 * Turns a space report into JSON and serves it as a chunked HTTP reply. handleSpace takes the open
 * file under the database lock, then gives setChunked a source that calls sendSpace. There
 * measureSpace walks the file, a progress callback writes to the client meanwhile, and the
 * finished report goes out through writeJson. An incomplete report or a failed write of the body
 * makes sendSpace return false without calling done().
 */
#include "api/space.h"

#include <memory>
#include <shared_mutex>

#include "api/database.h"
#include "http/reply.h"

namespace orvik {

namespace {

void writeFill(JsonWriter& w, const FillCounts& fill) {
  w.key("fill");
  w.beginArray();
  for (uint32_t n : fill) w.uinteger(n);
  w.endArray();
}

// A name, or null where the group has none.
void writeName(JsonWriter& w, std::string_view key, bool has, const std::string& name) {
  w.key(key);
  if (has)
    w.string(name);
  else
    w.null();
}

void writeGroup(JsonWriter& w, const SpaceGroup& g) {
  // Catalog, free and orphan groups get a null table. An index-meta group has a table but a null
  // index, as only Index groups name one.
  bool ofTable = g.kind == SpaceKind::Data || g.kind == SpaceKind::Heap ||
                 g.kind == SpaceKind::IndexMeta || g.kind == SpaceKind::Index;
  w.beginObject();
  w.field("kind", spaceKindName(g.kind));
  writeName(w, "table", ofTable, g.table);
  writeName(w, "index", g.kind == SpaceKind::Index, g.index);
  w.field("pages", g.pages);
  w.field("used", g.used);
  writeFill(w, g.fill);
  w.endObject();
}

void writeTable(JsonWriter& w, const TableSpace& t) {
  w.beginObject();
  w.field("name", t.name);
  w.field("rows", t.rows);
  w.field("dataPages", t.dataPages);
  w.field("used", t.used);
  w.key("rowSize");
  w.beginObject();
  w.field("min", t.smallestRow);
  w.field("avg", t.averageRow);
  w.field("max", t.largestRow);
  w.endObject();
  w.key("versions");
  w.beginArray();
  for (const RowsOfVersion& v : t.versions) {
    w.beginObject();
    w.field("v", v.version);
    w.field("rows", v.rows);
    w.endObject();
  }
  w.endArray();
  writeFill(w, t.fill);
  w.field("heapPages", t.heapPages);
  w.endObject();
}

void writeIndex(JsonWriter& w, const IndexSpace& ix) {
  w.beginObject();
  w.field("table", ix.table);
  w.field("name", ix.name);
  w.field("type", ix.type);
  w.field("levels", ix.levels);
  w.field("pages", ix.pages);
  w.field("entries", ix.entries);
  w.field("used", ix.used);
  writeFill(w, ix.fill);
  w.endObject();
}

// each is an item writer such as writeGroup. An empty list still gives its key, with [] as the
// value.
template <class T, class Each>
void writeList(JsonWriter& w, std::string_view key, const std::vector<T>& items, Each each) {
  w.key(key);
  w.beginArray();
  for (const T& item : items) each(w, item);
  w.endArray();
}

// The pages measured between two writes of a chunked reply: a client that
// went away is noticed within this many pages.
constexpr uint32_t kPagesPerWrite = 1024;

// The walk of a chunked reply: runs on the first call of the chunk source,
// writing as it goes, and ends the reply.
bool sendSpace(const std::shared_ptr<const PageSource>& file, bool progressLines,
               const BodyWriter& write, const std::function<void()>& done) {
  SpaceOptions options;
  options.progressEvery = kPagesPerWrite;
  options.progress = [&](uint64_t measured, uint32_t pages) {
    // Blank space before a JSON value is allowed, so these newlines test the connection and the
    // whole body still parses as one document.
    if (!progressLines) return write("\n", 1);
    JsonWriter w;
    w.beginObject();
    w.field("read", measured);
    w.field("total", pages);
    w.endObject();
    // The object is closed, so the writer is back at the outermost level and raw() puts no comma
    // before the newline.
    w.raw("\n");
    return write(w.str().data(), w.str().size());
  };
  // A first line with 0 pages read tells the client the total before the walk starts. An unknown
  // file size counts as 0 bytes.
  if (progressLines && !options.progress(0, wholePageCount(file->size().value_or(0)))) return false;
  SpaceReport report = measureSpace(*file, options);
  if (!report.complete) return false;
  // Newlines inside strings are escaped, so the report is exactly one line and can end a reply of
  // progress lines.
  std::string body = toJson(SpaceReply{report}) + "\n";
  if (!write(body.data(), body.size())) return false;
  done();
  return true;
}

}  // namespace

std::string_view spaceKindName(SpaceKind kind) {
  switch (kind) {
    case SpaceKind::Data:
      return "data";
    case SpaceKind::Index:
      return "index";
    case SpaceKind::Heap:
      return "heap";
    case SpaceKind::Catalog:
      return "catalog";
    case SpaceKind::IndexMeta:
      return "index-meta";
    case SpaceKind::Free:
      return "free";
    case SpaceKind::Orphan:
      // Orphan leaves the switch to share the return below with values outside the enum. Without a
      // default label, compilers can warn about a kind that has no case.
      break;
  }
  return "orphan";
}

void writeJson(JsonWriter& w, const SpaceReply& reply) {
  const SpaceReport& r = reply.report;
  w.beginObject();
  if (reply.file) w.field("file", *reply.file);
  w.field("pages", r.pages);
  writeList(w, "groups", r.groups, writeGroup);
  writeList(w, "tables", r.tables, writeTable);
  writeList(w, "indexes", r.indexes, writeIndex);
  w.endObject();
}

void handleSpace(OpenDatabase& db, const Request& req, Response& res) {
  bool progressLines = queryParam(req, "progress") == "lines";
  std::shared_ptr<const PageSource> file;
  {
    std::shared_lock lock(db.mutex);
    if (db.shownPath.empty()) return sendJson(res, errObj("no db"));
    // pages() follows a file replaced under the path, so it has to run before db.file is copied.
    if (!db.pages().isOpen()) return sendJson(res, errObj("err"));
    // The shared pointer keeps this source alive after the lock is released, even if the database
    // opens another file.
    file = db.file;
  }
  // The walk reads the whole file: it runs without the lock, on the file
  // open now, while the reply is sent.
  res.status = 200;
  res.setChunked(progressLines ? "application/x-ndjson" : "application/json",
                 [file, progressLines](const BodyWriter& write, const std::function<void()>& done) {
                   return sendSpace(file, progressLines, write, done);
                 });
}

}  // namespace orvik

/*
 * Answers two requests: one opens a database file, the other reports its size and table count as
 * JSON. An open takes the path from the request body, resolves it, and reads header, catalog and
 * deleted entries into a private OpenedFile before the exclusive lock is taken. swapState then
 * exchanges that with the shared OpenDatabase, and the statistics are taken under the same lock,
 * so the reply describes the database just opened. Page reads go through pages(), which refreshes
 * the file before handing it out.
 */
#include "api/database.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "http/paths.h"
#include "http/reply.h"

namespace orvik {

namespace {

// The statistics object {"f","fs","pg","s","tc"}.
struct Stats {
  std::string shownPath;
  int64_t fileBytes = 0;
  int64_t tableCount = 0;
};

void writeJson(JsonWriter& w, const Stats& s) {
  w.beginObject();
  w.field("f", s.shownPath);
  w.field("fs", formatSize(s.fileBytes));
  // Integer division counts whole pages only; a partial page at the end of the file adds nothing.
  w.field("pg", s.fileBytes / int64_t(kPageSize));
  w.field("s", s.fileBytes);
  w.field("tc", s.tableCount);
  w.endObject();
}

// The size is asked of the file system on each call, while the table count comes from the catalog
// read at open, so a file that grows shows a new size with the old count. A file that has gone
// counts as 0 bytes. The caller holds db.mutex.
Stats statsOf(const OpenDatabase& db) {
  return Stats{db.shownPath, fileSize(db.path).value_or(0), int64_t(db.tables.size())};
}

// The member "p" of the first JSON value of body, its key matched without
// regard to letter case; the last such member wins. Empty when the body
// does not decode.
std::string openPathFromBody(const std::string& body) {
  std::istringstream in(body);
  nlohmann::ordered_json value;
  try {
    in >> value;
  } catch (const nlohmann::json::exception&) {
    return "";
  }
  std::string path;
  if (!value.is_object()) return path;
  // ordered_json keeps the members in document order, so {"p":"a","P":"b"} gives "b"; a map sorted
  // by key would visit "P" first. A member that is not a string leaves the path found so far.
  for (const auto& [key, member] : value.items()) {
    if ((key == "p" || key == "P") && member.is_string()) path = member.get<std::string>();
  }
  return path;
}

}  // namespace

const PageSource& OpenDatabase::pages() const {
  static const ClosedPageSource kNothing;
  if (!file) return kNothing;
  file->refresh();
  return *file;
}

OpenedFile readOpenedFile(const std::string& path) {
  OpenedFile opened;
  opened.path = path;
  opened.file = std::make_shared<FilePageSource>(path);
  // An unreadable header block is replaced by a value-initialized one, and the open goes on.
  // Header, catalog and deleted entries are all decoded from this one copy.
  HeaderBlock block = opened.file->readHeaderBlock().value_or(HeaderBlock{});
  opened.header = decodeHeaderBlock(block);
  opened.tables = decodeCatalog(*opened.file, block);
  opened.versionOwners = VersionOwners(opened.tables);
  opened.droppedTables = decodeDeletedEntries(*opened.file, block);
  return opened;
}

void swapState(OpenDatabase& db, OpenedFile& opened) {
  std::swap(db.path, opened.path);
  std::swap(db.header, opened.header);
  std::swap(db.tables, opened.tables);
  // Must change hands together with tables, which it indexes.
  std::swap(db.versionOwners, opened.versionOwners);
  std::swap(db.droppedTables, opened.droppedTables);
  std::swap(db.file, opened.file);
  db.shownPath = db.path;
  db.generation++;
}

std::string formatSize(int64_t bytes) {
  char buf[64];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
  } else if (bytes < 1048576) {
    std::snprintf(buf, sizeof buf, "%.1f KB", double(bytes) / 1024);
  } else if (bytes >= 1073741824) {
    std::snprintf(buf, sizeof buf, "%.2f GB", double(bytes) / 1073741824);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f MB", double(bytes) / 1048576);
  }
  return buf;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::optional<int64_t> fileSize(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return int64_t(info.st_size);
}

std::optional<std::string> resolveOpenPath(const std::string& sent, const std::string& cwd) {
  std::string path = sent;
  // A path that exists as sent wins over the one under cwd, even when it turns out to be a
  // directory and is refused below.
  if (!fileExists(path)) {
    path = joinClean(cwd, sent);
    if (!fileExists(path)) return std::nullopt;
  }
  // A directory is not a database file: refuse it like a missing path.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return path;
}

void handleOpenDatabase(OpenDatabase& db, const std::string& cwd, const Request& req,
                        Response& res) {
  if (req.method != "POST") {
    res.status = 405;
    res.setText("no\n", "text/plain; charset=utf-8");
    return;
  }
  auto path = resolveOpenPath(openPathFromBody(req.body), cwd);
  if (!path) return sendJson(res, JsonMap().set("e", "not found").set("ok", false));
  // The file is read without the lock: other requests go on with the
  // database open before until the new state is swapped in.
  OpenedFile opened = readOpenedFile(*path);
  Stats stats;
  {
    std::unique_lock lock(db.mutex);
    swapState(db, opened);
    stats = statsOf(db);
  }
  sendJson(res, JsonMap().set("ok", true).set("s", stats));
}

void handleStats(OpenDatabase& db, const Request&, Response& res) {
  std::shared_lock lock(db.mutex);
  if (db.shownPath.empty()) return sendJson(res, errObj("no db"));
  sendJson(res, statsOf(db));
}

}  // namespace orvik

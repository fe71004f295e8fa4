#include "storage/db.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "http/reply.h"
#include "layout/byte_order.h"

namespace orvik {

void writeJson(JsonWriter& w, const Stats& s) {
  w.beginObject();
  w.field("f", s.f);
  w.field("fs", fB(s.s));
  w.field("pg", s.s / int64_t(kPageSize));
  w.field("s", s.s);
  w.field("tc", s.tc);
  w.endObject();
}

Stats st(const Db& db, std::optional<int64_t> size) {
  return Stats{db.dbF, size.value_or(0), int64_t(db.tabs.size())};
}

std::string fB(int64_t n) {
  char buf[64];
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(n));
  } else if (n < 1048576) {
    std::snprintf(buf, sizeof buf, "%.1f KB", double(n) / 1024);
  } else if (n >= 1073741824) {
    std::snprintf(buf, sizeof buf, "%.2f GB", double(n) / 1073741824);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f MB", double(n) / 1048576);
  }
  return buf;
}

bool fE(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::optional<int64_t> fileSize(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return int64_t(info.st_size);
}

void rHdr(Db& db) {
  db.hdr.fill(0);
  PageFile f(db.fp);
  long n = f.readAt(0, db.hdr.data(), kHeaderBlockSize);
  // A failed read may have left partial bytes behind: keep only what was read.
  if (n < 0) db.hdr.fill(0);
}

void openDb(Db& db, const std::string& path) {
  db.fp = path;
  rHdr(db);
  db.tabs = pTabs(db.fp, db.hdr);
  db.dbF = db.fp;
}

std::optional<std::string> resolveOpenPath(const std::string& p, const std::string& cwd) {
  std::string path = p;
  if (!fE(path)) {
    path = joinClean(cwd, p);
    if (!fE(path)) return std::nullopt;
  }
  // A directory is not a database file: refuse it like a missing path.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return path;
}

namespace {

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
  for (const auto& [key, member] : value.items()) {
    if ((key == "p" || key == "P") && member.is_string()) path = member.get<std::string>();
  }
  return path;
}

}  // namespace

void openH(Db& db, const std::string& cwd, const Request& req, Response& res) {
  if (req.method != "POST") {
    res.status = 405;
    res.setText("no\n", "text/plain; charset=utf-8");
    return;
  }
  auto path = resolveOpenPath(openPathFromBody(req.body), cwd);
  if (!path) return jw(res, JsonMap().set("e", "not found").set("ok", false));
  Stats stats;
  {
    std::unique_lock lock(db.mu);
    openDb(db, *path);
    stats = st(db, fileSize(db.fp));
  }
  jw(res, JsonMap().set("ok", true).set("s", stats));
}

void stH(Db& db, const Request&, Response& res) {
  std::shared_lock lock(db.mu);
  if (db.dbF.empty()) return jw(res, errObj("no db"));
  jw(res, st(db, fileSize(db.fp)));
}

}  // namespace orvik

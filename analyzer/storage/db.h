// The open-database state shared by the whole service, and the endpoints
// that replace it ("/api/open-db") and describe it ("/api/stats").
//
// One database is open at a time. The open holds mu exclusively while it
// replaces the state; every endpoint that reads the state holds mu shared
// from its first read of it to its last. Decoders and the page reader never
// take the lock.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "http/json.h"
#include "http/message.h"
#include "http/paths.h"
#include "storage/catalog.h"
#include "storage/page.h"

namespace orvik {

struct Db {
  std::string fp;           // path used for every read of the file
  std::string dbF;          // path shown to the user; empty while none is open
  HeaderBlock hdr{};        // copy of the header block taken at open
  std::vector<TInfo> tabs;  // the catalog, empty (null) when no live table
  mutable std::shared_mutex mu;
};

// The statistics object {"f","fs","pg","s","tc"}.
struct Stats {
  std::string f;
  int64_t s = 0;
  int64_t tc = 0;
};
void writeJson(JsonWriter& w, const Stats& s);

// Statistics of the open database from the file's size (none: size 0).
Stats st(const Db& db, std::optional<int64_t> size);

// A short size text: "%d B", "%.1f KB", "%.2f MB", "%.2f GB".
std::string fB(int64_t n);

// True when the file system has information for path.
bool fE(const std::string& path);

// Size of the file at path, if it can be had.
std::optional<int64_t> fileSize(const std::string& path);

// Fills db.hdr from the file at db.fp; bytes the file does not supply are 0.
void rHdr(Db& db);

// Replaces the state with the database at path: header copy and catalog.
// The caller holds mu exclusively.
void openDb(Db& db, const std::string& path);

// Resolves the path sent to "/api/open-db": as given when it exists, else
// joined to the working directory cwd and cleaned. Nothing when neither
// names an existing file (a directory is refused too).
std::optional<std::string> resolveOpenPath(const std::string& p, const std::string& cwd);

void openH(Db& db, const std::string& cwd, const Request& req, Response& res);
void stH(Db& db, const Request& req, Response& res);

}  // namespace orvik

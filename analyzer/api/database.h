// The open-database state shared by the whole service, and the endpoints
// that replace it ("/api/open-db") and describe it ("/api/stats").
//
// One database is open at a time. The open reads the new file without the
// lock and holds mutex exclusively only to swap the new state in; every
// endpoint that reads the state holds it shared from its first read of it to
// its last. Decoders never take the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "http/message.h"
#include "reading/catalog.h"
#include "reading/chains.h"
#include "reading/header.h"
#include "reading/page_source.h"

namespace orvik {

struct OpenDatabase {
  std::string path;                      // path used for every read of the file
  std::string shownPath;                 // path shown to the user; empty while none is open
  HeaderInfo header;                     // the header block as decoded at open
  std::vector<TableInfo> tables;         // the catalog, read once at open
  VersionOwners versionOwners;           // of tables: which one decodes each version number
  std::vector<TableInfo> droppedTables;  // the catalog's deleted entries, read at open
  std::shared_ptr<FilePageSource> file;  // the open file; null while none is open
  // The free chain of the file last walked, kept while the file stays the same.
  std::shared_ptr<FreeChainMemo> freeChains = std::make_shared<FreeChainMemo>();
  mutable std::shared_mutex mutex;
  // Counts the opens: a reply written in pieces after the lock was let go
  // knows by it whether the state it started from is still there.
  uint64_t generation = 0;

  // The file as the path names it now (a file replaced under the path is
  // reopened, a removed one reads as nothing). The caller holds mutex.
  const PageSource& pages() const;
};

// What an open reads from the file: descriptor, header copy, catalog, the
// index of its version numbers and the deleted entries.
struct OpenedFile {
  std::string path;
  HeaderInfo header;
  std::vector<TableInfo> tables;
  VersionOwners versionOwners;
  std::vector<TableInfo> droppedTables;
  std::shared_ptr<FilePageSource> file;
};

// Reads the database at path. Touches no shared state, so the open runs it
// without the lock, however long the catalog takes to read, and takes the
// lock only to swap the result in.
OpenedFile readOpenedFile(const std::string& path);

// Swaps opened into the state of db (opened is left with the state db had,
// to be dropped after the lock is let go). The caller holds mutex
// exclusively.
void swapState(OpenDatabase& db, OpenedFile& opened);

// True when the file system has information for path.
bool fileExists(const std::string& path);

// Size of the file at path, if it can be had.
std::optional<int64_t> fileSize(const std::string& path);

// A short size text: "%d B", "%.1f KB", "%.2f MB", "%.2f GB".
std::string formatSize(int64_t bytes);

// Resolves the path sent to "/api/open-db": as given when it exists, else
// joined to the working directory cwd and cleaned. Nothing when neither
// names an existing file (a directory is refused too).
std::optional<std::string> resolveOpenPath(const std::string& sent, const std::string& cwd);

void handleOpenDatabase(OpenDatabase& db, const std::string& cwd, const Request& req,
                        Response& res);
void handleStats(OpenDatabase& db, const Request& req, Response& res);

}  // namespace orvik

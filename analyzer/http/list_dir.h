// Directory listing behind the file browser: "/api/list-dir?path=...".
//
// A relative path is joined to the working directory and cleaned; an
// absolute one is listed as given. Entries come sorted by name in byte
// order, directories apart from everything else (a symbolic link is not
// followed and counts as a file). The reply is {"d","f","p","pp"}, or
// {"err": "<operation> <path>: <reason>"} when the directory cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/message.h"
#include "output/json.h"

namespace orvik {

// One directory entry.
struct DirEntry {
  std::string name;          // the last path element
  bool isDirectory = false;  // as the rule for links says
  int64_t size = 0;          // 0 when the entry has no information
};

void writeJson(JsonWriter& w, const DirEntry& entry);

// Whether a symbolic link counts as what it points at or as a file.
enum class LinkRule { NotFollowed, Followed };

// The entries of the directory at path ("." and ".." left out), sorted by
// name in byte order. On failure err holds "<operation> <path>: <reason>"
// and the result is empty.
std::vector<DirEntry> readDirectory(const std::string& path, LinkRule links, std::string& err);

struct DirList {
  std::vector<DirEntry> dirs;   // null when empty
  std::vector<DirEntry> files;  // null when empty
};

// The path to list for the "path" parameter p: the working directory cwd
// when p is empty, p itself when absolute, else cwd joined with p, cleaned.
std::string listPath(const std::string& cwd, const std::string& p);

// The parent of a listed path: its last element removed, the rest cleaned.
// A path ending in a separator has an empty last element; a root is its own
// parent.
std::string parentPath(const std::string& p);

// The directory at path split into directories and the rest, links not
// followed.
DirList readDirList(const std::string& path, std::string& err);

// cwd is the process's working directory (empty when it is unknown).
void handleListDir(const std::string& cwd, const Request& req, Response& res);

}  // namespace orvik

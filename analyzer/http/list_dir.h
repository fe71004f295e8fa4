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
struct F {
  std::string N;   // name, the last path element
  bool D = false;  // a directory (as the entry itself reports; links are not followed)
  int64_t S = 0;   // size from the entry's own information, 0 when it has none
};

void writeJson(JsonWriter& w, const F& f);

struct DirList {
  std::vector<F> dirs;   // null when empty
  std::vector<F> files;  // null when empty
};

// The path to list for the "path" parameter p: the working directory cwd
// when p is empty, p itself when absolute, else cwd joined with p, cleaned.
std::string listPath(const std::string& cwd, const std::string& p);

// The parent of a listed path: its last element removed, the rest cleaned.
// A path ending in a separator has an empty last element; a root is its own
// parent.
std::string parentPath(const std::string& p);

// Reads the directory at path. On failure err holds the error text and the
// result is empty.
DirList readDirList(const std::string& path, std::string& err);

// cwd is the process's working directory (empty when it is unknown).
void handleListDir(const std::string& cwd, const Request& req, Response& res);

}  // namespace orvik

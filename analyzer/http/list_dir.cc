/*
 * Answers a request for a directory's contents with one JSON reply. The handler settles the path,
 * reads and sorts the entries, then splits them into directories and the rest. Failures travel up
 * in the err string, so a caller has to test it before using the result.
 */
#include "http/list_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "http/paths.h"
#include "http/reply.h"
#include "output/errno_text.h"

namespace orvik {

namespace {

// "<op> <path>: <reason>".
std::string opError(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + errnoText(err);
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Type and size of one entry: of the link itself, or of what it points at.
DirEntry entryInfo(int dirFd, const dirent& e, LinkRule links) {
  // With links not followed, d_type alone marks a directory, so the mark survives a failed fstatat
  // and only the size stays 0. With links followed, a dangling link ends as a non-directory of
  // size 0.
  DirEntry entry{e.d_name, links == LinkRule::NotFollowed && e.d_type == DT_DIR, 0};
  int flags = links == LinkRule::NotFollowed ? AT_SYMLINK_NOFOLLOW : 0;
  struct stat info {};
  if (::fstatat(dirFd, e.d_name, &info, flags) != 0) return entry;
  entry.size = int64_t(info.st_size);
  // d_type describes the link rather than its target, and some file systems report only
  // DT_UNKNOWN; in both cases the mode decides.
  if (links == LinkRule::Followed || e.d_type == DT_UNKNOWN)
    entry.isDirectory = S_ISDIR(info.st_mode);
  return entry;
}

}  // namespace

void writeJson(JsonWriter& w, const DirEntry& entry) {
  w.beginObject();
  w.field("n", entry.name);
  w.field("d", entry.isDirectory);
  w.field("s", entry.size);
  w.endObject();
}

std::string listPath(const std::string& cwd, const std::string& p) {
  std::string path = p.empty() ? cwd : p;
  if (path.empty() || path[0] == '/') return path;
  return joinClean(cwd, path);
}

std::string parentPath(const std::string& p) {
  size_t slash = p.rfind('/');
  // Keeping the slash lets a root survive: "/a/b" becomes "/a/" and then "/a", "/" stays "/", and
  // a bare "name" gives ".".
  return joinClean("", slash == std::string::npos ? "" : p.substr(0, slash + 1));
}

std::vector<DirEntry> readDirectory(const std::string& path, LinkRule links, std::string& err) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    err = opError("open", path, errno);
    return {};
  }
  std::vector<DirEntry> all;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each round because entryInfo may have left a value in it.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    all.push_back(entryInfo(::dirfd(dir.get()), *e, links));
  }
  if (errno != 0) {
    err = opError("readdir", path, errno);
    return {};
  }
  std::sort(all.begin(), all.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return all;
}

DirList readDirList(const std::string& path, std::string& err) {
  DirList out;
  for (DirEntry& entry : readDirectory(path, LinkRule::NotFollowed, err))
    (entry.isDirectory ? out.dirs : out.files).push_back(std::move(entry));
  return out;
}

void handleListDir(const std::string& cwd, const Request& req, Response& res) {
  std::string p = listPath(cwd, queryParam(req, "path"));
  std::string err;
  DirList list = readDirList(p, err);
  // The error reply also carries status 200, set by sendJson; the "err" key marks it.
  if (!err.empty()) return sendJson(res, JsonMap().set("err", err));
  sendJson(res,
           JsonMap().set("d", list.dirs).set("f", list.files).set("p", p).set("pp", parentPath(p)));
}

}  // namespace orvik

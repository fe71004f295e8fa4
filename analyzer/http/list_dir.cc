#include "http/list_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "http/paths.h"
#include "http/reply.h"

namespace orvik {

namespace {

// "<op> <path>: <reason>", the reason in lower case as the system words it.
std::string opError(const char* op, const std::string& path, int err) {
  std::string reason = std::error_code(err, std::generic_category()).message();
  if (!reason.empty()) reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
  return std::string(op) + " " + path + ": " + reason;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Type and size of one entry, the link itself where it is one.
F entryInfo(int dirFd, const dirent& e) {
  F f{e.d_name, e.d_type == DT_DIR, 0};
  struct stat info {};
  if (::fstatat(dirFd, e.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return f;
  f.S = int64_t(info.st_size);
  if (e.d_type == DT_UNKNOWN) f.D = S_ISDIR(info.st_mode);
  return f;
}

}  // namespace

void writeJson(JsonWriter& w, const F& f) {
  w.beginObject();
  w.field("n", f.N);
  w.field("d", f.D);
  w.field("s", f.S);
  w.endObject();
}

std::string listPath(const std::string& cwd, const std::string& p) {
  std::string path = p.empty() ? cwd : p;
  if (path.empty() || path[0] == '/') return path;
  return joinClean(cwd, path);
}

std::string parentPath(const std::string& p) {
  size_t slash = p.rfind('/');
  return joinClean("", slash == std::string::npos ? "" : p.substr(0, slash + 1));
}

DirList readDirList(const std::string& path, std::string& err) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    err = opError("open", path, errno);
    return {};
  }
  std::vector<F> all;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    all.push_back(entryInfo(::dirfd(dir.get()), *e));
  }
  if (errno != 0) {
    err = opError("readdir", path, errno);
    return {};
  }
  std::sort(all.begin(), all.end(), [](const F& a, const F& b) { return a.N < b.N; });
  DirList out;
  for (F& f : all) (f.D ? out.dirs : out.files).push_back(std::move(f));
  return out;
}

void handleListDir(const std::string& cwd, const Request& req, Response& res) {
  std::string p = listPath(cwd, queryParam(req, "path"));
  std::string err;
  DirList list = readDirList(p, err);
  if (!err.empty()) return sendJson(res, JsonMap().set("err", err));
  sendJson(res,
           JsonMap().set("d", list.dirs).set("f", list.files).set("p", p).set("pp", parentPath(p)));
}

}  // namespace orvik

/*
 * Turns a request path into something under a root directory and answers with a file's bytes, an
 * HTML listing or a 404. handleStaticFile strips the route prefix, cleans the rest, and compares
 * the resolved target with the resolved root before anything is listed or opened. Directories go
 * to listDirectory; regular files go to serveFile, which leaves the response a reader that fetches
 * the bytes later. No state is kept between requests.
 */
#include "http/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "http/ascii.h"
#include "http/list_dir.h"
#include "http/router.h"

namespace orvik {

namespace {

void notFound(Response& res) {
  res.status = 404;
  res.setText("404 page not found\n", "text/plain; charset=utf-8");
}

// Resolves links and dot segments; a path that does not resolve, such as a missing file, gives "",
// which inside rejects.
std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

bool inside(const std::string& real, const std::string& rootReal) {
  if (real.empty() || rootReal.empty()) return false;
  if (real == rootReal) return true;
  // The slash keeps siblings out: with root "/srv/www", "/srv/www2/a" does not start with
  // "/srv/www/". A root of "/" already ends in one.
  std::string base = rootReal == "/" ? rootReal : rootReal + "/";
  return real.starts_with(base);
}

// Percent-escapes a name for use in a relative link.
std::string escapeHref(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so bytes from 0x80 up give table indexes 0 to 15 below; a space (0x20) becomes
  // "%20".
  for (unsigned char c : name) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void listDirectory(const std::string& dir, Response& res) {
  std::string err;
  std::vector<DirEntry> entries = readDirectory(dir, LinkRule::Followed, err);
  if (!err.empty()) return notFound(res);
  // Directories end in "/", which also orders them among the names.
  std::vector<std::string> names;
  for (const DirEntry& entry : entries)
    names.push_back(entry.name + (entry.isDirectory ? "/" : ""));
  // Byte order: "a.txt" comes before "a/", and "a/" before "a0".
  std::sort(names.begin(), names.end());
  std::string body =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& n : names) {
    body += "<a href=\"" + htmlEscape(escapeHref(n)) + "\">" + htmlEscape(n) + "</a>\n";
  }
  body += "</pre>\n";
  res.status = 200;
  res.setText(body, "text/html; charset=utf-8");
}

// A type for a file without a known extension: text when its first bytes
// are printable UTF-8-ish text, bytes otherwise.
std::string sniffType(int fd) {
  char buf[512];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  // An empty file never enters the loop and counts as text. Bytes from 0x80 up pass, so UTF-8 does
  // too.
  for (ssize_t i = 0; i < n; i++) {
    unsigned char c = buf[i];
    if (c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f')) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

void serveFile(const std::string& path, Response& res) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return notFound(res);
  // The reader below shares this descriptor and runs after serveFile has returned; it closes when
  // the last copy goes, or at once on the early return.
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  struct stat st {};
  if (::fstat(fd, &st) != 0) return notFound(res);
  std::string type = contentTypeByName(path);
  if (type.empty()) type = sniffType(fd);
  res.status = 200;
  res.setStreamed(size_t(st.st_size), type,
                  [file](size_t offset, size_t length, const BodyWriter& write) {
                    char buf[65536];
                    // One call delivers at most 64 KiB: a 100000-byte file takes 65536 bytes, then
                    // 34464 from the next offset.
                    size_t n = std::min(length, sizeof buf);
                    ssize_t r = ::pread(*file, buf, n, off_t(offset));
                    // The length was fixed at opening, so a file that has since shrunk reads 0
                    // here and ends the stream as failed.
                    if (r <= 0) return false;
                    write(buf, size_t(r));
                    return true;
                  });
}

}  // namespace

std::string contentTypeByName(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
      {".db", "application/octet-stream"},
  };
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  // Callers may pass a whole path: in "/a.b/readme" the last dot belongs to a directory, so there
  // is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string_view ext = name.substr(dot);
  for (const auto& [e, t] : kTypes) {
    if (equalsIgnoringCase(e, ext)) return std::string(t);
  }
  return "";
}

void handleStaticFile(const std::string& root, std::string_view prefix, const Request& req,
                      Response& res) {
  // A page served from here runs without the service's origin, so it cannot
  // call the API as the service's own page.
  res.setHeader("Content-Security-Policy", "sandbox");
  std::string_view rest = req.path;
  if (!rest.starts_with(prefix)) return notFound(res);
  rest.remove_prefix(prefix.size());
  // realPath passes a C string, which would end at the NUL and resolve a shorter name than the one
  // requested.
  if (rest.find('\0') != std::string_view::npos) return notFound(res);
  // Cleaning "/" + rest keeps every ".." (also one decoded from %2e%2e) at
  // or below the root.
  std::string rel = cleanPath(std::string("/").append(rest));
  std::string full = root + rel;
  // The root is resolved too, since it may itself lead through a link and the two are compared as
  // text.
  std::string rootReal = realPath(root);
  std::string real = realPath(full);
  if (!inside(real, rootReal)) return notFound(res);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return notFound(res);
  if (S_ISDIR(st.st_mode)) {
    // The listing's links are relative and need a URL ending in "/". For "/s/docs" the redirect is
    // "docs/", which a browser resolves to "/s/docs/".
    if (!req.path.ends_with("/")) {
      size_t slash = req.path.rfind('/');
      return redirect(res, req.path.substr(slash + 1) + "/");
    }
    return listDirectory(real, res);
  }
  // Opening a FIFO for reading could block the thread until a writer appears.
  if (!S_ISREG(st.st_mode)) return notFound(res);
  // With the resolved path, a link's content type follows its target's name.
  serveFile(real, res);
}

}  // namespace orvik

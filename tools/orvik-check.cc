// Checks Orvik database files: every page accounted to its owner, every
// finding printed, for scripts and CI.
//
//   orvik-check [--json] FILE...
//
// Text: one line per finding, "FILE: error: page 60: <sentence>". With
// --json: one JSON object per file and line, the keys of GET /api/check
// after "file". Exit status: 0 when every file is sound (warnings alone
// included), 1 when a file has a finding of severity error, 2 when a file
// cannot be read (missing, a directory, no permission) or the arguments are
// wrong.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/check.h"
#include "output/json.h"
#include "reading/check.h"

namespace orvik {
namespace {

constexpr int kSound = 0;
constexpr int kErrors = 1;
constexpr int kUnreadable = 2;

int usage() {
  std::fprintf(stderr, "usage: orvik-check [--json] FILE...\n");
  return kUnreadable;
}

// The reason the file at path cannot be checked, or empty when it can.
std::string unreadableReason(const std::string& path, const PageSource& file, int openErrno) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (!file.isOpen()) return std::strerror(openErrno);
  return "";
}

int checkFile(const std::string& path, bool json) {
  errno = 0;
  FilePageSource file(path);
  int openErrno = errno;
  std::string reason = unreadableReason(path, file, openErrno);
  if (!reason.empty()) {
    std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), reason.c_str());
    return kUnreadable;
  }
  CheckReport report = checkDatabase(file);
  if (json) {
    std::printf("%s\n", toJson(CheckReply{report, &path}).c_str());
  } else {
    for (const Finding& f : report.findings) {
      std::printf("%s: %s: %s\n", path.c_str(), std::string(severityName(f.severity)).c_str(),
                  findingText(f, report).c_str());
    }
  }
  return hasErrors(report) ? kErrors : kSound;
}

int run(int argc, char** argv) {
  bool json = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--json") == 0)
      json = true;
    else if (std::strcmp(argv[i], "--") == 0)
      for (i++; i < argc; i++) files.push_back(argv[i]);
    else if (argv[i][0] == '-')
      return usage();
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) return usage();
  int status = kSound;
  for (const std::string& path : files) status = std::max(status, checkFile(path, json));
  std::fflush(stdout);
  return status;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::run(argc, argv); }

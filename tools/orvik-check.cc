// Checks Orvik database files: every page accounted to its owner, every
// finding printed, for scripts and CI.
//
//   orvik-check [--json] FILE...
//
// Text: one line per finding, "FILE: error: page 60: <sentence>", then the
// file's summary, "FILE: 1 error, 2 warnings; 216 pages: catalog 3, ...".
// With --json: one JSON object per file and line, the keys of GET
// /api/check after "file"; {"file":...,"e":<reason>} for a file that cannot
// be read. Exit status: 0 when every file is sound (warnings alone
// included), 1 when a file has a finding of severity error, 2 when a file
// cannot be read (missing, a directory, no permission) or the arguments are
// wrong.

#include <algorithm>
#include <cstdio>
#include <string>

#include "api/check.h"
#include "cli/command_line.h"
#include "output/json.h"
#include "reading/check.h"
#include "support/program_text.h"

namespace orvik {
namespace {

constexpr int kSound = 0;
constexpr int kErrors = 1;
constexpr int kUnreadable = 2;

const cli::ProgramSpec kProgram = {
    .name = "orvik-check",
    .usage = "[--json] FILE...",
    .summary =
        "Check Orvik database files: account every page to its owner and print\n"
        "every finding, then a summary line per file.",
    .options = {{"json", "", "print one JSON object per file (the keys of GET /api/check)"}},
    .operandName = "FILE",
    .minOperands = 1,
    .epilogue =
        "Exit status: 0 when every file is sound (warnings alone included),\n"
        "1 when a file has an error, 2 when a file cannot be read.",
};

void printUnreadable(const std::string& path, const std::string& reason, bool json) {
  std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), reason.c_str());
  if (!json) return;
  JsonWriter w;
  w.beginObject();
  w.field("file", path);
  w.field("e", reason);
  w.endObject();
  std::printf("%s\n", w.str().c_str());
}

void printText(const std::string& path, const CheckReport& report) {
  for (const Finding& f : report.findings) {
    std::printf("%s: %s: %s\n", path.c_str(), std::string(severityName(f.severity)).c_str(),
                findingText(f, report).c_str());
  }
  std::printf("%s: %s\n", path.c_str(), summaryText(report).c_str());
}

int checkFile(const std::string& path, bool json) {
  std::string reason = unreadableReason(path);
  if (!reason.empty()) {
    printUnreadable(path, reason, json);
    return kUnreadable;
  }
  FilePageSource file(path);
  CheckReport report = checkDatabase(file);
  if (json) {
    std::printf("%s\n", toJson(CheckReply{report, &path}).c_str());
  } else {
    printText(path, report);
  }
  return hasErrors(report) ? kErrors : kSound;
}

int run(int argc, char** argv) {
  cli::CommandLine args = cli::parseCommandLine(kProgram, argc, argv);
  if (auto status = args.exitStatus()) return *status;
  int status = kSound;
  for (const std::string& path : args.operands()) {
    status = std::max(status, checkFile(path, args.has("json")));
    std::fflush(stdout);
  }
  return status;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::run(argc, argv); }

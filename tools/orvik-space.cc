// Where the space of Orvik database files goes: per file, its pages by
// group (each table's data, heap and index-meta chains, each index tree, the
// catalog, the free chain, the orphans) with their share of the file and
// how full they are, then each table's rows, row sizes and rows by schema
// version and each index's levels and entries.
//
//   orvik-space [--json] FILE...
//
// Text for people; with --json one JSON object per file and line, the keys
// of GET /api/space after "file". Exit status: 0 when every file was read,
// 2 when a file cannot be read (missing, a directory, no permission) or the
// arguments are wrong.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "api/space.h"
#include "cli/command_line.h"
#include "output/json.h"
#include "reading/space.h"
#include "support/program_text.h"

namespace orvik {
namespace {

constexpr int kRead = 0;
constexpr int kUnreadable = 2;

const cli::ProgramSpec kProgram = {
    .name = "orvik-space",
    .usage = "[--json] FILE...",
    .summary =
        "Reports where the space of Orvik database files goes: the file's pages by group\n"
        "(each table's data, heap and index-meta pages, each index tree, the catalog, the\n"
        "free chain and the pages nothing reaches) with their share of the file, used\n"
        "bytes and fill; then per table its data pages, rows, row sizes and rows by\n"
        "schema version, and per index its levels, pages and entries. A page two owners\n"
        "reach counts once, with the owner the integrity check names first.",
    .options =
        {{"json", "",
          "one JSON object per file and line, with the keys of\nGET /api/space after \"file\""}},
    .operandName = "FILE",
    .minOperands = 1,
    .epilogue =
        "Exit status: 0 when every file was read, 2 when a file cannot be read or the\n"
        "arguments are wrong.",
};

std::string bytesText(uint64_t n) {
  char buf[32];
  if (n < 1024) return std::to_string(n) + " B";
  if (n < (uint64_t(1) << 20))
    std::snprintf(buf, sizeof buf, "%.1f KiB", double(n) / 1024);
  else if (n < (uint64_t(1) << 30))
    std::snprintf(buf, sizeof buf, "%.1f MiB", double(n) / (1 << 20));
  else
    std::snprintf(buf, sizeof buf, "%.2f GiB", double(n) / (1 << 30));
  return buf;
}

std::string percent(double part, double whole) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f %%", whole > 0 ? part / whole * 100 : 0.0);
  return buf;
}

// Used bytes as a share of the pages' room.
std::string fillText(uint64_t used, uint32_t pages) {
  return percent(double(used), double(pages) * kPageSize);
}

std::string groupName(const SpaceGroup& g) {
  switch (g.kind) {
    case SpaceKind::Data:
    case SpaceKind::Heap:
    case SpaceKind::IndexMeta:
      return g.table + " " + std::string(spaceKindName(g.kind));
    case SpaceKind::Index:
      return g.table + " index " + g.index;
    default:
      return std::string(spaceKindName(g.kind));
  }
}

// Columns of text, each as wide as its widest cell; the first left-aligned,
// the others right-aligned.
class Columns {
 public:
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void print(const char* indent) const {
    std::vector<size_t> width;
    for (const auto& row : rows_) {
      width.resize(std::max(width.size(), row.size()), 0);
      for (size_t i = 0; i < row.size(); i++) width[i] = std::max(width[i], row[i].size());
    }
    for (const auto& row : rows_) {
      std::string line = indent;
      for (size_t i = 0; i < row.size(); i++) {
        std::string pad(width[i] - row[i].size(), ' ');
        line += i == 0 ? row[i] + pad : "  " + pad + row[i];
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      std::printf("%s\n", line.c_str());
    }
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

void printGroups(const SpaceReport& r) {
  Columns c;
  c.add({"group", "pages", "of file", "used", "fill"});
  for (const SpaceGroup& g : r.groups)
    c.add({groupName(g), groupedDigits(g.pages), percent(g.pages, r.pages), bytesText(g.used),
           fillText(g.used, g.pages)});
  c.print("  ");
}

std::string versionsText(const TableSpace& t) {
  std::string s;
  for (const RowsOfVersion& v : t.versions)
    s += (s.empty() ? "" : ", ") + std::string("v") + std::to_string(v.version) + ": " +
         groupedDigits(v.rows);
  return s.empty() ? "-" : s;
}

void printTables(const SpaceReport& r) {
  Columns c;
  c.add({"table", "data pages", "of file", "used", "fill", "rows", "row min/avg/max", "heap pages",
         "rows by version"});
  for (const TableSpace& t : r.tables)
    c.add({t.name, groupedDigits(t.dataPages), percent(t.dataPages, r.pages), bytesText(t.used),
           fillText(t.used, t.dataPages), groupedDigits(t.rows),
           std::to_string(t.smallestRow) + "/" + std::to_string(t.averageRow) + "/" +
               std::to_string(t.largestRow),
           groupedDigits(t.heapPages), versionsText(t)});
  c.print("  ");
}

void printIndexes(const SpaceReport& r) {
  Columns c;
  c.add({"index", "type", "levels", "pages", "of file", "used", "fill", "entries"});
  for (const IndexSpace& ix : r.indexes)
    c.add({ix.table + " " + ix.name, std::to_string(ix.type), std::to_string(ix.levels),
           groupedDigits(ix.pages), percent(ix.pages, r.pages), bytesText(ix.used),
           fillText(ix.used, ix.pages), groupedDigits(ix.entries)});
  c.print("  ");
}

void printText(const std::string& path, const SpaceReport& r) {
  std::printf("%s: %s pages, %s\n\n", path.c_str(), groupedDigits(r.pages).c_str(),
              bytesText(uint64_t(r.pages) * kPageSize).c_str());
  printGroups(r);
  if (!r.tables.empty()) {
    std::printf("\n");
    printTables(r);
  }
  if (!r.indexes.empty()) {
    std::printf("\n");
    printIndexes(r);
  }
}

int reportFile(const std::string& path, bool json, bool first) {
  std::string reason = unreadableReason(path);
  if (!reason.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "orvik-space: %s: cannot read: %s\n", path.c_str(), reason.c_str());
    return kUnreadable;
  }
  FilePageSource file(path);
  SpaceReport report = measureSpace(file);
  if (json) {
    std::printf("%s\n", toJson(SpaceReply{report, &path}).c_str());
  } else {
    if (!first) std::printf("\n");
    printText(path, report);
  }
  return kRead;
}

int run(int argc, char** argv) {
  cli::CommandLine args = cli::parseCommandLine(kProgram, argc, argv);
  if (auto status = args.exitStatus()) return *status;
  int status = kRead;
  const std::vector<std::string>& files = args.operands();
  for (size_t i = 0; i < files.size(); i++)
    status = std::max(status, reportFile(files[i], args.has("json"), i == 0));
  std::fflush(stdout);
  return status;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::run(argc, argv); }

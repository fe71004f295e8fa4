// Takes the rows out of an Orvik database file.
//
//   orvik-dump [--json] FILE
//   orvik-dump FILE TABLE [--csv] [--salvage] [--where FIELD=VALUE]
//
// With a file alone: the tables, live and dropped, with their stored row
// counts. With a table: its rows on standard output, as GET /api/rows
// writes them (NDJSON, or CSV with --csv). Exit status: 0 when the table was
// read with nothing off, 1 when damage was met (every row that could be
// read is still written), 2 when the file cannot be read, the table does
// not exist or the arguments are wrong.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/rows_export.h"
#include "http/json.h"

namespace orvik {
namespace {

constexpr int kSound = 0;
constexpr int kDamage = 1;
constexpr int kTrouble = 2;

constexpr const char kUsage[] =
    "usage: orvik-dump [--json] FILE\n"
    "       orvik-dump FILE TABLE [--csv] [--salvage] [--where FIELD=VALUE]\n";

constexpr const char kHelp[] =
    "\n"
    "Takes the rows out of an Orvik database file; the file is only read.\n"
    "\n"
    "With FILE alone, lists its tables, live and dropped (deleted catalog\n"
    "entries whose rows are still in the file), with their stored row counts.\n"
    "With TABLE, writes that table's rows to standard output in chain order,\n"
    "each decoded by the schema version that wrote it. TABLE names a live\n"
    "table first, else the last dropped table of that name.\n"
    "\n"
    "  --json            list the tables as one JSON object\n"
    "  --csv             CSV (RFC 4180) instead of one JSON object a line\n"
    "  --salvage         after the chain, the rows that fit the table on data\n"
    "                    pages no chain reaches (\"source\": chain or orphan)\n"
    "  --where F=VALUE   only rows whose field F (or pk) is exactly VALUE\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "The last line says how the walk ended: {\"end\":\"ok\",\"rows\":N} or\n"
    "{\"end\":\"damage\",\"rows\":N,\"page\":P,\"text\":...} (CSV: #end,ok,N or\n"
    "#end,damage,N,P,text). doc/api.md (GET /api/rows) describes both formats.\n"
    "\n"
    "Exit status: 0 the table was read with nothing off, 1 damage was met\n"
    "(every row that could be read is still written, salvaged ones too),\n"
    "2 the file cannot be read, the table does not exist, or a usage error.\n";

constexpr const char kVersion[] = "orvik-dump (Orvik Analyzer) 3.0\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "orvik-dump: %s\n%sTry 'orvik-dump --help' for more.\n", message.c_str(),
               kUsage);
  return kTrouble;
}

struct Arguments {
  std::vector<std::string> operands;
  bool json = false, csv = false, salvage = false;
  std::optional<std::string> where;
};

// Reads argv into args; a status when the program must end now.
std::optional<int> readArguments(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--help") {
      std::printf("%s%s", kUsage, kHelp);
      return kSound;
    }
    if (arg == "--version") {
      std::printf("%s", kVersion);
      return kSound;
    }
    if (arg == "--json") {
      args.json = true;
    } else if (arg == "--csv") {
      args.csv = true;
    } else if (arg == "--salvage") {
      args.salvage = true;
    } else if (arg == "--where" || arg.starts_with("--where=")) {
      if (arg == "--where" && i + 1 >= argc) return usageError("--where needs FIELD=VALUE");
      args.where = arg == "--where" ? argv[++i] : arg.substr(8);
      if (args.where->find('=') == std::string::npos)
        return usageError("--where needs FIELD=VALUE, not '" + *args.where + "'");
    } else if (arg == "--") {
      for (i++; i < argc; i++) args.operands.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option '" + arg + "'");
    } else {
      args.operands.push_back(arg);
    }
  }
  if (args.operands.empty()) return usageError("missing FILE");
  if (args.operands.size() > 2) return usageError("too many arguments");
  bool rowsWanted = args.operands.size() == 2;
  if (!rowsWanted && (args.csv || args.salvage || args.where))
    return usageError("--csv, --salvage and --where need a TABLE");
  if (rowsWanted && args.json) return usageError("--json lists tables; rows are JSON already");
  return std::nullopt;
}

// Why the file at path cannot be read, or empty when it can.
std::string unreadableReason(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "is a directory";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::strerror(errno);
  std::fclose(file);
  return "";
}

void listTablesJson(const OpenDatabase& db) {
  JsonWriter w;
  auto list = [&](std::string_view key, const std::vector<TableInfo>& tables) {
    w.key(key);
    w.beginArray();
    for (const TableInfo& t : tables) {
      w.beginObject();
      w.field("name", t.name);
      w.field("rows", t.rowCount);
      w.field("firstData", t.firstDataPage);
      w.field("page", t.tablePage);
      w.endObject();
    }
    w.endArray();
  };
  w.beginObject();
  list("tables", db.tables);
  list("dropped", db.droppedTables);
  w.endObject();
  std::printf("%s\n", w.str().c_str());
}

void listTablesText(const OpenDatabase& db) {
  size_t width = 5;
  for (const auto* tables : {&db.tables, &db.droppedTables})
    for (const TableInfo& t : *tables) width = std::max(width, t.name.size());
  std::printf("%-*s  %-7s  %20s\n", int(width), "TABLE", "STATE", "ROWS");
  for (const auto* tables : {&db.tables, &db.droppedTables}) {
    for (const TableInfo& t : *tables)
      std::printf("%-*s  %-7s  %20llu\n", int(width), t.name.c_str(),
                  tables == &db.tables ? "live" : "dropped", (unsigned long long)t.rowCount);
  }
}

int dumpRows(const OpenDatabase& db, const Arguments& args) {
  const std::string& name = args.operands[1];
  const TableInfo* table = findRowsTable(db, name);
  if (!table) {
    std::fprintf(stderr, "orvik-dump: %s: no table named '%s'\n", args.operands[0].c_str(),
                 name.c_str());
    return kTrouble;
  }
  RowsExportOptions options;
  options.format = args.csv ? RowsFormat::Csv : RowsFormat::Ndjson;
  options.salvage = args.salvage;
  if (args.where) {
    size_t equals = args.where->find('=');
    std::string field = args.where->substr(0, equals);
    options.filter = rowFilterOn(*table, field, args.where->substr(equals + 1));
    if (!options.filter) {
      std::fprintf(stderr, "orvik-dump: table '%s' has no field '%s'\n", name.c_str(),
                   field.c_str());
      return kTrouble;
    }
  }
  RowsExport rows(db.file, *table, options,
                  args.salvage ? dataChainStarts(db) : std::vector<uint32_t>{});
  std::string piece;
  while (rows.writeSome(piece, size_t(1) << 20, 4096)) {
    if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size()) {
      std::fprintf(stderr, "orvik-dump: writing the rows: %s\n", std::strerror(errno));
      return kTrouble;
    }
    piece.clear();
  }
  if (std::fflush(stdout) != 0) return kTrouble;
  return rows.damaged() ? kDamage : kSound;
}

int run(int argc, char** argv) {
  Arguments args;
  if (auto status = readArguments(argc, argv, args)) return *status;
  const std::string& path = args.operands[0];
  std::string reason = unreadableReason(path);
  if (!reason.empty()) {
    std::fprintf(stderr, "orvik-dump: %s: cannot read: %s\n", path.c_str(), reason.c_str());
    return kTrouble;
  }
  OpenDatabase db;
  openDatabase(db, path);
  if (args.operands.size() == 2) return dumpRows(db, args);
  if (args.json)
    listTablesJson(db);
  else
    listTablesText(db);
  return kSound;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::run(argc, argv); }

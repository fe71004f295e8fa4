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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/rows_export.h"
#include "cli/command_line.h"
#include "output/json.h"
#include "support/program_text.h"

namespace orvik {
namespace {

// Turns a command line into either a listing of tables or a stream of one table's rows, and ends
// with a status a script can act on. Control runs from the argument checks to the readability
// check to opening the file, and each stage returns at once on failure, so the later ones can rely
// on what the earlier ones established. The listing and row functions share one opened database,
// which they take by const reference. Data goes to standard output and messages to standard error,
// so redirected rows stay free of messages.
constexpr int kSound = 0;
constexpr int kDamage = 1;
// Taken from the command-line parser's usage status, so a bad argument, an unreadable file and an
// unknown table end alike.
constexpr int kTrouble = cli::kUsageError;

const cli::ProgramSpec kProgram = {
    .name = "orvik-dump",
    .usage = "[--json] FILE | FILE TABLE [--csv] [--salvage] [--where FIELD=VALUE]",
    .summary =
        "Takes the rows out of an Orvik database file; the file is only read.\n"
        "\n"
        "With FILE alone, lists its tables, live and dropped (deleted catalog entries\n"
        "whose rows are still in the file), with their stored row counts. With TABLE,\n"
        "writes that table's rows to standard output in chain order, each decoded by\n"
        "the schema version that wrote it, as GET /api/rows writes them: one JSON\n"
        "object a line, or CSV. TABLE names a live table first, else the last dropped\n"
        "table of that name. The last line says how the walk ended:\n"
        "{\"end\":\"ok\",\"rows\":N} or {\"end\":\"damage\",\"rows\":N,\"page\":P,\"text\":...}\n"
        "(CSV: #end,ok,N or #end,damage,N,P,TEXT).",
    .options = {{"json", "", "list the tables as one JSON object"},
                {"csv", "", "the rows as CSV (RFC 4180) instead of JSON lines"},
                {"salvage", "",
                 "after the chain, the rows that fit the table on data pages\nno chain reaches "
                 "(\"source\": \"chain\" or \"orphan\")"},
                {"where", "FIELD=VALUE",
                 "only the rows whose field FIELD (or pk) is exactly VALUE"}},
    .operandName = "FILE",
    .minOperands = 1,
    .maxOperands = 2,
    .epilogue =
        "Exit status: 0 when the table was read with nothing off, 1 when damage was met\n"
        "(every row that could be read is still written, salvaged ones too), 2 when the\n"
        "file cannot be read, the table does not exist or the arguments are wrong.",
};

// The options once readArguments has accepted them. The number of operands picks the mode: one
// lists the tables, two dump the rows of operands[1].
struct Arguments {
  std::vector<std::string> operands;
  bool json = false, csv = false, salvage = false;
  std::optional<std::string> where;
};

// Reads argv into args; a status when the program must end now.
std::optional<int> readArguments(int argc, char** argv, Arguments& args) {
  cli::CommandLine line = cli::parseCommandLine(kProgram, argc, argv);
  // Must come first: run reads operands[0] unchecked and relies on the parser having enforced
  // minOperands.
  if (auto status = line.exitStatus()) return status;
  args.operands = line.operands();
  args.json = line.has("json");
  args.csv = line.has("csv");
  args.salvage = line.has("salvage");
  if (line.has("where")) args.where = line.value("where");
  bool rowsWanted = args.operands.size() == 2;
  // Only the presence of '=' is tested here; whether the field exists is known once the table is
  // found, in dumpRows.
  if (args.where && args.where->find('=') == std::string::npos)
    return line.usageError("--where needs FIELD=VALUE, not '" + *args.where + "'");
  if (!rowsWanted && (args.csv || args.salvage || args.where))
    return line.usageError("--csv, --salvage and --where need a TABLE");
  if (rowsWanted && args.json) return line.usageError("--json lists tables; rows are JSON already");
  return std::nullopt;
}

void listTablesJson(const OpenDatabase& db) {
  JsonWriter w;
  // Writes one key with its array, so it must be called between beginObject and endObject below.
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
  // Starts at the length of the heading "TABLE", so short names cannot make the column narrower
  // than its title; a longest name of 12 bytes widens it to 12.
  size_t width = 5;
  for (const auto* tables : {&db.tables, &db.droppedTables})
    for (const TableInfo& t : *tables) width = std::max(width, t.name.size());
  std::printf("%-*s  %-7s  %20s\n", int(width), "TABLE", "STATE", "ROWS");
  // Loops over the lists' addresses, so that comparing the pointer tells live from dropped.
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
    // Splits at the first '=', so "note=a=b" asks for field "note" with value "a=b". readArguments
    // has already refused text without one.
    size_t equals = args.where->find('=');
    std::string field = args.where->substr(0, equals);
    options.filter = rowFilterOn(*table, field, args.where->substr(equals + 1));
    if (!options.filter) {
      std::fprintf(stderr, "orvik-dump: table '%s' has no field '%s'\n", name.c_str(),
                   field.c_str());
      return kTrouble;
    }
  }
  // The chain starts are gathered for a salvage alone; a plain dump passes an empty list.
  RowsExport rows(db.file, *table, options,
                  args.salvage ? dataChainStarts(db) : std::vector<uint32_t>{});
  // The text is written where it lies in the export's batches.
  bool written = true;
  // A short write is reported both to the export and, through the flag, to the check after the
  // loop. An empty piece counts as written, since 0 equals 0.
  auto write = [&written](std::string_view text) {
    written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return written;
  };
  while (rows.writeSomeTo(write)) {
  }
  // Tested before damage, because incomplete output outranks anything found in the file.
  if (!written) {
    std::fprintf(stderr, "orvik-dump: writing the rows: %s\n", std::strerror(errno));
    return kTrouble;
  }
  // Buffered rows may reach a full disk only now; without this check such a loss could still end
  // in status 0.
  if (std::fflush(stdout) != 0) return kTrouble;
  // Asked only after the loop, when the walk has met whatever damage it will report.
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
  OpenedFile opened = readOpenedFile(path);
  swapState(db, opened);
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

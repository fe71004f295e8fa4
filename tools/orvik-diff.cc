// Compares two Orvik database files: header fields, pages by their bytes,
// each table's schema and its rows paired by primary key.
//
//   orvik-diff [--rows [--table T]] [--json] A B
//
// Exit status as diff's: 0 when both files hold the same schema and rows
// (their bytes may still differ), 1 when they do not (a file that is not an
// Orvik file differs), 2 when a file cannot be read or the arguments are
// wrong.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "api/comparison.h"
#include "api/row_values.h"
#include "cli/command_line.h"
#include "output/json.h"
#include "support/program_text.h"

namespace orvik {
namespace {

// Loads two database files, compares them once and prints from that one result: first a summary of
// headers, pages, tables and damage, then, with --rows, the rows of the chosen tables. run checks
// the options and the readability of both paths before it loads either side. The table pointers
// handed between the row functions point into the loaded sides, so those must stay alive and
// unchanged while rows are printed. Whether two loaded files count as the same is taken from the
// comparison, not from what was printed.
constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

const cli::ProgramSpec kProgram = {
    .name = "orvik-diff",
    .usage = "[--rows [--table T]] [--json] A B",
    .summary =
        "Compares two Orvik database files, A (the older, say) and B: the header fields\n"
        "that differ (named as GET /api/header?times=1 names them), the pages by their\n"
        "bytes (page id by page id: the same, changed, only in A, only in B), and per\n"
        "table its state (same, changed, added: only in B, dropped: only in A), its\n"
        "schema changes and its rows paired by primary key: changed, added (only in\n"
        "B), removed (only in A), same. A row is changed when a field both tables have\n"
        "live holds different values; fields only one table has are listed once,\n"
        "under the schema.",
    .options = {{"rows", "",
                 "also list the rows that differ, one line a row: '+ TABLE KEY' added,\n"
                 "'- TABLE KEY' removed, '~ TABLE KEY' changed with 'FIELD: A -> B'\n"
                 "for each field that differs (values as the row export writes them)"},
                {"table", "T", "with --rows: the rows of table T only"},
                {"json", "",
                 "the keys of GET /api/diff instead of text; with --rows one more\n"
                 "line per table, the keys of GET /api/diff-rows and \"table\""}},
    .operandName = "FILE",
    .minOperands = 2,
    .maxOperands = 2,
    .epilogue =
        "Exit status: 0 when A and B hold the same schema and rows (their bytes may\n"
        "still differ), 1 when they differ (a file that is not an Orvik file differs),\n"
        "2 when a file cannot be read or the arguments are wrong.\n",
};

// An empty table means no filter to run, so --table with an empty value picks the same tables as
// --rows alone. files holds A at 0 and B at 1, relying on kProgram's bounds of exactly two
// operands.
struct Options {
  bool rows = false;
  bool json = false;
  std::string table;  // with rows: only this table
  std::vector<std::string> files;
};

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Builds one phrase per kind of change and joins them: field x added, version 3 added and the
// active version going from 2 to 3 give "fields added x, versions added 3, active version 2 -> 3".
// An empty result makes printSummary leave out the schema part.
std::string schemaText(const SchemaComparison& s) {
  std::vector<std::string> parts;
  if (!s.fieldsAdded.empty()) parts.push_back("fields added " + joined(s.fieldsAdded));
  if (!s.fieldsDropped.empty()) parts.push_back("fields dropped " + joined(s.fieldsDropped));
  std::vector<std::string> versions;
  for (uint8_t v : s.versionsAdded) versions.push_back(std::to_string(v));
  if (!versions.empty()) parts.push_back("versions added " + joined(versions));
  if (s.activeVersionA != s.activeVersionB)
    parts.push_back("active version " + std::to_string(s.activeVersionA) + " -> " +
                    std::to_string(s.activeVersionB));
  // Has to come last, since it tests that no phrase above applied; it keeps a schema difference
  // those phrases cannot name from going unmentioned.
  if (parts.empty() && !s.same) parts.push_back("registry differs");
  return joined(parts);
}

// Zero counts are left out: 2 changed and 7 same, the others 0, give "rows 2 changed, 7 same".
std::string rowsText(const RowCounts& n) {
  std::vector<std::string> parts;
  auto add = [&](uint64_t count, const char* what) {
    if (count) parts.push_back(groupedDigits(count) + " " + what);
  };
  add(n.changed, "changed");
  add(n.added, "added");
  add(n.removed, "removed");
  add(n.same, "same");
  return parts.empty() ? "no rows" : "rows " + joined(parts);
}

void printSummary(const ComparedSide& a, const ComparedSide& b, const FileComparison& c) {
  auto headers = headerDifferences(a.header, b.header);
  if (headers.empty()) std::printf("header: the same\n");
  if (!headers.empty()) std::printf("header: %zu field(s) differ\n", headers.size());
  for (const HeaderDifference& d : headers)
    std::printf("  %-6s %s -> %s\n", d.field.c_str(), d.a.c_str(), d.b.c_str());
  const PageComparison& p = c.pages;
  std::printf("pages: %s in A, %s in B: %s same, %s changed, %s only in A, %s only in B\n",
              groupedDigits(p.pagesA).c_str(), groupedDigits(p.pagesB).c_str(),
              groupedDigits(p.same).c_str(), groupedDigits(p.changed).c_str(),
              groupedDigits(p.onlyA).c_str(), groupedDigits(p.onlyB).c_str());
  if (!a.orvikFile) std::printf("A is not an Orvik file (its magic is not \"ORVK\")\n");
  if (!b.orvikFile) std::printf("B is not an Orvik file (its magic is not \"ORVK\")\n");
  std::printf("tables:\n");
  // The names are walked once for the widest, at least 5 columns, before any table line is
  // printed, so that the columns line up.
  size_t width = 5;
  for (const TableComparison& t : c.tables) width = std::max(width, t.name.size());
  for (const TableComparison& t : c.tables) {
    std::string schema = t.state == TableState::Changed ? schemaText(t.schema) : "";
    std::printf("  %-*s  %-7s  %s%s%s\n", int(width), t.name.c_str(),
                std::string(tableStateName(t.state)).c_str(), rowsText(t.rows).c_str(),
                schema.empty() ? "" : "; schema: ", schema.c_str());
  }
  for (const ComparisonDamage& d : c.damage)
    std::printf("could not read: %s, %s%spage %u: %s\n", d.file == 'a' ? "A" : "B", d.table.c_str(),
                d.table.empty() ? "" : " ", d.note.page,
                std::string(damageKindName(d.note.kind)).c_str());
}

// Decodes the row by the schema version it was stored with, so the two sides of a pair may be read
// by different versions. The text stays "(none)" when the table lacks that version, the row has no
// data, or the walk never yields the field.
std::string valueText(const TableInfo& table, const StoredRow& row, std::string_view name) {
  const SchemaVersion* version = table.findVersion(row.schemaVersion);
  auto data = row.rowData();
  std::string text = "(none)";
  // The empty test must precede subspan(1), which needs at least one byte.
  if (!version || data.empty()) return text;
  forEachRowField(data.subspan(1), table, *version, [&](const FieldDef& field, auto bytes) {
    if (field.name != name) return;
    JsonWriter w;
    writeFieldValue(w, field, bytes);
    text = w.take();
  });
  return text;
}

void printRowLine(const RowPair& pair, const std::string& table, const TableInfo* tableA,
                  const TableInfo* tableB) {
  // Whatever is neither Added nor Removed gets "~", Same included, so the caller must drop Same
  // pairs first, as printRows does.
  const char* mark = pair.change == RowChange::Added     ? "+"
                     : pair.change == RowChange::Removed ? "-"
                                                         : "~";
  std::printf("%s %s %llu", mark, table.c_str(), (unsigned long long)pair.primaryKey);
  if (pair.change == RowChange::Changed && pair.differingFields.empty())
    std::printf(" (stored bytes differ)");
  // Both tables and both rows are dereferenced here, so differingFields may hold names only when A
  // and B both have the row. A string_view need not end in a null byte, hence the explicit length.
  for (std::string_view name : pair.differingFields)
    std::printf(" %.*s: %s -> %s", int(name.size()), name.data(),
                valueText(*tableA, *pair.a, name).c_str(),
                valueText(*tableB, *pair.b, name).c_str());
  std::printf("\n");
}

// Returns null when no table has the name; among duplicates the first wins.
const TableInfo* firstNamed(const std::vector<TableInfo>& tables, const std::string& name) {
  for (const TableInfo& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

void printRows(const ComparedSide& a, const ComparedSide& b, const std::string& table, bool json) {
  // One of the two pointers is null when only one file has the table, and the pairing is built
  // with that null.
  const TableInfo* tableA = firstNamed(a.tables, table);
  const TableInfo* tableB = firstNamed(b.tables, table);
  RowPairing pairing(*a.file, tableA, *b.file, tableB);
  RowPair pair;
  JsonWriter w;
  if (json) {
    w.beginObject();
    w.field("table", table);
    w.key("rows");
    w.beginArray();
  }
  while (pairing.next(pair)) {
    if (pair.change == RowChange::Same) continue;
    if (!json) {
      printRowLine(pair, table, tableA, tableB);
      continue;
    }
    writeJson(w, DiffRowReply{pair, tableA, tableB});
    // Handing the text out after each row keeps the JSON of a large table from piling up in
    // memory. The writer must remember across take() that it is inside the array, because later
    // rows and the closing keys go through it too.
    std::fputs(w.take().c_str(), stdout);
  }
  if (!json) return;
  w.endArray();
  // The loop has run the pairing to its end, so nothing is left to fetch. A table without
  // differing rows still gets its line, with an empty array.
  w.field("more", false);
  w.endObject();
  std::printf("%s\n", w.take().c_str());
}

int run(int argc, char** argv) {
  cli::CommandLine args = cli::parseCommandLine(kProgram, argc, argv);
  if (auto status = args.exitStatus()) return *status;
  Options o;
  o.rows = args.has("rows");
  o.json = args.has("json");
  o.table = args.value("table");
  o.files = args.operands();
  if (args.has("table") && !o.rows) return args.usageError("--table needs --rows");
  for (const std::string& path : o.files) {
    std::string reason = unreadableReason(path);
    if (reason.empty()) continue;
    std::fprintf(stderr, "orvik-diff: %s: cannot read: %s\n", path.c_str(), reason.c_str());
    return kTrouble;
  }
  ComparedSide a = readComparedSide(o.files[0]);
  ComparedSide b = readComparedSide(o.files[1]);
  // A name found in just one file passes, because an added or dropped table has rows to list.
  if (!o.table.empty() && !firstNamed(a.tables, o.table) && !firstNamed(b.tables, o.table)) {
    std::fprintf(stderr, "orvik-diff: no table %s in either file\n", o.table.c_str());
    return kTrouble;
  }
  FileComparison comparison = compareFiles(a.compared(), b.compared());
  if (o.json)
    std::printf("%s\n", toJson(DiffReply{a, b, comparison}).c_str());
  else
    printSummary(a, b, comparison);
  if (o.rows) {
    for (const TableComparison& t : comparison.tables)
      if (o.table.empty() ? t.state != TableState::Same : t.name == o.table)
        printRows(a, b, t.name, o.json);
  }
  std::fflush(stdout);
  // Two files that are not Orvik files give kDifferent even if their bytes are identical.
  bool same = a.orvikFile && b.orvikFile && sameSchemaAndRows(comparison);
  return same ? kSame : kDifferent;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::run(argc, argv); }

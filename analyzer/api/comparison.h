// "/api/diff" and "/api/diff-rows": the open database (file A) compared with
// another file (file B), opened read-only for the comparison alone. The
// reply shapes are shared with the orvik-diff tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/database.h"
#include "http/message.h"
#include "output/json.h"
#include "reading/comparison.h"
#include "reading/header.h"

namespace orvik {

// One side of a comparison as read for it: the path, the header block as on
// disk now, the catalog (none for a file without the Orvik magic) and the
// file.
struct ComparedSide {
  std::string path;  // as shown in the reply
  HeaderInfo header;
  bool orvikFile = false;
  std::vector<TableInfo> tables;
  std::shared_ptr<const PageSource> file;

  ComparedFile compared() const { return {file.get(), tables}; }
};

// Reads the file at path for a comparison: header, catalog, open file.
ComparedSide readComparedSide(const std::string& path);

// The side of the open database: its file, its catalog read at open and
// its header block as on disk now. The caller holds db.mutex shared.
ComparedSide openDatabaseSide(const OpenDatabase& db);

// The "/api/diff" reply: {"a","b","header","pages","tables","changedPages",
// "damage","stopped"}.
struct DiffReply {
  const ComparedSide& a;
  const ComparedSide& b;
  const FileComparison& comparison;
};
void writeJson(JsonWriter& w, const DiffReply& reply);

// The reply's first members, "a", "b" and "header", which need no reading
// of pages: the streamed reply sends them first.
void writeDiffOpening(JsonWriter& w, const ComparedSide& a, const ComparedSide& b);
// The members after them, from "pages" to the end of the object.
void writeDiffRest(JsonWriter& w, const FileComparison& comparison);

// A header field that differs, named as "/api/header?times=1" names it,
// with each file's value as that reply writes it (encoded JSON).
struct HeaderDifference {
  std::string field;
  std::string a;
  std::string b;
};
std::vector<HeaderDifference> headerDifferences(const HeaderInfo& a, const HeaderInfo& b);
// [{"field","a","b"}, ...], [] when none.
void writeJson(JsonWriter& w, const std::vector<HeaderDifference>& differences);

// "same", "changed", "added", "dropped"; "added", "removed", "changed",
// "same" for rows.
std::string_view tableStateName(TableState state);
std::string_view rowChangeName(RowChange change);

// One row of "/api/diff-rows": {"pk","change","a","b","fields","pageA",
// "pageB"}; a and b are the rows' values (null on the side without the row).
struct DiffRowReply {
  const RowPair& pair;
  const TableInfo* tableA;
  const TableInfo* tableB;
};
void writeJson(JsonWriter& w, const DiffRowReply& row);

// "/api/diff?with=PATH[&progress=1]": the comparison, or {"e":"no db"},
// {"e":"not found"}.
void handleDiff(OpenDatabase& db, const std::string& cwd, const Request& req, Response& res);
// "/api/diff-rows?with=PATH&tb=NAME[&limit=N]": the rows of table NAME
// that differ, in ascending key order.
void handleDiffRows(OpenDatabase& db, const std::string& cwd, const Request& req, Response& res);

}  // namespace orvik

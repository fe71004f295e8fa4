// The table catalog: the chain of table pages that starts at the header's
// table-page field, each table's schema registry (every field it ever had
// and every schema version as positions into them), and each table's chain
// of index descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/json.h"
#include "http/message.h"
#include "storage/page.h"

namespace orvik {

struct Db;

// One master field of a table's registry.
struct MFInfo {
  std::string Name;
  uint8_t Type = 0;  // field-type code, bit 7 cleared
  std::string TypeName;
  int64_t Sz = 0;
  bool Dropped = false;
};

// One schema version: positions into the master fields.
struct VInfo {
  uint8_t Ver = 0;
  std::vector<std::string> Fields;  // null when empty
  Bytes Indices;
};

// One index descriptor.
struct IInfo {
  std::string Name;
  uint8_t Type = 0;
  std::string TS;
  uint32_t EP = 0;
  std::vector<int64_t> Flds;  // null when empty
};

// One table.
struct TInfo {
  std::string Name;
  uint64_t RowN = 0;
  uint16_t FSz = 0;
  uint32_t DP0 = 0;
  uint32_t IP0 = 0;
  uint32_t HP0 = 0;
  uint8_t ActiveVer = 0;
  std::vector<MFInfo> MasterFields;  // null when empty
  std::vector<VInfo> Versions;       // null when empty
  std::vector<IInfo> Idxs;           // null when empty
};

void writeJson(JsonWriter& w, const MFInfo& f);
void writeJson(JsonWriter& w, const VInfo& v);
void writeJson(JsonWriter& w, const IInfo& i);
void writeJson(JsonWriter& w, const TInfo& t);

// Field-type table: name and row size of a field-type code; "?" and 0 for a
// code outside 1 to 9.
std::string fName(uint8_t code);
int64_t fSz(uint8_t code);

// Index-type table: "Time", "Primary", "String", "Compose", "BTree" for 1 to
// 5, "?" otherwise.
std::string tNm(uint8_t code);

// A table's schema registry: active version, every field it ever had (in
// definition order) and every schema version.
struct Schema {
  uint8_t activeVer = 0;
  std::vector<MFInfo> masterFields;
  std::vector<VInfo> versions;
};

// Decodes the schema registry at page offset off of a table page. The
// registry is bounded by the page's end, not by the entry's variable-part
// length: a master field whose name passes the end ends the master list, a
// version whose positions pass the end keeps K zero positions and the next
// version is read two bytes after its version byte.
Schema parseSchemaFields(const Page& page, uint32_t off);

// Walks the index-meta chain that starts at page ip0, reading each page with
// rp: descriptors in page order, pages in chain order. A descriptor that is
// deleted, or whose entry page is 0, unreadable or not an index data page,
// is left out. The walk ends at a link of 0, at a page met before, and at a
// page that cannot be read or is not an index-meta page.
std::vector<IInfo> rIdxs(const std::string& fp, uint32_t ip0);

// Decodes the whole catalog of the file at fp, starting from the table-page
// field of the header copy hdr: table pages in chain order, live entries in
// page order. Empty (written null) when there is no live table. The walk
// ends at a link of 0, at a page met before (so a chain that loops through
// several pages ends too) and at a page that cannot be read in full.
std::vector<TInfo> pTabs(const std::string& fp, const HeaderBlock& hdr);

// "/api/tables": the catalog, or null.
void taH(Db& db, const Request& req, Response& res);
// "/api/table/<name>": the first table of that name, or {"e":"not found"}.
void tdH(Db& db, const Request& req, Response& res);

}  // namespace orvik

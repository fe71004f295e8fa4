// The table catalog: the chain of table pages that starts at the header's
// table-page field, each table's schema registry (every field it ever had
// and every schema version as positions into them), and each table's chain
// of index descriptors.
#pragma once

#include <httplib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "service/json.h"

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

// Decodes the whole catalog of the file at fp, starting from the table-page
// field of the header copy hdr. Empty (written null) when there is no live
// table. Table-page and index-meta chains that loop end at the first page
// met again.
std::vector<TInfo> pTabs(const std::string& fp, const std::array<uint8_t, 4096>& hdr);

// "/api/tables": the catalog, or null.
void taH(Db& db, const httplib::Request& req, httplib::Response& res);
// "/api/table/<name>": the first table of that name, or {"e":"not found"}.
void tdH(Db& db, const httplib::Request& req, httplib::Response& res);

}  // namespace orvik

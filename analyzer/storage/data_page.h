// Data pages: rows decoded by the schema version that wrote them.
//
// Layout (type byte uint8_t(PageType::Data)): next page u32 LE at 8, previous page u32 LE at
// 12, used bytes u32 LE at 16, stored row count u32 LE at 20, smallest and
// largest primary key u64 BE at 24 and 32. Rows follow from data_page::kFirstRow with no
// gaps: a u32 LE length L, then L stored bytes. A stored row of 8 bytes or
// more starts with its primary key (u64 BE); the rest is the row data. A
// shorter one has no key and is all row data. Row data is the schema-version
// byte followed by the values of that version's fields back to back, each as
// wide as its master field; dropped fields take no bytes.
//
// The walk over the rows is bounded by the page's end, never by the used
// count; the stored count only limits how many rows are taken. It ends at a
// length prefix that does not fit, a zero length, or a row that would pass
// the page's end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "http/json.h"
#include "http/message.h"
#include "storage/catalog.h"
#include "storage/page.h"

namespace orvik {

struct Db;

// One decoded row.
struct DR {
  int64_t I = 0;        // position on the page, from 0
  uint64_t PKID = 0;    // primary key; 0 when the stored row is shorter than 8 bytes
  uint8_t SchemaV = 0;  // first byte of the row data; 0 when it is empty
  std::string Hex;      // hex of the first 64 stored bytes, "..." when there are more
  std::string Decoded;  // "v<ver>, name=value, ..."
};

// One decoded data page.
struct DP {
  uint32_t ID = 0;
  uint32_t Nx = 0;
  uint32_t Pv = 0;
  uint32_t Cn = 0;  // stored row count, not the rows decoded
  uint64_t Mx = 0;
  uint64_t Mn = 0;
  double Us = 0;
  std::vector<DR> Rs;  // null when no row was decoded
};

void writeJson(JsonWriter& w, const DR& r);
void writeJson(JsonWriter& w, const DP& p);

// Text of one field value: signed big-endian integers for codes 1 to 4 (1, 2,
// 4 and 8 bytes), otherwise the bytes with trailing zero bytes removed, or
// "(empty)" when nothing remains. An integer code given fewer bytes than its
// width is rendered as text.
std::string decodeFieldValue(std::span<const uint8_t> buf, uint8_t typ);

// The first version of t numbered ver, or nothing.
const VInfo* findVersion(const TInfo& t, uint8_t ver);

// The field values of one row's data as text. The version is taken from the
// first table of tabs (in order) that has a version numbered schemaV.
std::string decodeRowData(std::span<const uint8_t> rowData, uint8_t schemaV,
                          std::span<const TInfo> tabs);

// Decodes page b, read as page pid, with the versions of tabs. Nothing when
// it is not a data page.
std::optional<DP> pDP(uint32_t pid, const Page& b, std::span<const TInfo> tabs);

// Reads page pid of the file at fp and decodes it. Nothing when the page
// cannot be read or is not a data page.
std::optional<DP> rDP(const std::string& fp, uint32_t pid, std::span<const TInfo> tabs);

// The tables whose versions decode rows: the first table of tabs named tb
// alone, or the whole catalog when tb is empty or names no table.
std::span<const TInfo> rowTables(std::span<const TInfo> tabs, const std::string& tb);

// "/api/data-page?id=<page>[&tb=<table>]": the decoded page, or {"e":"err"}.
void dpH(Db& db, const Request& req, Response& res);

}  // namespace orvik

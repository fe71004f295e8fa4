// The page census: every page of the file with its type and fill.
//
// Pages 1 to (size - kHeaderBlockSize) / kPageSize, the pages that lie wholly inside the
// file, are read in ascending id. A page on the free-page chain (walked
// from the header copy's free start) counts as type 0 "free" whatever its
// first byte holds, since the big-endian free link occupies the type byte.
// Usage is the used byte count at offset 16 as a percentage, capped at 100.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/json.h"
#include "http/message.h"
#include "storage/page.h"

namespace orvik {

struct Db;

struct PageItem {
  uint32_t ID = 0;
  int64_t Type = 0;     // 0 for a page in the free set, else its type byte
  std::string_view TS;  // type name, from the constant type-name table
  double Us = 0;        // usage percentage, capped at 100
};

struct PagesResult {
  std::optional<std::vector<PageItem>> Pages;  // made in advance: [] when nothing was read
  int64_t Total = 0;
  // Pages per type name, eight keys written in ascending order; null in the
  // empty record.
  std::optional<std::map<std::string, int64_t>> Counts;
};

void writeJson(JsonWriter& w, const PageItem& p);
void writeJson(JsonWriter& w, const PagesResult& r);

// The census of pages 1 to numPages of the open file f, with the free set
// walked from freeStart. A page that cannot be read ends the list there
// (the file shrank after its size was taken); pages before it stay listed.
PagesResult rCensus(const PageFile& f, uint32_t numPages, uint32_t freeStart);

// The census of the file at fp, with the free chain from the header copy
// hdr. The empty record when the size cannot be had, the file holds no whole
// page or cannot be opened. A read failure ends the list where it happens.
PagesResult rPages(const std::string& fp, const HeaderBlock& hdr);

// "/api/pages": the census, or {"e":"no db"}.
void pagesH(Db& db, const Request& req, Response& res);

}  // namespace orvik

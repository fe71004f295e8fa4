// The page census: every page of the file with its type and fill.
//
// Pages 1 to (size - kHeaderBlockSize) / kPageSize, the pages that lie wholly inside the
// file, are read in ascending id. A page on the free-page chain (walked
// from the header copy's free start) counts as type 0 "free" whatever its
// first byte holds, since the big-endian free link occupies the type byte.
// Usage is the used byte count at offset 16 as a percentage, capped at 100.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// The census in its compact form, for a page map of many pages, produced a
// batch of pages at a time so that a reply can be sent while the file is
// read: a 4-byte little-endian page count N, then one 3-byte record per page
// from page 1 in ascending id: the census type code (0 for a page in the free
// set, else the page's type byte), then the used-byte count capped at kPageSize as
// a little-endian u16. A page that cannot be read ends the records early.
class CensusStream {
 public:
  static constexpr size_t COUNT_BYTES = 4;
  static constexpr size_t RECORD_BYTES = 3;

  // The census of pages 1 to numPages of file, free set walked from
  // freeStart on the first call of next. A null file gives N = 0.
  CensusStream(std::unique_ptr<PageFile> file, uint32_t numPages, uint32_t freeStart);

  // Appends the next bytes of the stream to out, the records of at most
  // maxPages pages; false, with nothing appended, once the stream has ended.
  bool next(std::string& out, uint32_t maxPages);

  uint32_t pagesListed() const { return listed_; }

 private:
  std::unique_ptr<PageFile> file_;
  uint32_t numPages_;
  uint32_t freeStart_;
  std::vector<bool> free_;
  bool started_ = false;
  bool ended_ = false;
  uint32_t listed_ = 0;
};

// The compact census of the file at fp with the free chain from the header
// copy hdr: N = 0 when the file has no whole page or cannot be opened.
CensusStream openCensusStream(const std::string& fp, const HeaderBlock& hdr);

// Sends the next chunk of stream through write, or calls done once the
// stream has ended. False when write failed: the reply stops there and no
// further page is read.
bool sendCensusChunk(CensusStream& stream, const BodyWriter& write,
                     const std::function<void()>& done);

// "/api/pages": the census, or {"e":"no db"}; with fmt=bin the compact
// census, streamed.
void pagesH(Db& db, const Request& req, Response& res);

}  // namespace orvik

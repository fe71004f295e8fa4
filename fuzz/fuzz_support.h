// Shared pieces of the fuzz harnesses: a database file held in memory and
// opened as the service opens one, the reads each endpoint makes of it
// (the decoder the endpoint calls, then the reply's JSON shape, written and
// dropped), and the small databases the harnesses start from, written with
// the project's writer.
//
// The harnesses call the decoders on a MemoryPageSource directly: no file,
// no request parsing, no reply decoding, so an input costs what its decoding
// costs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "layout/byte_order.h"
#include "reading/catalog.h"
#include "reading/page_source.h"
#include "writer/builder.h"

namespace orvik::fuzz {

// A database file in memory, opened: the header block copied and the
// catalog read as "/api/open-db" reads them. One object serves input after
// input, keeping its memory.
class MemoryDatabase {
 public:
  MemoryDatabase() : source_({}) {}
  explicit MemoryDatabase(std::span<const uint8_t> fileBytes) : source_({}) { open(fileBytes); }

  // Opens fileBytes as the database.
  void open(std::span<const uint8_t> fileBytes);

  const PageSource& pages() const { return source_; }
  const HeaderBlock& header() const { return header_; }
  const std::vector<TableInfo>& tables() const { return tables_; }
  const VersionOwners& versionOwners() const { return versionOwners_; }

  // Replaces the bytes of page pageId (the file grows when it is past the
  // end); the header copy and the catalog stay as read at open, as they do
  // in the service when the file changes under it.
  void writePage(uint32_t pageId, std::span<const uint8_t> bytes);

 private:
  MemoryPageSource source_;
  HeaderBlock header_{};
  std::vector<TableInfo> tables_;
  VersionOwners versionOwners_;
};

// "/api/stats", "/api/tables" and "/api/table/<name>" of each table (also
// with damage=1).
void readCatalogReplies(const MemoryDatabase& db);

// "/api/header", "/api/page-bytes" of the header block, "/api/pages" (the
// census), "/api/free-pages" (also with damage=1).
void readFileReplies(const MemoryDatabase& db);

// "/api/data-page" of one page id, over the whole catalog and each of the
// first tables alone.
void readDataPageReplies(const MemoryDatabase& db, uint32_t pageId);

// Reads of one page id with every decoder of the service: data page (over
// the whole catalog and each of the first tables alone), index page by
// every index type (the reply written for byteViewType), where each field
// of the page lies (an index node read by byteViewType), heap chain from it, and primary-key
// descents from it for keys taken from the page itself (page, when given, holds its bytes);
// and the views' findings about the page read each of those ways (damage=1), the page read
// as a table page and an index-meta page, and the children of String and Compose nodes
// read from their entries' last bytes (children=1).
void readPageEveryWay(const MemoryDatabase& db, uint32_t pageId, const Page* page,
                      uint8_t byteViewType);

// "/api/rows" of each of the first live tables and deleted entries, in both
// formats, with salvage, and with a filter on a field. Aborts (a finding of
// the fuzzer) when an export does not end with its last line, writes a row
// (a page and position) twice, or reads more pages than the file holds.
void exportRowsEveryWay(const MemoryDatabase& db);

// "/api/check": the integrity check, its JSON reply and the sentence of each
// finding, with every page's owner and of the file alone. Aborts (a finding
// of the fuzzer) when the report does not hold together: an owner or page
// out of range, pages by owner or owner runs that do not add up to the
// file's pages, or no finding at all for a file whose decoders
// stop at damage (catalog, free chain, heap chains, data pages). Then the
// space report of the file, held to the same: its groups adding up to the
// check's pages and each group's fill counts to its pages; and one stopped
// at its first progress call.
void checkEveryWay(const PageSource& source);

// "/api/diff" and "/api/diff-rows" of every table: the file compared with
// a fixed database (the first seed database) both ways, and with itself.
// Aborts when a comparison of the file with itself finds a difference, or
// when the page counts do not add up to the pages of the longer file.
void compareEveryWay(const MemoryDatabase& db);

// The small databases the harnesses and their seed corpora start from:
// between them every page type, every index type, several schema versions
// with dropped fields, multi-level trees, a deleted table entry, heap and
// free chains.
std::vector<DbSpec> seedDatabases();

}  // namespace orvik::fuzz

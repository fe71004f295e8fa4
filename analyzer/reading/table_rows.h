// The rows of one table, read along its data chain: the first data page of
// its entry, then each page's next link, the rows of a page in page order,
// each with the schema version of the table that wrote it.
//
// The walk reads what is healthy and says where and why it stopped being so.
// A row that would pass the page end (or a stored row count the rows do not
// fill) ends that page's rows, and the walk goes on along the next link. A
// link past the end of the file, to a page that cannot be read or is not a
// data page, or back to a page already read ends the walk. Each of these,
// and rows whose version the table lacks, is noted as the integrity check
// would note it, in the order the walk met them.
//
// Memory: one page, and one bit per page of the file for the pages read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "reading/catalog.h"
#include "reading/chain_pages.h"
#include "reading/check.h"
#include "reading/data_page.h"
#include "reading/page_source.h"

namespace orvik {

// The version of table that decodes row, or null when the table has no
// version of the row's number.
const SchemaVersion* rowSchemaVersion(const TableInfo& table, const StoredRow& row);

// True when row's version is one the table lacks and the row holds data for
// it (more than a primary key): the rows the check counts as damage.
bool rowVersionMissing(const TableInfo& table, const StoredRow& row);

// True when row could be one of table's rows found off its chain: the table
// has the row's version and the stored row is exactly as long as a row of
// it, the primary key, the version byte and the version's fields that are
// not dropped.
bool rowFitsTable(const TableInfo& table, const StoredRow& row);

// The data pages no data chain reaches: pages of the data type that none of
// the chains starting at chainStarts (first data pages, of live tables and
// deleted entries alike) passes through, one flag a page by page id (index 0
// unused). A chain ends where the walk of DataChainWalk ends it. Reads the
// prefix of every page once, in file order, through the source's runs of
// prefix reads; memory: five bytes a page.
std::vector<bool> orphanDataPages(const PageSource& source, std::span<const uint32_t> chainStarts);

class DataChainWalk {
 public:
  // Walks the data chain of table (a live table or a deleted entry), which
  // must outlive the walk. The file's size is taken once, here.
  DataChainWalk(const PageSource& source, const TableInfo& table);

  // The next data page of the chain with its rows, or null once the chain
  // ended (at a link of 0, or at damage). The page stays valid until the
  // next call; the walk does not look at it again, so the caller may move
  // it away.
  DataPageView* nextPage();

  // What the walk met so far, in order. Each finding has owner 0: the table
  // is the walk's own.
  const std::vector<Finding>& damage() const { return damage_; }

  // Every page the walk read, one bit a page; for salvage, to know what
  // the chain reached.
  const std::vector<bool>& pagesRead() const { return pagesRead_; }

 private:
  bool enterPage(uint32_t pageId);
  void noteRowDamage(const DataPageView& view, const Page& page, const DamageNotes& notes);
  void error(FindingKind kind, uint32_t page, Field field, uint64_t found, uint64_t expected = 0);

  const TableInfo& table_;
  ChainPageReader chainPages_;
  uint32_t pages_ = 0;
  uint32_t next_ = 0;      // the page the link leads to; 0 at the end
  uint32_t linkFrom_ = 0;  // the page holding that link (the table page first)
  Field linkField_ = Field::FirstDataPage;
  bool ended_ = false;
  std::vector<bool> pagesRead_;
  std::optional<DataPageView> current_;
  std::vector<Finding> damage_;
};

}  // namespace orvik

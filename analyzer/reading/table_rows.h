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
// would note it: what is off in a page's rows by decodeChainPage, page by
// page, and a link by the walk, where the chain ends.
//
// Memory: the pages held, and one bit per page of the file for the pages
// read.
#pragma once

#include <cstdint>
#include <memory>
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

// A page of a data chain as the walk read it: whole, and of the data type.
struct ChainPage {
  uint32_t pageId = 0;
  std::shared_ptr<const Page> page;
};

// The walk along a data chain's links: it reads each page whole and checks
// the link that led there, and leaves the rows to decodeChainPage, so that
// other threads may decode the pages while the walk reads on.
class DataChainWalk {
 public:
  // Walks the data chain of table (a live table or a deleted entry). The
  // file's size is taken once, here.
  DataChainWalk(const PageSource& source, const TableInfo& table);

  // The next page of the chain, or nothing once the chain ended (at a link
  // of 0, or at damage). Holding a page keeps its bytes; the walk's reader
  // reuses a buffer once no page of it is held, so only the thread that
  // walks may let pages go.
  std::optional<ChainPage> nextPage();

  // Where the walk ended at damage, if it did: a link past the end of the
  // file, to a page that cannot be read or is not a data page, or back to a
  // page already read. Owner 0: the table is the walk's own.
  const std::vector<Finding>& damage() const { return damage_; }

 private:
  bool enterPage(uint32_t pageId);
  void error(FindingKind kind, uint32_t page, Field field, uint64_t found, uint64_t expected = 0);

  ChainPageReader chainPages_;
  uint32_t pages_ = 0;
  uint32_t next_ = 0;      // the page the link leads to; 0 at the end
  uint32_t linkFrom_ = 0;  // the page holding that link (the table page first)
  Field linkField_ = Field::FirstDataPage;
  bool ended_ = false;
  std::vector<bool> pagesRead_;
  std::vector<Finding> damage_;
};

// The rows of page, a page of table's data chain that the walk read, and
// what is off in them, added to damage in the order the check notes it:
// rows of a version the table lacks (one finding for the page), then where
// the rows stopped short of the stored count. Decodes into view, whose
// room for rows is kept (decodeDataPageInto); the view points into page's
// bytes without holding them: the caller keeps page while it uses the view.
void decodeChainPage(const TableInfo& table, const ChainPage& page, DataPageView& view,
                     std::vector<Finding>& damage);

}  // namespace orvik

// Two database files compared at every level: their pages by their bytes,
// each table's schema registry, and each table's rows paired by primary key.
//
// File A and file B are both only read. Tables are paired by name among
// the live tables of each catalog (the first table of a name); a table only
// in A is dropped, one only in B added. Rows are walked along each table's
// data chain from its first data page, which holds the rows in ascending
// key order, so two tables are paired in one pass with one data page of each
// file in memory, whatever the tables' sizes. A row whose key is not above
// the key before it in its chain is left out of the pairing (a note says
// so); a chain that leads back into itself ends the walk.
//
// A pair of rows of one key is changed when a field that both tables have
// live (same name, dropped in neither) holds different values: integers
// compared as numbers, text with trailing zero bytes removed, an integer
// never equal to a text; a field the row's version does not store has no
// value, which differs from any value. Each row is decoded by a version of
// its own table; a pair where either table lacks its row's version is
// changed when the stored bytes differ.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "reading/catalog.h"
#include "reading/chain_pages.h"
#include "reading/damage.h"
#include "reading/data_page.h"
#include "reading/header.h"
#include "reading/page_source.h"

namespace orvik {

// One side of a comparison: where its pages come from and its catalog.
struct ComparedFile {
  const PageSource* source = nullptr;
  std::span<const TableInfo> tables;
};

// Consecutive page ids firstPage, firstPage + 1, ... (count of them).
struct PageRun {
  uint32_t firstPage = 0;
  uint32_t count = 0;
  friend bool operator==(const PageRun&, const PageRun&) = default;
};

// Page id by page id from 1 over the whole pages of both files. The header
// block is not a page.
struct PageComparison {
  uint32_t pagesA = 0;  // whole pages in each file
  uint32_t pagesB = 0;
  uint64_t same = 0;     // ids whose 16,384 bytes are equal in both files
  uint64_t changed = 0;  // ids whose bytes differ
  uint64_t onlyA = 0;    // ids past the end of B
  uint64_t onlyB = 0;    // ids past the end of A
  // Every id that is not the same (changed, only in A, only in B), in
  // ascending runs.
  std::vector<PageRun> differing;
  // Pages of each file whose type byte says data page: what the row walks
  // will read at most, for their progress.
  uint64_t dataPagesA = 0;
  uint64_t dataPagesB = 0;
  // The pages compared; fewer than the larger page count when a read
  // failed (the file shrank while it was read).
  uint64_t compared = 0;
  bool stopped = false;  // keepGoing said stop
};

enum class RowChange : uint8_t { Same, Changed, Added, Removed };

// Rows of one table, as the pairing counted them.
struct RowCounts {
  uint64_t same = 0;
  uint64_t changed = 0;
  uint64_t added = 0;    // only in B
  uint64_t removed = 0;  // only in A
  friend bool operator==(const RowCounts&, const RowCounts&) = default;
};

// How two tables' schema registries differ.
struct SchemaComparison {
  std::vector<std::string> fieldsAdded;    // live in B, absent or dropped in A
  std::vector<std::string> fieldsDropped;  // live in A, absent or dropped in B
  std::vector<uint8_t> versionsAdded;      // version numbers B has and A lacks
  uint8_t activeVersionA = 0;
  uint8_t activeVersionB = 0;
  // Fields (names, types, dropped flags), versions and the active version
  // all equal.
  bool same = true;
};

SchemaComparison compareSchemas(const TableInfo& a, const TableInfo& b);

// The field names that both tables have live, in A's field order, with
// their positions in each table's fields.
struct SharedField {
  std::string_view name;
  uint8_t positionA = 0;
  uint8_t positionB = 0;
};
std::vector<SharedField> sharedLiveFields(const TableInfo& a, const TableInfo& b);

// The rows of one table in chain order, one data page at a time. Rows whose
// key is not above the last row taken are skipped, one note a page
// (DamageKind::RowKeyOutOfOrder); the walk ends at a link of 0, a page that
// cannot be read or is not a data page, and a link that leads back into the
// chain (found without remembering the pages walked).
class DataChainRows {
 public:
  // table may be null: no rows.
  DataChainRows(const PageSource& source, const TableInfo* table, DamageNotes* damage);
  // The row at the cursor, or null once the chain has ended.
  const StoredRow* row() const;
  // The data page that holds row().
  uint32_t pageId() const { return page_ ? page_->pageId : 0; }
  // The page that holds row(), or null; and whether row() is its first row.
  const DataPageView* page() const { return page_ ? &*page_ : nullptr; }
  bool atFirstRow() const { return page_ && rowIndex_ == 0; }
  void advance();
  uint64_t pagesRead() const { return pagesRead_; }

 private:
  void settle();
  bool loadPage(uint32_t pageId);
  bool loopsBack(uint32_t pageId);

  ChainPageReader pages_;
  DamageNotes* damage_;
  std::optional<DataPageView> page_;
  size_t rowIndex_ = 0;
  std::optional<uint64_t> lastKey_;
  bool notedDisorder_ = false;  // on the current page
  uint64_t pagesRead_ = 0;
  // Brent's cycle search over the pages walked: the page a loop would
  // come back to, the steps since it was set and the next step count at
  // which it moves on.
  uint32_t loopMark_ = 0;
  uint64_t stepsSinceMark_ = 0;
  uint64_t markEvery_ = 1;
};

// One primary key as the pairing found it.
struct RowPair {
  uint64_t primaryKey = 0;
  RowChange change = RowChange::Same;
  const StoredRow* a = nullptr;  // the rows (null on the side that lacks one),
  const StoredRow* b = nullptr;  // valid until the next call of next()
  uint32_t pageA = 0;            // the data page each lies on, 0 for none
  uint32_t pageB = 0;
  // The shared live fields whose values differ (names of A's fields), for
  // a changed pair whose rows both decode; empty otherwise.
  std::vector<std::string_view> differingFields;
};

// Pairs the rows of table a (in file a) with those of table b (in file b)
// by primary key, in ascending key order. Either table may be null (a table
// only in one file: every row is added or removed).
//
// When both walks enter a page at its first row and the two pages hold the
// same rows byte for byte (from the row count to the end of the last row;
// their links may differ), and the tables' schemas are the same, every pair
// of those pages is the same without decoding a value: a copy whose pages
// were moved, or left as they were, is compared at the speed of reading.
class RowPairing {
 public:
  RowPairing(const PageSource& sourceA, const TableInfo* a, const PageSource& sourceB,
             const TableInfo* b, DamageNotes* damageA = nullptr, DamageNotes* damageB = nullptr);
  // The next pair, or false at the end of both tables.
  bool next(RowPair& pair);
  uint64_t pagesRead() const { return rowsA_.pagesRead() + rowsB_.pagesRead(); }

 private:
  void comparePair(RowPair& pair);
  bool onSharedPages();
  bool sameLayout(uint8_t versionNumber);
  void collectValues(const StoredRow& row, const TableInfo& table, const SchemaVersion& version,
                     std::vector<std::span<const uint8_t>>& values, std::vector<bool>& present);

  const TableInfo* tableA_;
  const TableInfo* tableB_;
  DataChainRows rowsA_;
  DataChainRows rowsB_;
  std::vector<SharedField> shared_;
  bool advanceA_ = false;  // the rows handed out last, moved past on the next call
  bool advanceB_ = false;
  bool sameSchemas_ = false;
  // Per version number: whether both tables decode a row of that version
  // alike (the same positions of the same fields), so that rows of equal
  // stored bytes hold equal values; -1 until asked.
  std::array<int8_t, 256> sameLayout_;
  // The pages found to hold the same rows, by the walks' page counts; 0
  // for none.
  uint64_t sharedPageA_ = 0;
  uint64_t sharedPageB_ = 0;
  // One slot per field of each table, reused from row to row.
  std::vector<std::span<const uint8_t>> valuesA_, valuesB_;
  std::vector<bool> presentA_, presentB_;
};

// True when a field of type code typeA holding bytesA and one of typeB
// holding bytesB hold the same value: both integers (codes 1 to 4) of the
// same number, or both text equal once trailing zero bytes are removed.
bool sameFieldValue(uint8_t typeA, std::span<const uint8_t> bytesA, uint8_t typeB,
                    std::span<const uint8_t> bytesB);

enum class TableState : uint8_t { Same, Changed, Added, Dropped };

struct TableComparison {
  std::string name;
  TableState state = TableState::Same;
  SchemaComparison schema;  // of a table in both files; empty otherwise
  RowCounts rows;
};

// Where the comparison is, for a progress line: first the pages (done and
// total page ids), then the rows (data pages read of the data pages the
// two files hold).
struct ComparisonProgress {
  enum class Phase : uint8_t { Pages, Rows } phase = Phase::Pages;
  uint64_t done = 0;
  uint64_t total = 0;
};

// Called now and then while the comparison runs; false stops it.
using KeepComparing = std::function<bool(const ComparisonProgress&)>;

// What a walk could not read, and in which file ('a' or 'b') and table
// (empty for the pages' comparison and the catalog).
struct ComparisonDamage {
  char file = 'a';
  std::string table;
  DamageNote note;
};

struct FileComparison {
  PageComparison pages;
  // A's tables in catalog order (same, changed or dropped), then the tables
  // only in B in B's order.
  std::vector<TableComparison> tables;
  std::vector<ComparisonDamage> damage;
  bool stopped = false;  // keepGoing said stop: the counts so far
};

// Compares the pages and every table's schema and rows: the pages on
// threads of their own while the tables' rows are paired on others, a
// table a thread at a time (up to one thread a core each). keepGoing (may
// be empty) is asked on the calling thread now and then (as the pairing
// starts, then every 50 ms until both are done); once it says stop, both
// stop within a few hundred data pages.
FileComparison compareFiles(const ComparedFile& a, const ComparedFile& b,
                            const KeepComparing& keepGoing = {});

// The pages alone (the first part of compareFiles), read on up to one
// thread a core.
PageComparison comparePages(const PageSource& a, const PageSource& b,
                            const KeepComparing& keepGoing = {},
                            std::vector<ComparisonDamage>* damage = nullptr);

// True when the header block starts with the magic of an Orvik file. A
// file without it has no catalog worth comparing: the comparison is given
// no tables for it.
bool hasOrvikMagic(const HeaderInfo& header);

// True when the comparison found the same schema and rows: every table is
// the same and none was added or dropped.
bool sameSchemaAndRows(const FileComparison& comparison);

}  // namespace orvik

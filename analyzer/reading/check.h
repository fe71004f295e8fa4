// The integrity check: one walk from the header block that gives every page
// of the file to its owner (the catalog, a table's data chain, heap chain or
// index-meta chain, one index tree, the free chain) and notes what does not
// add up. A plain record comes out: pages by owner and the findings, each
// with the values a sentence about it needs; no display text.
//
// Reads: the header block; the 20-byte prefix of every page in file order;
// the table and index-meta pages in chain order; every index node once, level
// by level; the data pages of each table in file order. When a data page's
// keys and the entries of its table's primary index that point to it do not
// add up, that page and the index's leaves that point to it are read once
// more to name the keys. Memory: 20 bytes per page, 12 more per page of a
// file whose tables have primary indexes, 12 per primary-index leaf, and a
// little per table and index; naming the keys holds the keys of at most
// 262,144 rows at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reading/page_source.h"

namespace orvik {

enum class Severity : uint8_t { Error, Warning };

enum class FindingKind : uint8_t {
  Magic,            // the magic is not "ORVK"
  PageSize,         // the page-size field is not 16,384
  FileSize,         // the size is not the header block plus whole pages
  HeaderCount,      // the header claims more pages than the file holds
  TableCount,       // the header's table count differs from the live tables found
  LinkZero,         // a link is 0 where a page is expected
  LinkPastEnd,      // a link points past the last page of the file
  LinkType,         // a link points to a page of the wrong type
  Loop,             // a link leads back to a page already on the same chain or tree
  LinkMirror,       // next and previous links do not mirror each other
  DoubleClaim,      // a page reached from two owners
  Orphan,           // pages nothing reaches (a run of them)
  FreeCount,        // the free chain's length differs from the header's free count
  CountOverflow,    // a stored count or length larger than what fits
  RowOverrun,       // a row whose length passes the page end
  KeyOrder,         // index keys out of order, within a node or across siblings
  KeyBounds,        // a data page's stored smallest/largest key against its rows
  RowCount,         // a table's row count against the rows found on its data pages
  RowVersion,       // rows whose schema version the table does not have
  RegistryOverlap,  // a schema registry longer than its entry states: it runs into what follows
  Unreadable,       // a page that could not be read (the file shrank)
  IndexEntry,       // primary-index leaf entries whose data page does not hold their key
  IndexRow,         // rows of a data page that no entry of the table's primary index leads to
};

// The link or field a finding is about.
enum class Field : uint8_t {
  None,
  NextLink,
  PrevLink,
  ChildLink,           // an internal index entry's child
  DataLink,            // a leaf index entry's data page
  FreeLink,            // the next-free link of a free page
  FirstTablePage,      // header
  FirstFreePage,       // header
  NextFreePageId,      // header
  FreePageCount,       // header
  FirstDataPage,       // table entry
  FirstHeapPage,       // table entry
  FirstIndexMetaPage,  // table entry
  EntryPage,           // index descriptor: the tree's first node
  UsedBytes,           // page prefix
  RegistryLength,      // table entry: length of the schema registry
  RegistryFields,      // schema registry: the field count and the fields' name lengths
  RegistryVersions,    // schema registry: the version count and the versions' position counts
  RegistryPosition,    // a schema version's position into the master fields
  DescriptorFields,    // index descriptor: covered field count
  StoredRowCount,      // data page
  EntryCount,          // index node
  SmallestKey,         // data page
  LargestKey,          // data page
};

enum class OwnerKind : uint8_t { None, Catalog, Data, Heap, IndexMeta, Index, Free };
constexpr size_t kOwnerKinds = 7;

// Who a page belongs to: the catalog and the free chain have no names; the
// others name their table (and index) as stored.
struct Owner {
  OwnerKind kind = OwnerKind::None;
  std::string table;
  std::string index;
  uint8_t indexType = 0;  // Index: the type byte of its descriptor
};

struct Finding {
  Severity severity = Severity::Error;
  FindingKind kind = FindingKind::Unreadable;
  uint32_t page = 0;   // the page the finding is about; 0 for the file or its header block
  uint32_t owner = 0;  // index into CheckReport::owners; 0 when not known
  Field field = Field::None;
  uint64_t found = 0;       // the value stored: a link target, a count, a key, a length
  uint64_t expected = 0;    // what would be sound: pages in the file, a count that fits, ...
  uint32_t otherOwner = 0;  // DoubleClaim: the owner that reached the page first
  uint8_t foundType = 0;    // LinkType: the type byte of the page the link reaches
  // The row of a data page, or the entry of an index node, the finding
  // names first (kNoPosition when it is about the page as a whole).
  uint32_t position = kNoPosition;
  uint64_t key = 0;       // IndexEntry, IndexRow: the key of that entry or row
  uint32_t dataPage = 0;  // IndexEntry: the data page that entry points to (expected 1: a
                          // data page that is not on the table's data chain)
  static constexpr uint32_t kNoPosition = UINT32_MAX;
};

// Consecutive pages with one owner.
struct OwnerRun {
  uint32_t firstPage = 0;
  uint32_t count = 0;
  uint32_t owner = 0;  // index into CheckReport::owners; 0 for pages nothing reaches
};

struct CheckReport {
  uint32_t pages = 0;  // whole pages in the file
  // Not an Orvik file (a wrong magic and no catalog where the header says):
  // the magic's finding is the only one, and no page is counted (pages 0).
  bool foreign = false;
  std::vector<Owner> owners{{}};                         // owners[0]: no owner
  std::array<uint32_t, kOwnerKinds> pagesByOwnerKind{};  // [None]: orphan pages
  std::vector<Finding> findings;                         // in the order the walk met them
  // With CheckOptions::pageOwners: the owner of every page, pages 1 to
  // `pages` in ascending runs (a new run wherever the owner changes).
  std::vector<OwnerRun> ownerRuns;
  // False when the observer stopped the walk before its end.
  bool complete = true;
};

struct DataPageView;

// An index node's header (bytes 22 to 28), as the walk reads it.
struct IndexNodeHeader {
  bool leaf = false;
  uint32_t entryLength = 0;    // the length entries take (a stored 0 to 4 is 12)
  uint32_t storedCount = 0;    // as stored
  uint32_t entriesInPage = 0;  // the stored count, or the entries that fit when it is more
};

// Whoever measures the pages the walk reads (the space report): each page
// reaches it once, with the owner the walk gave it (the first to reach it).
class CheckObserver {
 public:
  virtual ~CheckObserver() = default;
  // A node of an index tree, depth 0 being its entry page.
  virtual void indexNode(uint32_t owner, uint32_t depth, const IndexNodeHeader& node) = 0;
  // Before the data pages are read: the readers dataPageRows will tell
  // apart, at the most.
  virtual void dataPageReaders(unsigned /*readers*/) {}
  // A data page of a data owner, its rows as the data-page decoder reads
  // them, on the thread that read it. Readers call this at once, each for
  // pages of its own, in no order: reader (below the count dataPageReaders
  // gave) tells them apart, for an observer to keep what each makes of its
  // pages apart. The view lasts only for the call.
  virtual void dataPageRows(unsigned /*reader*/, uint32_t /*owner*/, const DataPageView& /*page*/) {
  }
  // The same page again, on the walk's thread, taken in page order after
  // its rows went to dataPageRows.
  virtual void dataPage(uint32_t owner, const DataPageView& page) = 0;
  // Once the walk is done, every page in ascending id: its owner (0 for none)
  // and the used byte count its prefix holds.
  virtual void ownedPage(uint32_t pageId, uint32_t owner, uint32_t prefixUsedBytes) = 0;
  // Asked between pages read whole; false ends the walk where it is (the
  // report is then incomplete, and ownedPage is not called).
  virtual bool keepGoing() { return true; }
};

struct CheckOptions {
  // Only the file itself: the magic, the page-size field, the size and the
  // header's page counts, from the header block and the file's size; no
  // page is read and no page gets an owner.
  bool fileOnly = false;
  // Keep every page's owner in CheckReport::ownerRuns.
  bool pageOwners = false;
  // Read only the header (32 bytes) of an index tree's leaves, not their
  // entries: no key-order or data-link findings about leaves, and no
  // primary index held against the data pages.
  bool leafHeadersOnly = false;
  CheckObserver* observer = nullptr;
};

// Checks the file behind source (its size as the source reports it; none
// counts as empty).
CheckReport checkDatabase(const PageSource& source, const CheckOptions& options = {});

// True when a finding of severity error is in the report.
bool hasErrors(const CheckReport& report);

}  // namespace orvik

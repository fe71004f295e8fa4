// Findings about one structure read alone: a data page, an index node, a
// table page, an index-meta page, a heap chain or the free chain walked from
// its start. The integrity check reports them in its walk over the whole
// file; a view of one structure reports the same findings about it, so that
// both say the same thing about the same bytes.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "reading/catalog.h"
#include "reading/chains.h"
#include "reading/check.h"
#include "reading/damage.h"
#include "reading/data_page.h"
#include "reading/page_source.h"

namespace orvik {

// What the findings about one structure need to know of the other pages of
// the file: how many whole pages it holds, and the type byte of one of them.
class PageTypes {
 public:
  virtual ~PageTypes() = default;
  virtual uint32_t pages() const = 0;
  // The type byte of page pageId, from 1 to pages().
  virtual uint8_t typeOf(uint32_t pageId) const = 0;
};

// The page types of a file, one prefix read a page asked for; a page that
// cannot be read counts as past the end of the file.
class SourcePageTypes : public PageTypes {
 public:
  explicit SourcePageTypes(const PageSource& source) : reader_(source) {}
  uint32_t pages() const override { return reader_.wholePages(); }
  uint8_t typeOf(uint32_t pageId) const override;

 private:
  mutable PagePrefixReader reader_;
};

// A link from page from (0: the header block) of fromOwner to target, which
// should be a page of type type: a link-past-end or link-type finding, or
// nothing when target is such a page. A link of 0 is the caller's to judge.
std::optional<Finding> linkFinding(uint32_t from, uint32_t fromOwner, Field field, uint32_t target,
                                   PageType type, const PageTypes& types);

// The used count of a catalog page (table or index-meta), at most the page
// size; a count-overflow finding when the stored one is larger.
uint32_t catalogUsedBytes(uint32_t pageId, uint32_t owner, const Page& page,
                          std::vector<Finding>& out);

// --- data pages ---

// The findings about a data page as the data-page decoder read it (view and
// the damage notes of that read): where and why the rows stopped before the
// stored count, rows of a schema version that versions lacks, and the stored
// key bounds against the rows' keys (when every stored row was read). owner
// is the page's owner; one without a table stands for "no table has it".
std::vector<Finding> dataPageFindings(const DataPageView& view, const DamageNotes& notes,
                                      const std::bitset<256>& versions, uint32_t owner);

// The schema version numbers of tables.
std::bitset<256> versionNumbers(std::span<const TableInfo> tables);

// --- index nodes ---

// An index node's entries as the check reads them: each entry's key bytes
// (by the index type, keys compare in byte order) and its link.
struct IndexNodeVisit {
  // In: the last key of the node before this one on its level (empty for
  // none); out: the last key of this node.
  std::vector<uint8_t>* lastKey = nullptr;
  bool hasLeftSibling = false;
  // False when the caller has judged the stored entry count already.
  bool noteCountOverflow = true;
  // Called for each internal entry's child link other than 0.
  std::function<void(uint32_t entry, uint32_t child)> child;
  // Called for each leaf entry, with its offset in the page.
  std::function<void(uint32_t entry, uint64_t offset)> leafEntry;
};

// The findings about index node pageId (owner's) read by indexType: a stored
// entry count larger than fits, a key lower than the one before it, a child
// link of 0 (once per node), a leaf's data-page link of 0, past the end or
// to a page that is not a data page (once per node). Links to children are
// for visit.child to judge.
void indexNodeFindings(uint32_t pageId, const Page& page, uint8_t indexType, uint32_t owner,
                       const PageTypes& types, const IndexNodeVisit& visit,
                       std::vector<Finding>& out);

// The same for a node shown alone: a child link past the end of the file or
// to a page that is not an index node is noted too.
std::vector<Finding> indexNodeAloneFindings(uint32_t pageId, const Page& page, uint8_t indexType,
                                            uint32_t owner, const PageTypes& types);

// --- table pages and index-meta pages ---

// The findings about table page pageId's own bytes (the catalog's): a used
// count larger than the page, registry lengths that pass the used bytes, and
// for each live entry its schema registry (entryRegistry). live is called
// with each live entry's offset, after its registry's findings.
void tablePageFindings(uint32_t pageId, const Page& page, uint32_t catalogOwner,
                       std::vector<Finding>& out,
                       const std::function<void(uint32_t offset)>& live = {});

// The schema registry of the live table entry at offset, decoded, and the
// findings about it: counts that take it past the page end, a registry
// longer than its entry states, a field position past the table's fields.
SchemaRegistry tableEntryRegistry(uint32_t pageId, const Page& page, uint32_t offset,
                                  uint32_t catalogOwner, std::vector<Finding>& out);

// The findings about index-meta page pageId's own bytes (metaOwner's): a
// used count larger than the page and a covered field count larger than
// fits, for each live descriptor. live is called with each live
// descriptor's offset, after them.
void indexMetaPageFindings(uint32_t pageId, const Page& page, uint32_t metaOwner,
                           std::vector<Finding>& out,
                           const std::function<void(uint32_t offset)>& live = {});

// The owners the findings about a table's starts name: the catalog (its
// table page), its chains, and each index by its name (index is called for
// each live descriptor met).
struct TableOwners {
  uint32_t catalog = 0;
  uint32_t data = 0;
  uint32_t heap = 0;
  uint32_t indexMeta = 0;
  std::function<uint32_t(const std::string& indexName)> index;
};

// The findings about where a live table's chains and trees start, as the
// check reports them: its first data, heap and index-meta page past the end
// or of another type, the index-meta chain's next links (a loop, past the
// end, another type), and each live descriptor's entry page (0, past the
// end, not an index node). Reads the index-meta pages through source.
std::vector<Finding> tableStartFindings(const PageSource& source, const TableInfo& table,
                                        const TableOwners& owners, const PageTypes& types);

// --- chains ---

// Where a chain's first page is named: the page (0: the header block), its
// owner and the field.
struct ChainStart {
  uint32_t from = 0;
  uint32_t fromOwner = 0;
  Field field = Field::None;
};

// The findings about a heap chain walked from start (walkHeapChain's pages
// and damage notes): where the walk stopped (a loop, a link past the end,
// a page of another type or one that cannot be read) and previous links
// that do not name the page before.
std::vector<Finding> heapChainFindings(const ChainStart& start, uint32_t owner,
                                       const std::vector<HeapPageInfo>& pages,
                                       const DamageNotes& notes, const PageTypes& types);

// The findings about the free chain (walkFreeChain's ids and damage notes):
// where the walk stopped, and its length against the header's free count.
std::vector<Finding> freeChainFindings(uint32_t owner, const std::vector<uint32_t>& ids,
                                       const DamageNotes& notes, uint32_t headerFreeCount,
                                       const PageTypes& types);

}  // namespace orvik

#include "reading/table_rows.h"

namespace orvik {

const SchemaVersion* rowSchemaVersion(const TableInfo& table, const StoredRow& row) {
  if (row.rowData().empty()) return nullptr;
  return table.findVersion(row.schemaVersion);
}

bool rowVersionMissing(const TableInfo& table, const StoredRow& row) {
  return row.storedBytes.size() > data_page::kPrimaryKeySize && !rowSchemaVersion(table, row);
}

bool rowFitsTable(const TableInfo& table, const StoredRow& row) {
  const SchemaVersion* version = rowSchemaVersion(table, row);
  if (!version) return false;
  uint64_t length = data_page::kPrimaryKeySize + 1;
  for (uint8_t position : version->fieldPositions) {
    if (position >= table.fields.size()) return false;
    const FieldDef& field = table.fields[position];
    if (!field.dropped) length += field.width;
  }
  return row.storedBytes.size() == length;
}

namespace {

// Pages whose prefixes are read at a time.
constexpr uint32_t kPrefixRunPages = 4096;

}  // namespace

std::vector<bool> orphanDataPages(const PageSource& source, std::span<const uint32_t> chainStarts) {
  PagePrefixReader reader(source);
  uint32_t pages = reader.wholePages();
  std::vector<bool> orphan(size_t(pages) + 1);
  std::vector<uint32_t> next(size_t(pages) + 1);
  uint64_t read = readPrefixesInRuns(
      1, pages, kPrefixRunPages,
      [&](uint32_t first, std::span<PagePrefix> run) { return reader.readRun(first, run); },
      [&](uint32_t first, std::span<const PagePrefix> run) {
        for (size_t i = 0; i < run.size(); i++) {
          orphan[first + i] = run[i][page_prefix::kPageType] == uint8_t(PageType::Data);
          next[first + i] = le32(&run[i][page_prefix::kNextPage]);
        }
      });
  // Pages past a short read stay unread, and so not orphans.
  pages = uint32_t(read);
  // A page stops being an orphan once a chain reaches it; a chain ends at a
  // page that is not one (not a data page, or reached already).
  for (uint32_t page : chainStarts) {
    while (page != 0 && page <= pages && orphan[page]) {
      orphan[page] = false;
      page = next[page];
    }
  }
  return orphan;
}

DataChainWalk::DataChainWalk(const PageSource& source, const TableInfo& table)
    : chainPages_(source),
      pages_(wholePageCount(source.size().value_or(0))),
      next_(table.firstDataPage),
      linkFrom_(table.tablePage),
      pagesRead_(size_t(pages_) + 1) {}

namespace {

Finding finding(FindingKind kind, uint32_t page, Field field, uint64_t found,
                uint64_t expected = 0) {
  Finding f;
  f.kind = kind;
  f.page = page;
  f.field = field;
  f.found = found;
  f.expected = expected;
  return f;
}

}  // namespace

void DataChainWalk::error(FindingKind kind, uint32_t page, Field field, uint64_t found,
                          uint64_t expected) {
  damage_.push_back(finding(kind, page, field, found, expected));
}

// Follows the link to pageId; false (and the walk ends) when it must not be
// read.
bool DataChainWalk::enterPage(uint32_t pageId) {
  if (pageId > pages_) {
    error(FindingKind::LinkPastEnd, linkFrom_, linkField_, pageId, pages_);
    return false;
  }
  if (pagesRead_[pageId]) {
    error(FindingKind::Loop, linkFrom_, linkField_, pageId);
    return false;
  }
  pagesRead_[pageId] = true;
  return true;
}

std::optional<ChainPage> DataChainWalk::nextPage() {
  if (ended_ || next_ == 0 || !enterPage(next_)) {
    ended_ = true;
    return std::nullopt;
  }
  uint32_t pageId = next_;
  std::shared_ptr<const Page> page = chainPages_.read(pageId);
  if (!page) {
    error(FindingKind::Unreadable, pageId, Field::None, 0);
    ended_ = true;
    return std::nullopt;
  }
  if ((*page)[page_prefix::kPageType] != uint8_t(PageType::Data)) {
    error(FindingKind::LinkType, linkFrom_, linkField_, pageId, uint8_t(PageType::Data));
    damage_.back().foundType = (*page)[page_prefix::kPageType];
    ended_ = true;
    return std::nullopt;
  }
  linkFrom_ = pageId;
  linkField_ = Field::NextLink;
  next_ = le32(&(*page)[page_prefix::kNextPage]);
  return ChainPage{pageId, std::move(page)};
}

// Rows whose version the table lacks (one finding a page, as the check
// counts them), then where the rows stopped before the stored count: a
// length that passes the page end is the row's fault, a zero length or no
// room for a length means the count is more than the rows.
void decodeChainPage(const TableInfo& table, const ChainPage& page, DataPageView& view,
                     std::vector<Finding>& damage) {
  DamageNotes notes;
  // The walk read a data page, so the view is decoded.
  decodeDataPageInto(view, page.pageId, *page.page, &notes);
  uint32_t missing = 0;
  uint8_t firstMissing = 0;
  for (const StoredRow& row : view.rows) {
    if (rowVersionMissing(table, row) && missing++ == 0) firstMissing = row.schemaVersion;
  }
  if (missing)
    damage.push_back(
        finding(FindingKind::RowVersion, view.pageId, Field::None, firstMissing, missing));
  for (const DamageNote& note : notes) {
    std::optional<uint32_t> length = ByteView(*page.page).u32le(note.offset);
    if (note.kind == DamageKind::RowPastPageEnd && length)
      damage.push_back(finding(FindingKind::RowOverrun, view.pageId, Field::None, *length,
                               kPageSize - note.offset - data_page::kRowLengthSize));
    else
      damage.push_back(finding(FindingKind::CountOverflow, view.pageId, Field::StoredRowCount,
                               view.storedRowCount, view.rows.size()));
  }
}

}  // namespace orvik

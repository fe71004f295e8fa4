/*
 * Compares what pages state with what they hold and reports each contradiction as a Finding. The
 * checks of single pages learn about other pages through PageTypes, with linkFinding as the shared
 * test of a link's target. The scans of table, index-meta and index pages report as they go and
 * hand what they meet to callbacks, so the caller chooses whether to go deeper; tableStartFindings
 * uses this to reach the entry page of each live index. The two chain functions walk no links
 * themselves: they take the pages and damage notes of a finished walk, in walk order.
 */
#include "reading/page_findings.h"

#include <algorithm>

#include "layout/byte_order.h"
#include "layout/index_entry.h"
#include "reading/text.h"

namespace orvik {

namespace {

// The kind decides what found and expected mean: LinkPastEnd holds the target and the page count,
// RowVersion the version and the number of such rows, KeyOrder the entry number and a 1 if the key
// before it was a left sibling's.
Finding finding(Severity sev, FindingKind kind, uint32_t page, uint32_t owner,
                Field field = Field::None, uint64_t found = 0, uint64_t expected = 0) {
  Finding f;
  f.severity = sev;
  f.kind = kind;
  f.page = page;
  f.owner = owner;
  f.field = field;
  f.found = found;
  f.expected = expected;
  return f;
}

Finding error(FindingKind kind, uint32_t page, uint32_t owner, Field field = Field::None,
              uint64_t found = 0, uint64_t expected = 0) {
  return finding(Severity::Error, kind, page, owner, field, found, expected);
}

Finding at(Finding f, uint32_t position) {
  f.position = position;
  return f;
}

// A leaf entry's data-page link: a finding when it is 0, past the end or not
// a data page.
std::optional<Finding> dataLinkFinding(uint32_t pageId, uint32_t owner, uint32_t link,
                                       const PageTypes& types) {
  if (link == 0) return error(FindingKind::LinkZero, pageId, owner, Field::DataLink);
  return linkFinding(pageId, owner, Field::DataLink, link, PageType::Data, types);
}

}  // namespace

uint8_t SourcePageTypes::typeOf(uint32_t pageId) const {
  PagePrefix prefix{};
  // A page whose prefix cannot be read counts as Free, so a link to it becomes a LinkType finding
  // wherever another type is wanted.
  if (!reader_.read(pageId, prefix)) return uint8_t(PageType::Free);
  return prefix[page_prefix::kPageType];
}

std::optional<Finding> linkFinding(uint32_t from, uint32_t fromOwner, Field field, uint32_t target,
                                   PageType type, const PageTypes& types) {
  // The range comes first, so typeOf is not asked about a page past the end. With 10 pages, target
  // 10 goes on to the type test and 11 is LinkPastEnd.
  if (target > types.pages())
    return error(FindingKind::LinkPastEnd, from, fromOwner, field, target, types.pages());
  uint8_t found = types.typeOf(target);
  if (found == uint8_t(type)) return std::nullopt;
  Finding f = error(FindingKind::LinkType, from, fromOwner, field, target, uint8_t(type));
  f.foundType = found;
  return f;
}

uint32_t catalogUsedBytes(uint32_t pageId, uint32_t owner, const Page& page,
                          std::vector<Finding>& out) {
  uint32_t used = le32(page.data() + page_prefix::kUsedBytes);
  // Callers walk up to the returned value, so it is capped at the page size: a stored 20,000 gives
  // a finding and returns 16,384.
  if (used <= kPageSize) return used;
  out.push_back(
      error(FindingKind::CountOverflow, pageId, owner, Field::UsedBytes, used, kPageSize));
  return kPageSize;
}

// --- data pages ---

namespace {

// A row length that passes the page end is the row's fault; a zero length,
// or no room left for a length, means the stored count is more than the
// rows on the page.
Finding rowWalkStopped(uint32_t owner, const DataPageView& view, const DamageNote& note) {
  uint32_t rows = uint32_t(view.rows.size());
  // The note's offset is that of the length prefix. With a prefix at 16,300 that says 100, the
  // room is 16,384 - 16,300 - 4 = 80, so the finding holds 100 and 80. Fewer than four bytes left
  // give no length, and the stored count is reported instead.
  std::optional<uint32_t> length = ByteView(*view.page).u32le(note.offset);
  if (note.kind == DamageKind::RowPastPageEnd && length)
    return at(error(FindingKind::RowOverrun, note.page, owner, Field::None, *length,
                    kPageSize - note.offset - data_page::kRowLengthSize),
              rows);
  return at(error(FindingKind::CountOverflow, note.page, owner, Field::StoredRowCount,
                  view.storedRowCount, rows),
            rows);
}

}  // namespace

std::vector<Finding> dataPageFindings(const DataPageView& view, const DamageNotes& notes,
                                      const std::bitset<256>& versions, uint32_t owner) {
  std::vector<Finding> out;
  // With these starting values a page without keyed rows ends with smallest above largest, and the
  // key-bounds test below is left out.
  uint64_t smallest = UINT64_MAX, largest = 0;
  uint32_t smallestAt = 0, largestAt = 0;
  uint32_t unknownVersions = 0;
  Finding unknown;
  for (const StoredRow& row : view.rows) {
    if (row.storedBytes.size() >= data_page::kPrimaryKeySize) {
      // The first row with the smallest key and the last row with the largest are kept: keys 5, 5,
      // 9, 9 give rows 0 and 3. The >= also lets a key of 0 set largestAt.
      if (row.primaryKey < smallest) smallest = row.primaryKey, smallestAt = row.position;
      if (row.primaryKey >= largest) largest = row.primaryKey, largestAt = row.position;
    }
    // More than 8 bytes means that a version byte follows the key. The increment runs for each row
    // with an unknown version, but the finding is built for the first one only.
    if (row.storedBytes.size() > data_page::kPrimaryKeySize && !versions.test(row.schemaVersion) &&
        unknownVersions++ == 0)
      unknown =
          at(error(FindingKind::RowVersion, view.pageId, owner, Field::None, row.schemaVersion),
             row.position);
  }
  for (const DamageNote& note : notes) {
    if (note.kind == DamageKind::RowPastPageEnd || note.kind == DamageKind::ZeroRowLength)
      out.push_back(rowWalkStopped(owner, view, note));
  }
  if (unknownVersions) {
    unknown.expected = unknownVersions;
    out.push_back(unknown);
  }
  // Key bounds are held against the rows only when every stored row was read.
  if (view.rows.size() < view.storedRowCount || smallest > largest) return out;
  if (view.minKey != smallest)
    out.push_back(at(error(FindingKind::KeyBounds, view.pageId, owner, Field::SmallestKey,
                           view.minKey, smallest),
                     smallestAt));
  if (view.maxKey != largest)
    out.push_back(at(
        error(FindingKind::KeyBounds, view.pageId, owner, Field::LargestKey, view.maxKey, largest),
        largestAt));
  return out;
}

std::bitset<256> versionNumbers(std::span<const TableInfo> tables) {
  std::bitset<256> numbers;
  for (const TableInfo& t : tables)
    for (const SchemaVersion& v : t.versions) numbers.set(v.number);
  return numbers;
}

// --- index nodes ---

void indexNodeFindings(uint32_t pageId, const Page& page, uint8_t indexType, uint32_t owner,
                       const PageTypes& types, const IndexNodeVisit& visit,
                       std::vector<Finding>& out) {
  ByteView view(page);
  bool leaf = isLeafFlag(page[index_data_page::kLeafFlag]);
  uint32_t el = effectiveEntryLength(le16(page.data() + index_data_page::kEntryLength));
  uint32_t count = le32(page.data() + index_data_page::kEntryCount);
  uint32_t fit = indexEntriesThatFit(el);
  // Lowering count keeps the walk on the page even when the caller did not ask for the finding.
  // The position, fit, is the first entry with no room.
  if (count > fit) {
    if (visit.noteCountOverflow)
      out.push_back(
          at(error(FindingKind::CountOverflow, pageId, owner, Field::EntryCount, count, fit), fit));
    count = fit;
  }
  const IndexEntryLayout layout = indexEntryLayout(indexType, leaf, el);
  const bool linksToData = leaf && layout.leafLinkIsDataPage && layout.link.present();
  std::vector<uint8_t> ownLastKey;
  // A caller's buffer carries the last key from one node to the next, so order is also tested
  // across siblings. An empty buffer means there is nothing to compare with yet.
  std::vector<uint8_t>& lastKey = visit.lastKey ? *visit.lastKey : ownLastKey;
  bool orderNoted = false, linkNoted = false;
  for (uint32_t i = 0; i < count; i++) {
    uint64_t off = indexEntryOffset(i, el);
    // fit goes by entry length alone, but some layouts read at fixed offsets, so the key of a
    // counted entry can still pass the page's end.
    auto key = view.bytes(off + layout.key.offset, layout.key.size);
    if (!key) break;
    // Keys compare as unsigned bytes, which orders big-endian integers as numbers: 255 ends in 00
    // FF, 256 in 01 00. Equal keys pass, and a node gets one order finding at most.
    if (!lastKey.empty() && !orderNoted &&
        std::lexicographical_compare(key->begin(), key->end(), lastKey.begin(), lastKey.end())) {
      // Entry 0 against the left sibling's last entry, or one entry against the one before it.
      out.push_back(at(error(FindingKind::KeyOrder, pageId, owner, Field::None, i,
                             i == 0 && visit.hasLeftSibling),
                       i));
      orderNoted = true;
    }
    // Done for a key out of order too, so each entry is held against its direct neighbour and the
    // next node against the last entry read here.
    lastKey.assign(key->begin(), key->end());
    if (leaf) {
      if (visit.leafEntry) visit.leafEntry(i, off);
      if (!linksToData || linkNoted) continue;
      auto link = view.u32be(off + layout.link.offset);
      if (!link) continue;
      if (auto f = dataLinkFinding(pageId, owner, *link, types)) {
        out.push_back(at(*f, i));
        linkNoted = true;
      }
      continue;
    }
    // Child links are read from the entry's last four bytes whatever the index type, since the
    // String and Compose layouts give internal entries no link.
    auto child = view.u32be(off + childLinkOffset(el));
    if (!child) continue;
    if (*child == 0) {
      if (!linkNoted)
        out.push_back(at(error(FindingKind::LinkZero, pageId, owner, Field::ChildLink), i));
      linkNoted = true;
    } else if (visit.child) {
      // The id goes out untested; range and type are up to the callback, as in
      // indexNodeAloneFindings. linkNoted does not hold these calls back, so the children after a
      // zero link are still visited.
      visit.child(i, *child);
    }
  }
}

std::vector<Finding> indexNodeAloneFindings(uint32_t pageId, const Page& page, uint8_t indexType,
                                            uint32_t owner, const PageTypes& types) {
  std::vector<Finding> out;
  IndexNodeVisit visit;
  visit.child = [&](uint32_t entry, uint32_t child) {
    if (auto f = linkFinding(pageId, owner, Field::ChildLink, child, PageType::IndexData, types))
      out.push_back(at(*f, entry));
  };
  indexNodeFindings(pageId, page, indexType, owner, types, visit, out);
  return out;
}

// --- table pages and index-meta pages ---

void tablePageFindings(uint32_t pageId, const Page& page, uint32_t catalogOwner,
                       std::vector<Finding>& out, const std::function<void(uint32_t)>& live) {
  uint32_t used = catalogUsedBytes(pageId, catalogOwner, page, out);
  for (uint32_t off = table_page::kFirstEntry; off + table_page::kEntryFixedSize <= used;) {
    const uint8_t* e = page.data() + off;
    uint32_t registryLength = le16(e + table_page::kRegistryLength);
    uint32_t end = off + table_page::kEntryFixedSize + registryLength;
    // An entry whose registry passes the used bytes is reported and, unless deleted, still handed
    // to live; its end then stops the loop. Deleted entries are measured the same way but not
    // handed on.
    if (end > used)
      out.push_back(error(FindingKind::CountOverflow, pageId, catalogOwner, Field::RegistryLength,
                          registryLength, used - off - table_page::kEntryFixedSize));
    if (!(e[table_page::kFlags] & table_page::kDeletedFlag) && live) live(off);
    off = end;
  }
}

SchemaRegistry tableEntryRegistry(uint32_t pageId, const Page& page, uint32_t offset,
                                  uint32_t catalogOwner, std::vector<Finding>& out) {
  const uint8_t* e = page.data() + offset;
  DamageNotes registryDamage;
  uint32_t registryStart = offset + table_page::kEntryFixedSize;
  // The decoder goes by the counts in the registry, not by the stated length, which is why the two
  // ends can be compared afterwards.
  SchemaRegistry registry = decodeSchemaRegistry(page, registryStart, pageId, &registryDamage);
  if (!registryDamage.empty()) {
    // The counts the decoder read ask for more bytes than the page has left.
    const DamageNote& note = registryDamage.front();
    Field field = note.kind == DamageKind::VersionPastPageEnd ? Field::RegistryVersions
                                                              : Field::RegistryFields;
    out.push_back(
        error(FindingKind::CountOverflow, pageId, catalogOwner, field, note.offset, kPageSize));
  }
  uint32_t statedLength = le16(e + table_page::kRegistryLength);
  // One finding per cause: a registry cut by the page end has run past its
  // stated length too.
  if (registryDamage.empty() && registry.endOffset > registryStart + statedLength)
    out.push_back(finding(Severity::Warning, FindingKind::RegistryOverlap, pageId, catalogOwner,
                          Field::RegistryLength, registry.endOffset - registryStart, statedLength));
  for (const SchemaVersion& v : registry.versions) {
    for (uint8_t position : v.fieldPositions) {
      // With 4 fields the valid positions are 0 to 3. The break leaves the inner loop alone, so
      // each version can give one finding.
      if (position >= registry.fields.size()) {
        out.push_back(error(FindingKind::CountOverflow, pageId, catalogOwner,
                            Field::RegistryPosition, position, registry.fields.size()));
        break;
      }
    }
  }
  return registry;
}

void indexMetaPageFindings(uint32_t pageId, const Page& page, uint32_t metaOwner,
                           std::vector<Finding>& out, const std::function<void(uint32_t)>& live) {
  uint32_t used = catalogUsedBytes(pageId, metaOwner, page, out);
  for (uint32_t off = index_meta_page::kFirstDescriptor;
       off + index_meta_page::kDescriptorSize <= used; off += index_meta_page::kDescriptorSize) {
    const uint8_t* d = page.data() + off;
    if (d[index_meta_page::kFlags] & index_meta_page::kDeletedFlag) continue;
    constexpr uint32_t kMaxFields = index_meta_page::kEntryPage - index_meta_page::kFieldPositions;
    if (d[index_meta_page::kFieldCount] > kMaxFields)
      out.push_back(error(FindingKind::CountOverflow, pageId, metaOwner, Field::DescriptorFields,
                          d[index_meta_page::kFieldCount], kMaxFields));
    if (live) live(off);
  }
}

std::vector<Finding> tableStartFindings(const PageSource& source, const TableInfo& table,
                                        const TableOwners& owners, const PageTypes& types) {
  std::vector<Finding> out;
  // True only for a non-zero link that passes linkFinding. A 0 means no chain and gives no
  // finding.
  auto start = [&](Field field, uint32_t first, PageType type) {
    if (first == 0) return false;
    auto f = linkFinding(table.tablePage, owners.catalog, field, first, type, types);
    if (f) out.push_back(*f);
    return !f;
  };
  start(Field::FirstDataPage, table.firstDataPage, PageType::Data);
  start(Field::FirstHeapPage, table.firstHeapPage, PageType::Heap);
  if (!start(Field::FirstIndexMetaPage, table.firstIndexMetaPage, PageType::IndexMeta)) return out;
  std::vector<uint32_t> seen;
  Page page;
  for (uint32_t pid = table.firstIndexMetaPage; pid != 0;) {
    seen.push_back(pid);
    if (!source.readPage(pid, page)) break;
    std::vector<Finding> ignored;
    indexMetaPageFindings(pid, page, owners.indexMeta, ignored, [&](uint32_t off) {
      const uint8_t* d = page.data() + off;
      uint32_t owner =
          owners.index ? owners.index(trimTrailingZeros({d, index_meta_page::kNameSize})) : 0;
      uint32_t root = le32(d + index_meta_page::kEntryPage);
      if (root == 0)
        out.push_back(error(FindingKind::LinkZero, pid, owner, Field::EntryPage));
      else if (auto f = linkFinding(pid, owners.indexMeta, Field::EntryPage, root,
                                    PageType::IndexData, types))
        out.push_back(*f);
    });
    uint32_t next = le32(page.data() + page_prefix::kNextPage);
    if (next == 0) break;
    // Tested ahead of linkFinding, because a page already walked has the right type and would be
    // walked again without end. pid is in seen by now, so a page linking to itself is caught too.
    if (std::find(seen.begin(), seen.end(), next) != seen.end()) {
      out.push_back(error(FindingKind::Loop, pid, owners.indexMeta, Field::NextLink, next));
      break;
    }
    if (auto f =
            linkFinding(pid, owners.indexMeta, Field::NextLink, next, PageType::IndexMeta, types)) {
      out.push_back(*f);
      break;
    }
    pid = next;
  }
  return out;
}

// --- chains ---

namespace {

// Where a walk stopped at target, reached from `from` through field: a loop,
// a link past the end, a page of another type, a page that cannot be read.
std::optional<Finding> chainStop(const DamageNote& note, uint32_t from, uint32_t fromOwner,
                                 Field field, uint32_t owner, PageType type,
                                 const PageTypes& types) {
  uint32_t target = note.page;
  switch (note.kind) {
    case DamageKind::LinkLoop:
      return error(FindingKind::Loop, from, fromOwner, field, target);
    case DamageKind::WrongPageType:
      return linkFinding(from, fromOwner, field, target, type, types);
    default:
      // A page past the end cannot be read either, so the range is tested first to put the finding
      // on the link. Otherwise it is about the target itself.
      if (target > types.pages())
        return error(FindingKind::LinkPastEnd, from, fromOwner, field, target, types.pages());
      return error(FindingKind::Unreadable, target, owner);
  }
}

}  // namespace

std::vector<Finding> heapChainFindings(const ChainStart& start, uint32_t owner,
                                       const std::vector<HeapPageInfo>& pages,
                                       const DamageNotes& notes, const PageTypes& types) {
  std::vector<Finding> out;
  uint32_t before = 0;
  for (const HeapPageInfo& p : pages) {
    if (p.prevPage != before)
      out.push_back(
          error(FindingKind::LinkMirror, p.pageId, owner, Field::PrevLink, p.prevPage, before));
    before = p.pageId;
  }
  for (const DamageNote& note : notes) {
    // With no page taken, the walk stopped at the link in start; otherwise at the next link of the
    // last page taken.
    bool first = pages.empty();
    uint32_t from = first ? start.from : pages.back().pageId;
    uint32_t fromOwner = first ? start.fromOwner : owner;
    Field field = first ? start.field : Field::NextLink;
    if (auto f = chainStop(note, from, fromOwner, field, owner, PageType::Heap, types))
      out.push_back(*f);
  }
  return out;
}

std::vector<Finding> freeChainFindings(uint32_t owner, const std::vector<uint32_t>& ids,
                                       const DamageNotes& notes, uint32_t headerFreeCount,
                                       const PageTypes& types) {
  std::vector<Finding> out;
  for (const DamageNote& note : notes) {
    // An empty list means that the walk stopped at the header's own link, shown as page 0 with
    // owner 0.
    uint32_t from = ids.empty() ? 0 : ids.back();
    Field field = ids.empty() ? Field::FirstFreePage : Field::FreeLink;
    if (auto f = chainStop(note, from, from ? owner : 0, field, owner, PageType::Free, types))
      out.push_back(*f);
  }
  // ids holds the pages reached, so a chain cut after 7 of 12 gives this warning as well, with 12
  // and 7.
  if (ids.size() != headerFreeCount)
    out.push_back(finding(Severity::Warning, FindingKind::FreeCount, 0, owner, Field::FreePageCount,
                          headerFreeCount, ids.size()));
  return out;
}

}  // namespace orvik

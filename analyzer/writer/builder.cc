/*
 * Turns a table description into finished pages through buildDb. Table entries are sized first so
 * that their pages can be reserved, then writeTable stores the rows of each table, builds its
 * index trees and writes its index-meta and heap pages, and the real table entries and the header
 * come last. The steps share two things: the image, which hands out page ids, and the layout
 * structs, which carry those ids from the step that reserves a page to the steps that point at it.
 * The order matters because an index entry needs the data page of its row, and a descriptor needs
 * the root of its tree.
 */
#include "writer/builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "layout/byte_order.h"
#include "writer/chains.h"
#include "writer/data.h"
#include "writer/index.h"

namespace orvik {

namespace {

// Whole descriptors that fit behind the page's fixed part; the division drops any remainder.
// writeTable and writeMetaChain must use the same number, since one reserves the pages and the
// other slices the descriptors over them.
constexpr uint32_t DESCS_PER_META_PAGE =
    (kPageSize - index_meta_page::kFirstDescriptor) / index_meta_page::kDescriptorSize;

// Relies on the integer codes lying side by side in FieldType, from Int8 to Int64.
bool isIntType(uint8_t type) {
  return type >= uint8_t(FieldType::Int8) && type <= uint8_t(FieldType::Int64);
}

// Linear search by name, so with duplicate names the first field wins. The result is the master
// position that registries and index descriptors store.
size_t fieldPos(const TableSpec& t, const std::string& name) {
  for (size_t i = 0; i < t.fields.size(); ++i) {
    if (t.fields[i].name == name) return i;
  }
  throw std::invalid_argument("table " + t.name + " has no field " + name);
}

const VersionSpec& findVersionSpec(const TableSpec& t, uint8_t ver) {
  for (const VersionSpec& v : t.versions) {
    if (v.version == ver) return v;
  }
  throw std::invalid_argument("table " + t.name + " has no version " + std::to_string(ver));
}

// An explicit number is passed on unchecked; findVersionSpec throws later if no such version
// exists. A table without versions yields 0.
uint8_t activeVersion(const TableSpec& t) {
  if (t.activeVer != 0 || t.versions.empty()) return t.activeVer;
  return t.versions.back().version;
}

Registry makeRegistry(const TableSpec& t) {
  Registry r;
  r.activeVer = activeVersion(t);
  for (const FieldSpec& f : t.fields) {
    r.masterFields.push_back(
        {uint8_t(f.type | (f.dropped ? table_page::kDroppedFieldFlag : 0)), f.name});
  }
  for (const VersionSpec& v : t.versions) {
    RegistryVersion sv{v.version, {}};
    // Dropped fields keep their place in a version's list here, while liveFields leaves them out,
    // so the registry still names them although rows carry no bytes for them. Positions fit one
    // byte because encodeRegistry rejects more than 255 master fields.
    for (const std::string& name : v.fields) sv.indices.push_back(uint8_t(fieldPos(t, name)));
    r.versions.push_back(sv);
  }
  return r;
}

// Master positions of a version's live fields, in the version's order: the
// fields whose bytes a row of that version stores.
std::vector<size_t> liveFields(const TableSpec& t, uint8_t ver) {
  std::vector<size_t> out;
  for (const std::string& name : findVersionSpec(t, ver).fields) {
    size_t pos = fieldPos(t, name);
    if (!t.fields[pos].dropped) out.push_back(pos);
  }
  return out;
}

// The variant must match the field's type: a number for a text field, or a text for an integer
// field, throws instead of being converted.
Bytes fieldBytes(const FieldSpec& f, const Value& v) {
  if (isIntType(f.type)) {
    if (!std::holds_alternative<int64_t>(v)) throw std::invalid_argument("text for " + f.name);
    return intField(f.type, std::get<int64_t>(v));
  }
  if (!std::holds_alternative<std::string>(v)) throw std::invalid_argument("number for " + f.name);
  return textField(std::get<std::string>(v), fieldTypeWidth(f.type));
}

// Joins the live fields in version order. Values are matched by place, so a dropped field must not
// be given one; with three live fields and two values, the third is stored as zero bytes of its
// full width.
Bytes rowBytes(const TableSpec& t, const RowSpec& r) {
  std::vector<size_t> live = liveFields(t, r.version);
  if (r.vals.size() > live.size()) throw std::invalid_argument("too many values in " + t.name);
  Bytes fields;
  for (size_t i = 0; i < live.size(); ++i) {
    const FieldSpec& f = t.fields[live[i]];
    Bytes b = i < r.vals.size() ? fieldBytes(f, r.vals[i]) : Bytes(fieldTypeWidth(f.type), 0);
    fields.insert(fields.end(), b.begin(), b.end());
  }
  return encodeRow(r.pk, r.version, fields);
}

// Starts from 9, the 8-byte key and the version byte, and adds the width of each live field: an
// 8-byte integer and a 16-byte text give 9 + 8 + 16 = 33. Without versions the early return avoids
// the lookup in liveFields, which would throw.
uint16_t defaultRowSize(const TableSpec& t) {
  uint8_t ver = activeVersion(t);
  if (t.versions.empty()) return 9;
  uint32_t n = 9;
  for (size_t pos : liveFields(t, ver)) n += fieldTypeWidth(t.fields[pos].type);
  return uint16_t(n);
}

// The value a row holds for master field pos; nothing when its version does
// not store that field.
const Value* rowValue(const TableSpec& t, const RowSpec& r, size_t pos) {
  std::vector<size_t> live = liveFields(t, r.version);
  for (size_t i = 0; i < live.size() && i < r.vals.size(); ++i) {
    // Points into r.vals, so the result is valid only while the row is alive and its values are
    // unchanged.
    if (live[i] == pos) return &r.vals[i];
  }
  return nullptr;
}

// A value as a 64-bit key: an integer as its two's complement, a text as its
// first 8 bytes big-endian.
uint64_t keyU64(const Value* v) {
  if (!v) return 0;
  // The cast keeps the bits, so -1 becomes 0xffffffffffffffff and sorts after every non-negative
  // value in the unsigned order of the index.
  if (auto* i = std::get_if<int64_t>(v)) return uint64_t(*i);
  Bytes b = textField(std::get<std::string>(*v).substr(0, 8), 8);
  return be64(b.data());
}

// A value as type 5 key bytes: an integer field as 8 bytes, a text field as
// its stored bytes.
Bytes keyBytes(const FieldSpec& f, const Value* v) {
  // An integer takes 8 bytes whatever its stored width, and a missing text becomes zero bytes of
  // the field's width. The key length therefore depends only on the field, which indexEntryLengths
  // counts on.
  if (isIntType(f.type)) return u64Key(keyU64(v));
  if (!v || !std::holds_alternative<std::string>(*v)) return Bytes(fieldTypeWidth(f.type), 0);
  return textField(std::get<std::string>(*v), fieldTypeWidth(f.type));
}

// A missing or numeric value gives an empty key; a longer text is cut to the key size, so texts
// that differ only after that share a key.
std::string textKey(const Value* v) {
  if (!v || !std::holds_alternative<std::string>(*v)) return {};
  return std::get<std::string>(*v).substr(0, index_data_page::kStringKeySize);
}

// Replaces the last 4 bytes of the first leaf entry with the child.
Bytes firstWithChild(std::span<const Bytes> leaves, uint32_t child) {
  // Works on a copy, so the leaf entry stays as it is. In a 12-byte primary entry the key keeps
  // bytes 0 to 7 and the child replaces the data page in bytes 8 to 11. There must be at least one
  // leaf entry.
  Bytes e = leaves.front();
  putBe32(&e[childLinkOffset(uint32_t(e.size()))], child);
  return e;
}

}  // namespace

Registry tableRegistry(const TableSpec& t) { return makeRegistry(t); }

uint16_t activeRowSize(const TableSpec& t) { return defaultRowSize(t); }

Bytes storedRow(const TableSpec& t, const RowSpec& r) { return rowBytes(t, r); }

std::vector<size_t> indexFieldPositions(const TableSpec& t, const IndexSpec& ix) {
  std::vector<size_t> pos;
  for (const std::string& name : ix.fields) pos.push_back(fieldPos(t, name));
  // Only a primary index may name no field, as its key is the row's own primary key. The other
  // types rely on this check when they read pos[0].
  if (pos.empty() && ix.type != uint8_t(IndexType::Primary))
    throw std::invalid_argument("index " + ix.name + " names no field");
  return pos;
}

bool storesFields(const TableSpec& t, const RowSpec& r, const std::vector<size_t>& pos) {
  // An empty list of positions gives true.
  for (size_t p : pos) {
    if (rowValue(t, r, p) == nullptr) return false;
  }
  return true;
}

// Needs no row, so the answer can be worked out once per version; an unknown version throws from
// findVersionSpec.
bool versionStoresFields(const TableSpec& t, uint8_t ver, const std::vector<size_t>& pos) {
  std::vector<size_t> live = liveFields(t, ver);
  for (size_t p : pos) {
    if (std::find(live.begin(), live.end(), p) == live.end()) return false;
  }
  return true;
}

uint64_t fieldKey(const TableSpec& t, const RowSpec& r, size_t pos) {
  return keyU64(rowValue(t, r, pos));
}

IndexEntryLengths indexEntryLengths(const TableSpec& t, const IndexSpec& ix,
                                    const std::vector<size_t>& pos) {
  switch (ix.type) {
    case uint8_t(IndexType::Time):
      return {index_entry::kTimeSize, index_entry::kTimeSize};
    case uint8_t(IndexType::Primary):
      return {index_entry::kPrimarySize, index_entry::kPrimarySize};
    case uint8_t(IndexType::String):
      return {index_entry::kStringSize, index_entry::kStringSize};
    case uint8_t(IndexType::Compose): {
      uint16_t entryLength = uint16_t(composeEntryLength(uint32_t(pos.size())));
      return {entryLength, entryLength};
    }
    case uint8_t(IndexType::BTree): {
      size_t keyLen = 0;
      // Must add up to what keyBytes produces: an integer field and a 16-byte text give 8 + 16 =
      // 24 key bytes. Leaf and inner lengths differ for this type because a leaf ends in an 8-byte
      // primary key and an inner entry in a 4-byte child page.
      for (size_t p : pos)
        keyLen += isIntType(t.fields[p].type) ? sizeof(uint64_t) : fieldTypeWidth(t.fields[p].type);
      return {uint16_t(btreeLeafEntryLength(uint32_t(keyLen))),
              uint16_t(btreeInnerEntryLength(uint32_t(keyLen)))};
    }
  }
  throw std::invalid_argument("index " + ix.name + " has no known type");
}

// A time index ends in the throw, because its entries describe a whole data page and not one row;
// timeTree makes them instead.
Bytes indexLeafEntry(const TableSpec& t, const IndexSpec& ix, const std::vector<size_t>& pos,
                     const RowSpec& r, uint32_t dataPage) {
  switch (ix.type) {
    case uint8_t(IndexType::Primary):
      return primaryEntry(r.pk, dataPage);
    case uint8_t(IndexType::String):
      return stringEntry(textKey(rowValue(t, r, pos[0])), r.pk);
    case uint8_t(IndexType::Compose): {
      std::vector<uint64_t> keys;
      for (size_t p : pos) keys.push_back(fieldKey(t, r, p));
      return composeEntry(keys, r.pk, dataPage);
    }
    case uint8_t(IndexType::BTree): {
      Bytes key;
      for (size_t p : pos) {
        Bytes k = keyBytes(t.fields[p], rowValue(t, r, p));
        key.insert(key.end(), k.begin(), k.end());
      }
      return btreeLeafEntry(key, r.pk);
    }
  }
  throw std::invalid_argument("index " + ix.name + " has no entry per row");
}

InnerEntryFn indexInnerEntry(uint8_t type, uint16_t innerEntryLength) {
  switch (type) {
    case uint8_t(IndexType::Time):
      return [](std::span<const Bytes> leaves, uint32_t child) {
        // Leaves are ordered by their smallest value, so the first one gives the lower bound, but
        // the largest value can sit in any of them and has to be searched for. Leaves (10, 90) and
        // (20, 30) give (10, 90, child), where taking the last leaf would lose 31 to 90.
        uint64_t hi = 0;
        for (const Bytes& e : leaves) hi = std::max(hi, be64(&e[index_entry::kTimeTo]));
        return timeEntry(be64(&leaves.front()[index_entry::kTimeFrom]), hi, child);
      };
    case uint8_t(IndexType::String):
      return [](std::span<const Bytes> leaves, uint32_t child) {
        const Bytes& first = leaves.front();
        return stringInnerEntry(
            std::string_view(reinterpret_cast<const char*>(&first[index_entry::kStringKey]),
                             index_data_page::kStringKeySize),
            child);
      };
    case uint8_t(IndexType::BTree):
      // The key is the inner entry without its child link; cutting the leaf entry at that length
      // drops the primary key. The length is captured by value, so the function can outlive this
      // call.
      return [keyLen = childLinkOffset(innerEntryLength)](std::span<const Bytes> leaves,
                                                          uint32_t child) {
        const Bytes& first = leaves.front();
        return btreeInnerEntry(Bytes(first.begin(), first.begin() + long(keyLen)), child);
      };
  }
  // Primary and compose entries already end in a 4-byte page number, so the child can simply take
  // its place.
  return firstWithChild;
}

// Every layout puts its key first, big-endian, so entries in byte order are
// in key order (unsigned, as the lookup compares).
bool indexEntryLess(const Bytes& a, const Bytes& b) {
  size_t n = std::min(a.size(), b.size());
  // Empty entries skip memcmp, which must not be given a null pointer even for zero bytes. When
  // the common part is equal, the shorter entry comes first.
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  return c != 0 ? c < 0 : a.size() < b.size();
}

namespace {

// Rows in key order with the data page each one went to.
struct StoredRows {
  std::vector<const RowSpec*> rows;
  std::vector<uint32_t> dp;
};

// What writeTree needs for one index: the sorted leaf entries, both entry lengths and the function
// that makes inner entries.
struct TreeShape {
  std::vector<Bytes> leaves;
  uint16_t leafEntryLength = index_data_page::kDefaultEntryLength;
  uint16_t innerEntryLength = index_data_page::kDefaultEntryLength;
  InnerEntryFn inner;
};

// Makes one entry per run of rows with the same data page. This needs the rows of a page to be
// adjacent, which writeDataChain ensures and rowsWith preserves. Pages 5, 5, 6 with values 30, 10,
// 20 give (10, 30, page 5) and (20, 20, page 6). The length 0 passed to indexInnerEntry has no
// effect for this type.
TreeShape timeTree(const TableSpec& t, const StoredRows& s, size_t pos) {
  TreeShape shape{{},
                  index_entry::kTimeSize,
                  index_entry::kTimeSize,
                  indexInnerEntry(uint8_t(IndexType::Time), 0)};
  for (size_t i = 0; i < s.rows.size();) {
    // Opposite extremes, so the first value of the run replaces both. Each run holds at least row
    // i, so no entry keeps these start values and the outer loop moves on.
    uint64_t lo = UINT64_MAX, hi = 0;
    size_t j = i;
    for (; j < s.rows.size() && s.dp[j] == s.dp[i]; ++j) {
      uint64_t k = fieldKey(t, *s.rows[j], pos);
      lo = std::min(lo, k);
      hi = std::max(hi, k);
    }
    shape.leaves.push_back(timeEntry(lo, hi, s.dp[i]));
    i = j;
  }
  return shape;
}

// The rows that store every field at pos, with their data pages: the rows a
// secondary index holds.
StoredRows rowsWith(const TableSpec& t, const StoredRows& s, const std::vector<size_t>& pos) {
  StoredRows out;
  for (size_t i = 0; i < s.rows.size(); ++i) {
    if (!storesFields(t, *s.rows[i], pos)) continue;
    out.rows.push_back(s.rows[i]);
    out.dp.push_back(s.dp[i]);
  }
  return out;
}

TreeShape treeShape(const TableSpec& t, const StoredRows& s, const IndexSpec& ix) {
  std::vector<size_t> pos = indexFieldPositions(t, ix);
  IndexEntryLengths el = indexEntryLengths(t, ix, pos);
  // Primary entries need neither filter nor sort: every row has a key, and the rows already come
  // in key order.
  if (ix.type == uint8_t(IndexType::Primary)) {
    TreeShape shape{{}, el.leaf, el.inner, indexInnerEntry(ix.type, el.inner)};
    for (size_t i = 0; i < s.rows.size(); ++i)
      shape.leaves.push_back(indexLeafEntry(t, ix, pos, *s.rows[i], s.dp[i]));
    return shape;
  }
  StoredRows held = rowsWith(t, s, pos);
  TreeShape shape{{}, el.leaf, el.inner, indexInnerEntry(ix.type, el.inner)};
  if (ix.type == uint8_t(IndexType::Time)) {
    shape = timeTree(t, held, pos[0]);
  } else {
    for (size_t i = 0; i < held.rows.size(); ++i)
      shape.leaves.push_back(indexLeafEntry(t, ix, pos, *held.rows[i], held.dp[i]));
  }
  // The entries were made in primary key or page order, while writeTree takes its input as sorted
  // and does not check it.
  std::stable_sort(shape.leaves.begin(), shape.leaves.end(), indexEntryLess);
  return shape;
}

// Splits rows (in key order) into data pages, filling each as far as it goes.
std::vector<std::vector<Bytes>> packRows(const std::vector<Bytes>& rows, uint32_t maxRows) {
  std::vector<std::vector<Bytes>> pages;
  // Starting at the page's end makes the first row open a page. With no rows there are no pages,
  // and the table's first data page becomes 0.
  uint32_t off = kPageSize;
  for (const Bytes& row : rows) {
    // Checked against an empty page, so a row that passes always fits once a new page is opened
    // below.
    if (data_page::kFirstRow + rowSpace(row.size()) > kPageSize)
      throw std::length_error("row too long for a page");
    // The row limit closes a page even if bytes are left: five rows with a limit of 2 become pages
    // of 2, 2 and 1.
    bool full = maxRows != 0 && !pages.empty() && pages.back().size() >= maxRows;
    if (full || off + rowSpace(row.size()) > kPageSize) {
      pages.emplace_back();
      off = data_page::kFirstRow;
    }
    pages.back().push_back(row);
    off += rowSpace(row.size());
  }
  return pages;
}

// Past the end gives 0, the value that ends a chain. The same call yields the first page of a
// chain, or 0 for an empty one.
uint32_t linkAt(const std::vector<uint32_t>& ids, size_t i) { return i < ids.size() ? ids[i] : 0; }

// Reserves a whole chain before any of its pages is written, so each page can name its successor.
std::vector<uint32_t> addPages(DbImage& img, size_t n) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < n; ++i) ids.push_back(img.addPage());
  return ids;
}

StoredRows writeDataChain(DbImage& img, const DbSpec& def, const TableSpec& t, TableLayout& lay) {
  StoredRows s;
  for (const RowSpec& r : t.rows) s.rows.push_back(&r);
  // Sorts pointers, leaving the description untouched; rows with equal keys keep their given
  // order.
  std::stable_sort(s.rows.begin(), s.rows.end(),
                   [](const RowSpec* a, const RowSpec* b) { return a->pk < b->pk; });
  std::vector<Bytes> rows;
  for (const RowSpec* r : s.rows) rows.push_back(rowBytes(t, *r));
  std::vector<std::vector<Bytes>> pages =
      packRows(rows, t.maxRowsPerPage ? t.maxRowsPerPage : def.maxRowsPerPage);
  lay.dataPages = addPages(img, pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    DataPageSpec dp;
    dp.next = linkAt(lay.dataPages, i + 1);
    dp.prev = i ? lay.dataPages[i - 1] : 0;
    dp.rows = pages[i];
    writeDataPage(img.page(lay.dataPages[i]), dp);
    // Adds the page id once per row on it, which keeps dp in step with the sorted rows.
    s.dp.insert(s.dp.end(), pages[i].size(), lay.dataPages[i]);
  }
  lay.firstDataPage = linkAt(lay.dataPages, 0);
  return s;
}

void writeHeapChain(DbImage& img, const TableSpec& t, TableLayout& lay) {
  lay.heapPages = addPages(img, t.heapUsed.size());
  for (size_t i = 0; i < t.heapUsed.size(); ++i) {
    writeHeapPage(img.page(lay.heapPages[i]), linkAt(lay.heapPages, i + 1),
                  i ? lay.heapPages[i - 1] : 0, t.heapUsed[i]);
  }
  lay.firstHeapPage = linkAt(lay.heapPages, 0);
}

// Runs after the trees are written, since each descriptor stores its root page. It relies on
// lay.indexes having the same order as t.indexes.
void writeMetaChain(DbImage& img, const TableSpec& t, const TableLayout& lay) {
  std::vector<IndexDesc> descs;
  for (size_t i = 0; i < t.indexes.size(); ++i) {
    IndexDesc d{t.indexes[i].name, t.indexes[i].type, {}, lay.indexes[i].root, false, {}};
    for (const std::string& name : t.indexes[i].fields)
      d.fields.push_back(uint8_t(fieldPos(t, name)));
    descs.push_back(d);
  }
  for (size_t i = 0; i < lay.metaPages.size(); ++i) {
    // Page i takes the descriptors from i * DESCS_PER_META_PAGE up to the next multiple; the last
    // page stops at the end of the list.
    auto from = descs.begin() + long(i * DESCS_PER_META_PAGE);
    auto to = descs.begin() + long(std::min(descs.size(), (i + 1) * DESCS_PER_META_PAGE));
    writeIndexMetaPage(img.page(lay.metaPages[i]), linkAt(lay.metaPages, i + 1), {from, to});
  }
}

TableLayout writeTable(DbImage& img, const DbSpec& def, const TableSpec& t) {
  TableLayout lay;
  lay.name = t.name;
  // Rounds up, so one index more than a page holds takes a second page and no index takes none.
  // The pages are reserved here to lie before the data pages, but filled only once the roots are
  // known.
  lay.metaPages = addPages(img, (t.indexes.size() + DESCS_PER_META_PAGE - 1) / DESCS_PER_META_PAGE);
  lay.firstIndexMetaPage = linkAt(lay.metaPages, 0);
  StoredRows s = writeDataChain(img, def, t, lay);
  for (const IndexSpec& ix : t.indexes) {
    TreeShape shape = treeShape(t, s, ix);
    IndexLayout il{ix.name, ix.type, 0, {}};
    il.levels = writeTree(img, shape.leaves, shape.leafEntryLength, shape.innerEntryLength,
                          shape.inner, def.maxEntriesPerNode);
    // writeTree returns at least one level, and its last level holds a single page, even for an
    // index without entries.
    il.root = il.levels.back().front();
    lay.indexes.push_back(il);
  }
  writeMetaChain(img, t, lay);
  writeHeapChain(img, t, lay);
  return lay;
}

// Also called with an empty layout to learn an entry's size, in which case the page fields are 0.
TableEntry tableEntry(const TableSpec& t, const TableLayout& lay) {
  TableEntry e;
  e.name = t.name;
  e.deleted = t.deleted;
  e.storedRowCount = t.rows.size();
  e.firstHeapPage = lay.firstHeapPage;
  e.firstDataPage = lay.firstDataPage;
  e.rowSize = t.rowSize ? *t.rowSize : defaultRowSize(t);
  e.firstIndexMetaPage = lay.firstIndexMetaPage;
  e.reg = makeRegistry(t);
  return e;
}

// Splits the table entries over table pages, filling each as far as it goes.
std::vector<std::vector<TableEntry>> packEntries(const std::vector<TableEntry>& entries) {
  std::vector<std::vector<TableEntry>> pages;
  uint32_t off = kPageSize;
  for (const TableEntry& e : entries) {
    // The size depends on the registry and not on the page ids, so entries packed with ids of 0
    // still fit when the real ids are filled in.
    uint32_t n = table_page::kEntryFixedSize + uint32_t(encodeRegistry(e.reg).size());
    if (table_page::kFirstEntry + n > kPageSize)
      throw std::length_error("table entry too long for a page");
    if (off + n > kPageSize) {
      pages.emplace_back();
      off = table_page::kFirstEntry;
    }
    pages.back().push_back(e);
    off += n;
  }
  return pages;
}

void writeHeaderOf(DbImage& img, const DbSpec& def, const DbLayout& lay) {
  HeaderFields h;
  // Derived from the final page count, so the header must be written after the last page is added.
  h.nextFree = img.pageCount() + 1;
  h.tablePage = linkAt(lay.tablePages, 0);
  for (const TableSpec& t : def.tables) h.tableCount += t.deleted ? 0 : 1;
  h.createTime = def.createTime;
  h.modifyTime = def.modifyTime;
  h.freeStart = linkAt(lay.freePages, 0);
  h.freeCount = uint32_t(lay.freePages.size());
  h.globalFlags = def.globalFlags;
  h.comment = def.comment;
  img.setHeader(h);
}

}  // namespace

// Builds level by level from the leaves up: write the nodes of a level, then group their page ids
// into parents until one node is left. Five entries with a fanout of 2 give leaves of 2, 2 and 1,
// then two inner nodes, then the root, so the levels hold 3, 2 and 1 pages.
std::vector<std::vector<uint32_t>> writeTree(DbImage& img, const std::vector<Bytes>& entries,
                                             uint16_t leafEntryLength, uint16_t innerEntryLength,
                                             const InnerEntryFn& inner, uint32_t fanout) {
  auto perNode = [fanout](uint16_t storedEntryLength) {
    uint32_t fit = indexEntriesThatFit(effectiveEntryLength(storedEntryLength));
    uint32_t n = fanout ? std::min(fanout, fit) : fit;
    // With one entry per node a level would have as many parents as children, and the loop would
    // never reach a single root.
    if (n < 2) throw std::invalid_argument("a tree node must hold two entries");
    return n;
  };
  // Each node of the level being built, as the range of leaf entries below it.
  struct Node {
    // A half-open range of indexes into entries. Inner nodes keep it too, so that the entry maker
    // sees all leaf entries below a child and not just those of the child's own page.
    size_t lo, hi;
    IndexNode node;
  };
  std::vector<std::vector<uint32_t>> levels;
  std::vector<Node> nodes;
  uint32_t per = perNode(leafEntryLength);
  // The second condition runs the body once for an empty list, giving the single empty leaf.
  for (size_t i = 0; i < entries.size() || nodes.empty(); i += per) {
    size_t hi = std::min(entries.size(), i + per);
    Node n{i,
           hi,
           {index_data_page::kLeafValue,
            leafEntryLength,
            0,
            0,
            {},
            {},
            {entries.begin() + long(i), entries.begin() + long(hi)}}};
    nodes.push_back(n);
  }
  for (;;) {
    std::vector<uint32_t> ids = addPages(img, nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      nodes[i].node.next = linkAt(ids, i + 1);
      nodes[i].node.prev = i ? ids[i - 1] : 0;
      writeIndexPage(img.page(ids[i]), nodes[i].node);
    }
    levels.push_back(ids);
    // An empty leaf is also the root and returns here, so the entry maker is never called with an
    // empty span.
    if (nodes.size() == 1) return levels;
    std::vector<Node> parents;
    per = perNode(innerEntryLength);
    for (size_t i = 0; i < nodes.size(); i += per) {
      Node p{nodes[i].lo,
             nodes[i].hi,
             {index_data_page::kInternalValue, innerEntryLength, 0, 0, {}, {}, {}}};
      for (size_t j = i; j < std::min(nodes.size(), i + per); ++j) {
        std::span<const Bytes> below(entries.begin() + long(nodes[j].lo),
                                     entries.begin() + long(nodes[j].hi));
        p.node.entries.push_back(inner(below, ids[j]));
        // Widens the parent's range to its last child; the start was taken from its first child.
        p.hi = nodes[j].hi;
      }
      parents.push_back(p);
    }
    nodes = std::move(parents);
  }
}

DbLayout buildDb(DbImage& img, const DbSpec& def) {
  DbLayout lay;
  // Table entries only get their page ids once the tables are laid out, but
  // their sizes are known now: reserve the table pages first.
  std::vector<TableEntry> sizing;
  // An empty layout is enough here, as only the packing over pages is kept from this pass; the
  // entries are made again below.
  for (const TableSpec& t : def.tables) sizing.push_back(tableEntry(t, TableLayout{}));
  std::vector<std::vector<TableEntry>> tablePages = packEntries(sizing);
  lay.tablePages = addPages(img, tablePages.size());

  uint32_t freeLeft = def.freePages;
  for (const TableSpec& t : def.tables) {
    lay.tables.push_back(writeTable(img, def, t));
    // With three free pages and two tables, one follows each table and the third goes to the end.
    if (freeLeft > 0) {
      --freeLeft;
      lay.freePages.push_back(img.addPage());
    }
  }
  for (; freeLeft > 0; --freeLeft) lay.freePages.push_back(img.addPage());
  for (size_t i = 0; i < lay.freePages.size(); ++i) {
    writeFreePage(img.page(lay.freePages[i]), linkAt(lay.freePages, i + 1));
  }

  size_t k = 0;
  for (size_t i = 0; i < tablePages.size(); ++i) {
    for (TableEntry& e : tablePages[i]) {
      // k counts tables across all table pages. Packing kept the order of def.tables, so entry k
      // belongs to table k and its layout.
      e = tableEntry(def.tables[k], lay.tables[k]);
      ++k;
    }
    writeTablePage(img.page(lay.tablePages[i]), linkAt(lay.tablePages, i + 1), tablePages[i]);
  }
  writeHeaderOf(img, def, lay);
  return lay;
}

}  // namespace orvik

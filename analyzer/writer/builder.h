// Lays out a whole, coherent database from a description of its tables: the
// table-page chain, each table's data-page chain (rows in key order, linked
// next/previous, key bounds and used counts right), one B+ tree per index,
// the index-meta pages, heap chains, a free-page chain and the header block.
//
// Page order in the image: the table pages, then table by table its
// index-meta page(s), data pages, index trees (each leaves first, root last)
// and heap pages; free pages are spread between the tables' blocks (one after
// each table while any remain, the rest at the end), chained in ascending
// page id.
//
// Rows of different tables are decoded by the first table in catalog order
// that has a version with the row's number, so a database meant to show its
// rows correctly gives every table its own version numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "writer/catalog.h"
#include "writer/image.h"

namespace orvik {

using Value = std::variant<int64_t, std::string>;

struct FieldSpec {
  std::string name;
  uint8_t type = 0;  // a FieldType code, without the dropped bit
  bool dropped = false;
};

struct VersionSpec {
  uint8_t version = 0;
  std::vector<std::string> fields;  // field names in the version's order
};

struct RowSpec {
  uint64_t pk = 0;
  uint8_t version = 0;
  // Values of the version's live (not dropped) fields, in the version's
  // order; missing trailing values are stored as zero bytes.
  std::vector<Value> vals;
};

// An index over fields named by the table. Leaf entries per type:
//  1 Time: one entry per data page, (smallest, largest value of the first
//    field on the page, data page);
//  2 Primary: (primary key, data page) per row, entry length 12;
//  3 String: (first 16 bytes of the first field, primary key);
//  4 Compose: (each field's value as u64, primary key, data page);
//  5 BTree: (the fields' key bytes, primary key); an integer field gives an
//    8-byte key, a text field its stored bytes.
// Leaves are in unsigned key order. A secondary index (types 1, 3, 4, 5)
// holds only the rows whose version stores all its fields. Internal entries
// carry the key of the first leaf entry below the child (type 1: with the
// largest value below; types 2 and 4: with the rest of that entry) and the
// child page in their last 4 bytes.
struct IndexSpec {
  std::string name;
  uint8_t type = 0;
  std::vector<std::string> fields;
};

struct TableSpec {
  std::string name;
  bool deleted = false;           // the entry is written with its deleted flag
  std::vector<FieldSpec> fields;  // master fields in definition order
  std::vector<VersionSpec> versions;
  uint8_t activeVer = 0;            // 0: the last version
  std::optional<uint16_t> rowSize;  // default: stored size of a row of the active version
  std::vector<RowSpec> rows;        // any order; stored in key order
  uint32_t maxRowsPerPage = 0;      // 0: the database's setting
  std::vector<IndexSpec> indexes;
  std::vector<uint32_t> heapUsed;  // one heap page per item, with that used count
};

struct DbSpec {
  std::vector<TableSpec> tables;
  uint32_t freePages = 0;
  uint32_t maxRowsPerPage = 0;     // 0: as many as fit
  uint32_t maxEntriesPerNode = 0;  // 0: as many as fit
  std::string comment;
  int64_t createTime = 0;  // ns since 1970 UTC
  int64_t modifyTime = 0;
  uint64_t globalFlags = 0;
};

struct IndexLayout {
  std::string name;
  uint8_t type = 0;
  uint32_t root = 0;
  std::vector<std::vector<uint32_t>> levels;  // page ids per level, leaves first
};

struct TableLayout {
  std::string name;
  uint32_t firstDataPage = 0, firstHeapPage = 0, firstIndexMetaPage = 0;
  std::vector<uint32_t> dataPages;  // in chain order
  std::vector<uint32_t> heapPages;  // in chain order
  std::vector<uint32_t> metaPages;  // index-meta pages in chain order
  std::vector<IndexLayout> indexes;
};

struct DbLayout {
  std::vector<uint32_t> tablePages;
  std::vector<TableLayout> tables;
  std::vector<uint32_t> freePages;  // in chain order
};

// Builds the database into an empty image. Inconsistent descriptions (an
// unknown field or version name, a row too long for a page) throw
// std::invalid_argument or std::length_error.
DbLayout buildDb(DbImage& img, const DbSpec& def);

// Makes the internal entry for a child from the leaf entries below it.
using InnerEntryFn = std::function<Bytes(std::span<const Bytes> leaves, uint32_t child)>;

// Writes a B+ tree whose leaves hold `entries` (in key order), at most
// `fanout` entries per node (0: as many as fit). Each level's nodes are
// linked next/previous in key order. No entries give one empty leaf. Returns
// the page ids per level, leaves first; the root is levels.back()[0].
std::vector<std::vector<uint32_t>> writeTree(DbImage& img, const std::vector<Bytes>& entries,
                                             uint16_t leafEntryLength, uint16_t innerEntryLength,
                                             const InnerEntryFn& inner, uint32_t fanout = 0);

// Pieces of buildDb for writers that lay a database out themselves (the
// streamed writer of writer/rows_stream.h), so that both store rows, keys
// and entries alike.

// The schema registry of a table entry, and the stored size of a row of the
// active version.
Registry tableRegistry(const TableSpec& t);
uint16_t activeRowSize(const TableSpec& t);
// A row as stored on a data page: key, version byte, the version's fields.
Bytes storedRow(const TableSpec& t, const RowSpec& r);
// Master positions of an index's fields; a secondary index naming none
// throws std::invalid_argument.
std::vector<size_t> indexFieldPositions(const TableSpec& t, const IndexSpec& ix);
// True when the row's version stores every field at pos: the rows a
// secondary index holds.
bool storesFields(const TableSpec& t, const RowSpec& r, const std::vector<size_t>& pos);
bool versionStoresFields(const TableSpec& t, uint8_t ver, const std::vector<size_t>& pos);
// The row's value of master field pos as a 64-bit key (an integer as its
// two's complement, a text as its first 8 bytes big-endian; 0 when absent).
uint64_t fieldKey(const TableSpec& t, const RowSpec& r, size_t pos);

struct IndexEntryLengths {
  uint16_t leaf = 12;
  uint16_t inner = 12;
};
IndexEntryLengths indexEntryLengths(const TableSpec& t, const IndexSpec& ix,
                                    const std::vector<size_t>& pos);
// The leaf entry of a row in an index of type 2 to 5, the row lying on dataPage.
Bytes indexLeafEntry(const TableSpec& t, const IndexSpec& ix, const std::vector<size_t>& pos,
                     const RowSpec& r, uint32_t dataPage);
// The internal entry maker of an index type (type 1 takes the largest value
// of the leaves below).
InnerEntryFn indexInnerEntry(uint8_t type, uint16_t innerEntryLength);
// Key order of two entries of one index (their bytes, as keys are big-endian).
bool indexEntryLess(const Bytes& a, const Bytes& b);

}  // namespace orvik

// Writes a large database of real tables page by page, holding one page at a
// time: rows in data chains, a tree per index over them, heap chains, a free
// chain and the catalog, for files too large to build in memory. Rows are
// functions of their keys, so the writer can produce them again for each
// index instead of keeping them.
//
// Page order: the table page, then table by table its index-meta page(s),
// data pages, index trees (each leaves first, root last, a level's nodes
// side by side) and heap pages, and after each table its share of the free
// pages. Data pages and tree nodes are filled to a share of their room
// between fillFloorPercent and 100 %, drawn from the seed page by page, as a
// store that has grown by inserts leaves them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "writer/builder.h"

namespace orvik {

// Calls visit with keys in an index's order.
using KeyOrder = std::function<void(const std::function<void(uint64_t pk)>& visit)>;

struct StreamedTableSpec {
  TableSpec shape;    // name, fields, versions, indexes; its rows and heapUsed are not used
  uint64_t rows = 0;  // the table's keys are 1 to rows
  std::function<uint8_t(uint64_t pk)> version;  // the schema version of each row
  std::function<RowSpec(uint64_t pk)> row;      // the row with that key and version
  // Per index of shape.indexes: every key of the table in the index's order
  // (keys whose version lacks the index's fields are skipped). Primary and
  // Time indexes follow the key order and need none.
  std::vector<KeyOrder> keyOrders;
  uint32_t heapPages = 0;
};

struct StreamedDbSpec {
  std::vector<StreamedTableSpec> tables;
  uint32_t freePages = 0;  // shared out over the gaps after the tables
  uint64_t seed = 1;
  uint32_t fillFloorPercent = 60;
  std::string comment;
  int64_t createTime = 0;  // ns since 1970 UTC
  int64_t modifyTime = 0;
  uint64_t globalFlags = 0;
};

// Where the writer put everything, and what each structure holds.
struct StreamedIndexLayout {
  std::string name;
  uint8_t type = 0;
  uint32_t root = 0;
  uint32_t firstPage = 0;
  std::vector<uint32_t> nodesPerLevel;  // leaves first
  uint64_t entries = 0;                 // leaf entries
};

struct StreamedTableLayout {
  std::string name;
  uint32_t firstMetaPage = 0, metaPages = 0;
  uint32_t firstDataPage = 0, dataPages = 0;
  uint32_t firstHeapPage = 0, heapPages = 0;
  uint64_t dataUsed = 0;  // used bytes of all its data pages
  std::vector<StreamedIndexLayout> indexes;
};

struct StreamedDbLayout {
  uint32_t pages = 0;
  std::vector<StreamedTableLayout> tables;
  std::vector<uint32_t> freePages;  // in chain order
};

// Writes the database to path. Throws std::invalid_argument or
// std::logic_error for an inconsistent description (a key order out of key
// order or missing keys, a row of another version than version() gives),
// std::length_error when the catalog passes a page, std::runtime_error on
// an I/O error.
StreamedDbLayout writeStreamedDb(const std::string& path, const StreamedDbSpec& def);

}  // namespace orvik

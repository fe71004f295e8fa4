// Small database files whose few pages describe far more than their size:
// the shapes behind work that grew with the product of two counts. Built
// with the writer; tests and the benchmark (orvik-mkfixture) open them.
#pragma once

#include <cstdint>

#include "writer/image.h"

namespace orvik {

// One table page of `entries` live table entries that all name the same
// index-meta chain of `metaPages` pages, each full of live descriptors (272
// per page) whose entry page is the one index data page of the file. The
// catalog lists entries x metaPages x 272 indexes; the file has
// metaPages + 2 pages. Table i is named "t<i>"; descriptor d of meta page m
// is named "m<m>d<d>".
DbImage sharedIndexChainDb(uint32_t entries, uint32_t metaPages);

// The same chain, but table i names its page i % metaPages: each table
// lists the descriptors from that page to the chain's end, so the catalog
// lists about entries x metaPages x 272 / 2 indexes while the chain's pages
// hold metaPages x 272. Names as for sharedIndexChainDb.
DbImage staggeredIndexChainDb(uint32_t entries, uint32_t metaPages);

// Table pages of `tables` table entries, each with a registry of one field
// and `versionsPerTable` schema versions (at most 250), then a data page of
// `rows` rows. Table i is named "t<i>", its field "f<i>" (Int8), and its
// versions are numbered versionOf(i, k) for k from 0. Row r (key r + 1) has
// version rowVersion(r) and value byte r % 100. The data page's id is
// returned through dataPage.
DbImage manyVersionsDb(uint32_t tables, uint32_t versionsPerTable, uint32_t rows,
                       uint32_t& dataPage);
inline uint8_t versionOf(uint32_t table, uint32_t k) { return uint8_t((table + k) % 250 + 1); }
// Even rows have version 255, which no table has.
inline uint8_t rowVersion(uint32_t r) { return r % 2 ? uint8_t(r * 7 % 250 + 1) : 255; }

}  // namespace orvik

// The JSON shape of each decoded record: the wire keys live here and in the
// endpoint files only.
#pragma once

#include <span>

#include "http/json.h"
#include "reading/catalog.h"
#include "reading/census.h"
#include "reading/chains.h"
#include "reading/data_page.h"
#include "reading/header.h"
#include "reading/index_page.h"

namespace orvik {

// {"name","rowN","fsz","dp0","ip0","hp0","activeVer","masterFields",
// "versions","idxs"}; empty lists are null.
void writeJson(JsonWriter& w, const TableInfo& t);
void writeJson(JsonWriter& w, const HeaderInfo& h);
void writeJson(JsonWriter& w, const IndexEntry& e);
void writeJson(JsonWriter& w, const IndexPageView& p);
void writeJson(JsonWriter& w, const HeapPageInfo& p);

// A data page with the tables whose versions describe its rows.
struct DataPageReply {
  const DataPageView& page;
  std::span<const TableInfo> tables;
};
void writeJson(JsonWriter& w, const DataPageReply& r);

// The census reply: made in advance, it is {"pages":[],"total":0,...} when
// no page was read and {"pages":null,"total":0,"counts":null} when there was
// nothing to read.
struct CensusReply {
  std::optional<std::vector<CensusEntry>> entries;
};
void writeJson(JsonWriter& w, const CensusReply& r);

// The census of the file behind source, with the free chain from
// firstFreePage. Nothing to list when the size cannot be had or the file
// holds no whole page.
CensusReply pageCensus(const PageSource& source, uint32_t firstFreePage);

}  // namespace orvik

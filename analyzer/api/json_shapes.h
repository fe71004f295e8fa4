// The JSON shape of each decoded record: the wire keys live here and in the
// endpoint files only.
#pragma once

#include <span>
#include <string>
#include <unordered_map>

#include "output/json.h"
#include "reading/catalog.h"
#include "reading/census.h"
#include "reading/chains.h"
#include "reading/check.h"
#include "reading/data_page.h"
#include "reading/header.h"
#include "reading/index_page.h"

namespace orvik {

// {"name","rowN","fsz","dp0","ip0","hp0","activeVer","masterFields",
// "versions","idxs"}; empty lists are null.
void writeJson(JsonWriter& w, const TableInfo& t);
void writeJson(JsonWriter& w, const HeaderInfo& h);

// The "/api/tables" reply: the tables as writeJson(TableInfo) writes them,
// in a list (null when empty). The descriptors of each index-meta page are
// encoded once per reply, however many tables list them.
struct TablesReply {
  std::span<const TableInfo> tables;
};
void writeJson(JsonWriter& w, const TablesReply& r);

// The same reply written in pieces, for a reply too long to hold whole: each
// writeSome goes on where the last one stopped. The tables must stay as
// they are until the reply is complete.
class TablesReplyWriter {
 public:
  explicit TablesReplyWriter(std::span<const TableInfo> tables);
  // Writes the next tables into w until w holds at least minBytes (a table
  // is always written whole) or the reply is complete; true once it is.
  bool writeSome(JsonWriter& w, size_t minBytes);

 private:
  void writeTable(JsonWriter& w, const TableInfo& t);

  std::span<const TableInfo> tables_;
  size_t next_ = 0;
  // Encoded descriptor lists, by index-meta page and by chain.
  std::unordered_map<const IndexDescriptor*, std::string> encodedSegments_;
  std::unordered_map<const void*, std::string> encodedMembers_;
};
// How many index-meta pages' descriptors TablesReply replies encoded on the
// calling thread (the tests count the work of a reply with it).
uint64_t indexSegmentsEncodedOnThisThread();

// The "/api/dropped" reply: the deleted entries, [{"name","rows","firstData",
// "page"}] ([] when none); withSchema adds "activeVer", "masterFields" and
// "versions" as writeJson(TableInfo) writes them.
struct DroppedReply {
  std::span<const TableInfo> entries;
  bool withSchema = false;
};
void writeJson(JsonWriter& w, const DroppedReply& r);

// The header block; withTimes adds "tz" (the zone of the "ct" and "mt"
// texts, headerZoneText) and "ctNs", "mtNs" (the stored nanoseconds).
struct HeaderReply {
  const HeaderInfo& header;
  bool withTimes = false;
};
void writeJson(JsonWriter& w, const HeaderReply& r);
void writeJson(JsonWriter& w, const IndexEntry& e);
void writeJson(JsonWriter& w, const IndexPageView& p);

// An index node with, on request, the findings about it ("damage", after
// "it") and each entry's child as read from its last four bytes ("lc", for
// the entries of an internal String or Compose node: that page when it is a
// node of the same index, else 0).
struct IndexNodeReply {
  const IndexPageView& page;
  const CheckReport* damage = nullptr;
  const std::vector<uint32_t>* lastBytesChildren = nullptr;  // one per entry
};
void writeJson(JsonWriter& w, const IndexNodeReply& r);

// A table as writeJson(TableInfo) writes it, with "damage" last.
struct TableReply {
  const TableInfo& table;
  const CheckReport& damage;
};
void writeJson(JsonWriter& w, const TableReply& r);

// A table page with every entry, deleted ones too, and on request "damage".
struct TablePageReply {
  const TablePageView& page;
  const CheckReport* damage = nullptr;
};
void writeJson(JsonWriter& w, const TablePageReply& r);

// An index-meta page with every descriptor, deleted ones too, and on
// request "damage".
struct IndexMetaPageReply {
  const IndexMetaPageView& page;
  const CheckReport* damage = nullptr;
};
void writeJson(JsonWriter& w, const IndexMetaPageReply& r);
void writeJson(JsonWriter& w, const HeapPageInfo& p);

// A data page with the tables whose versions describe its rows.
struct DataPageReply {
  const DataPageView& page;
  std::span<const TableInfo> tables;
  const VersionOwners* owners = nullptr;  // of tables, when built
  // Adds "fv" to each row: its field values one by one, [{"n","v"}].
  bool withFieldValues = false;
  // Adds "damage" after "rs": the findings about the page.
  const CheckReport* damage = nullptr;
};
void writeJson(JsonWriter& w, const DataPageReply& r);

// One page or the header block with where its fields lie:
// {"id","off","size","type","b64","spans"}; each span {"o","n","k","f","v"}
// and "to" on a link other than 0. type is -1 for the header block.
struct PageBytesReply {
  uint32_t pageId = 0;
  uint64_t fileOffset = 0;
  int type = -1;
  std::span<const uint8_t> bytes;
  const FieldLocations& locations;
};
void writeJson(JsonWriter& w, const PageBytesReply& r);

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

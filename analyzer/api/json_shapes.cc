#include "api/json_shapes.h"

#include <algorithm>
#include <array>
#include <map>

#include "api/display_text.h"
#include "reading/text.h"

namespace orvik {

namespace {

void writeField(JsonWriter& w, const FieldDef& f) {
  w.beginObject();
  w.field("name", f.name);
  w.field("type", f.typeCode);
  w.field("typeName", fieldTypeName(f.typeCode));
  w.field("sz", int64_t(f.width));
  w.field("dropped", f.dropped);
  w.endObject();
}

void writeVersion(JsonWriter& w, const TableInfo& t, const SchemaVersion& v) {
  w.beginObject();
  w.field("ver", v.number);
  w.field("fields", versionFieldNames(t, v));
  w.field("indices", Bytes(v.fieldPositions.begin(), v.fieldPositions.end()));
  w.endObject();
}

void writeIndex(JsonWriter& w, const IndexDescriptor& i) {
  w.beginObject();
  w.field("name", i.name);
  w.field("type", i.typeCode);
  w.field("ts", indexTypeName(i.typeCode));
  w.field("ep", i.entryPage);
  w.field("flds", std::vector<int64_t>(i.fieldPositions.begin(), i.fieldPositions.end()));
  w.endObject();
}

// A list written by each, or null when empty.
template <class T, class Each>
void writeList(JsonWriter& w, std::string_view key, const std::vector<T>& items, Each each) {
  w.key(key);
  if (items.empty()) return w.null();
  w.beginArray();
  for (const T& item : items) each(item);
  w.endArray();
}

void writeRow(JsonWriter& w, const StoredRow& r, std::span<const TableInfo> tables) {
  w.beginObject();
  w.field("i", int64_t(r.position));
  w.field("pk", r.primaryKey);
  w.field("sv", r.schemaVersion);
  w.key("h");
  writeStoredBytesPreview(w, r.storedBytes);
  w.key("decoded");
  writeRowDescription(w, r.rowData(), r.schemaVersion, tables);
  w.endObject();
}

void writeCensusEntry(JsonWriter& w, const CensusEntry& e) {
  w.beginObject();
  w.field("id", e.pageId);
  w.field("t", int64_t(e.typeCode));
  w.field("ts", censusTypeName(e.typeCode));
  w.field("us", e.usagePercent);
  w.endObject();
}

}  // namespace

void writeJson(JsonWriter& w, const TableInfo& t) {
  w.beginObject();
  w.field("name", t.name);
  w.field("rowN", t.rowCount);
  w.field("fsz", t.rowSize);
  w.field("dp0", t.firstDataPage);
  w.field("ip0", t.firstIndexMetaPage);
  w.field("hp0", t.firstHeapPage);
  w.field("activeVer", t.activeVersion);
  writeList(w, "masterFields", t.fields, [&](const FieldDef& f) { writeField(w, f); });
  writeList(w, "versions", t.versions, [&](const SchemaVersion& v) { writeVersion(w, t, v); });
  writeList(w, "idxs", t.indexes, [&](const IndexDescriptor& i) { writeIndex(w, i); });
  w.endObject();
}

void writeJson(JsonWriter& w, const HeaderInfo& h) {
  w.beginObject();
  w.field("magic", h.magic);
  w.field("ver", h.formatVersion);
  w.field("pgsz", h.pageSize);
  w.field("nf", h.nextFreePage);
  w.field("tp", h.firstTablePage);
  w.field("tc", h.tableCount);
  w.field("ct", localTimeText(h.createTimeNs));
  w.field("mt", localTimeText(h.modifyTimeNs));
  w.field("fs", h.firstFreePage);
  w.field("fc", h.freePageCount);
  w.field("gf", h.globalFlags);
  w.field("cm", h.comment);
  w.endObject();
}

void writeJson(JsonWriter& w, const IndexEntry& e) {
  w.beginObject();
  w.field("k", e.keyText);
  w.field("p", e.pageLink);
  w.field("dp", e.primaryKey);
  w.endObject();
}

void writeJson(JsonWriter& w, const IndexPageView& p) {
  w.beginObject();
  w.field("id", p.pageId);
  w.field("nx", p.nextPage);
  w.field("pv", p.prevPage);
  w.field("lf", p.isLeaf);
  w.field("cn", p.storedEntryCount);
  w.field("us", p.usagePercent);
  w.field("ents", p.entries);
  w.field("it", p.indexType);
  w.endObject();
}

void writeJson(JsonWriter& w, const HeapPageInfo& p) {
  w.beginObject();
  w.field("id", p.pageId);
  w.field("nx", p.nextPage);
  w.field("pv", p.prevPage);
  w.field("use", p.usedBytes);
  w.field("us", p.usagePercent);
  w.endObject();
}

void writeJson(JsonWriter& w, const DataPageReply& r) {
  const DataPageView& p = r.page;
  w.beginObject();
  w.field("id", p.pageId);
  w.field("nx", p.nextPage);
  w.field("pv", p.prevPage);
  w.field("cn", p.storedRowCount);
  w.field("mx", p.maxKey);
  w.field("mn", p.minKey);
  w.field("us", p.usagePercent);
  writeList(w, "rs", p.rows, [&](const StoredRow& row) { writeRow(w, row, r.tables); });
  w.endObject();
}

void writeJson(JsonWriter& w, const CensusReply& r) {
  w.beginObject();
  w.key("pages");
  if (!r.entries) {
    w.null();
  } else {
    w.beginArray();
    for (const CensusEntry& e : *r.entries) writeCensusEntry(w, e);
    w.endArray();
  }
  w.field("total", int64_t(r.entries ? r.entries->size() : 0));
  w.key("counts");
  if (!r.entries) {
    w.null();
  } else {
    // Every type name and "hdr" (never counted) appear, in ascending order.
    std::map<std::string_view, int64_t> counts{{"hdr", 0}, {"other", 0}};
    for (uint8_t code = 0; censusTypeName(code) != "other"; code++) counts[censusTypeName(code)];
    std::array<int64_t, 256> byCode{};
    for (const CensusEntry& e : *r.entries) byCode[e.typeCode]++;
    for (size_t code = 0; code < byCode.size(); code++)
      counts[censusTypeName(uint8_t(code))] += byCode[code];
    w.beginObject();
    for (const auto& [name, n] : counts) w.field(name, n);
    w.endObject();
  }
  w.endObject();
}

CensusReply pageCensus(const PageSource& source, uint32_t firstFreePage) {
  uint32_t pageCount = wholePageCount(source.size().value_or(0));
  if (pageCount == 0) return {};
  return {takeCensus(source, pageCount, firstFreePage)};
}

}  // namespace orvik

// The JSON shapes of the replies. The keys are the API's contract and stay
// as they are, short as they are; what each one holds (doc/api.md has every
// key per route):
//
//   tables     name, rowN stored row count, fsz row size, dp0/hp0/ip0 first
//              data/heap/index-meta page, activeVer, masterFields (name,
//              type code, typeName, sz width, dropped), versions (ver,
//              fields, indices), idxs (name, it/ts index type code/name, ep
//              entry page, flds field positions)
//   pages      id page id, nx/pv next/previous page, use used bytes, us
//              usage percent, cn stored row or entry count, lf leaf, it
//              index type, mn/mx smallest/largest key, t type code, ts
//              census type name
//   rows       i position on the page, pk primary key, sv schema version,
//              h the row's bytes as hex, decoded the row as text, fv field
//              values (n name, v value)
//   entries    ents, each k key text, p page link, dp primary key
//   header     magic, ver format version, pgsz page size, nf next free page,
//              tp first table page, tc table count, ct/mt create/modify
//              time as local text, ctNs/mtNs the stored nanoseconds, tz time
//              zone, fs first free page, fc free page count, gf global
//              flags, cm comment
//   bytes      off file offset, b64 the bytes, spans (o offset, n length, k
//              kind, f field name, v value text, to linked page)
//   stats      f file path, fs size text, pg whole pages, s size in bytes, tc
//              table count
#include "api/json_shapes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "api/check.h"
#include "api/display_text.h"
#include "output/base64.h"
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

void writeRow(JsonWriter& w, const StoredRow& r, const DataPageReply& reply) {
  w.beginObject();
  w.field("i", int64_t(r.position));
  w.field("pk", r.primaryKey);
  w.field("sv", r.schemaVersion);
  w.key("h");
  writeStoredBytesPreview(w, r.storedBytes);
  w.key("decoded");
  writeRowDescription(w, r.rowData(), r.schemaVersion, reply.tables, reply.owners);
  if (reply.withFieldValues) {
    // Always a list, [] when the row has no field values.
    w.key("fv");
    w.beginArray();
    forEachRowValueText(r.rowData(), r.schemaVersion, reply.tables, reply.owners,
                        [&](std::string_view name, std::string_view value) {
                          w.beginObject();
                          w.field("n", name);
                          w.field("v", value);
                          w.endObject();
                        });
    w.endArray();
  }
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

thread_local uint64_t indexSegmentsEncoded = 0;

// A table's object up to its last member, "idxs" (the object stays open).
void writeTableBeforeIndexes(JsonWriter& w, const TableInfo& t) {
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
}

void writeIndexes(JsonWriter& w, const IndexList& indexes) {
  w.key("idxs");
  if (indexes.empty()) return w.null();
  w.beginArray();
  for (const IndexDescriptor& i : indexes) writeIndex(w, i);
  w.endArray();
}

}  // namespace

void writeJson(JsonWriter& w, const DroppedReply& r) {
  w.beginArray();
  for (const TableInfo& t : r.entries) {
    w.beginObject();
    w.field("name", t.name);
    w.field("rows", t.rowCount);
    w.field("firstData", t.firstDataPage);
    w.field("page", t.tablePage);
    if (r.withSchema) {
      w.field("activeVer", t.activeVersion);
      writeList(w, "masterFields", t.fields, [&](const FieldDef& f) { writeField(w, f); });
      writeList(w, "versions", t.versions, [&](const SchemaVersion& v) { writeVersion(w, t, v); });
    }
    w.endObject();
  }
  w.endArray();
}

void writeJson(JsonWriter& w, const TableInfo& t) {
  writeTableBeforeIndexes(w, t);
  writeIndexes(w, t.indexes);
  w.endObject();
}

TablesReplyWriter::TablesReplyWriter(std::span<const TableInfo> tables) : tables_(tables) {}

bool TablesReplyWriter::writeSome(JsonWriter& w, size_t minBytes) {
  if (tables_.empty()) {
    w.null();
    return true;
  }
  if (next_ == 0) w.beginArray();
  while (next_ < tables_.size()) {
    writeTable(w, tables_[next_++]);
    if (w.str().size() >= minBytes && next_ < tables_.size()) return false;
  }
  w.endArray();
  return true;
}

void TablesReplyWriter::writeTable(JsonWriter& w, const TableInfo& t) {
  const std::vector<IndexSegment>& segments = t.indexes.segments();
  if (segments.empty()) return writeJson(w, t);
  // The "idxs" member of the tables whose entries name one index-meta chain
  // is written once and copied into each; the descriptors of a page that
  // several chains pass are encoded once. The reply is as long as ever, but
  // building it encodes each page's descriptors once.
  auto [member, freshMember] = encodedMembers_.try_emplace(&segments);
  if (freshMember) {
    std::string& text = member->second;
    text = "\"idxs\":[";
    for (const IndexSegment& segment : segments) {
      auto [encoded, fresh] = encodedSegments_.try_emplace(segment->data());
      if (fresh) {
        // The segment's objects, comma-separated, as they stand in a list.
        JsonWriter list;
        list.beginArray();
        for (const IndexDescriptor& i : *segment) writeIndex(list, i);
        list.endArray();
        std::string objects = list.take();
        encoded->second = objects.substr(1, objects.size() - 2);
        indexSegmentsEncoded++;
      }
      if (&segment != &segments.front()) text += ',';
      text += encoded->second;
    }
    text += ']';
  }
  writeTableBeforeIndexes(w, t);
  w.raw(member->second);
  w.endObject();
}

void writeJson(JsonWriter& w, const TablesReply& r) {
  TablesReplyWriter writer(r.tables);
  writer.writeSome(w, SIZE_MAX);
}

uint64_t indexSegmentsEncodedOnThisThread() { return indexSegmentsEncoded; }

void writeJson(JsonWriter& w, const HeaderInfo& h) { writeJson(w, HeaderReply{h, false}); }

void writeJson(JsonWriter& w, const HeaderReply& r) {
  const HeaderInfo& h = r.header;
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
  if (r.withTimes) {
    w.field("tz", headerZoneText(h.createTimeNs, h.modifyTimeNs));
    w.field("ctNs", h.createTimeNs);
    w.field("mtNs", h.modifyTimeNs);
  }
  w.endObject();
}

void writeJson(JsonWriter& w, const IndexEntry& e) {
  w.beginObject();
  w.field("k", e.keyText);
  w.field("p", e.pageLink);
  w.field("dp", e.primaryKey);
  w.endObject();
}

void writeJson(JsonWriter& w, const IndexPageView& p) { writeJson(w, IndexNodeReply{p}); }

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
  writeList(w, "rs", p.rows, [&](const StoredRow& row) { writeRow(w, row, r); });
  if (r.damage) w.field("damage", DamageList{*r.damage});
  w.endObject();
}

void writeJson(JsonWriter& w, const IndexNodeReply& r) {
  const IndexPageView& p = r.page;
  w.beginObject();
  w.field("id", p.pageId);
  w.field("nx", p.nextPage);
  w.field("pv", p.prevPage);
  w.field("lf", p.isLeaf);
  w.field("cn", p.storedEntryCount);
  w.field("us", p.usagePercent);
  w.key("ents");
  if (p.entries.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (size_t i = 0; i < p.entries.size(); i++) {
      const IndexEntry& e = p.entries[i];
      w.beginObject();
      w.field("k", e.keyText);
      w.field("p", e.pageLink);
      w.field("dp", e.primaryKey);
      if (r.lastBytesChildren) w.field("lc", (*r.lastBytesChildren)[i]);
      w.endObject();
    }
    w.endArray();
  }
  w.field("it", p.indexType);
  if (r.damage) w.field("damage", DamageList{*r.damage});
  w.endObject();
}

void writeJson(JsonWriter& w, const TableReply& r) {
  writeTableBeforeIndexes(w, r.table);
  writeIndexes(w, r.table.indexes);
  w.field("damage", DamageList{r.damage});
  w.endObject();
}

namespace {

void writeTableEntry(JsonWriter& w, const TablePageEntry& e) {
  const TableInfo& t = e.table;
  w.beginObject();
  w.field("off", e.offset);
  w.field("name", t.name);
  w.field("deleted", e.deleted);
  w.field("flags", e.flags);
  w.field("rowN", t.rowCount);
  w.field("fsz", t.rowSize);
  w.field("dp0", t.firstDataPage);
  w.field("ip0", t.firstIndexMetaPage);
  w.field("hp0", t.firstHeapPage);
  w.field("regLen", e.registryLength);
  w.field("activeVer", t.activeVersion);
  writeList(w, "masterFields", t.fields, [&](const FieldDef& f) { writeField(w, f); });
  writeList(w, "versions", t.versions, [&](const SchemaVersion& v) { writeVersion(w, t, v); });
  w.endObject();
}

void writeDescriptorEntry(JsonWriter& w, const IndexMetaEntry& e) {
  const IndexDescriptor& i = e.index;
  w.beginObject();
  w.field("off", e.offset);
  w.field("name", i.name);
  w.field("deleted", e.deleted);
  w.field("flags", e.flags);
  w.field("type", i.typeCode);
  w.field("ts", indexTypeName(i.typeCode));
  w.field("ep", i.entryPage);
  w.field("fc", e.storedFieldCount);
  w.field("flds", std::vector<int64_t>(i.fieldPositions.begin(), i.fieldPositions.end()));
  w.endObject();
}

// "id", "nx", "pv" and "used" of a catalog page.
template <class View>
void writeCatalogPagePrefix(JsonWriter& w, const View& p) {
  w.field("id", p.pageId);
  w.field("nx", p.nextPage);
  w.field("pv", p.prevPage);
  w.field("used", p.usedBytes);
}

}  // namespace

void writeJson(JsonWriter& w, const TablePageReply& r) {
  w.beginObject();
  writeCatalogPagePrefix(w, r.page);
  writeList(w, "ents", r.page.entries, [&](const TablePageEntry& e) { writeTableEntry(w, e); });
  if (r.damage) w.field("damage", DamageList{*r.damage});
  w.endObject();
}

void writeJson(JsonWriter& w, const IndexMetaPageReply& r) {
  w.beginObject();
  writeCatalogPagePrefix(w, r.page);
  writeList(w, "descs", r.page.descriptors,
            [&](const IndexMetaEntry& e) { writeDescriptorEntry(w, e); });
  if (r.damage) w.field("damage", DamageList{*r.damage});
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

void writeJson(JsonWriter& w, const PageBytesReply& r) {
  // Outer structures before what they hold: by offset, the longer first.
  std::vector<const FieldLocation*> spans;
  for (const FieldLocation& l : r.locations.all()) spans.push_back(&l);
  std::stable_sort(spans.begin(), spans.end(), [](const FieldLocation* a, const FieldLocation* b) {
    return a->offset != b->offset ? a->offset < b->offset : a->length > b->length;
  });
  w.beginObject();
  w.field("id", r.pageId);
  w.field("off", r.fileOffset);
  w.field("size", int64_t(r.bytes.size()));
  w.field("type", int64_t(r.type));
  w.field("b64", base64Text(r.bytes));
  w.key("spans");
  w.beginArray();
  for (const FieldLocation* l : spans) {
    w.beginObject();
    w.field("o", l->offset);
    w.field("n", l->length);
    w.field("k", fieldKindName(l->kind));
    w.field("f", l->name);
    w.field("v", locationValueText(*l));
    // A link of 0 leads nowhere.
    if (l->isLink && l->number != 0) w.field("to", uint32_t(l->number));
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

}  // namespace orvik

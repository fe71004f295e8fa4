// Table pages (type 1) hold table entries from offset 20, one after another:
// an 80-byte fixed part and, directly after it, a variable part (the schema
// registry) whose length is the u16 at entry offset 58. Index-meta pages
// (type 4) hold 60-byte index descriptors from offset 20. Both kinds chain
// through the next-page link at offset 8; their used count at offset 16 is
// read as at most 16,384.
#include "storage/catalog.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <unordered_set>

#include "http/reply.h"
#include "layout/byte_order.h"
#include "storage/db.h"
#include "storage/text.h"

namespace orvik {

namespace {

// Table entry, fixed part.

// Index descriptor.

uint32_t usedCount(const Page& page) {
  uint32_t us = le32(&page[page_prefix::kUsedBytes]);
  return us > kPageSize ? kPageSize : us;
}

// Names of a version's fields: the master field at each position, marked
// when dropped; "?" for a position past the master list.
std::vector<std::string> fieldNames(const Bytes& indices, const std::vector<MFInfo>& masters) {
  std::vector<std::string> names;
  for (uint8_t i : indices) {
    if (i >= masters.size()) {
      names.push_back("?");
    } else {
      names.push_back(masters[i].Dropped ? masters[i].Name + " (dropped)" : masters[i].Name);
    }
  }
  return names;
}

// Reads up to m master fields from pos; pos ends after the last one read.
std::vector<MFInfo> parseMasters(const Page& page, uint32_t& pos, uint8_t m) {
  std::vector<MFInfo> masters;
  for (uint8_t k = 0; k < m; k++) {
    if (pos + 2 > kPageSize) break;
    uint8_t typ = page[pos];
    uint8_t len = page[pos + 1];
    if (pos + 2 + len > kPageSize) {
      pos += 2;
      break;
    }
    uint8_t realType = typ & 0x7f;
    masters.push_back(MFInfo{nulTrim(&page[pos + 2], len), realType, fName(realType), fSz(realType),
                             (typ & 0x80) != 0});
    pos += 2 + len;
  }
  return masters;
}

// Reads up to v versions from pos.
std::vector<VInfo> parseVersions(const Page& page, uint32_t pos, uint8_t v,
                                 const std::vector<MFInfo>& masters) {
  std::vector<VInfo> versions;
  for (uint8_t k = 0; k < v && pos < kPageSize; k++) {
    uint8_t verNo = page[pos];
    if (pos + 1 >= kPageSize) break;
    uint8_t count = page[pos + 1];
    Bytes indices(count, 0);
    if (pos + 2 + count <= kPageSize) {
      std::copy_n(&page[pos + 2], count, indices.begin());
      pos += 2 + count;
    } else {
      pos += 2;
    }
    versions.push_back(VInfo{verNo, fieldNames(indices, masters), std::move(indices)});
  }
  return versions;
}

// The descriptor at io of an index-meta page, if it lists a live index whose
// entry page is an index data page.
std::optional<IInfo> pIdx(const std::string& fp, const Page& page, uint32_t io) {
  const uint8_t* d = &page[io];
  if (d[index_meta_page::kFlags] & index_meta_page::kDeletedFlag) return std::nullopt;
  uint32_t ep = le32(d + index_meta_page::kEntryPage);
  if (ep == 0) return std::nullopt;
  auto entry = rp(fp, ep);
  if (!entry || (*entry)[0] != uint8_t(PageType::IndexData)) return std::nullopt;
  // Positions run from offset 26 for C bytes, but never past the
  // descriptor's last byte: 34 at most.
  uint32_t count =
      std::min<uint32_t>(d[index_meta_page::kFieldCount],
                         index_meta_page::kDescriptorSize - index_meta_page::kFieldPositions);
  std::vector<int64_t> flds(d + index_meta_page::kFieldPositions,
                            d + index_meta_page::kFieldPositions + count);
  uint8_t type = d[index_meta_page::kIndexType];
  return IInfo{nulTrim(d, table_page::kNameSize), type, tNm(type), ep, std::move(flds)};
}

// One live table entry at off of a table page.
TInfo pTab(const std::string& fp, const Page& page, uint32_t off) {
  const uint8_t* e = &page[off];
  Schema schema = parseSchemaFields(page, off + table_page::kEntryFixedSize);
  TInfo t;
  t.Name = nulTrim(e, table_page::kNameSize);
  t.RowN = le64(e + table_page::kRowCount);
  t.FSz = le16(e + table_page::kRowSize);
  t.DP0 = le32(e + table_page::kFirstDataPage);
  t.IP0 = le32(e + table_page::kFirstIndexMetaPage);
  t.HP0 = le32(e + table_page::kFirstHeapPage);
  t.ActiveVer = schema.activeVer;
  t.MasterFields = std::move(schema.masterFields);
  t.Versions = std::move(schema.versions);
  t.Idxs = rIdxs(fp, t.IP0);
  return t;
}

// Appends the live entries of one table page to tabs.
void pTablePage(const std::string& fp, const Page& page, std::vector<TInfo>& tabs) {
  uint32_t us = usedCount(page);
  for (uint32_t off = table_page::kFirstEntry; off + table_page::kEntryFixedSize <= us;) {
    if (!(page[off + table_page::kFlags] & table_page::kDeletedFlag))
      tabs.push_back(pTab(fp, page, off));
    off += table_page::kEntryFixedSize + le16(&page[off + table_page::kRegistryLength]);
  }
}

}  // namespace

std::string fName(uint8_t code) {
  static constexpr std::string_view names[] = {"?",      "int8",   "int16",  "int32",   "int64",
                                               "16byte", "32byte", "64byte", "128byte", "256byte"};
  return std::string(code < std::size(names) ? names[code] : "?");
}

int64_t fSz(uint8_t code) {
  static constexpr int64_t sizes[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256};
  return code < std::size(sizes) ? sizes[code] : 0;
}

std::string tNm(uint8_t code) {
  static constexpr std::string_view names[] = {"?",      "Time",    "Primary",
                                               "String", "Compose", "BTree"};
  return std::string(code < std::size(names) ? names[code] : "?");
}

Schema parseSchemaFields(const Page& page, uint32_t off) {
  Schema s;
  if (off + 2 > kPageSize) return s;
  s.activeVer = page[off];
  uint8_t m = page[off + 1];
  uint32_t pos = off + 2;
  s.masterFields = parseMasters(page, pos, m);
  if (pos >= kPageSize) return s;
  uint8_t v = page[pos];
  s.versions = parseVersions(page, pos + 1, v, s.masterFields);
  return s;
}

std::vector<IInfo> rIdxs(const std::string& fp, uint32_t ip0) {
  std::vector<IInfo> idxs;
  std::unordered_set<uint32_t> seen;
  for (uint32_t pid = ip0; pid != 0 && seen.insert(pid).second;) {
    auto page = rp(fp, pid);
    if (!page || (*page)[0] != uint8_t(PageType::IndexMeta)) break;
    uint32_t us = usedCount(*page);
    for (uint32_t io = index_meta_page::kFirstDescriptor;
         io + index_meta_page::kDescriptorSize <= us; io += index_meta_page::kDescriptorSize) {
      if (auto idx = pIdx(fp, *page, io)) idxs.push_back(std::move(*idx));
    }
    pid = le32(&(*page)[page_prefix::kNextPage]);
  }
  return idxs;
}

std::vector<TInfo> pTabs(const std::string& fp, const HeaderBlock& hdr) {
  std::vector<TInfo> tabs;
  uint32_t pid = le32(&hdr[header_block::kFirstTablePage]);
  if (pid == 0) return tabs;
  PageFile file(fp);
  if (!file.ok()) return tabs;
  Page page;
  std::unordered_set<uint32_t> seen;
  for (; pid != 0 && seen.insert(pid).second; pid = le32(&page[page_prefix::kNextPage])) {
    if (!file.read(pid, page)) break;
    pTablePage(fp, page, tabs);
  }
  return tabs;
}

void writeJson(JsonWriter& w, const MFInfo& f) {
  w.beginObject();
  w.field("name", f.Name);
  w.field("type", f.Type);
  w.field("typeName", f.TypeName);
  w.field("sz", f.Sz);
  w.field("dropped", f.Dropped);
  w.endObject();
}

void writeJson(JsonWriter& w, const VInfo& v) {
  w.beginObject();
  w.field("ver", v.Ver);
  w.field("fields", v.Fields);
  w.field("indices", v.Indices);
  w.endObject();
}

void writeJson(JsonWriter& w, const IInfo& i) {
  w.beginObject();
  w.field("name", i.Name);
  w.field("type", i.Type);
  w.field("ts", i.TS);
  w.field("ep", i.EP);
  w.field("flds", i.Flds);
  w.endObject();
}

void writeJson(JsonWriter& w, const TInfo& t) {
  w.beginObject();
  w.field("name", t.Name);
  w.field("rowN", t.RowN);
  w.field("fsz", t.FSz);
  w.field("dp0", t.DP0);
  w.field("ip0", t.IP0);
  w.field("hp0", t.HP0);
  w.field("activeVer", t.ActiveVer);
  w.field("masterFields", t.MasterFields);
  w.field("versions", t.Versions);
  w.field("idxs", t.Idxs);
  w.endObject();
}

void taH(Db& db, const Request&, Response& res) {
  std::shared_lock lock(db.mu);
  jw(res, db.tabs);
}

void tdH(Db& db, const Request& req, Response& res) {
  // The name is the decoded path after "/api/table/", compared byte for byte.
  constexpr size_t PREFIX = 11;
  std::shared_lock lock(db.mu);
  if (!db.dbF.empty() && req.path.size() >= PREFIX) {
    std::string_view name = std::string_view(req.path).substr(PREFIX);
    for (const TInfo& t : db.tabs) {
      if (t.Name == name) return jw(res, t);
    }
  }
  jw(res, errObj("not found"));
}

}  // namespace orvik

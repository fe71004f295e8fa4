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
#include "storage/bytes.h"
#include "storage/db.h"
#include "storage/text.h"

namespace orvik {

namespace {

// Table entry, fixed part.
constexpr uint32_t TE_FLAGS = 24;
constexpr uint32_t TE_ROWN = 32;
constexpr uint32_t TE_HP0 = 40;
constexpr uint32_t TE_DP0 = 48;
constexpr uint32_t TE_FSZ = 56;
constexpr uint32_t TE_VARLEN = 58;
constexpr uint32_t TE_IP0 = 64;

// Index descriptor.
constexpr uint32_t ID_TYPE = 24;
constexpr uint32_t ID_COUNT = 25;
constexpr uint32_t ID_FIELDS = 26;
constexpr uint32_t ID_EP = 44;
constexpr uint32_t ID_FLAGS = 56;

constexpr uint32_t NAME_SZ = 24;
constexpr uint8_t DELETED = 0x80;

uint32_t usedCount(const Page& page) {
  uint32_t us = le32(&page[PG_USED]);
  return us > PGSZ ? PGSZ : us;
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
    if (pos + 2 > PGSZ) break;
    uint8_t typ = page[pos];
    uint8_t len = page[pos + 1];
    if (pos + 2 + len > PGSZ) {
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
  for (uint8_t k = 0; k < v && pos < PGSZ; k++) {
    uint8_t verNo = page[pos];
    if (pos + 1 >= PGSZ) break;
    uint8_t count = page[pos + 1];
    Bytes indices(count, 0);
    if (pos + 2 + count <= PGSZ) {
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
  if (d[ID_FLAGS] & DELETED) return std::nullopt;
  uint32_t ep = le32(d + ID_EP);
  if (ep == 0) return std::nullopt;
  auto entry = rp(fp, ep);
  if (!entry || (*entry)[0] != PG_IDATA) return std::nullopt;
  // Positions run from offset 26 for C bytes, but never past the
  // descriptor's last byte: 34 at most.
  uint32_t count = std::min<uint32_t>(d[ID_COUNT], META_SZ - ID_FIELDS);
  std::vector<int64_t> flds(d + ID_FIELDS, d + ID_FIELDS + count);
  uint8_t type = d[ID_TYPE];
  return IInfo{nulTrim(d, NAME_SZ), type, tNm(type), ep, std::move(flds)};
}

// One live table entry at off of a table page.
TInfo pTab(const std::string& fp, const Page& page, uint32_t off) {
  const uint8_t* e = &page[off];
  Schema schema = parseSchemaFields(page, off + TINFO_SZ);
  TInfo t;
  t.Name = nulTrim(e, NAME_SZ);
  t.RowN = le64(e + TE_ROWN);
  t.FSz = le16(e + TE_FSZ);
  t.DP0 = le32(e + TE_DP0);
  t.IP0 = le32(e + TE_IP0);
  t.HP0 = le32(e + TE_HP0);
  t.ActiveVer = schema.activeVer;
  t.MasterFields = std::move(schema.masterFields);
  t.Versions = std::move(schema.versions);
  t.Idxs = rIdxs(fp, t.IP0);
  return t;
}

// Appends the live entries of one table page to tabs.
void pTablePage(const std::string& fp, const Page& page, std::vector<TInfo>& tabs) {
  uint32_t us = usedCount(page);
  for (uint32_t off = PHDR; off + TINFO_SZ <= us;) {
    if (!(page[off + TE_FLAGS] & DELETED)) tabs.push_back(pTab(fp, page, off));
    off += TINFO_SZ + le16(&page[off + TE_VARLEN]);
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
  if (off + 2 > PGSZ) return s;
  s.activeVer = page[off];
  uint8_t m = page[off + 1];
  uint32_t pos = off + 2;
  s.masterFields = parseMasters(page, pos, m);
  if (pos >= PGSZ) return s;
  uint8_t v = page[pos];
  s.versions = parseVersions(page, pos + 1, v, s.masterFields);
  return s;
}

std::vector<IInfo> rIdxs(const std::string& fp, uint32_t ip0) {
  std::vector<IInfo> idxs;
  std::unordered_set<uint32_t> seen;
  for (uint32_t pid = ip0; pid != 0 && seen.insert(pid).second;) {
    auto page = rp(fp, pid);
    if (!page || (*page)[0] != PG_IMETA) break;
    uint32_t us = usedCount(*page);
    for (uint32_t io = PHDR; io + META_SZ <= us; io += META_SZ) {
      if (auto idx = pIdx(fp, *page, io)) idxs.push_back(std::move(*idx));
    }
    pid = le32(&(*page)[PG_NEXT]);
  }
  return idxs;
}

std::vector<TInfo> pTabs(const std::string& fp, const HeaderBlock& hdr) {
  std::vector<TInfo> tabs;
  uint32_t pid = le32(&hdr[HDR_TABLE_PAGE]);
  if (pid == 0) return tabs;
  PageFile file(fp);
  if (!file.ok()) return tabs;
  Page page;
  std::unordered_set<uint32_t> seen;
  for (; pid != 0 && seen.insert(pid).second; pid = le32(&page[PG_NEXT])) {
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

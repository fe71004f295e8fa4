/*
 * Decodes a data page into its header values and a list of rows, each shown in hex and, where a
 * schema version is found, as named field values. The handler first picks the candidate tables,
 * then reads the page, and each row looks up its version byte among those candidates. The lookup
 * takes the first table that has the version, so narrowing the candidates to one table by name
 * keeps another table's fields from being applied.
 */
#include "storage/data_page.h"

#include <algorithm>
#include <shared_mutex>

#include "http/reply.h"
#include "layout/byte_order.h"
#include "storage/db.h"
#include "storage/text.h"

namespace orvik {

namespace {

// Rows show at most this many stored bytes in hex.
constexpr uint32_t HEX_MAX = 64;

// The version that decodes rows numbered ver, with its table.
std::pair<const TInfo*, const VInfo*> versionFor(std::span<const TInfo> tabs, uint8_t ver) {
  for (const TInfo& t : tabs) {
    if (const VInfo* v = findVersion(t, ver)) return {&t, v};
  }
  // Both pointers are null together, so a caller need test only one. Otherwise they point into
  // tabs and last no longer than it does.
  return {nullptr, nullptr};
}

// One row from its stored bytes: key, row data, hex preview, field values.
DR decodeRow(int64_t i, std::span<const uint8_t> row, std::span<const TInfo> tabs) {
  DR r;
  r.I = i;
  std::span<const uint8_t> data = row;
  // A row of 20 bytes splits into an 8-byte big-endian key and 12 bytes of data, the first of
  // which is the schema version. A row under 8 bytes has no key and is taken as data from its
  // first byte.
  if (row.size() >= 8) {
    r.PKID = be64(row.data());
    data = row.subspan(8);
  }
  r.SchemaV = data.empty() ? 0 : data[0];
  // The preview is cut from the whole row, so it begins with the key.
  r.Hex = hexText(row.data(), std::min<size_t>(row.size(), HEX_MAX));
  if (row.size() > HEX_MAX) r.Hex += "...";
  r.Decoded = decodeRowData(data, r.SchemaV, tabs);
  return r;
}

}  // namespace

void writeJson(JsonWriter& w, const DR& r) {
  w.beginObject();
  w.field("i", r.I);
  w.field("pk", r.PKID);
  w.field("sv", r.SchemaV);
  w.field("h", r.Hex);
  w.field("decoded", r.Decoded);
  w.endObject();
}

void writeJson(JsonWriter& w, const DP& p) {
  w.beginObject();
  w.field("id", p.ID);
  w.field("nx", p.Nx);
  w.field("pv", p.Pv);
  w.field("cn", p.Cn);
  w.field("mx", p.Mx);
  w.field("mn", p.Mn);
  w.field("us", p.Us);
  w.field("rs", p.Rs);
  w.endObject();
}

std::string decodeFieldValue(std::span<const uint8_t> buf, uint8_t typ) {
  const uint8_t* b = buf.data();
  // Integers are signed and big-endian: the bytes FF FE with type 2 give -2. An integer type whose
  // buffer is too short falls through to the text form.
  if (typ == 1 && buf.size() >= 1) return std::to_string(int8_t(b[0]));
  if (typ == 2 && buf.size() >= 2) return std::to_string(int16_t(be16(b)));
  if (typ == 3 && buf.size() >= 4) return std::to_string(int32_t(be32(b)));
  if (typ == 4 && buf.size() >= 8) return std::to_string(int64_t(be64(b)));
  std::string text = nulTrim(buf.data(), buf.size());
  return text.empty() ? "(empty)" : text;
}

const VInfo* findVersion(const TInfo& t, uint8_t ver) {
  for (const VInfo& v : t.Versions) {
    if (v.Ver == ver) return &v;
  }
  return nullptr;
}

std::string decodeRowData(std::span<const uint8_t> rowData, uint8_t schemaV,
                          std::span<const TInfo> tabs) {
  if (rowData.empty()) return "";
  std::string out = "v";
  out += std::to_string(schemaV);
  if (rowData.size() == 1) return out;
  auto [t, v] = versionFor(tabs, schemaV);
  if (!v) return out;
  std::span<const uint8_t> fields = rowData.subspan(1);
  uint64_t off = 0;
  for (uint8_t pos : v->Indices) {
    // Without the master field the size is unknown, and so is the offset of whatever follows, so
    // decoding stops.
    if (pos >= t->MasterFields.size()) break;
    const MFInfo& f = t->MasterFields[pos];
    if (f.Dropped) continue;
    // Fields decoded so far are kept. With 12 field bytes, an int32 ends at 4 and is shown, but a
    // 16-byte field after it would end at 20 and stops the loop.
    if (f.Sz < 0 || off + uint64_t(f.Sz) > fields.size()) break;
    out += ", " + f.Name + "=" + decodeFieldValue(fields.subspan(off, size_t(f.Sz)), f.Type);
    off += uint64_t(f.Sz);
  }
  return out;
}

std::optional<DP> pDP(uint32_t pid, const Page& b, std::span<const TInfo> tabs) {
  if (b[0] != uint8_t(PageType::Data)) return std::nullopt;
  DP p;
  p.ID = pid;
  p.Nx = le32(&b[page_prefix::kNextPage]);
  p.Pv = le32(&b[page_prefix::kPrevPage]);
  p.Us = usagePct(le32(&b[page_prefix::kUsedBytes]));
  p.Cn = le32(&b[data_page::kRowCount]);
  p.Mn = be64(&b[data_page::kMinKey]);
  p.Mx = be64(&b[data_page::kMaxKey]);
  // Offsets are 64 bits wide so that a huge stored length can't wrap the sum and slip under the
  // page-end check.
  uint64_t off = data_page::kFirstRow;
  for (uint32_t i = 0; i < p.Cn; i++) {
    if (off + 4 > kPageSize) break;
    uint32_t len = le32(&b[off]);
    uint64_t end = off + 4 + len;
    // The stored row count is only an upper limit: a zero length or a row crossing the page end
    // stops the list, so Rs may hold fewer than Cn rows.
    if (end > kPageSize || len == 0) break;
    p.Rs.push_back(decodeRow(i, std::span<const uint8_t>(&b[off + 4], len), tabs));
    off = end;
  }
  return p;
}

std::optional<DP> rDP(const std::string& fp, uint32_t pid, std::span<const TInfo> tabs) {
  auto page = rp(fp, pid);
  if (!page) return std::nullopt;
  return pDP(pid, *page, tabs);
}

std::span<const TInfo> rowTables(std::span<const TInfo> tabs, const std::string& tb) {
  if (tb.empty()) return tabs;
  auto it = std::find_if(tabs.begin(), tabs.end(), [&](const TInfo& t) { return t.Name == tb; });
  // An unknown table name is no error; it falls back to all the tables.
  if (it == tabs.end()) return tabs;
  return tabs.subspan(size_t(it - tabs.begin()), 1);
}

void dpH(Db& db, const Request& req, Response& res) {
  uint32_t pid = pageIdParam(queryParam(req, "id"));
  std::string tb = queryParam(req, "tb");
  // Held through the decoding because the candidate span points into db.tabs.
  std::shared_lock lock(db.mu);
  auto page = rDP(db.fp, pid, rowTables(db.tabs, tb));
  if (!page) return jw(res, errObj("err"));
  jw(res, *page);
}

}  // namespace orvik

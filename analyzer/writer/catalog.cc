#include "writer/catalog.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orvik {

namespace {

// Writes name into a zero-filled field of width bytes.
void putName(uint8_t* p, const std::string& name, size_t width) {
  if (name.size() > width) throw std::length_error("name too long: " + name);
  std::memcpy(p, name.data(), name.size());
}

uint8_t count8(size_t n, const char* what) {
  if (n > 255) throw std::length_error(std::string("too many ") + what);
  return uint8_t(n);
}

void checkFits(uint32_t end) {
  if (end > kPageSize) throw std::length_error("entries pass the page's end");
}

void writePrefix(Page& p, uint8_t type, uint32_t next) {
  p.fill(0);
  p[page_prefix::kPageType] = type;
  putLe32(&p[page_prefix::kNextPage], next);
}

}  // namespace

uint32_t fieldSize(uint8_t typ) {
  static constexpr uint32_t sizes[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256};
  uint8_t code = typ & 0x7f;
  return code <= 9 ? sizes[code] : 0;
}

Bytes encodeRegistry(const Registry& r) {
  Bytes out{r.activeVer, count8(r.masterFields.size(), "master fields")};
  for (const MasterField& f : r.masterFields) {
    out.push_back(f.typ);
    out.push_back(count8(f.name.size(), "bytes in a field name"));
    out.insert(out.end(), f.name.begin(), f.name.end());
  }
  out.push_back(count8(r.versions.size(), "versions"));
  for (const RegistryVersion& v : r.versions) {
    out.push_back(v.ver);
    out.push_back(count8(v.indices.size(), "fields in a version"));
    out.insert(out.end(), v.indices.begin(), v.indices.end());
  }
  return out;
}

uint32_t writeTablePage(Page& p, uint32_t next, const std::vector<TableEntry>& entries,
                        std::optional<uint32_t> used) {
  writePrefix(p, uint8_t(PageType::Table), next);
  uint32_t off = table_page::kFirstEntry;
  for (const TableEntry& e : entries) {
    Bytes var = e.var ? *e.var : encodeRegistry(e.reg);
    uint16_t varLen = e.varLen ? *e.varLen : uint16_t(var.size());
    if (!e.varLen && var.size() > 0xffff) throw std::length_error("variable part too long");
    checkFits(off + table_page::kEntryFixedSize + uint32_t(std::max<size_t>(var.size(), varLen)));
    uint8_t* q = &p[off];
    putName(q + table_page::kName, e.name, table_page::kNameSize);
    q[table_page::kFlags] = e.deleted ? table_page::kDeletedFlag : 0;
    putLe64(q + 32, e.rowN);
    putLe32(q + 40, e.hp0);
    putLe32(q + 48, e.dp0);
    putLe16(q + 56, e.fsz);
    putLe16(q + 58, varLen);
    putLe32(q + 64, e.ip0);
    std::copy(var.begin(), var.end(), q + table_page::kEntryFixedSize);
    off += table_page::kEntryFixedSize + varLen;
  }
  putLe32(&p[page_prefix::kUsedBytes], used ? *used : off);
  return off;
}

uint32_t writeIndexMetaPage(Page& p, uint32_t next, const std::vector<IndexDesc>& descs,
                            std::optional<uint32_t> used) {
  writePrefix(p, uint8_t(PageType::IndexMeta), next);
  uint32_t off = index_meta_page::kFirstDescriptor;
  for (const IndexDesc& d : descs) {
    checkFits(off + index_meta_page::kDescriptorSize);
    if (d.fields.size() > 18) throw std::length_error("more than 18 index fields");
    uint8_t* q = &p[off];
    putName(q + index_meta_page::kName, d.name, index_meta_page::kNameSize);
    q[index_meta_page::kIndexType] = d.type;
    q[index_meta_page::kFieldCount] = d.count ? *d.count : uint8_t(d.fields.size());
    std::copy(d.fields.begin(), d.fields.end(), q + index_meta_page::kFieldPositions);
    putLe32(q + index_meta_page::kEntryPage, d.ep);
    q[index_meta_page::kFlags] = d.deleted ? index_meta_page::kDeletedFlag : 0;
    off += index_meta_page::kDescriptorSize;
  }
  putLe32(&p[page_prefix::kUsedBytes], used ? *used : off);
  return off;
}

}  // namespace orvik

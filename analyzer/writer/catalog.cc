/*
 * Encodes the catalog: the schema registry as a byte string, and the table and index-meta pages
 * that describe tables and their indexes. Both page writers clear the page and write its prefix,
 * place entries one after another while checking the page's end, and store the used byte count
 * last. Optional fields in the input replace computed lengths and counts, so the stored numbers
 * can differ from the real ones.
 */
#include "writer/catalog.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orvik {

namespace {

// Writes name into a zero-filled field of width bytes.
void putName(uint8_t* p, const std::string& name, size_t width) {
  // A name of exactly the full width is allowed and leaves no zero byte behind it.
  if (name.size() > width) throw std::length_error("name too long: " + name);
  std::memcpy(p, name.data(), name.size());
}

// Throws where a plain cast would wrap, such as 256 to 0, and make a reader lose its place.
uint8_t count8(size_t n, const char* what) {
  if (n > 255) throw std::length_error(std::string("too many ") + what);
  return uint8_t(n);
}

void checkFits(uint32_t end) {
  // The end is exclusive, so entries may fill the page to its last byte.
  if (end > kPageSize) throw std::length_error("entries pass the page's end");
}

void writePrefix(Page& p, uint8_t type, uint32_t next) {
  // Clearing comes first: putName and the unused field positions rely on the rest being zero.
  p.fill(0);
  p[page_prefix::kPageType] = type;
  putLe32(&p[page_prefix::kNextPage], next);
}

}  // namespace

// Each list is preceded by its one-byte count. One field "id" and one version holding it take 10
// bytes: active version, 1, type, 2, 'i', 'd', 1, version, 1, 0.
Bytes encodeRegistry(const Registry& r) {
  Bytes out{r.activeVer, count8(r.masterFields.size(), "master fields")};
  for (const MasterField& f : r.masterFields) {
    out.push_back(f.typeCode);
    out.push_back(count8(f.name.size(), "bytes in a field name"));
    out.insert(out.end(), f.name.begin(), f.name.end());
  }
  out.push_back(count8(r.versions.size(), "versions"));
  for (const RegistryVersion& v : r.versions) {
    out.push_back(v.version);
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
    // Takes the larger of the real and the stated length, because the copy writes var.size() bytes
    // while the offset advances by varLen; both must stay on the page.
    checkFits(off + table_page::kEntryFixedSize + uint32_t(std::max<size_t>(var.size(), varLen)));
    uint8_t* q = &p[off];
    putName(q + table_page::kName, e.name, table_page::kNameSize);
    q[table_page::kFlags] = e.deleted ? table_page::kDeletedFlag : 0;
    putLe64(q + table_page::kRowCount, e.storedRowCount);
    putLe32(q + table_page::kFirstHeapPage, e.firstHeapPage);
    putLe32(q + table_page::kFirstDataPage, e.firstDataPage);
    putLe16(q + table_page::kRowSize, e.rowSize);
    putLe16(q + table_page::kRegistryLength, varLen);
    putLe32(q + table_page::kFirstIndexMetaPage, e.firstIndexMetaPage);
    std::copy(var.begin(), var.end(), q + table_page::kEntryFixedSize);
    off += table_page::kEntryFixedSize + varLen;
  }
  // A given count changes only the stored number; the return value is still the real end of the
  // entries.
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
    // The stored count can be set apart from the positions; the limit of 18 applies to the
    // positions copied.
    q[index_meta_page::kFieldCount] = d.count ? *d.count : uint8_t(d.fields.size());
    std::copy(d.fields.begin(), d.fields.end(), q + index_meta_page::kFieldPositions);
    putLe32(q + index_meta_page::kEntryPage, d.entryPage);
    q[index_meta_page::kFlags] = d.deleted ? index_meta_page::kDeletedFlag : 0;
    off += index_meta_page::kDescriptorSize;
  }
  putLe32(&p[page_prefix::kUsedBytes], used ? *used : off);
  return off;
}

}  // namespace orvik

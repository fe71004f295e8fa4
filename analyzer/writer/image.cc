/*
 * Turns header fields and pages held in memory into the bytes of a database file. Callers fill
 * pages through page(), setHeader encodes the header block, and both save overloads go through
 * bytes(), so the file is assembled in memory as a whole before any of it is written.
 */
#include "writer/image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace orvik {

void writeHeader(HeaderBlock& h, const HeaderFields& f) {
  // Checked before the block is cleared, so a comment that is too long leaves the old header
  // intact.
  if (f.comment.size() > header_block::kCommentSize)
    throw std::length_error("header comment too long");
  h.fill(0);
  std::copy(f.magic.begin(), f.magic.end(), h.begin());
  putLe32(&h[header_block::kFormatVersion], f.version);
  putLe32(&h[header_block::kPageSizeField], f.pageSize);
  putLe32(&h[header_block::kNextFreePageId], f.nextFree);
  putLe32(&h[header_block::kFirstTablePage], f.tablePage);
  putLe32(&h[header_block::kTableCount], f.tableCount);
  putLe64(&h[header_block::kCreateTime], uint64_t(f.createTime));
  putLe64(&h[header_block::kModifyTime], uint64_t(f.modifyTime));
  putLe32(&h[header_block::kFirstFreePage], f.freeStart);
  putLe32(&h[header_block::kFreePageCount], f.freeCount);
  putLe64(&h[header_block::kGlobalFlags], f.globalFlags);
  std::memcpy(&h[header_block::kComment], f.comment.data(), f.comment.size());
}

uint32_t DbImage::addPage() {
  pages_.emplace_back();
  pages_.back().fill(0);
  // The new count is the id, because page pid sits at index pid - 1.
  return pageCount();
}

Page& DbImage::page(uint32_t pid) {
  if (pid == 0) throw std::out_of_range("page 0 does not exist");
  while (pageCount() < pid) addPage();
  return pages_[pid - 1];
}

const Page& DbImage::page(uint32_t pid) const {
  if (pid == 0 || pid > pageCount()) throw std::out_of_range("no such page");
  return pages_[pid - 1];
}

Bytes DbImage::bytes() const {
  Bytes out;
  out.reserve(kHeaderBlockSize + size_t(pageCount()) * kPageSize);
  out.insert(out.end(), hdr_.begin(), hdr_.end());
  for (const Page& p : pages_) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bool DbImage::save(const std::string& path) const { return saveBytes(path, bytes()); }

bool DbImage::save(const std::string& path, uint64_t sizeLimit) const {
  Bytes b = bytes();
  // One resize covers both cases: it cuts a longer file and pads a shorter one.
  b.resize(sizeLimit, 0);
  return saveBytes(path, b);
}

bool saveBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so a late write error still reaches the stream state tested below;
  // a failed open shows up there too.
  out.close();
  return bool(out);
}

}  // namespace orvik

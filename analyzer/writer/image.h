// An in-memory database file: the 4,096-byte header block and pages counted
// from 1. Tests and the demo build pages in it with the page writers, damage
// any byte they like, and save it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "layout/byte_order.h"
#include "writer/put.h"

namespace orvik {

// The header block's fields (all little-endian in the file).
struct HeaderFields {
  std::array<uint8_t, 4> magic = header_block::kOrvikMagic;  // offset 0
  uint32_t version = 1;                                      // 4
  uint32_t pageSize = kPageSize;                             // 8
  uint32_t nextFree = 0;                                     // 12: first page id never used
  uint32_t tablePage = 0;                                    // 16: first table page
  uint32_t tableCount = 0;                                   // 20
  int64_t createTime = 0;                                    // 24: ns since 1970 UTC
  int64_t modifyTime = 0;                                    // 32
  uint32_t freeStart = 0;                                    // 40: first page of the free chain
  uint32_t freeCount = 0;                                    // 44
  uint64_t globalFlags = 0;                                  // 48
  std::string comment;                                       // 312: up to 512 bytes, zero-padded
};

// Zeroes the block and writes the fields into it. A comment longer than 512
// bytes throws std::length_error.
void writeHeader(HeaderBlock& h, const HeaderFields& f);

class DbImage {
 public:
  // Appends a zeroed page and returns its id.
  uint32_t addPage();
  // The page pid (from 1). The image grows with zeroed pages up to pid when it
  // is shorter; pid 0 throws std::out_of_range.
  Page& page(uint32_t pid);
  // The page pid; throws std::out_of_range unless 1 <= pid <= pageCount().
  const Page& page(uint32_t pid) const;
  uint32_t pageCount() const { return uint32_t(pages_.size()); }

  HeaderBlock& header() { return hdr_; }
  const HeaderBlock& header() const { return hdr_; }
  void setHeader(const HeaderFields& f) { writeHeader(hdr_, f); }

  // The whole file: header block, then every page; kHeaderBlockSize + n * kPageSize bytes.
  Bytes bytes() const;
  // Writes the whole file; false on an I/O error.
  bool save(const std::string& path) const;
  // Writes the file cut to its first sizeLimit bytes (zero bytes appended
  // when sizeLimit is beyond its end): a file with a damaged tail.
  bool save(const std::string& path, uint64_t sizeLimit) const;

 private:
  HeaderBlock hdr_{};
  std::deque<Page> pages_;  // a deque keeps Page& stable while pages are added
};

// Writes bytes as the whole file at path; false on an I/O error.
bool saveBytes(const std::string& path, const Bytes& bytes);

}  // namespace orvik

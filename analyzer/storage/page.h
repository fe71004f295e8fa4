// The frame of a database file: a 4,096-byte header block followed by
// 16,384-byte pages counted from 1. Page p lies at (p - 1) * kPageSize + kHeaderBlockSize;
// page 0 means "no page" and can never be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "layout/byte_order.h"

namespace orvik {

// Usage percentage of a page from its used-byte count, uncapped.
inline double usagePct(uint32_t used) { return double(used) / kPageSize * 100; }

// A database file opened read-only for one operation; closed on destruction.
class PageFile {
 public:
  explicit PageFile(const std::string& path);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Reads the whole page pid into page; false on any failure or short read.
  bool read(uint32_t pid, Page& page) const;
  // Reads the first n bytes of page pid, when the whole page lies inside the
  // file as it was when opened; false otherwise or on any failure.
  bool readHead(uint32_t pid, uint8_t* buf, size_t n) const;
  // One positioned read of up to n bytes at off; returns the bytes read, or
  // -1 on error.
  long readAt(uint64_t off, uint8_t* buf, size_t n) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;  // at open
};

// The page reader: opens fp, reads page pid whole into a fresh buffer and
// closes the file. Nothing when the file cannot be opened, the read fails or
// the page does not lie wholly inside the file.
std::optional<Page> rp(const std::string& fp, uint32_t pid);

}  // namespace orvik

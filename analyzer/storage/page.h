// The frame of a database file: a 4,096-byte header block followed by
// 16,384-byte pages counted from 1. Page p lies at (p - 1) * PGSZ + HDRSZ;
// page 0 means "no page" and can never be read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

constexpr uint32_t HDRSZ = 4096;
constexpr uint32_t PGSZ = 16384;

// Page-type codes, byte 0 of a page.
constexpr uint8_t PG_HEAD = 0;
constexpr uint8_t PG_TABLE = 1;
constexpr uint8_t PG_DATA = 2;
constexpr uint8_t PG_HEAP = 3;
constexpr uint8_t PG_IMETA = 4;
constexpr uint8_t PG_IDATA = 5;

// Common page prefix: next page (u32 LE) at 8, previous page at 12, used
// byte count at 16.
constexpr uint32_t PG_NEXT = 8;
constexpr uint32_t PG_PREV = 12;
constexpr uint32_t PG_USED = 16;

// Where the entries of each kind of page begin, and fixed entry sizes.
constexpr uint32_t PHDR = 20;      // table and index-meta pages
constexpr uint32_t TINFO_SZ = 80;  // fixed part of a table entry
constexpr uint32_t META_SZ = 60;   // index descriptor
constexpr uint32_t DP_HDR = 40;    // first row of a data page
constexpr uint32_t IDX_HDR = 32;   // first entry of an index data page

// Header block fields used through the copy taken at open.
constexpr uint32_t HDR_TABLE_PAGE = 16;
constexpr uint32_t HDR_FREE_START = 40;

using Page = std::array<uint8_t, PGSZ>;
using HeaderBlock = std::array<uint8_t, HDRSZ>;

// File offset of page pid, computed in 64 bits from the 32-bit pid - 1, so
// page 0 lands far beyond the end of any file.
inline uint64_t pageOffset(uint32_t pid) { return uint64_t(uint32_t(pid - 1)) * PGSZ + HDRSZ; }

// Usage percentage of a page from its used-byte count, uncapped.
inline double usagePct(uint32_t used) { return double(used) / PGSZ * 100; }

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

// Where pages come from. Every decoder reads through a PageSource: the file
// of the open database (one descriptor, positioned reads) or an in-memory
// image of a whole file (tests, and anything built with the writer).
//
// A file is a 4,096-byte header block followed by 16,384-byte pages counted
// from 1; page 0 means "no page" and can never be read.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layout/byte_order.h"
#include "reading/prefix_reads.h"

namespace orvik {

// A page's fill from its used byte count (offset 16), as a percentage of the
// page size; not capped.
inline double usagePercent(uint32_t usedBytes) { return double(usedBytes) / kPageSize * 100; }

// Pages that lie wholly inside a file of fileSize bytes, at most the
// largest page id.
uint32_t wholePageCount(uint64_t fileSize);

// What tells whether a file's bytes may have changed between two reads, as
// far as the file system says: which file (device and inode), its size and
// its modification and status-change times.
struct FileState {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  friend bool operator==(const FileState&, const FileState&) = default;
};

class PageSource {
 public:
  virtual ~PageSource() = default;

  // False when there is nothing to read from (a file that could not be
  // opened, or no file at all).
  virtual bool isOpen() const = 0;
  // Size in bytes of what is read from, when it can be had.
  virtual std::optional<uint64_t> size() const = 0;
  // One positioned read of up to out.size() bytes at offset: the number of
  // bytes read (fewer at the end), or nothing on an error.
  virtual std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const = 0;
  // The state of the file read from; nothing when there is no file (or it
  // cannot be had).
  virtual std::optional<FileState> fileState() const { return std::nullopt; }
  // The prefixes of pages firstPage, firstPage + 1, ... into out, one a
  // page: the number of leading pages whose prefix was read in full (a
  // short or failed read ends them; page 0 is never read). One readBytes a
  // page unless the source has a faster way.
  virtual size_t readPrefixes(uint32_t firstPage, std::span<PagePrefix> out) const;

  // A source that reads what this one reads now for as long as it is held,
  // without looking up its state at every read: of a file source, the
  // descriptor open now, even when the path comes to name another file. For
  // many small reads from several threads at once. This source itself when
  // it has no such state.
  virtual std::shared_ptr<const PageSource> pinned() const;

  // Page pageId whole into page; false when it cannot be read in full (page
  // 0, past the end, an error).
  bool readPage(uint32_t pageId, Page& page) const;
  std::optional<Page> readPage(uint32_t pageId) const;
  // The header block; bytes a short file does not supply read as zero.
  // Nothing when the source is not open or the read fails.
  std::optional<HeaderBlock> readHeaderBlock() const;
};

// Reads page prefixes for the census and the chain walks: one positioned
// read of 20 bytes a page, and only of pages that lie wholly inside the
// file (the pages readPage can read). The size is taken when the reader is
// made, not at every page: again for a page past that size (the file may
// have grown since), and when the caller asks for it with recount() after
// its reads, since the prefix of a page cut short by a file that shrank
// meanwhile still reads in full.
class PagePrefixReader {
 public:
  explicit PagePrefixReader(const PageSource& source);

  // The prefix of page pageId; false for page 0, a page not wholly inside
  // the file, or a failed read.
  bool read(uint32_t pageId, PagePrefix& out);
  // The prefixes of pages firstPage, firstPage + 1, ... into out, as read()
  // would read them one by one: the number of leading pages read, which
  // ends at the first page not wholly inside the file or not read in full.
  size_t readRun(uint32_t firstPage, std::span<PagePrefix> out);
  // Pages wholly inside the file as last measured.
  uint32_t wholePages() const { return wholePages_; }
  // Takes the size again; the pages now wholly inside the file.
  uint32_t recount();

 private:
  const PageSource* source_;
  uint32_t wholePages_;
};

// Reads the prefixes of count pages from firstPage in runs of at most
// runPages, through readRun(first page, prefixes) (which answers how many
// leading pages it read in full, like PageSource::readPrefixes), and hands
// each run's pages to visit(first page, prefixes read). The answer is the
// number of pages read: fewer than count when a read came back short.
template <class ReadRun, class Visit>
uint64_t readPrefixesInRuns(uint32_t firstPage, uint64_t count, uint32_t runPages,
                            ReadRun&& readRun, Visit&& visit) {
  std::vector<PagePrefix> prefixes(size_t(std::min<uint64_t>(count, runPages)));
  uint64_t done = 0;
  while (done < count) {
    auto run = std::span(prefixes).first(size_t(std::min<uint64_t>(prefixes.size(), count - done)));
    uint32_t first = uint32_t(firstPage + done);
    size_t got = readRun(first, run);
    visit(first, std::span<const PagePrefix>(run.first(got)));
    done += got;
    if (got < run.size()) break;
  }
  return done;
}

// The file at a path, kept open by one read-only descriptor. Runs of page
// prefixes are read through an io_uring ring where the kernel allows one
// (see prefix_reads.h; prefixReads chooses otherwise).
//
// refresh() makes the source follow the path: when the path now names
// another file (replaced) the new one is opened, when it names nothing the
// source closes. Readers that are reading keep the descriptor they started
// with until they are done, so a swap never pulls a descriptor from under a
// read.
class FilePageSource : public PageSource {
 public:
  explicit FilePageSource(std::string path,
                          PrefixReadMethod prefixReads = PrefixReadMethod::RingOrPlain);
  FilePageSource(const FilePageSource&) = delete;
  FilePageSource& operator=(const FilePageSource&) = delete;

  const std::string& path() const { return path_; }
  void refresh();

  bool isOpen() const override;
  std::optional<uint64_t> size() const override;
  std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const override;
  std::optional<FileState> fileState() const override;
  size_t readPrefixes(uint32_t firstPage, std::span<PagePrefix> out) const override;
  std::shared_ptr<const PageSource> pinned() const override;

 private:
  struct Descriptor;
  class Pinned;
  std::shared_ptr<const Descriptor> current() const;

  std::string path_;
  PrefixReadMethod prefixReads_;
  mutable std::mutex swapMutex_;
  std::shared_ptr<const Descriptor> descriptor_;
};

// A whole file held in memory: header block and pages, as the writer's
// image gives them.
class MemoryPageSource : public PageSource {
 public:
  explicit MemoryPageSource(std::vector<uint8_t> fileBytes) : bytes_(std::move(fileBytes)) {}

  bool isOpen() const override { return true; }
  std::optional<uint64_t> size() const override { return bytes_.size(); }
  std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const override;

  // Makes the file exactly fileBytes (its memory is kept for the next).
  void assign(std::span<const uint8_t> fileBytes);
  // Replaces the bytes from offset on with data, growing the file with zero
  // bytes when offset passes its end: a file changed between reads.
  void write(uint64_t offset, std::span<const uint8_t> data);

 private:
  std::vector<uint8_t> bytes_;
};

// A source with nothing behind it: every read fails.
class ClosedPageSource : public PageSource {
 public:
  bool isOpen() const override { return false; }
  std::optional<uint64_t> size() const override { return std::nullopt; }
  std::optional<size_t> readBytes(uint64_t, std::span<uint8_t>) const override {
    return std::nullopt;
  }
};

}  // namespace orvik

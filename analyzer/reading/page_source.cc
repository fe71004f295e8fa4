/*
 * Turns byte offsets into pages, page prefixes and the header block for sources backed by a file,
 * by memory or by nothing. The base class builds page reads on the virtual readBytes(), so a new
 * source has to supply just the raw read, its size and whether it is open. File reads take a
 * shared reference to the current descriptor first and then read by position, so they share no
 * file cursor and hold no lock during the read. refresh() swaps that descriptor under a mutex, and
 * the old one closes once its last holder lets go.
 */
#include "reading/page_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvik {

uint32_t wholePageCount(uint64_t fileSize) {
  // Without this test the unsigned subtraction below would wrap for a short file and give a huge
  // count. A file of 36,964 bytes gives (36,964 - 4,096) / 16,384 = 2 pages; the 100 bytes left
  // over count for nothing.
  if (fileSize < kHeaderBlockSize) return 0;
  return uint32_t(std::min<uint64_t>((fileSize - kHeaderBlockSize) / kPageSize, UINT32_MAX));
}

bool PageSource::readPage(uint32_t pageId, Page& page) const {
  if (pageId == 0) return false;
  auto got = readBytes(pageFileOffset(pageId), page);
  // A short read counts as failure, though page may already hold part of the new bytes.
  return got && *got == kPageSize;
}

std::optional<Page> PageSource::readPage(uint32_t pageId) const {
  std::optional<Page> page(std::in_place);
  if (!readPage(pageId, *page)) return std::nullopt;
  return page;
}

size_t PageSource::readPrefixes(uint32_t firstPage, std::span<PagePrefix> out) const {
  size_t pages = pagesWithIds(firstPage, out.size());
  for (size_t n = 0; n < pages; n++) {
    auto got = readBytes(pageFileOffset(firstPage + uint32_t(n)), out[n]);
    // Entries before n are complete; out[n] may be partly overwritten.
    if (!got || *got != kPagePrefixSize) return n;
  }
  return pages;
}

// The empty first pointer means there is no reference count, so dropping the result never deletes
// this source.
std::shared_ptr<const PageSource> PageSource::pinned() const {
  // Not owned: the caller holds this source for as long as it reads.
  return std::shared_ptr<const PageSource>(std::shared_ptr<const PageSource>(), this);
}

std::optional<HeaderBlock> PageSource::readHeaderBlock() const {
  if (!isOpen()) return std::nullopt;
  HeaderBlock block{};
  // What a short file does not fill stays zero; a failed read may have left
  // partial bytes behind, so it gives an all-zero block.
  if (!readBytes(0, block)) block.fill(0);
  return block;
}

// Keeps a plain pointer, so source must outlive the reader. A size that cannot be had counts as no
// pages.
PagePrefixReader::PagePrefixReader(const PageSource& source)
    : source_(&source), wholePages_(wholePageCount(source.size().value_or(0))) {}

uint32_t PagePrefixReader::recount() {
  wholePages_ = wholePageCount(source_->size().value_or(0));
  return wholePages_;
}

bool PagePrefixReader::read(uint32_t pageId, PagePrefix& out) {
  if (pageId == 0) return false;
  // The size is asked for again only when the page lies past the last count, which keeps ordinary
  // reads to one system call.
  if (pageId > wholePages_ && pageId > recount()) return false;
  auto got = source_->readBytes(pageFileOffset(pageId), out);
  return got && *got == out.size();
}

size_t PagePrefixReader::readRun(uint32_t firstPage, std::span<PagePrefix> out) {
  if (firstPage == 0 || out.empty()) return 0;
  // Summed in 64 bits, since a run near the largest page id would wrap in 32.
  uint64_t lastPage = uint64_t(firstPage) + out.size() - 1;
  if (lastPage > wholePages_) recount();
  // Keeps the subtraction below from wrapping. With 10 whole pages, a run of 5 from page 8 is cut
  // to 10 - 8 + 1 = 3.
  if (firstPage > wholePages_) return 0;
  return source_->readPrefixes(
      firstPage, out.first(size_t(std::min<uint64_t>(out.size(), wholePages_ - firstPage + 1))));
}

// Owns fd: the destructor closes it, so a copy would close it twice. It is shared by pointer
// instead.
struct FilePageSource::Descriptor {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// The file at path opened read-only, with its identity; nothing when it
// cannot be opened.
template <class Descriptor>
std::shared_ptr<const Descriptor> openDescriptor(const std::string& path) {
  if (path.empty()) return nullptr;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto d = std::make_shared<Descriptor>();
  d->fd = fd;
  struct stat info {};
  // If this fails, device and inode stay 0, which refresh() will normally take for a different
  // file and open the path again.
  if (::fstat(fd, &info) == 0) {
    d->device = info.st_dev;
    d->inode = info.st_ino;
  }
  return d;
}

// One positioned read of out.size() bytes at offset, again where the
// kernel gives fewer: the bytes read (fewer at the end), or nothing on an
// error.
std::optional<size_t> readAt(int fd, uint64_t offset, std::span<uint8_t> out) {
  // Keeps offset plus length within the signed range of off_t, without computing a sum that could
  // itself overflow.
  if (offset > uint64_t(INT64_MAX) - out.size()) return std::nullopt;
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = ::pread(fd, out.data() + got, out.size() - got, off_t(offset + got));
    // A signal interrupted the call before it read anything, so the same range is asked for again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    got += size_t(r);
  }
  return got;
}

std::optional<FileState> stateOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileState{uint64_t(info.st_dev), uint64_t(info.st_ino), uint64_t(info.st_size),
                   int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                   int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

}  // namespace

// The descriptor a FilePageSource had open when pinned() was asked.
class FilePageSource::Pinned : public PageSource {
 public:
  // descriptor must not be null, as the reads use it unchecked; FilePageSource::pinned() tests
  // that first.
  Pinned(std::shared_ptr<const Descriptor> descriptor, PrefixReadMethod prefixReads)
      : descriptor_(std::move(descriptor)), prefixReads_(prefixReads) {}

  bool isOpen() const override { return true; }
  std::optional<uint64_t> size() const override {
    auto state = fileState();
    return state ? std::optional<uint64_t>(state->size) : std::nullopt;
  }
  std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const override {
    return readAt(descriptor_->fd, offset, out);
  }
  std::optional<FileState> fileState() const override { return stateOf(descriptor_->fd); }
  size_t readPrefixes(uint32_t firstPage, std::span<PagePrefix> out) const override {
    return readPagePrefixes(descriptor_->fd, firstPage, out, prefixReads_).value_or(0);
  }
  std::shared_ptr<const PageSource> pinned() const override {
    return std::make_shared<Pinned>(descriptor_, prefixReads_);
  }

 private:
  std::shared_ptr<const Descriptor> descriptor_;
  PrefixReadMethod prefixReads_;
};

// path_ is declared before descriptor_ and so is set first; the open must use path_, because the
// parameter has been moved from.
FilePageSource::FilePageSource(std::string path, PrefixReadMethod prefixReads)
    : path_(std::move(path)),
      prefixReads_(prefixReads),
      descriptor_(openDescriptor<Descriptor>(path_)) {}

std::shared_ptr<const FilePageSource::Descriptor> FilePageSource::current() const {
  std::lock_guard lock(swapMutex_);
  return descriptor_;
}

void FilePageSource::refresh() {
  struct stat info {};
  bool named = !path_.empty() && ::stat(path_.c_str(), &info) == 0;
  auto held = current();
  // Inode numbers are unique only within one device, so both must match. A file that merely grew
  // keeps its descriptor.
  if (held && named && held->device == info.st_dev && held->inode == info.st_ino) return;
  auto fresh = named ? openDescriptor<Descriptor>(path_) : nullptr;
  // The lock covers just the swap, so readers do not wait for the stat and open above.
  std::lock_guard lock(swapMutex_);
  descriptor_ = std::move(fresh);
}

bool FilePageSource::isOpen() const { return current() != nullptr; }

std::optional<uint64_t> FilePageSource::size() const {
  auto state = fileState();
  return state ? std::optional<uint64_t>(state->size) : std::nullopt;
}

std::optional<FileState> FilePageSource::fileState() const {
  auto held = current();
  if (!held) return std::nullopt;
  return stateOf(held->fd);
}

std::optional<size_t> FilePageSource::readBytes(uint64_t offset, std::span<uint8_t> out) const {
  auto held = current();
  if (!held) return std::nullopt;
  return readAt(held->fd, offset, out);
}

size_t FilePageSource::readPrefixes(uint32_t firstPage, std::span<PagePrefix> out) const {
  // The descriptor is held for the whole run, as for a single read.
  auto held = current();
  if (!held) return 0;
  return readPagePrefixes(held->fd, firstPage, out, prefixReads_).value_or(0);
}

std::shared_ptr<const PageSource> FilePageSource::pinned() const {
  auto held = current();
  // This result stays closed even if a later refresh() opens a file.
  if (!held) return std::make_shared<ClosedPageSource>();
  return std::make_shared<Pinned>(std::move(held), prefixReads_);
}

std::optional<size_t> MemoryPageSource::readBytes(uint64_t offset, std::span<uint8_t> out) const {
  // Reading at or past the end is a read of 0 bytes, not an error. From 100 bytes, 20 asked for at
  // offset 90 give 10.
  if (offset >= bytes_.size()) return 0;
  size_t n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
  std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

void MemoryPageSource::assign(std::span<const uint8_t> fileBytes) {
  bytes_.assign(fileBytes.begin(), fileBytes.end());
}

void MemoryPageSource::write(uint64_t offset, std::span<const uint8_t> data) {
  // Writing 4 bytes at offset 12 of a 10-byte file makes it 16 bytes long, with bytes 10 and 11
  // zero. A write inside the file leaves its size alone.
  if (bytes_.size() < offset + data.size()) bytes_.resize(size_t(offset + data.size()));
  std::copy(data.begin(), data.end(), bytes_.begin() + ptrdiff_t(offset));
}

}  // namespace orvik

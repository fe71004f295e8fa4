/*
 * Reads byte ranges and whole pages through one read-only descriptor owned by PageFile. The
 * constructor reports no failure: fd_ stays -1 and every read then fails. Reads are positioned, so
 * they share no file offset.
 */
#include "storage/page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvik {

PageFile::PageFile(const std::string& path) {
  if (!path.empty()) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = uint64_t(st.st_size);
}

PageFile::~PageFile() {
  if (fd_ >= 0) ::close(fd_);
}

long PageFile::readAt(uint64_t off, uint8_t* buf, size_t n) const {
  if (fd_ < 0 || off > uint64_t(INT64_MAX)) return -1;
  size_t got = 0;
  while (got < n) {
    // pread may return fewer bytes than asked, so the loop continues until n or the end of the
    // file; read() then rejects a short total.
    ssize_t r = ::pread(fd_, buf + got, n - got, off_t(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return long(got);
}

bool PageFile::readHead(uint32_t pid, uint8_t* buf, size_t n) const {
  uint64_t off = pageFileOffset(pid);
  // off is compared with size_ first, so the subtraction cannot wrap.
  if (n > kPageSize || off > size_ || size_ - off < kPageSize) return false;
  return readAt(off, buf, n) == long(n);
}

bool PageFile::read(uint32_t pid, Page& page) const {
  return readAt(pageFileOffset(pid), page.data(), kPageSize) == long(kPageSize);
}

std::optional<Page> rp(const std::string& fp, uint32_t pid) {
  PageFile f(fp);
  std::optional<Page> page(std::in_place);
  if (!f.read(pid, *page)) return std::nullopt;
  return page;
}

}  // namespace orvik

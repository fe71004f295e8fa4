#include "reading/prefix_reads.h"

#include <liburing.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "reading/reading_threads.h"

#if defined(__SANITIZE_THREAD__)
#define ORVIK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVIK_THREAD_SANITIZER 1
#endif
#endif
#ifdef ORVIK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace orvik {

namespace {

#ifdef ORVIK_THREAD_SANITIZER
// liburing maps a ring's memory with system calls of its own, which
// ThreadSanitizer does not see: memory of a ring that ended, mapped again
// for a ring of another thread, looks to it like memory two threads write
// at once. The kernel maps it again only once it was unmapped: every ring's
// end happens before every later ring's start, as this says.
char ringMemoryHandover;
void ringStarts() { __tsan_acquire(&ringMemoryHandover); }
void ringEnds() { __tsan_release(&ringMemoryHandover); }
#else
void ringStarts() {}
void ringEnds() {}
#endif

// Reads a ring takes in one submission. The ring's memory grows with it;
// past a few hundred the system calls saved no longer show.
constexpr unsigned kRingEntries = 512;

// Pages a thread of readPagePrefixes reads at the least: runs of fewer are
// read by one thread, longer ones split between up to readingThreads().
constexpr size_t kPagesPerThread = 1024;

// What a page's slot holds before its read has completed.
constexpr int kNotRead = -1;

// One page's prefix by positioned reads: false when the file ends before
// the prefix does, or on an error.
bool readPrefix(int fd, uint32_t pageId, PagePrefix& out) {
  const uint64_t offset = pageFileOffset(pageId);
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = ::pread(fd, out.data() + got, out.size() - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

size_t readPlain(int fd, uint32_t firstPage, std::span<PagePrefix> out) {
  size_t n = 0;
  while (n < out.size() && readPrefix(fd, firstPage + uint32_t(n), out[n])) n++;
  return n;
}

// An io_uring ring for one run of reads. The kernel reads into the ring's
// own buffer, copied out once a batch's reads have all completed: should
// waiting for them fail with reads still in flight, the buffer is left
// allocated for the kernel (a few KiB, never freed) rather than handed back
// while it may still be written.
class PrefixRing {
 public:
  explicit PrefixRing(unsigned entries)
      : ready_(io_uring_queue_init(entries, &ring_, 0) == 0),
        buffer_(ready_ ? new PagePrefix[entries] : nullptr),
        capacity_(entries) {
    if (ready_) ringStarts();
  }
  PrefixRing(const PrefixRing&) = delete;
  PrefixRing& operator=(const PrefixRing&) = delete;
  ~PrefixRing() {
    if (!ready_) return;
    ringEnds();
    io_uring_queue_exit(&ring_);
    if (readsInFlight_) static_cast<void>(buffer_.release());
  }

  bool ready() const { return ready_; }

  // Reads the prefixes of out.size() pages from firstPage, at most the
  // ring's entries; results[i] gets what the read of out[i] returned (the
  // bytes read, or a negative error). Completions come in any order, each
  // tagged with its page's index. False when a submission failed: the pages
  // it did not reach keep kNotRead.
  bool readBatch(int fd, uint32_t firstPage, std::span<PagePrefix> out, std::span<int> results) {
    if (readsInFlight_ || out.size() > capacity_) return false;
    for (size_t i = 0; i < out.size(); i++) {
      io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
      if (!sqe) return false;  // nothing is submitted: the queued reads go with the ring
      io_uring_prep_read(sqe, fd, buffer_[i].data(), unsigned(buffer_[i].size()),
                         pageFileOffset(firstPage + uint32_t(i)));
      io_uring_sqe_set_data64(sqe, i);
    }
    size_t submitted = 0;
    bool failed = false;
    while (submitted < out.size()) {
      int r = io_uring_submit(&ring_);
      if (r == -EINTR) continue;
      if (r <= 0) {
        failed = true;
        break;
      }
      submitted += size_t(r);
    }
    if (!reap(submitted, results)) {
      readsInFlight_ = true;
      return false;
    }
    std::copy_n(buffer_.get(), out.size(), out.begin());
    return !failed;
  }

 private:
  // Takes the completions of count submitted reads, waiting for those not
  // yet done (reads of cached pages are done by the time they are
  // submitted). Queued reads a failed submission left behind are never
  // submitted: waiting submits nothing, and they go with the ring.
  bool reap(size_t count, std::span<int> results) {
    size_t reaped = 0;
    while (reaped < count) {
      io_uring_cqe* cqe = nullptr;
      int r = io_uring_wait_cqe_nr(&ring_, &cqe, unsigned(count - reaped));
      if (r == -EINTR || r == -EAGAIN || r == -EBUSY) continue;
      if (r < 0) return false;
      unsigned head;
      unsigned seen = 0;
      io_uring_for_each_cqe(&ring_, head, cqe) {
        uint64_t index = io_uring_cqe_get_data64(cqe);
        if (index < results.size()) results[index] = cqe->res;
        seen++;
      }
      io_uring_cq_advance(&ring_, seen);
      reaped += seen;
    }
    return true;
  }

  io_uring ring_{};
  bool ready_;
  std::unique_ptr<PagePrefix[]> buffer_;
  size_t capacity_;
  bool readsInFlight_ = false;  // waiting failed: the kernel may still write buffer_
};

// Reads pages from firstPage through the ring into out and results, batch
// by batch, stopping after a batch whose reads did not all fill their
// prefix (the end of the file lies in it). False when the ring could not be
// set up or a submission failed.
bool readThroughRing(int fd, uint32_t firstPage, std::span<PagePrefix> out,
                     std::span<int> results) {
  PrefixRing ring(unsigned(std::min<size_t>(out.size(), kRingEntries)));
  if (!ring.ready()) return false;
  for (size_t start = 0; start < out.size(); start += kRingEntries) {
    size_t count = std::min<size_t>(kRingEntries, out.size() - start);
    std::span<int> batchResults = results.subspan(start, count);
    if (!ring.readBatch(fd, firstPage + uint32_t(start), out.subspan(start, count), batchResults)) {
      return false;
    }
    for (int r : batchResults) {
      if (r != int(kPagePrefixSize)) return true;
    }
  }
  return true;
}

// One thread's share of readPagePrefixes: pages from firstPage, all of them
// with an id.
std::optional<size_t> readOnThisThread(int fd, uint32_t firstPage, std::span<PagePrefix> out,
                                       PrefixReadMethod method) {
  if (out.empty()) return 0;
  if (method == PrefixReadMethod::PlainOnly) return readPlain(fd, firstPage, out);

  std::vector<int> results(out.size(), kNotRead);
  bool ringWorked = readThroughRing(fd, firstPage, out, results);
  if (!ringWorked && method == PrefixReadMethod::RingOnly) return std::nullopt;
  size_t n = 0;
  while (n < out.size() && results[n] == int(kPagePrefixSize)) n++;
  if (method == PrefixReadMethod::RingOnly || n == out.size()) return n;
  // A read the ring left short or failed, or never reached, is made again
  // the plain way, and so is every page after it.
  return n + readPlain(fd, firstPage + uint32_t(n), out.subspan(n));
}

}  // namespace

std::optional<size_t> readPagePrefixes(int fd, uint32_t firstPage, std::span<PagePrefix> out,
                                       PrefixReadMethod method) {
  out = out.first(pagesWithIds(firstPage, out.size()));
  const size_t parts = std::clamp<size_t>(out.size() / kPagesPerThread, 1, readingThreads());
  if (parts == 1) return readOnThisThread(fd, firstPage, out, method);
  // Every part is read, even when one before it ends early; what follows
  // the first short part does not count.
  std::vector<std::optional<size_t>> read(parts);
  auto partStart = [&](size_t part) { return out.size() * part / parts; };
  forEachPartInParallel(parts, [&](size_t part) {
    size_t start = partStart(part);
    read[part] = readOnThisThread(fd, firstPage + uint32_t(start),
                                  out.subspan(start, partStart(part + 1) - start), method);
  });
  if (std::find(read.begin(), read.end(), std::nullopt) != read.end()) return std::nullopt;
  size_t total = 0;
  for (size_t part = 0; part < parts; part++) {
    total += *read[part];
    if (*read[part] < partStart(part + 1) - partStart(part)) break;
  }
  return total;
}

bool prefixRingAvailable() { return PrefixRing(1).ready(); }

}  // namespace orvik

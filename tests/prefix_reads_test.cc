// Runs of page prefixes read from a file: through an io_uring ring, by
// plain positioned reads, and through the ring with plain reads for what it
// cannot read. Every way gives the bytes the file holds, and the censuses
// built on them give the replies of one read a page.
#include "reading/prefix_reads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <memory>

#include "api/compact_census.h"
#include "api/json_shapes.h"
#include "reading/census.h"
#include "reading/header.h"
#include "reading/page_source.h"
#include "test_util.h"
#include "writer/put.h"

namespace orvik {
namespace {

// More pages than two batches of the ring hold, and than a run that is read
// by two threads.
constexpr uint32_t kPages = 2600;
constexpr uint64_t kFullSize = kHeaderBlockSize + uint64_t(kPages) * kPageSize;

const char* methodName(PrefixReadMethod m) {
  switch (m) {
    case PrefixReadMethod::RingOrPlain:
      return "RingOrPlain";
    case PrefixReadMethod::RingOnly:
      return "RingOnly";
    case PrefixReadMethod::PlainOnly:
      return "PlainOnly";
  }
  return "?";
}

// A prefix that differs from page to page in every field.
PagePrefix distinctPrefix(uint32_t pageId) {
  PagePrefix prefix{};
  prefix[page_prefix::kPageType] = uint8_t(pageId % 7);
  putLe32(&prefix[page_prefix::kNextPage], pageId * 3);
  putLe32(&prefix[page_prefix::kPrevPage], ~pageId);
  putLe32(&prefix[page_prefix::kUsedBytes], pageId * 11);
  return prefix;
}

// A file of size bytes whose pages 1 to kPages start with their distinct
// prefixes as far as the size reaches, holes elsewhere.
void writePrefixFile(const std::string& path, uint64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
  for (uint32_t pid = 1; pid <= kPages && pageFileOffset(pid) < size; pid++) {
    PagePrefix prefix = distinctPrefix(pid);
    size_t n = size_t(std::min<uint64_t>(prefix.size(), size - pageFileOffset(pid)));
    ASSERT_EQ(::pwrite(fd, prefix.data(), n, off_t(pageFileOffset(pid))), ssize_t(n));
  }
  ::close(fd);
}

// Skips the test when this process may not use an io_uring ring.
#define SKIP_WITHOUT_RING(method)                                                    \
  if ((method) == PrefixReadMethod::RingOnly && !prefixRingAvailable()) {            \
    GTEST_SKIP() << "io_uring is not available to this process: the ring reads are " \
                    "not tested here";                                               \
  }

class PrefixReads : public testing::TestWithParam<PrefixReadMethod> {};

// Runs of 2,048 pages or more are read half by one thread, half by another:
// cases end in either half.
TEST_P(PrefixReads, GiveTheLeadingPrefixesTheFileHolds) {
  SKIP_WITHOUT_RING(GetParam());
  const uint64_t lastPageStart = kFullSize - kPageSize;
  struct Case {
    const char* name;
    uint64_t size;
    uint32_t firstPage;
    size_t count;
    size_t read;  // leading pages read in full
  } cases[] = {
      {"every page", kFullSize, 1, kPages, kPages},
      {"a run from the middle", kFullSize, 300, 600, 600},
      {"a short run past the end of the file", kFullSize, 2500, 300, 101},
      {"a long run whose second half passes the end", kFullSize, 1000, 2000, 1601},
      {"a long run whose first half passes the end", kFullSize, 1500, 2400, 1101},
      {"a run that starts past the end", kFullSize, kPages + 1, 10, 0},
      {"page 0", kFullSize, 0, 5, 0},
      {"last page cut after its prefix", lastPageStart + 100, 1, kPages, kPages},
      {"last page cut inside its prefix", lastPageStart + 10, 1, kPages, kPages - 1},
      {"a single page", kFullSize, 7, 1, 1},
      {"no page in the file", kHeaderBlockSize + 10, 1, 20, 0},
  };
  test::TempDir tmp;
  std::vector<PagePrefix> out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writePrefixFile(tmp.file("p.db"), c.size);
    int fd = ::open(tmp.file("p.db").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    out.assign(c.count, PagePrefix{});
    std::optional<size_t> got = readPagePrefixes(fd, c.firstPage, out, GetParam());
    ::close(fd);
    ASSERT_EQ(got, c.read);
    for (size_t i = 0; i < c.read; i++) {
      ASSERT_EQ(out[i], distinctPrefix(c.firstPage + uint32_t(i))) << "page " << c.firstPage + i;
    }
  }
}

TEST_P(PrefixReads, DescriptorThatCannotBeReadGivesNoPage) {
  SKIP_WITHOUT_RING(GetParam());
  test::TempDir tmp;
  int dir = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  std::vector<PagePrefix> out(3000);
  EXPECT_EQ(readPagePrefixes(dir, 1, out, GetParam()), 0u);
  ::close(dir);
}

// A file of more pages than one run of the censuses (16,384 pages for the
// JSON census, 4,096 for the compact one), mostly holes, whose free chain
// jumps back and forth between the runs and ends in a link past the end;
// its last page is cut short.
constexpr uint32_t kPastTheEnd = 0x02000009;

std::string writeLongFile(const test::TempDir& tmp) {
  constexpr uint32_t kLastPage = 16500;
  std::string path = tmp.file("long.db");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, off_t(pageFileOffset(kLastPage) + kPageSize - 100)), 0);
  auto put = [&](uint64_t offset, const uint8_t* bytes, size_t n) {
    EXPECT_EQ(::pwrite(fd, bytes, n, off_t(offset)), ssize_t(n));
  };
  HeaderBlock header{};
  putLe32(&header[header_block::kFirstFreePage], 16450);
  put(0, header.data(), header.size());
  auto typed = [&](uint32_t pid, PageType type, uint32_t used) {
    PagePrefix prefix{};
    prefix[page_prefix::kPageType] = uint8_t(type);
    putLe32(&prefix[page_prefix::kUsedBytes], used);
    put(pageFileOffset(pid), prefix.data(), prefix.size());
  };
  auto freeLink = [&](uint32_t pid, uint32_t next) {
    uint8_t link[4];
    putBe32(link, next);
    put(pageFileOffset(pid) + free_page::kNextFreePage, link, sizeof link);
  };
  typed(1, PageType::Table, 100);
  typed(3, PageType::IndexData, 16384);
  typed(16384, PageType::Data, 8192);
  typed(16385, PageType::Heap, 20000);
  typed(kLastPage - 1, PageType::Heap, 5000);
  typed(kLastPage, PageType::Data, 1);  // cut short: not listed
  // The links overwrite the type bytes; the last one leaves a data type
  // byte (2) on page 16499, so only the free set makes that page free.
  freeLink(16450, 2);
  freeLink(2, 16385);
  freeLink(16385, 16499);
  freeLink(16499, kPastTheEnd);
  ::close(fd);
  return path;
}

// Reads through another source one readBytes a page, as the censuses read
// before runs were read at once: the replies to match.
class OneReadAPage : public PageSource {
 public:
  explicit OneReadAPage(std::shared_ptr<const PageSource> to) : to_(std::move(to)) {}
  bool isOpen() const override { return to_->isOpen(); }
  std::optional<uint64_t> size() const override { return to_->size(); }
  std::optional<size_t> readBytes(uint64_t offset, std::span<uint8_t> out) const override {
    return to_->readBytes(offset, out);
  }

 private:
  std::shared_ptr<const PageSource> to_;
};

std::string compactCensusOf(std::shared_ptr<const PageSource> source, uint32_t maxPages) {
  auto header = source->readHeaderBlock();
  EXPECT_TRUE(header);
  CensusStream stream = openCensusStream(
      std::move(source), decodeHeaderBlock(header.value_or(HeaderBlock{})).firstFreePage);
  std::string out;
  while (stream.next(out, maxPages)) {
  }
  return out;
}

struct CensusReplies {
  std::string json;
  DamageNotes damage;
  std::string compact;
};

CensusReplies censusesOf(std::shared_ptr<const PageSource> source) {
  CensusReplies r;
  HeaderBlock header = source->readHeaderBlock().value_or(HeaderBlock{});
  uint32_t pages = wholePageCount(source->size().value_or(0));
  r.json = toJson(CensusReply{
      takeCensus(*source, pages, le32(&header[header_block::kFirstFreePage]), &r.damage)});
  r.compact = compactCensusOf(source, 2048);
  return r;
}

TEST_P(PrefixReads, CensusesOfAFileMatchThoseOfOneReadAPage) {
  SKIP_WITHOUT_RING(GetParam());
  test::TempDir tmp;
  std::string path = writeLongFile(tmp);
  CensusReplies expected =
      censusesOf(std::make_shared<OneReadAPage>(std::make_shared<FilePageSource>(path)));
  CensusReplies got = censusesOf(std::make_shared<FilePageSource>(path, GetParam()));
  EXPECT_EQ(got.json, expected.json);
  EXPECT_EQ(got.damage, expected.damage);
  EXPECT_EQ(got.compact, expected.compact);

  // What the file holds, to show the comparison is not between two empty
  // replies: 16,499 whole pages, the pages of the free chain free (page 16499
  // although its type byte says data), and the chain's end past the file
  // noted.
  for (const char* entry :
       {R"({"id":1,"t":1,"ts":"table","us":0.6103515625})", R"({"id":2,"t":0,"ts":"free","us":0})",
        R"({"id":3,"t":5,"ts":"idata","us":100})", R"({"id":16384,"t":2,"ts":"data","us":50})",
        R"({"id":16385,"t":0,"ts":"free","us":100})", R"({"id":16450,"t":0,"ts":"free","us":0})",
        R"({"id":16499,"t":0,"ts":"free","us":30.517578125}],"total":16499,)"}) {
    EXPECT_NE(expected.json.find(entry), std::string::npos) << entry;
  }
  EXPECT_EQ(expected.damage, (DamageNotes{{kPastTheEnd, 0, DamageKind::UnreadablePage}}));
  EXPECT_EQ(expected.compact.size(),
            CensusStream::COUNT_BYTES + 16499 * CensusStream::RECORD_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Methods, PrefixReads,
                         testing::Values(PrefixReadMethod::PlainOnly, PrefixReadMethod::RingOnly,
                                         PrefixReadMethod::RingOrPlain),
                         [](const auto& info) { return methodName(info.param); });

// Containers often forbid io_uring to their processes (a seccomp filter
// answers its system calls with an error). A child process that installs
// such a filter shows the ring refused and the plain reads taking over.
TEST(PrefixReadsWithoutRing, FallBackToPlainReadsWhenTheRingIsRefused) {
  test::TempDir tmp;
  writePrefixFile(tmp.file("p.db"), kFullSize);
  constexpr int kNoFilter = 77;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{uint16_t(std::size(rules)), rules};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(kNoFilter);
    }
    int fd = ::open(tmp.file("p.db").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<PagePrefix> out(kPages);
    int failures = 0;
    if (prefixRingAvailable()) failures |= 1;
    if (readPagePrefixes(fd, 1, out, PrefixReadMethod::RingOnly)) failures |= 2;
    out.assign(kPages, PagePrefix{});
    if (readPagePrefixes(fd, 1, out, PrefixReadMethod::RingOrPlain) != kPages) failures |= 4;
    for (uint32_t pid = 1; pid <= kPages; pid++) {
      if (out[pid - 1] != distinctPrefix(pid)) failures |= 8;
    }
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoFilter) GTEST_SKIP() << "this process may not install a filter";
  // 1: the ring was still set up; 2: the ring alone answered; 4, 8: the
  // plain reads gave the wrong count or bytes.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace orvik

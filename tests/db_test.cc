/*
 * Covers the size text, path joining, the handlers that open a database and report its statistics,
 * and the page sources that read a file from disk or from memory. The OpenDb fixture holds one
 * OpenDatabase that open() and stats() share, so a test can see what one request leaves behind for
 * the next. The reader tests change the bytes between reads; for a file on disk they call
 * refresh() after the change and before they look again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "api/database.h"
#include "http/paths.h"
#include "test_util.h"
#include "writer/image.h"

namespace orvik {
namespace {

using test::makeRequest;

TEST(SizeText, UnitsAndRounding) {
  // Units step by 1024, with one decimal for KB and two for MB and GB. The unit is chosen before
  // rounding, so 1048575 stays in KB and prints as 1024.0. GB is the largest unit: INT64_MAX is
  // about 2^63, and 2^63 / 2^30 = 8589934592. A negative number is printed as bytes.
  struct Case {
    int64_t n;
    const char* out;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // 1.25: a tie goes to the even digit
      {1792, "1.8 KB"},  // 1.75
      {53248, "52.0 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.00 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1.00 GB"},
      {-5, "-5 B"},
      {INT64_MAX, "8589934592.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSize(c.n), c.out) << c.n;
}

TEST(JoinClean, FoldsSeparatorsAndDots) {
  // The second path is placed under the base even when it starts with a slash. A ".." removes the
  // part before it, in the base as well, and stops at the root: "../../../x" from "/work" is "/x".
  // An empty base gives a relative result.
  struct Case {
    const char* base;
    const char* p;
    const char* out;
  } cases[] = {
      {"/work", "demo.db", "/work/demo.db"}, {"/work", "", "/work"},
      {"/work", "./a//b/", "/work/a/b"},     {"/work", "../x", "/x"},
      {"/work", "../../../x", "/x"},         {"/", "..", "/"},
      {"/work", "/abs/f", "/work/abs/f"},    {"", "a/../b", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinClean(c.base, c.p), c.out) << c.base << " + " << c.p;
}

// A database of the header block and n empty pages, with a comment so the
// header copy can be told apart from zeros.
std::string writeDb(const test::TempDir& dir, const std::string& name, uint32_t pages) {
  DbImage img;
  for (uint32_t i = 0; i < pages; i++) img.addPage();
  HeaderFields h;
  // A non-zero value that a later test looks for as firstFreePage, to prove that this header was
  // really read.
  h.freeStart = 2;
  h.comment = "first";
  img.setHeader(h);
  std::string path = dir.file(name);
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(img.save(path));
  return path;
}

class OpenDb : public ::testing::Test {
 protected:
  // tmp.path() is passed as the directory against which relative paths are resolved; the process
  // itself runs elsewhere.
  test::Reply open(const std::string& body, const std::string& method = "POST") {
    auto h = [this](const Request& req, Response& res) {
      handleOpenDatabase(db, tmp.path(), req, res);
    };
    return test::call(h, makeRequest(method, "/api/open-db", body));
  }
  test::Reply stats() {
    auto h = [this](const Request& req, Response& res) { handleStats(db, req, res); };
    return test::get(h, "/api/stats");
  }
  test::TempDir tmp;
  OpenDatabase db;
};

TEST_F(OpenDb, StatsBeforeAnyOpen) { EXPECT_EQ(stats().body, "{\"e\":\"no db\"}\n"); }

TEST_F(OpenDb, OnlyPostOpens) {
  writeDb(tmp, "a.db", 3);
  // The method is compared with its case, so "post" is refused like the others.
  for (const char* m : {"GET", "PUT", "post", "HEAD"}) {
    auto r = open(R"({"p":"a.db"})", m);
    EXPECT_EQ(r.status, 405) << m;
    EXPECT_EQ(r.body, "no\n");
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
  }
  // The body named a file that exists, so an empty path here shows that the refusal came before
  // anything was opened.
  EXPECT_TRUE(db.shownPath.empty());
}

TEST_F(OpenDb, WellFormedFileGivesItsStatistics) {
  std::string path = writeDb(tmp, "a.db", 3);
  auto r = open("{\"p\":\"" + path + "\"}");
  // 4096 bytes of header and 3 x 16,384 of pages make 53,248, which is 52.0 KB. The reply to
  // opening wraps the same object that stats() then returns bare.
  EXPECT_EQ(r.body, "{\"ok\":true,\"s\":{\"f\":\"" + path +
                        "\",\"fs\":\"52.0 KB\",\"pg\":3,\"s\":53248,\"tc\":0}}\n");
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(stats().body,
            "{\"f\":\"" + path + "\",\"fs\":\"52.0 KB\",\"pg\":3,\"s\":53248,\"tc\":0}\n");
}

TEST_F(OpenDb, RelativePathIsKeptAsSentWhenItExists) {
  writeDb(tmp, "rel.db", 1);
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // Moves the process into the directory so that "rel.db" exists exactly as sent. The reply then
  // has to show that text and not an absolute path.
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  auto r = open(R"({"p":"rel.db"})");
  // Restored before the checks, since the working directory belongs to the whole process and would
  // carry over into later tests.
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_NE(r.body.find("\"f\":\"rel.db\""), std::string::npos) << r.body;
}

TEST_F(OpenDb, RelativePathResolvedAgainstWorkingDirectory) {
  std::string path = writeDb(tmp, "sub.db", 1);
  // The test's own working directory has no sub.db; the service's has.
  auto r = open(R"({"p":"./x/../sub.db"})");
  // There is no directory x, so the path has to be cleaned as text, with "x/.." folded away,
  // before the file is looked up.
  EXPECT_EQ(db.path, path);
  EXPECT_NE(r.body.find("\"ok\":true"), std::string::npos);
}

TEST_F(OpenDb, BodyDecoding) {
  std::string path = writeDb(tmp, "b.db", 1);
  // The member name matches in either case, and reading stops after the first JSON value, so
  // whatever follows it is ignored. A wrong type, broken JSON, an empty body and an array all get
  // the same reply as a missing file.
  struct Case {
    std::string body;
    bool opens;
  } cases[] = {
      {"{\"P\":\"" + path + "\"}", true},
      {"{\"p\":\"" + path + "\",\"x\":1} trailing garbage", true},
      {"{\"p\":\"" + path + "\"}{\"p\":\"nope\"}", true},
      {"{\"p\":\"nope\",\"P\":\"" + path + "\"}", true},  // the last matching member wins
      {"{\"p\":5}", false},
      {"not json", false},
      {"", false},
      {"[\"" + path + "\"]", false},
  };
  for (const auto& c : cases) {
    // A new database for each case, so that a path left by an earlier success cannot satisfy the
    // check.
    OpenDatabase fresh;
    auto h = [&fresh, this](const Request& req, Response& res) {
      handleOpenDatabase(fresh, tmp.path(), req, res);
    };
    auto r = test::call(h, makeRequest("POST", "/api/open-db", c.body));
    if (c.opens) {
      EXPECT_EQ(fresh.path, path) << c.body;
    } else {
      // An empty path names the working directory, which is no database.
      EXPECT_EQ(r.body, "{\"e\":\"not found\",\"ok\":false}\n") << c.body;
    }
  }
}

TEST_F(OpenDb, FailedOpenKeepsTheOpenDatabase) {
  std::string path = writeDb(tmp, "keep.db", 3);
  open("{\"p\":\"" + path + "\"}");
  // The last body names the directory itself, which exists but must be refused like a missing
  // file.
  for (std::string body :
       {std::string(R"({"p":"missing.db"})"), std::string(R"({"p":"/no/such/file"})"),
        "{\"p\":\"" + tmp.path() + "\"}"}) {
    EXPECT_EQ(open(body).body, "{\"e\":\"not found\",\"ok\":false}\n") << body;
  }
  EXPECT_NE(stats().body.find("\"f\":\"" + path + "\""), std::string::npos);
}

TEST_F(OpenDb, ShortFileLeavesNoByteOfTheEarlierHeader) {
  std::string full = writeDb(tmp, "full.db", 3);
  std::string tiny = tmp.write("tiny.db", "ORV");
  open("{\"p\":\"" + full + "\"}");
  // Makes sure the first header left a non-zero field, without which the comparison below could
  // not reveal leftovers.
  ASSERT_EQ(db.header.firstFreePage, 2u);
  auto r = open("{\"p\":\"" + tiny + "\"}");
  EXPECT_EQ(r.body, "{\"ok\":true,\"s\":{\"f\":\"" + tiny +
                        "\",\"fs\":\"3 B\",\"pg\":0,\"s\":3,\"tc\":0}}\n");
  // The bytes not listed are zero, so the wanted header is that of three bytes followed by zeros.
  // A file shorter than the header block still opens, with 0 pages.
  HeaderBlock threeBytes{'O', 'R', 'V'};
  EXPECT_EQ(db.header, decodeHeaderBlock(threeBytes));
}

TEST(PageReader, ReadsOnlyWholePagesInsideTheFile) {
  test::TempDir tmp;
  std::string path = writeDb(tmp, "p.db", 2);
  FilePageSource file(path);
  EXPECT_FALSE(file.readPage(0));
  EXPECT_TRUE(file.readPage(1));
  EXPECT_TRUE(file.readPage(2));
  EXPECT_FALSE(file.readPage(3));
  EXPECT_FALSE(file.readPage(UINT32_MAX));
  EXPECT_FALSE(FilePageSource("").readPage(1));
  DbImage img;
  img.addPage();
  img.addPage();
  // The second argument limits the bytes saved, here to one less than two full pages. Page 2 then
  // lacks its last byte and is refused as a whole rather than returned short.
  ASSERT_TRUE(img.save(tmp.file("cut.db"), kHeaderBlockSize + kPageSize + kPageSize - 1));
  FilePageSource cut(tmp.file("cut.db"));
  EXPECT_TRUE(cut.readPage(1));
  EXPECT_FALSE(cut.readPage(2));
  // The same file held in memory reads alike.
  auto bytes = img.bytes();
  bytes.resize(kHeaderBlockSize + kPageSize + kPageSize - 1);
  MemoryPageSource memory(bytes);
  EXPECT_FALSE(memory.readPage(0));
  EXPECT_TRUE(memory.readPage(1));
  EXPECT_FALSE(memory.readPage(2));
}

// A file held in memory changed between reads (as the fuzz harnesses change
// theirs): a write past the end grows it with zero bytes, assign replaces it
// whole, shorter too.
TEST(PageReader, MemoryFileChangedBetweenReads) {
  DbImage img;
  img.page(img.addPage())[0] = 5;
  MemoryPageSource memory(img.bytes());
  Page page{};
  page[0] = 7;
  // Page 3 starts at 4096 + 2 x 16,384, beyond the one page held, so the write also brings page 2
  // into being, filled with zeros.
  memory.write(pageFileOffset(3), page);
  EXPECT_EQ(memory.size(), kHeaderBlockSize + 3 * kPageSize);
  EXPECT_EQ(memory.readPage(1)->at(0), 5);
  EXPECT_EQ(memory.readPage(2)->at(0), 0);
  EXPECT_EQ(memory.readPage(3)->at(0), 7);
  // A single byte inside page 1: the write must leave its neighbour at 0 and the size as they
  // were.
  memory.write(pageFileOffset(1) + 1, std::span(page).first(1));
  EXPECT_EQ(memory.readPage(1)->at(1), 7);
  EXPECT_EQ(memory.size(), kHeaderBlockSize + 3 * kPageSize);
  Bytes cut = img.bytes();
  // Ten bytes of page 1 remain after the header, so it is no longer a whole page and cannot be
  // read.
  cut.resize(kHeaderBlockSize + 10);
  memory.assign(cut);
  EXPECT_EQ(memory.size(), kHeaderBlockSize + 10);
  EXPECT_FALSE(memory.readPage(1));
}

// The open file follows its path: a file replaced under it is read anew, a
// removed one reads as nothing, a truncated one loses its tail. A pinned
// source keeps reading the file that was open when it was pinned.
TEST(PageReader, OpenFileFollowsReplacementRemovalAndTruncation) {
  test::TempDir tmp;
  std::string path = writeDb(tmp, "f.db", 2);
  FilePageSource file(path);
  // The first letter of the comment tells the files apart: 'f' for "first" here, 's' for "second"
  // in the replacement.
  ASSERT_EQ(file.readHeaderBlock()->at(header_block::kComment), 'f');
  std::shared_ptr<const PageSource> pinned = file.pinned();

  DbImage other;
  other.addPage();
  HeaderFields h;
  h.comment = "second";
  other.setHeader(h);
  ASSERT_TRUE(other.save(tmp.file("new.db")));
  // The rename puts a different file under the same path. The old one has lost its name but can
  // still be read by whoever has it open, which is what the pinned source depends on.
  ASSERT_EQ(::rename(tmp.file("new.db").c_str(), path.c_str()), 0);
  file.refresh();
  EXPECT_EQ(file.readHeaderBlock()->at(header_block::kComment), 's');
  // The replacement has one page, so page 2 is gone for `file` while the pinned source can still
  // read it.
  EXPECT_FALSE(file.readPage(2));
  EXPECT_EQ(pinned->readHeaderBlock()->at(header_block::kComment), 'f');
  EXPECT_TRUE(pinned->readPage(2));
  EXPECT_EQ(pinned->size(), kHeaderBlockSize + 2 * kPageSize);
  // Pinning a source that is already pinned stays with the old file and does not go back to the
  // path.
  EXPECT_EQ(pinned->pinned()->readHeaderBlock()->at(header_block::kComment), 'f');

  // Cuts the replacement in place, down to its header block. Unlike the rename, this changes the
  // same file that `file` has open.
  ASSERT_EQ(::truncate(path.c_str(), kHeaderBlockSize), 0);
  file.refresh();
  EXPECT_FALSE(file.readPage(1));
  EXPECT_EQ(file.size(), kHeaderBlockSize);

  ASSERT_EQ(::unlink(path.c_str()), 0);
  file.refresh();
  EXPECT_FALSE(file.isOpen());
  EXPECT_FALSE(file.readHeaderBlock());
  // The size of a removed file is absent, not 0, so it differs from that of an empty file.
  EXPECT_FALSE(file.size());
  // Pinning a source with no file still gives an object that can be called; it reports itself as
  // not open and reads no page.
  EXPECT_FALSE(file.pinned()->isOpen());
  EXPECT_FALSE(file.pinned()->readPage(1));
}

}  // namespace
}  // namespace orvik

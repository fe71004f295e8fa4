#include "storage/db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_util.h"
#include "writer/image.h"

namespace orvik {
namespace {

using test::makeRequest;

TEST(SizeText, UnitsAndRounding) {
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
  for (const auto& c : cases) EXPECT_EQ(fB(c.n), c.out) << c.n;
}

TEST(JoinClean, FoldsSeparatorsAndDots) {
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
  h.freeStart = 2;
  h.comment = "first";
  img.setHeader(h);
  std::string path = dir.file(name);
  EXPECT_TRUE(img.save(path));
  return path;
}

class OpenDb : public ::testing::Test {
 protected:
  test::Reply open(const std::string& body, const std::string& method = "POST") {
    auto h = [this](const Request& req, Response& res) { openH(db, tmp.path(), req, res); };
    return test::call(h, makeRequest(method, "/api/open-db", body));
  }
  test::Reply stats() {
    auto h = [this](const Request& req, Response& res) { stH(db, req, res); };
    return test::get(h, "/api/stats");
  }
  test::TempDir tmp;
  Db db;
};

TEST_F(OpenDb, StatsBeforeAnyOpen) { EXPECT_EQ(stats().body, "{\"e\":\"no db\"}\n"); }

TEST_F(OpenDb, OnlyPostOpens) {
  writeDb(tmp, "a.db", 3);
  for (const char* m : {"GET", "PUT", "post", "HEAD"}) {
    auto r = open(R"({"p":"a.db"})", m);
    EXPECT_EQ(r.status, 405) << m;
    EXPECT_EQ(r.body, "no\n");
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
  }
  EXPECT_TRUE(db.dbF.empty());
}

TEST_F(OpenDb, WellFormedFileGivesItsStatistics) {
  std::string path = writeDb(tmp, "a.db", 3);
  auto r = open("{\"p\":\"" + path + "\"}");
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
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  auto r = open(R"({"p":"rel.db"})");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_NE(r.body.find("\"f\":\"rel.db\""), std::string::npos) << r.body;
}

TEST_F(OpenDb, RelativePathResolvedAgainstWorkingDirectory) {
  std::string path = writeDb(tmp, "sub.db", 1);
  // The test's own working directory has no sub.db; the service's has.
  auto r = open(R"({"p":"./x/../sub.db"})");
  EXPECT_EQ(db.fp, path);
  EXPECT_NE(r.body.find("\"ok\":true"), std::string::npos);
}

TEST_F(OpenDb, BodyDecoding) {
  std::string path = writeDb(tmp, "b.db", 1);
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
    Db fresh;
    auto h = [&fresh, this](const Request& req, Response& res) {
      openH(fresh, tmp.path(), req, res);
    };
    auto r = test::call(h, makeRequest("POST", "/api/open-db", c.body));
    if (c.opens) {
      EXPECT_EQ(fresh.fp, path) << c.body;
    } else {
      // An empty path names the working directory, which is no database.
      EXPECT_EQ(r.body, "{\"e\":\"not found\",\"ok\":false}\n") << c.body;
    }
  }
}

TEST_F(OpenDb, FailedOpenKeepsTheOpenDatabase) {
  std::string path = writeDb(tmp, "keep.db", 3);
  open("{\"p\":\"" + path + "\"}");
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
  ASSERT_EQ(db.hdr[header_block::kFirstFreePage], 2);
  auto r = open("{\"p\":\"" + tiny + "\"}");
  EXPECT_EQ(r.body, "{\"ok\":true,\"s\":{\"f\":\"" + tiny +
                        "\",\"fs\":\"3 B\",\"pg\":0,\"s\":3,\"tc\":0}}\n");
  EXPECT_EQ(db.hdr[0], 'O');
  for (size_t i = 3; i < kHeaderBlockSize; i++) ASSERT_EQ(db.hdr[i], 0) << i;
}

TEST(PageReader, ReadsOnlyWholePagesInsideTheFile) {
  test::TempDir tmp;
  std::string path = writeDb(tmp, "p.db", 2);
  EXPECT_FALSE(rp(path, 0));
  EXPECT_TRUE(rp(path, 1));
  EXPECT_TRUE(rp(path, 2));
  EXPECT_FALSE(rp(path, 3));
  EXPECT_FALSE(rp(path, UINT32_MAX));
  EXPECT_FALSE(rp("", 1));
  DbImage img;
  img.addPage();
  img.addPage();
  ASSERT_TRUE(img.save(tmp.file("cut.db"), kHeaderBlockSize + kPageSize + kPageSize - 1));
  EXPECT_TRUE(rp(tmp.file("cut.db"), 1));
  EXPECT_FALSE(rp(tmp.file("cut.db"), 2));
}

}  // namespace
}  // namespace orvik

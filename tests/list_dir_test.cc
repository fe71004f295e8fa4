/*
 * Lists directories through the handler and compares its JSON replies, after testing on plain
 * strings the two functions that choose the path to list and its parent. The working directory is
 * passed in as an argument, so relative paths can be tested without changing that of the process.
 * Tests that need real entries create them in a temporary directory.
 */
#include "http/list_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_util.h"

namespace orvik {
namespace {

std::string ld(const std::string& cwd, const std::string& target) {
  return test::get([&](const auto& req, auto& res) { handleListDir(cwd, req, res); }, target).body;
}

// Temporary paths are put into expected replies through the same escaping as the handler's output.
std::string jsonText(const std::string& s) { return toJson(s); }

// Uses lstat so that a link reports its own size and not its target's. Directory and link sizes
// depend on the file system and the path, so they are measured, not written down.
int64_t lsize(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return int64_t(info.st_size);
}

// A relative parameter is joined to the working directory and cleaned: "./x//y/../z/" under /w/a
// becomes /w/a/x/z. An absolute one is passed on untouched, doubled slashes included.
TEST(ListDir, PathToList) {
  struct Case {
    const char *cwd, *param, *listed;
  } cases[] = {
      {"/w/a", "", "/w/a"},
      {"/w/a", "sub", "/w/a/sub"},
      {"/w/a", "..", "/w"},
      {"/w/a", "./x//y/../z/", "/w/a/x/z"},
      {"/", "..", "/"},
      {"/w/a", "/data/", "/data/"},          // absolute: unchanged
      {"/w/a", "/x//y/../z", "/x//y/../z"},  // absolute: not cleaned
      {"", "sub/./x/", "sub/x"},             // unknown working directory
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listPath(c.cwd, c.param), c.listed) << c.cwd << " + " << c.param;
  }
}

// Cuts after the last slash and cleans the rest, so "/data/" gives "/data" and "/x//y/../z" gives
// "/x". The root is its own parent.
TEST(ListDir, ParentPath) {
  struct Case {
    const char *path, *parent;
  } cases[] = {
      {"/data/", "/data"}, {"/data", "/"},       {"/", "/"},       {"//", "/"},
      {"/w/a/b", "/w/a"},  {"/x//y/../z", "/x"}, {"sub/x", "sub"}, {"sub", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(parentPath(c.path), c.parent) << c.path;
}

TEST(ListDir, DirectoriesApartFilesAndLinksTogetherInByteOrder) {
  test::TempDir tmp;
  std::filesystem::create_directory(tmp.file("x"));
  std::filesystem::create_directory(tmp.file("B"));
  tmp.write("y", "0123456789");
  tmp.write("a", "");
  tmp.write("Z", "1");
  // The link points to a directory but is expected among the files with d false, because entries
  // are not judged by what they link to.
  std::filesystem::create_directory_symlink(tmp.file("x"), tmp.file("link"));
  std::string target = "/api/list-dir?path=" + tmp.path();
  std::string expect = R"({"d":[{"n":"B","d":true,"s":)" + std::to_string(lsize(tmp.file("B"))) +
                       R"(},{"n":"x","d":true,"s":)" + std::to_string(lsize(tmp.file("x"))) +
                       R"(}],"f":[{"n":"Z","d":false,"s":1},{"n":"a","d":false,"s":0},)" +
                       R"({"n":"link","d":false,"s":)" + std::to_string(lsize(tmp.file("link"))) +
                       R"(},{"n":"y","d":false,"s":10}],"p":)" + jsonText(tmp.path()) +
                       R"(,"pp":)" + jsonText(parentPath(tmp.path())) + "}\n";
  EXPECT_EQ(ld("/", target), expect);
}

// Without a path parameter the working directory itself is listed.
TEST(ListDir, EmptyDirectoryHasNullLists) {
  test::TempDir tmp;
  EXPECT_EQ(ld(tmp.path(), "/api/list-dir"),
            R"({"d":null,"f":null,"p":)" + jsonText(tmp.path()) + R"(,"pp":)" +
                jsonText(std::filesystem::path(tmp.path()).parent_path().string()) + "}\n");
}

TEST(ListDir, RelativePathsJoinTheWorkingDirectory) {
  test::TempDir tmp;
  std::filesystem::create_directories(tmp.file("sub/inner"));
  std::string body = ld(tmp.path(), "/api/list-dir?path=sub");
  EXPECT_NE(body.find(R"("p":)" + jsonText(tmp.file("sub"))), std::string::npos) << body;
  EXPECT_NE(body.find(R"("pp":)" + jsonText(tmp.path()) + "}"), std::string::npos) << body;
  EXPECT_NE(body.find(R"({"n":"inner","d":true)"), std::string::npos) << body;

  body = ld(tmp.file("sub"), "/api/list-dir?path=..");
  EXPECT_NE(body.find(R"("p":)" + jsonText(tmp.path()) + ","), std::string::npos) << body;
  EXPECT_NE(body.find(R"({"n":"sub","d":true)"), std::string::npos) << body;
}

// The root is its own parent, so a client going up stops there. A trailing slash stays in p, which
// makes pp the same directory without the slash.
TEST(ListDir, RootAndTrailingSeparator) {
  std::string body = ld("/tmp", "/api/list-dir?path=%2F");
  EXPECT_NE(body.find(R"("p":"/","pp":"/"})"), std::string::npos) << body;

  test::TempDir tmp;
  std::string body2 = ld("/", "/api/list-dir?path=" + tmp.path() + "/");
  EXPECT_NE(
      body2.find(R"("p":)" + jsonText(tmp.path() + "/") + R"(,"pp":)" + jsonText(tmp.path()) + "}"),
      std::string::npos)
      << body2;
}

// Needs a file system that accepts arbitrary bytes in names. Each of the two bad bytes becomes one
// U+FFFD, and the size shows that the entry was still found on disk.
TEST(ListDir, NamesThatAreNotUtf8ComeOutAsReplacementCharacters) {
  test::TempDir tmp;
  tmp.write("bad\xff\xfe", "abc");
  EXPECT_NE(ld("/", "/api/list-dir?path=" + tmp.path())
                .find(R"({"n":"bad\ufffd\ufffd","d":false,"s":3})"),
            std::string::npos);
}

// The message shows the path after joining, so a relative "missing" appears with the working
// directory in front. With neither a directory nor a parameter the path in the message is empty.
TEST(ListDir, FailuresNameTheOperationPathAndReason) {
  test::TempDir tmp;
  std::string file = tmp.write("plain", "x");
  struct Case {
    std::string cwd, target, err;
  } cases[] = {
      {"/", "/api/list-dir?path=" + tmp.file("nope"),
       "open " + tmp.file("nope") + ": no such file or directory"},
      {"/", "/api/list-dir?path=" + file, "open " + file + ": not a directory"},
      {tmp.path(), "/api/list-dir?path=missing",
       "open " + tmp.file("missing") + ": no such file or directory"},
      {"", "/api/list-dir", "open : no such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ld(c.cwd, c.target), R"({"err":)" + jsonText(c.err) + "}\n") << c.target;
  }
}

TEST(ListDir, UnreadableDirectoryIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads directories whatever their permission bits";
  test::TempDir tmp;
  std::string locked = tmp.file("locked");
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0);
  // The reply is taken while the mode is 0, and the permissions come back before the check, so the
  // directory is accessible again whatever the outcome.
  std::string body = ld("/", "/api/list-dir?path=" + locked);
  ::chmod(locked.c_str(), 0700);
  EXPECT_EQ(body, R"({"err":)" + jsonText("open " + locked + ": permission denied") + "}\n");
}

}  // namespace
}  // namespace orvik

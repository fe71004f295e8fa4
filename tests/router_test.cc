/*
 * Follows a request from its raw target to a reply: the path is cleaned, a registered pattern is
 * chosen or a redirect is sent, and the handler runs. Requests go straight to Router::serve
 * through the test helpers. The file handler is mounted under /s/ in the same way and works on
 * real files in a temporary directory, with a second directory outside the root that is reached
 * only by a symbolic link.
 */
#include "http/router.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "http/static_files.h"
#include "page/page.h"
#include "test_util.h"

namespace orvik {
namespace {

using test::get;
using test::makeRequest;

// A ".." removes the segment before it and is dropped at the root. A final slash survives only
// when the input ends in one, so "/s/x/./" keeps it while "/api/table/." ends as "/api/table".
TEST(CleanPath, FoldsDotsAndSlashes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/", "/"},
      {"", "/"},
      {"/api/./stats", "/api/stats"},
      {"//api//stats", "/api/stats"},
      {"/a/b/../c", "/a/c"},
      {"/../x", "/x"},
      {"/api/table/", "/api/table/"},
      {"/a/..", "/"},
      {"/a/../", "/"},
      {"/s/x/./", "/s/x/"},
      {"/api/table/.", "/api/table"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

// A router whose handlers echo their own name and the decoded path.
Router echoRouter() {
  Router r;
  for (const char* p : {"/", "/api/tables", "/api/table/", "/s/", "/api/stats"}) {
    // Each handler captures its own copy of the name, since the handlers live on in the returned
    // router after the loop variables are gone.
    std::string name = p;
    r.add(p, [name](const Request& req, Response& res) {
      res.status = 200;
      res.setText(name + " " + req.method + " " + req.path, "text/plain");
    });
  }
  return r;
}

// A pattern that ends in a slash covers everything below it; any other matches only the exact
// path. So "/api/tables/x" falls through to "/". Matching uses the decoded path without the query.
TEST(Router, LongestPatternWins) {
  Router r = echoRouter();
  auto serve = [&r](const Request& req, Response& res) { r.serve(req, res); };
  struct Case {
    const char* target;
    const char* body;
  } cases[] = {
      {"/", "/ GET /"},
      {"/api/tables", "/api/tables GET /api/tables"},
      {"/api/tables/x", "/ GET /api/tables/x"},
      {"/api/table/orders", "/api/table/ GET /api/table/orders"},
      {"/api/table/a%20b", "/api/table/ GET /api/table/a b"},
      {"/api/table/", "/api/table/ GET /api/table/"},
      {"/s/notes.txt", "/s/ GET /s/notes.txt"},
      {"/favicon.ico", "/ GET /favicon.ico"},
      {"/api/other", "/ GET /api/other"},
      {"/api/stats?x=1", "/api/stats GET /api/stats"},
      {"/api/stats/", "/ GET /api/stats/"},
  };
  for (const auto& c : cases) {
    auto reply = get(serve, c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
}

TEST(Router, EveryMethodReachesHandlers) {
  Router r = echoRouter();
  auto serve = [&r](const Request& req, Response& res) { r.serve(req, res); };
  for (const char* m : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    auto reply = test::call(serve, makeRequest(m, "/api/stats"));
    EXPECT_EQ(reply.body, std::string("/api/stats ") + m + " /api/stats");
  }
}

// "/api/table" is not registered but "/api/table/" is, so the client is sent to the slashed form.
// The query is put back after the new path.
TEST(Router, RedirectsToCleanOrSlashedPathKeepingQuery) {
  Router r = echoRouter();
  auto serve = [&r](const Request& req, Response& res) { r.serve(req, res); };
  struct Case {
    const char* target;
    const char* location;
  } cases[] = {
      {"/api/./stats", "/api/stats"},
      {"/api//stats?id=3", "/api/stats?id=3"},
      {"/api/table", "/api/table/"},
      {"/api/table?x=1", "/api/table/?x=1"},
      {"/s", "/s/"},
      {"/x/../api/tables", "/api/tables"},
  };
  for (const auto& c : cases) {
    auto reply = get(serve, c.target);
    EXPECT_EQ(reply.status, 301) << c.target;
    EXPECT_EQ(reply.location, c.location) << c.target;
  }
}

class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.write("notes.txt", "hello\n");
    tmp.write("page.html", "<p>x</p>");
    // The length is given because the content starts with a zero byte, at which a plain C string
    // would end.
    tmp.write("blob", std::string("\x00\x01\x02", 3));
    ::mkdir(tmp.file("sub").c_str(), 0755);
    tmp.write("sub/a b.txt", "in sub");
    ::mkdir(outside.file("secret").c_str(), 0755);
    outside.write("secret/key.txt", "secret");
    // Two links with opposite outcomes: this one leaves the root and must give 404, while
    // inner-link stays inside and is served.
    ASSERT_EQ(::symlink(outside.file("secret").c_str(), tmp.file("escape").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.file("notes.txt").c_str(), tmp.file("inner-link").c_str()), 0);
  }
  test::Reply fetch(const std::string& target) {
    Router r;
    std::string root = tmp.path();
    r.add("/s/", [root](const auto& req, auto& res) { handleStaticFile(root, "/s/", req, res); });
    auto serve = [&r](const Request& req, Response& res) { r.serve(req, res); };
    return get(serve, target);
  }
  test::TempDir tmp, outside;
};

TEST_F(StaticFiles, ServesFilesWithTypes) {
  auto txt = fetch("/s/notes.txt");
  EXPECT_EQ(txt.status, 200);
  EXPECT_EQ(txt.contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(fetch("/s/page.html").contentType, "text/html; charset=utf-8");
  EXPECT_EQ(fetch("/s/blob").contentType, "application/octet-stream");
  EXPECT_EQ(fetch("/s/sub/a%20b.txt").status, 200);
  EXPECT_EQ(fetch("/s/inner-link").status, 200);
}

TEST_F(StaticFiles, ListsDirectories) {
  auto root = fetch("/s/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.contentType, "text/html; charset=utf-8");
  EXPECT_NE(root.body.find("<a href=\"notes.txt\">notes.txt</a>"), std::string::npos);
  EXPECT_NE(root.body.find("<a href=\"sub/\">sub/</a>"), std::string::npos);
  auto sub = fetch("/s/sub/");
  EXPECT_NE(sub.body.find("<a href=\"a%20b.txt\">a b.txt</a>"), std::string::npos);
  auto bare = fetch("/s/sub");
  EXPECT_EQ(bare.status, 301);
  // The location is relative: resolved against "/s/sub" it gives "/s/sub/". The listing's own
  // relative links need that final slash to resolve inside the directory.
  EXPECT_EQ(bare.location, "sub/");
}

// The dots appear plain, percent-encoded and with encoded slashes, next to a link that leaves the
// root. The %00 case would serve notes.txt if the name were cut at the zero byte. All refusals
// share one body, so a reply does not tell a missing file from a forbidden one.
TEST_F(StaticFiles, NothingOutsideTheRoot) {
  for (const char* target : {"/s/missing.txt", "/s/../etc/passwd", "/s/%2e%2e/%2e%2e/etc/passwd",
                             "/s/sub/%2e%2e%2f%2e%2e%2fetc%2fpasswd", "/s/escape/key.txt",
                             "/s/escape/", "/s/notes.txt%00.html"}) {
    auto reply = fetch(target);
    if (reply.status == 301) continue;  // the router cleaned a literal ".."
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(reply.body, "404 page not found\n") << target;
  }
}

}  // namespace
}  // namespace orvik

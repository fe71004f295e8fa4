// End-to-end checks against the real binary, started in a temporary working
// directory and talked to over 127.0.0.1:8081.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "page/page.h"
#include "test_util.h"
#include "writer/image.h"

namespace orvik {
namespace {

// Compared byte for byte with the program's standard output, so any change to the banner has to be
// made here as well.
const char kBanner[] =
    "╔══════════════════════════════════════════════╗\n"
    "║       Orvik Analyzer v3.0 (Schema Aware)     ║\n"
    "║       http://localhost:8081                  ║\n"
    "╚══════════════════════════════════════════════╝\n";

// Each test gets its own server process on the fixed port 8081, so two of them cannot run at the
// same time. Members are destroyed in reverse order: the client first, then the server, and the
// temporary directory last, so the directory outlasts the process object that was started in it.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    DbImage img;
    for (int i = 0; i < 3; i++) img.addPage();
    img.setHeader(HeaderFields{});
    ASSERT_TRUE(img.save(tmp.file("small.db")));
    // The previous test's server used the same port. Starting before it is free would make the new
    // process fail to bind.
    ASSERT_TRUE(test::waitPortFree(120)) << "port 8081 is held by another process";
    server = std::make_unique<test::Analyzer>(tmp.path(), std::vector<std::string>{"TZ=UTC"});
    ASSERT_TRUE(server->waitReady()) << server->err();
    cli.set_connection_timeout(5);
    cli.set_read_timeout(5);
  }
  test::TempDir tmp;
  std::unique_ptr<test::Analyzer> server;
  httplib::Client cli{"127.0.0.1", 8081};
};

// Counts characters, not bytes, of a UTF-8 line.
size_t columns(const std::string& line) {
  size_t n = 0;
  // Continuation bytes in UTF-8 have the form 10xxxxxx, and masking with 0xC0 leaves 0x80 for
  // exactly those. The box character ║ takes three bytes, E2 95 91, of which only the first is
  // counted.
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

TEST_F(EndToEnd, BannerIsFourLinesOfFortyEightColumns) {
  EXPECT_EQ(server->out(), kBanner);
  std::istringstream lines(server->out());
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(columns(line), 48u) << line;
}

TEST_F(EndToEnd, HomePageForEveryUnknownPathAndMethod) {
  // An unknown path below /api/ also gets the page with status 200, so a mistyped endpoint does
  // not show up as a 404.
  for (const char* path : {"/", "/index.html", "/api/nope", "/favicon.ico"}) {
    auto r = cli.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store, no-cache, must-revalidate");
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r->body, std::string(browserPage));
  }
  auto post = cli.Post("/whatever", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, std::string(browserPage));
}

TEST_F(EndToEnd, RepliesByteForByte) {
  // Has to come before the open further down, since it expects the reply given while no database
  // is open.
  auto stats = cli.Post("/api/stats", "", "text/plain");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->body, "{\"e\":\"no db\"}\n");
  EXPECT_EQ(stats->get_header_value("Content-Type"), "application/json");

  auto get = cli.Get("/api/open-db");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->body, "no\n");
  EXPECT_EQ(get->get_header_value("X-Content-Type-Options"), "nosniff");

  // The server was started in the temporary directory, so the bare name exists as sent and comes
  // back unchanged in the f member.
  auto open = cli.Post("/api/open-db", R"({"p":"small.db"})", "application/json");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->body,
            "{\"ok\":true,\"s\":{\"f\":\"small.db\",\"fs\":\"52.0 KB\",\"pg\":3,\"s\":53248,"
            "\"tc\":0}}\n");
  // Replies go out as they are, even to clients that accept compression.
  cli.set_decompress(false);
  auto tables = cli.Get("/api/tables", {{"Accept-Encoding", "br, gzip, deflate"}});
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->body, "null\n");
  EXPECT_FALSE(tables->has_header("Content-Encoding"));
  auto missing = cli.Get("/api/table/none");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->body, "{\"e\":\"not found\"}\n");
}

// The compact census goes out chunked, uncompressed, with the same pages as
// the JSON census; a client that stops reading after the first bytes does
// not hold up the next request.
TEST_F(EndToEnd, CompactCensusIsSentChunked) {
  // Setup for both formats: small.db has three empty pages, which is where the count of 3 comes
  // from.
  auto open = cli.Post("/api/open-db", R"({"p":"small.db"})", "application/json");
  ASSERT_TRUE(open);
  cli.set_decompress(false);
  auto compact = cli.Get("/api/pages?fmt=bin", {{"Accept-Encoding", "br, gzip, deflate"}});
  ASSERT_TRUE(compact);
  EXPECT_EQ(compact->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(compact->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_FALSE(compact->has_header("Content-Encoding"));
  // The length is given explicitly because the text is full of zero bytes, and a string built from
  // the pointer alone would end at the first one. The 13 bytes are 4 for the count and 3 for each
  // of the 3 pages.
  EXPECT_EQ(compact->body, std::string("\x03\0\0\0"
                                       "\0\0\0"
                                       "\0\0\0"
                                       "\0\0\0",
                                       13));

  std::string first;
  // Returning false from the receiver cancels the transfer, so the client reports a failed request
  // even though data arrived. The ordinary request that follows shows the server got over the
  // broken connection.
  auto cut = cli.Get("/api/pages?fmt=bin", [&](const char* data, size_t n) {
    first.append(data, n);
    return false;  // the client goes away after the first bytes
  });
  EXPECT_FALSE(cut);
  EXPECT_FALSE(first.empty());
  auto json = cli.Get("/api/pages");
  ASSERT_TRUE(json);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the body open.
  EXPECT_EQ(json->body.rfind("{\"pages\":[{\"id\":1,", 0), 0u) << json->body;
}

// The space report goes out chunked while the walk runs, as JSON, and with
// progress=lines as progress lines and then the report; a client that stops
// reading after the first line does not hold up the next request.
TEST_F(EndToEnd, SpaceReportIsSentChunked) {
  auto open = cli.Post("/api/open-db", R"({"p":"small.db"})", "application/json");
  ASSERT_TRUE(open);
  auto plain = cli.Get("/api/space");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(plain->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(plain->body.rfind("{\"pages\":3,\"groups\":[", 0), 0u) << plain->body;
  std::string first;
  auto cut = cli.Get("/api/space?progress=lines", [&](const char* data, size_t n) {
    first.append(data, n);
    return false;
  });
  EXPECT_FALSE(cut);
  // The first piece must already hold the line for 0 of 3 pages read, which shows that progress is
  // sent before the walk has finished.
  EXPECT_EQ(first.rfind("{\"read\":0,\"total\":3}\n", 0), 0u) << first;
  auto again = cli.Get("/api/space?progress=lines");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get_header_value("Content-Type"), "application/x-ndjson");
  // The leading newline in the search text requires at least one line before the report, and
  // requires the report to start on a line of its own.
  EXPECT_NE(again->body.find("\n{\"pages\":3,"), std::string::npos) << again->body;
}

// The endpoints do not share one reply for a missing database: some give "no db", some "err", and
// the lists answer with null. Each form is fixed here separately.
TEST_F(EndToEnd, DecodersBeforeAnyOpen) {
  struct Case {
    const char* path;
    const char* body;
  } cases[] = {
      {"/api/header", "{\"e\":\"err\"}\n"},
      {"/api/pages", "{\"e\":\"no db\"}\n"},
      {"/api/check", "{\"e\":\"no db\"}\n"},
      {"/api/space", "{\"e\":\"no db\"}\n"},
      {"/api/find-pk?pk=1&root=2", "{\"e\":\"no db\"}\n"},
      {"/api/heap-chain?id=1", "{\"pages\":null,\"total\":0}\n"},
      {"/api/free-pages", "{\"pages\":null,\"total\":0}\n"},
      {"/api/data-page?id=1", "{\"e\":\"err\"}\n"},
      {"/api/btree?id=1&t=2", "{\"e\":\"err\"}\n"},
      {"/api/tables", "null\n"},
  };
  for (const auto& c : cases) {
    auto r = cli.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->body, c.body) << c.path;
  }
}

TEST_F(EndToEnd, RedirectsAndStaticFiles) {
  struct Case {
    const char* path;
    const char* location;
  } cases[] = {
      {"/api/table", "/api/table/"}, {"/s", "/s/"}, {"/api/./stats?x=1", "/api/stats?x=1"}};
  for (const auto& c : cases) {
    // The client does not follow redirects unless told to, so the 301 itself can be examined. The
    // last case shows that cleaning the path keeps the query.
    auto r = cli.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 301) << c.path;
    EXPECT_EQ(r->get_header_value("Location"), c.location);
  }
  // Written while the server is already running, so files below /s/ must be looked up at the time
  // of the request. A missing one gives a real 404, unlike other unknown paths, which get the home
  // page.
  tmp.write("notes.txt", "hello");
  auto file = cli.Get("/s/notes.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, "hello");
  auto missing = cli.Get("/s/nothing-here");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "404 page not found\n");
}

TEST_F(EndToEnd, SecondInstanceLogsTheBindErrorAndExitsWithOne) {
  test::TempDir other;
  // The fixture's server holds the port, so this process has to fail at binding. Its banner is
  // still expected in full on standard output, with the error on standard error.
  test::Analyzer second(other.path());
  EXPECT_EQ(second.waitExit(20), 1);
  EXPECT_EQ(second.out(), kBanner);
  std::regex line(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d main\.cc:\d+: listen tcp :8081: bind: address already in use\n)");
  // regex_match must cover the whole text, so a second log line would fail the test. The source
  // line number is matched only as digits, so edits to main.cc do not break it.
  EXPECT_TRUE(std::regex_match(second.err(), line)) << second.err();
}

// Header times are shown in the machine's local zone, whatever it is.
TEST(EndToEndZones, HeaderTimesInTheLocalZone) {
  test::TempDir tmp;
  DbImage img;
  img.addPage();
  HeaderFields h;
  h.createTime = 0;
  // One second before the epoch, which checks that times are treated as signed.
  h.modifyTime = -1;
  img.setHeader(h);
  ASSERT_TRUE(img.save(tmp.file("t.db")));
  struct Case {
    const char* tz;
    const char* ct;
    const char* mt;
  } cases[] = {
      {"TZ=UTC", "1970-01-01 00:00:00", "1969-12-31 23:59:59"},
      {"TZ=CST-8", "1970-01-01 08:00:00", "1970-01-01 07:59:59"},
      {"TZ=EST5", "1969-12-31 19:00:00", "1969-12-31 18:59:59"},
  };
  for (const auto& c : cases) {
    // The server of the previous round is destroyed at the end of the loop body, and its port must
    // be free again before the next one starts.
    ASSERT_TRUE(test::waitPortFree(120));
    test::Analyzer server(tmp.path(), {c.tz});
    ASSERT_TRUE(server.waitReady()) << server.err();
    httplib::Client cli("127.0.0.1", 8081);
    ASSERT_TRUE(cli.Post("/api/open-db", R"({"p":"t.db"})", "application/json"));
    auto r = cli.Get("/api/header");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find(std::string("\"ct\":\"") + c.ct + "\",\"mt\":\"" + c.mt + "\""),
              std::string::npos)
        << c.tz << ": " << r->body;
  }
}

// Opens a TCP connection to the server and leaves it idle, or sends the
// start of a request and stops there.
int idleConnection(const char* partial) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(8081);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  if (*partial) {
    [[maybe_unused]] auto n = ::send(s, partial, strlen(partial), 0);
  }
  return s;
}

TEST_F(EndToEnd, IdleAndSlowClientsDoNotStarveOthers) {
  std::vector<int> socks;
  for (int i = 0; i < 300; i++) {
    // Every third connection, 100 of the 300, sends headers without the closing blank line, so its
    // request never becomes complete. The other 200 stay silent.
    int s = idleConnection(i % 3 == 0 ? "GET /api/stats HTTP/1.1\r\nHost: x\r\n" : "");
    ASSERT_GE(s, 0);
    socks.push_back(s);
  }
  // The server drops idle connections after a few seconds; a reply that
  // comes before that was not queued behind them.
  httplib::Client quick("127.0.0.1", 8081);
  // Kept shorter than the time after which the server drops idle connections, so a reply that had
  // to wait for them would come too late and fail the test.
  quick.set_read_timeout(2);
  for (int i = 0; i < 5; i++) {
    auto r = quick.Get("/api/stats");
    ASSERT_TRUE(r) << "request " << i << " starved";
    EXPECT_EQ(r->body, "{\"e\":\"no db\"}\n");
  }
  // Closed only after the last reply, so that all 300 connections are held by the client during
  // the five requests.
  for (int s : socks) ::close(s);
}

}  // namespace
}  // namespace orvik

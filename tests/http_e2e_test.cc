// End-to-end checks of the HTTP layer against the real binary: headers on
// every kind of reply, refusals of other sites, body limits, kept-alive
// connections. Requests are written by hand, so Host, Origin and framing
// are exactly what each case needs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "test_util.h"
#include "writer/image.h"

namespace orvik {
namespace {

struct RawReply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::vector<size_t> chunkSizes;  // of a chunked body, the last chunk's 0 included

  size_t count(const std::string& name) const { return headers.count(name); }
  // Gives the first value of that name. A missing header and one with an empty value both give "",
  // so use count() to tell them apart. The name must be passed in lower case.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// A client connection to 127.0.0.1:8081 that writes requests as given and
// reads replies framed by Content-Length or in chunks.
class Connection {
 public:
  // A constructor cannot report failure through ASSERT, so a failed connection leaves fd_ at -1
  // and the caller checks open() before using the object.
  Connection() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8081);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
  }
  ~Connection() { close(); }
  // A copy would hold the same descriptor, and the two destructors would close it twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool open() const { return fd_ >= 0; }
  // Writes all of bytes; false when the server stopped taking them.
  bool send(const std::string& bytes) {
    for (size_t off = 0; off < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += size_t(n);
    }
    return true;
  }
  // One reply, or nothing when none complete arrives within seconds.
  std::optional<RawReply> receive(int seconds = 10) {
    size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(seconds)) return std::nullopt;
    }
    RawReply reply;
    std::istringstream head(buffered_.substr(0, end));
    std::string line;
    std::getline(head, line);
    if (line.size() < 12 || !line.starts_with("HTTP/1.1 ")) return std::nullopt;
    reply.status = std::stoi(line.substr(9, 3));
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      size_t v = line.find_first_not_of(' ', colon + 1);
      reply.headers.emplace(name, v == std::string::npos ? "" : line.substr(v));
    }
    std::string length = reply.header("content-length");
    size_t bodySize = length.empty() ? 0 : std::stoul(length);
    buffered_.erase(0, end + 4);
    if (reply.header("transfer-encoding") == "chunked") {
      if (!receiveChunks(reply, seconds)) return std::nullopt;
      return reply;
    }
    while (buffered_.size() < bodySize) {
      if (!fill(seconds)) return std::nullopt;
    }
    reply.body = buffered_.substr(0, bodySize);
    buffered_.erase(0, bodySize);
    return reply;
  }
  std::optional<RawReply> exchange(const std::string& request) {
    if (!send(request)) return std::nullopt;
    return receive();
  }
  // True when the server closed the connection (within seconds).
  bool closedByServer(int seconds) {
    char c;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, seconds * 1000) == 1 && ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  // The chunks of a body, each its size in hexadecimal, CRLF, its bytes
  // and CRLF, up to the chunk of size 0 and the empty line after it; false
  // when the framing is off or the body does not arrive.
  bool receiveChunks(RawReply& reply, int seconds) {
    for (;;) {
      size_t line;
      while ((line = buffered_.find("\r\n")) == std::string::npos) {
        if (!fill(seconds)) return false;
      }
      size_t used = 0;
      size_t size = std::stoul(buffered_.substr(0, line), &used, 16);
      if (used != line) return false;
      while (buffered_.size() < line + 2 + size + 2) {
        if (!fill(seconds)) return false;
      }
      if (buffered_.compare(line + 2 + size, 2, "\r\n") != 0) return false;
      reply.body += buffered_.substr(line + 2, size);
      reply.chunkSizes.push_back(size);
      buffered_.erase(0, line + 2 + size + 2);
      if (size == 0) return true;
    }
  }

  // A timeout, an orderly close and a socket error all give false, so callers cannot tell them
  // apart.
  bool fill(int seconds) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, seconds * 1000) != 1) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffered_.append(buf, size_t(n));
    return true;
  }
  // May be called again after a failed connection or an earlier close, since fd_ is reset to -1.
  // The :: prefix selects the system call and not this method.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  // Bytes received but not yet handed out as part of a reply. They carry over from one receive()
  // to the next.
  std::string buffered_;
};

// Each line in headers must bring its own "\r\n", because the blank line that ends the head is
// added straight after them. A POST states its length even when the body is empty. A test that
// needs a POST without one must write the request by hand.
std::string request(const std::string& method, const std::string& target,
                    const std::string& headers = "Host: localhost:8081\r\n",
                    const std::string& body = "") {
  std::string r = method + " " + target + " HTTP/1.1\r\n" + headers;
  if (!body.empty() || method == "POST")
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

// Sends whole chunks only, so a total that is no multiple of chunk is rounded up. For 512 * 1024
// and 4096 it makes 128 chunks, each headed by its size in hexadecimal, "1000", and then the zero
// chunk that ends the body.
std::string chunked(size_t total, size_t chunk) {
  std::string out;
  char size[32];
  for (size_t sent = 0; sent < total; sent += chunk) {
    std::snprintf(size, sizeof size, "%zx\r\n", chunk);
    out += size + std::string(chunk, 'x') + "\r\n";
  }
  return out + "0\r\n\r\n";
}

class HttpEndToEnd : public ::testing::Test {
 protected:
  // The files are written before the server starts on that directory. The port is fixed, so two of
  // these tests cannot run at once, and each waits until the previous server has released it.
  void SetUp() override {
    DbImage img;
    for (int i = 0; i < 3; i++) img.addPage();
    img.setHeader(HeaderFields{});
    ASSERT_TRUE(img.save(tmp.file("small.db")));
    tmp.write("notes.txt", "hello");
    tmp.write("page.html", "<script>fetch('/api/stats')</script>");
    ASSERT_TRUE(test::waitPortFree(120)) << "port 8081 is held by another process";
    server = std::make_unique<test::Analyzer>(tmp.path());
    ASSERT_TRUE(server->waitReady()) << server->err();
  }
  // Uses a new connection for each request, so nothing left over from one case can affect the
  // next. An empty result means that no connection or no complete reply was obtained.
  std::optional<RawReply> once(const std::string& req) {
    Connection c;
    if (!c.open()) return std::nullopt;
    return c.exchange(req);
  }
  std::string statsBody() {
    auto r = once(request("GET", "/api/stats"));
    return r ? r->body : "(no reply)";
  }
  test::TempDir tmp;
  // Declared after tmp so that it is destroyed first, while the directory it was started on still
  // exists.
  std::unique_ptr<test::Analyzer> server;
};

TEST_F(HttpEndToEnd, EveryKindOfReplySaysNosniffOnce) {
  const std::string foreign = "Host: rebind.attacker.example:8081\r\n";
  // The cases cover replies made at different stages: by a handler, by the static file code, by
  // the host and size checks, and for a request that cannot be parsed at all. The redirect is seen
  // as such because this client does not follow it.
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"page", request("GET", "/"), 200},
      {"JSON", request("GET", "/api/stats"), 200},
      {"static file", request("GET", "/s/notes.txt"), 200},
      {"directory listing", request("GET", "/s/"), 200},
      {"redirect", request("GET", "/s"), 301},
      {"static 404", request("GET", "/s/missing"), 404},
      {"wrong method", request("GET", "/api/open-db"), 405},
      {"foreign host", request("GET", "/api/stats", foreign), 403},
      {"too large", request("POST", "/api/open-db", "Host: localhost\r\n", std::string(70000, 'x')),
       413},
      {"malformed request", "NONSENSE\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    auto r = once(c.request);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    // The count is checked as well as the value, since header() looks only at the first occurrence
    // and would miss a second one.
    EXPECT_EQ(r->count("x-content-type-options"), 1u) << c.what;
    EXPECT_EQ(r->header("x-content-type-options"), "nosniff") << c.what;
  }
}

TEST_F(HttpEndToEnd, StaticFilesAreSandboxedAndThePageAllowsOnlyItsOwnScripts) {
  for (const char* path : {"/s/page.html", "/s/notes.txt", "/s/", "/s/missing"}) {
    auto r = once(request("GET", path));
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->header("content-security-policy"), "sandbox") << path;
  }
  // A path under /api/ that names no endpoint gets the same policy as the page, while the JSON
  // reply further down carries none.
  for (const char* path : {"/", "/index.html", "/api/nope"}) {
    auto r = once(request("GET", path));
    ASSERT_TRUE(r) << path;
    std::string policy = r->header("content-security-policy");
    EXPECT_NE(policy.find("script-src 'sha256-"), std::string::npos) << path << ": " << policy;
    // The search text spans the end of one directive and the start of the next, so 'unsafe-inline'
    // in another place of the policy does not fail the check.
    EXPECT_EQ(policy.find("unsafe-inline'; object"), std::string::npos) << policy;
    // 'self' would also admit scripts from /s/, which has the same origin as the page and serves
    // whatever lies in the directory.
    EXPECT_EQ(policy.find("script-src 'self'"), std::string::npos) << policy;
  }
  auto api = once(request("GET", "/api/stats"));
  ASSERT_TRUE(api);
  EXPECT_EQ(api->count("content-security-policy"), 0u);
}

TEST_F(HttpEndToEnd, ForeignHostGetsNothingOfTheFilesOrTheDatabase) {
  // With a database open, /api/stats has something to give away, so the 403 below is not just the
  // reply of an idle server.
  ASSERT_TRUE(once(request("POST", "/api/open-db", "Host: localhost\r\n", R"({"p":"small.db"})")));
  // The host is compared as a whole name, with or without a port and in either case: a name that
  // merely begins with "localhost" is refused. Literal addresses are accepted, even one that is
  // not this machine's. Refusals are JSON under /api/ and plain text elsewhere.
  struct Case {
    const char* host;
    const char* target;
    int status;
    const char* body;  // nullptr: any body
  } cases[] = {
      {"rebind.attacker.example:8081", "/api/list-dir?path=/", 403, "{\"e\":\"forbidden\"}\n"},
      {"rebind.attacker.example:8081", "/api/stats", 403, "{\"e\":\"forbidden\"}\n"},
      {"rebind.attacker.example", "/s/notes.txt", 403, "forbidden\n"},
      {"localhost.attacker.example", "/", 403, "forbidden\n"},
      {"localhost:8081", "/s/notes.txt", 200, "hello"},
      {"LOCALHOST", "/s/notes.txt", 200, "hello"},
      {"127.0.0.1:8081", "/s/notes.txt", 200, "hello"},
      {"127.0.0.1", "/s/notes.txt", 200, "hello"},
      {"10.1.2.3:8081", "/s/notes.txt", 200, "hello"},
      {"[::1]:8081", "/s/notes.txt", 200, "hello"},
      {"[::1]", "/s/notes.txt", 200, "hello"},
  };
  for (const auto& c : cases) {
    auto r = once(request("GET", c.target, std::string("Host: ") + c.host + "\r\n"));
    ASSERT_TRUE(r) << c.host;
    EXPECT_EQ(r->status, c.status) << c.host << c.target;
    EXPECT_EQ(r->body, c.body) << c.host << c.target;
  }
  char name[256] = {};
  // The machine's own name is accepted too. The buffer starts as zeros and its last byte is kept
  // out of the call, so the name is terminated even if it was cut.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  auto own = once(request("GET", "/s/notes.txt", std::string("Host: ") + name + ":8081\r\n"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->body, "hello") << name;
}

TEST_F(HttpEndToEnd, OpeningFromAnotherSiteChangesNothing) {
  const std::string open = R"({"p":"small.db"})";
  // The size is a 4096-byte header block plus three pages of 16384 bytes: 4096 + 49152 = 53248
  // bytes, which is exactly 52 KB.
  const std::string opened =
      "{\"f\":\"small.db\",\"fs\":\"52.0 KB\",\"pg\":3,\"s\":53248,\"tc\":0}\n";
  // Another port on the same host is another origin, so localhost:3000 is refused. Browsers send
  // "null" for a sandboxed document, which is how files under /s/ are served. A request without
  // Origin is let through.
  struct Case {
    const char* origin;  // "" sends no Origin
    bool opens;
  } cases[] = {
      {"http://attacker.example", false},
      {"http://localhost:3000", false},
      {"null", false},
      {"http://localhost:8081", true},
      {"", true},
  };
  for (const auto& c : cases) {
    // Every case gets a new server, because a database opened by one case would still be open in
    // the next. The old process must go first, as it holds the port.
    server.reset();
    ASSERT_TRUE(test::waitPortFree(120));
    server = std::make_unique<test::Analyzer>(tmp.path());
    ASSERT_TRUE(server->waitReady()) << server->err();
    std::string headers = "Host: localhost:8081\r\n";
    if (*c.origin) headers += std::string("Origin: ") + c.origin + "\r\n";
    auto r = once(request("POST", "/api/open-db", headers, open));
    ASSERT_TRUE(r) << c.origin;
    if (c.opens) {
      EXPECT_EQ(r->status, 200) << c.origin;
      EXPECT_EQ(statsBody(), opened) << c.origin;
    } else {
      EXPECT_EQ(r->status, 403) << c.origin;
      EXPECT_EQ(r->body, "{\"e\":\"forbidden\"}\n") << c.origin;
      // The status alone does not show that nothing happened, so a second request asks whether a
      // database is open.
      EXPECT_EQ(statsBody(), "{\"e\":\"no db\"}\n") << c.origin;
    }
  }
}

TEST_F(HttpEndToEnd, LargeBodiesAreRefusedAndTheServerGoesOn) {
  const std::string json = "Host: localhost\r\nContent-Type: application/json\r\n";
  // The first body is one byte over the limit of 65536 and says so in its header. The chunked one
  // states no length, so the server can find out only by counting while it reads.
  struct Case {
    const char* what;
    std::string request;
    const char* reply;
  } cases[] = {
      {"declared", request("POST", "/api/open-db", json, std::string(64 * 1024 + 1, ' ')),
       "{\"e\":\"too large\"}\n"},
      {"chunked",
       "POST /api/open-db HTTP/1.1\r\n" + json + "Transfer-Encoding: chunked\r\n\r\n" +
           chunked(512 * 1024, 4096),
       "{\"e\":\"too large\"}\n"},
      {"declared, outside the API", request("POST", "/", json, std::string(200000, ' ')),
       "request body too large\n"},
  };
  for (const auto& c : cases) {
    Connection conn;
    ASSERT_TRUE(conn.open());
    // The whole body must be accepted before the reply is read, so a server that closes early on a
    // large request fails here or at the next exchange.
    ASSERT_TRUE(conn.send(c.request)) << c.what;
    auto r = conn.receive();
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 413) << c.what;
    EXPECT_EQ(r->body, c.reply) << c.what;
    // The refused body was read to its end: the connection goes on with
    // the client's next request.
    auto next = conn.exchange(request("GET", "/api/stats"));
    ASSERT_TRUE(next) << c.what;
    EXPECT_EQ(next->body, "{\"e\":\"no db\"}\n") << c.what;
  }
  // A body at the limit is read as usual.
  std::string padded = R"({"p":"small.db"})" + std::string(64 * 1024 - 16, ' ');
  auto r = once(request("POST", "/api/open-db", json, padded));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.substr(0, 11), "{\"ok\":true,");
}

TEST_F(HttpEndToEnd, KeptAliveConnectionServesManyRequests) {
  Connection c;
  ASSERT_TRUE(c.open());
  // All requests share one connection and alternate between a static file and JSON, so one wrong
  // Content-Length would shift every later reply.
  for (int i = 0; i < 25; i++) {
    auto r = c.exchange(request("GET", i % 2 ? "/api/stats" : "/s/notes.txt"));
    ASSERT_TRUE(r) << "request " << i;
    EXPECT_EQ(r->status, 200) << "request " << i;
    EXPECT_NE(r->header("connection"), "close") << "request " << i;
  }
  // A client that asks for the end gets it.
  auto last = c.exchange(request("GET", "/api/stats", "Host: localhost\r\nConnection: close\r\n"));
  ASSERT_TRUE(last);
  EXPECT_TRUE(c.closedByServer(10));
}

// A reply made while it is sent goes out in chunks that frame it exactly:
// none empty before the last, the body whole, and the connection ready for
// the next request.
TEST_F(HttpEndToEnd, ChunkedRepliesAreFramedExactlyAndKeepTheConnection) {
  Connection c;
  ASSERT_TRUE(c.open());
  auto opened = c.exchange(
      request("POST", "/api/open-db", "Host: localhost:8081\r\n", "{\"p\":\"small.db\"}"));
  ASSERT_TRUE(opened);
  ASSERT_NE(opened->body.find("\"ok\":true"), std::string::npos) << opened->body;
  for (int i = 0; i < 3; i++) {
    auto space = c.exchange(request("GET", "/api/space"));
    ASSERT_TRUE(space) << "request " << i;
    EXPECT_EQ(space->status, 200);
    EXPECT_EQ(space->count("content-length"), 0u);
    ASSERT_GE(space->chunkSizes.size(), 2u);
    EXPECT_EQ(space->chunkSizes.back(), 0u);
    for (size_t k = 0; k + 1 < space->chunkSizes.size(); k++) EXPECT_GT(space->chunkSizes[k], 0u);
    EXPECT_TRUE(space->body.starts_with("{\"pages\":3,")) << space->body;
    EXPECT_TRUE(space->body.ends_with("}\n")) << space->body;
  }
  auto stats = c.exchange(request("GET", "/api/stats"));
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->status, 200);
}

// A request with neither Content-Length nor chunks has no body; the
// server must not wait for one until the client closes the connection.
TEST_F(HttpEndToEnd, PostWithoutLengthHasNoBody) {
  Connection c;
  ASSERT_TRUE(c.open());
  // Written by hand because request() would add a length. If the server waited for a body,
  // receive() would time out and give nothing.
  auto r = c.exchange("POST /api/stats HTTP/1.1\r\nHost: localhost\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"e\":\"no db\"}\n");
  // A second request on the same connection shows that the first was taken to end at its blank
  // line.
  auto next = c.exchange(request("GET", "/s/notes.txt"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "hello");
}

// Hundreds of browsers' idle kept-alive connections, and clients that sent
// half a request, each hold a worker; a fresh client is still answered.
TEST_F(HttpEndToEnd, IdleKeptAliveConnectionsDoNotStarveAFreshRequest) {
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 400; i++) {
    auto c = std::make_unique<Connection>();
    ASSERT_TRUE(c->open()) << i;
    // A quarter of the connections, 100 of 400, stop before the blank line that ends the head, so
    // the server is still waiting for the rest. The others finish one exchange and then stay
    // silent.
    if (i % 4 == 0) {
      ASSERT_TRUE(c->send("GET /api/stats HTTP/1.1\r\nHost: localhost\r\n"));
    } else {
      auto r = c->exchange(request("GET", "/api/stats"));
      ASSERT_TRUE(r) << i;
    }
    // Held until the test ends, because destroying a Connection closes it. Connection can be
    // neither copied nor moved, so the vector holds pointers.
    idle.push_back(std::move(c));
  }
  Connection fresh;
  ASSERT_TRUE(fresh.open());
  ASSERT_TRUE(fresh.send(request("GET", "/api/stats")));
  // Well below the idle timeout of the connections held open.
  auto r = fresh.receive(5);
  ASSERT_TRUE(r) << "a fresh request waited behind idle connections";
  EXPECT_EQ(r->body, "{\"e\":\"no db\"}\n");
  // The idle connections were kept, not dropped to make room.
  for (int i : {1, 2, 399}) {
    auto again = idle[size_t(i)]->exchange(request("GET", "/api/stats"));
    ASSERT_TRUE(again) << i;
    EXPECT_EQ(again->status, 200) << i;
  }
}

}  // namespace
}  // namespace orvik

// End-to-end checks of the open database while its state or its file changes
// under running requests: re-opens during a stream of reads, and a file cut
// short while it is open. The real binary is started in a temporary working
// directory and talked to over 127.0.0.1:8081. The script test command also
// runs these against a ThreadSanitizer build of the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "test_util.h"
#include "writer/builder.h"
#include "writer/image.h"

namespace orvik {
namespace {

// Two databases with the same page ids for their data pages but different
// schemas, row counts and sizes: a data page of one decoded with the other's
// catalog, or the statistics of one with the size of the other, match
// neither file's replies.
DbSpec database(bool second) {
  DbSpec def;
  TableSpec t;
  t.name = second ? "beta" : "alpha";
  if (second) {
    t.fields = {{"id", uint8_t(FieldType::Int64)},
                {"label", uint8_t(FieldType::Text16)},
                {"weight", uint8_t(FieldType::Int16)}};
    t.versions = {{1, {"id", "label", "weight"}}};
  } else {
    t.fields = {{"id", uint8_t(FieldType::Int64)}, {"count", uint8_t(FieldType::Int32)}};
    t.versions = {{1, {"id", "count"}}};
  }
  for (uint64_t pk = 1; pk <= (second ? 90u : 60u); pk++) {
    RowSpec r{pk, 1, {int64_t(pk * 7)}};
    if (second)
      r.vals = {int64_t(pk), std::string("row ") + std::to_string(pk), int64_t(pk % 50)};
    else
      r.vals = {int64_t(pk), int64_t(pk * 7)};
    t.rows.push_back(r);
  }
  t.maxRowsPerPage = 20;
  t.indexes = {{"pk", 2, {"id"}}};
  t.heapUsed = {100, 200};
  def.tables.push_back(t);
  def.freePages = second ? 3 : 1;
  return def;
}

class OpenFileEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::waitPortFree(120)) << "port 8081 is held by another process";
    server = std::make_unique<test::Analyzer>(tmp.path(), std::vector<std::string>{"TZ=UTC"});
    ASSERT_TRUE(server->waitReady()) << server->err();
  }
  void TearDown() override {
    // A sanitizer build of the server reports on its standard error and goes
    // on (or stops): either way the report fails the test.
    EXPECT_EQ(server->err().find("Sanitizer"), std::string::npos) << server->err();
  }

  // Writes one of the two databases; its layout.
  DbLayout write(const std::string& name, bool second) {
    DbImage img;
    DbLayout lay = buildDb(img, database(second));
    EXPECT_TRUE(img.save(tmp.file(name)));
    return lay;
  }

  static std::unique_ptr<httplib::Client> client() {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", 8081);
    c->set_connection_timeout(10);
    c->set_read_timeout(60);  // a sanitizer build answers slowly
    return c;
  }

  static std::string open(httplib::Client& c, const std::string& name) {
    auto r = c.Post("/api/open-db", "{\"p\":\"" + name + "\"}", "application/json");
    return r ? r->body : "(no reply)";
  }

  static std::string get(httplib::Client& c, const std::string& path) {
    auto r = c.Get(path);
    return r ? r->body : "(no reply)";
  }

  test::TempDir tmp;
  std::unique_ptr<test::Analyzer> server;
};

TEST_F(OpenFileEndToEnd, ReopenDuringReadsGivesNoMixedReplies) {
  DbLayout a = write("a.db", false);
  DbLayout b = write("b.db", true);
  // Requests whose replies depend on the open file and its catalog.
  std::vector<std::string> paths = {"/api/stats", "/api/tables", "/api/header", "/api/free-pages",
                                    "/api/pages"};
  const auto& ta = a.tables[0];
  for (uint32_t pid : ta.dataPages) paths.push_back("/api/data-page?id=" + std::to_string(pid));
  paths.push_back("/api/heap-chain?id=" + std::to_string(ta.firstHeapPage));
  paths.push_back("/api/btree?id=" + std::to_string(ta.indexes[0].root) + "&t=2");
  paths.push_back("/api/find-pk?pk=45&root=" + std::to_string(ta.indexes[0].root));
  ASSERT_EQ(b.tables[0].dataPages[0], ta.dataPages[0]);  // same ids, different rows

  // Each file's replies, taken with nothing else running.
  auto c = client();
  std::map<std::string, std::set<std::string>> allowed;
  std::string openReply[2];
  for (int i = 0; i < 2; i++) {
    openReply[i] = open(*c, i ? "b.db" : "a.db");
    for (const auto& p : paths) allowed[p].insert(get(*c, p));
  }
  for (const auto& p : paths) EXPECT_EQ(allowed[p].size(), 2u) << p << " is the same for both";

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::vector<std::string> faults[3];
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; t++) {
    readers.emplace_back([&, t] {
      auto rc = client();
      for (size_t i = t; !done || i < paths.size(); i++) {
        const auto& p = paths[i % paths.size()];
        std::string body = get(*rc, p);
        if (!allowed[p].count(body)) faults[t].push_back(p + " -> " + body.substr(0, 300));
        reads++;
        if (i > paths.size() * 200) break;  // never run on if the writer stalls
      }
    });
  }
  std::vector<std::string> badOpens;
  auto oc = client();
  for (int i = 0; i < 60; i++) {
    std::string r = open(*oc, i % 2 ? "a.db" : "b.db");
    if (r != openReply[i % 2 ? 0 : 1]) badOpens.push_back(r);
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_TRUE(badOpens.empty()) << badOpens[0];
  EXPECT_GT(reads.load(), 0);
  for (const auto& f : faults) {
    EXPECT_TRUE(f.empty()) << f.size() << " replies from neither file, first: " << f[0];
  }
}

// The whole-file work spreads its reads over several threads: over a table
// of many data pages, several such requests at once give the replies each
// gives alone, every time (and, in the ThreadSanitizer build, no race).
TEST_F(OpenFileEndToEnd, WholeFileRepliesAreTheSameWhileSeveralRunAtOnce) {
  DbSpec def = database(true);
  TableSpec& t = def.tables[0];
  t.rows.clear();
  for (uint64_t pk = 1; pk <= 400; pk++)
    t.rows.push_back({pk, 1, {int64_t(pk), "row " + std::to_string(pk), int64_t(pk % 50)}});
  t.maxRowsPerPage = 2;
  DbImage img;
  buildDb(img, def);
  ASSERT_TRUE(img.save(tmp.file("many.db")));
  auto c = client();
  ASSERT_NE(open(*c, "many.db").find("\"ok\":true"), std::string::npos);
  // Salvage: the export formats on threads also for a table of few rows.
  const std::vector<std::string> paths = {"/api/check", "/api/space", "/api/rows?tb=beta",
                                          "/api/rows?tb=beta&fmt=csv&salvage=1",
                                          "/api/rows?tb=beta&salvage=1"};
  std::map<std::string, std::string> alone;
  for (const auto& p : paths) {
    alone[p] = get(*c, p);
    ASSERT_GT(alone[p].size(), 100u) << p << ": " << alone[p];
  }
  std::vector<std::string> faults[3];
  std::vector<std::thread> clients;
  for (int n = 0; n < 3; n++) {
    clients.emplace_back([&, n] {
      auto rc = client();
      for (size_t i = n; i < n + 4 * paths.size(); i++) {
        const auto& p = paths[i % paths.size()];
        if (get(*rc, p) != alone[p]) faults[n].push_back(p);
      }
    });
  }
  for (auto& client : clients) client.join();
  for (const auto& f : faults) EXPECT_TRUE(f.empty()) << f.size() << " differed, first: " << f[0];
}

// An open that cannot finish (a named pipe no one writes to: opening it
// waits for a writer) holds up no other request: the database open before
// stays open and is read as before, and a second open goes through. When a
// writer comes and goes, the stalled open ends like the open of an empty
// file.
TEST_F(OpenFileEndToEnd, StalledOpenHoldsUpNoOtherRequest) {
  write("a.db", false);
  write("b.db", true);
  ASSERT_EQ(::mkfifo(tmp.file("pipe.db").c_str(), 0600), 0);
  auto c = client();
  std::string openA = open(*c, "a.db");
  std::string statsA = get(*c, "/api/stats");
  std::string tablesA = get(*c, "/api/tables");

  std::string stalledReply;
  std::thread stalled([&] {
    auto sc = client();
    stalledReply = open(*sc, "pipe.db");
  });
  // Before and after the stalled open reaches the server, every request
  // here is answered; the second open is surely behind it.
  auto quick = client();
  quick->set_read_timeout(10);
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(get(*quick, "/api/stats"), statsA) << "request " << i;
    EXPECT_EQ(get(*quick, "/api/tables"), tablesA) << "request " << i;
  }
  EXPECT_TRUE(stalledReply.empty()) << "the open of a pipe ended before anyone wrote to it";
  EXPECT_NE(open(*quick, "b.db").find("\"ok\":true"), std::string::npos);
  EXPECT_NE(get(*quick, "/api/stats"), statsA);

  // A writer opens the pipe and closes it: the stalled open reads nothing.
  int w = ::open(tmp.file("pipe.db").c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  ::close(w);
  stalled.join();
  EXPECT_NE(stalledReply.find("\"ok\":true"), std::string::npos) << stalledReply;
  EXPECT_NE(stalledReply.find("\"s\":0,"), std::string::npos) << stalledReply;
  EXPECT_EQ(open(*quick, "a.db"), openA);
}

// The file is cut short while it is open: every request reading a page that
// is gone gets the reply of a page that never was, the rest go on, and the
// server keeps serving.
TEST_F(OpenFileEndToEnd, FileTruncatedWhileOpen) {
  DbLayout lay = write("a.db", false);
  const auto& t = lay.tables[0];
  auto c = client();
  ASSERT_NE(open(*c, "a.db").find("\"ok\":true"), std::string::npos);
  uint32_t last = t.dataPages.back();
  std::string noPage = get(*c, "/api/data-page?id=999999");
  std::string noIndexPage = get(*c, "/api/btree?id=999999&t=2");
  std::string before = get(*c, "/api/data-page?id=" + std::to_string(last));
  ASSERT_NE(before, noPage);

  struct Cut {
    const char* what;
    off_t size;
  } cuts[] = {
      {"half of the last data page", kHeaderBlockSize + off_t(last - 1) * kPageSize + 8000},
      {"the header block alone", kHeaderBlockSize},
      {"a few bytes of the header", 100},
      {"nothing", 0},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.what);
    ASSERT_EQ(::truncate(tmp.file("a.db").c_str(), cut.size), 0);
    EXPECT_EQ(get(*c, "/api/data-page?id=" + std::to_string(last)), noPage);
    EXPECT_EQ(get(*c, "/api/btree?id=" + std::to_string(t.indexes[0].root) + "&t=2"), noIndexPage);
    // The walks and the census stop at the end of what is left.
    for (const char* p : {"/api/pages", "/api/free-pages", "/api/header", "/api/tables"}) {
      EXPECT_NE(get(*c, p), "(no reply)") << p;
    }
    EXPECT_NE(get(*c, "/api/heap-chain?id=" + std::to_string(t.firstHeapPage)), "(no reply)");
    EXPECT_NE(get(*c, "/api/find-pk?pk=45&root=" + std::to_string(t.indexes[0].root)),
              "(no reply)");
    std::string stats = get(*c, "/api/stats");
    EXPECT_NE(stats.find("\"s\":" + std::to_string(cut.size) + ","), std::string::npos) << stats;
  }
  // Written again, the file is read again: nothing of the cut is kept.
  write("a.db", false);
  EXPECT_EQ(get(*c, "/api/data-page?id=" + std::to_string(last)), before);
}

}  // namespace
}  // namespace orvik

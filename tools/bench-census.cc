// Measures the page census on a 1 GiB database (65,536 pages): the census
// read (rPages), its JSON encoding, and the whole "/api/pages" request over
// HTTP against an in-process server, next to reading the same file once with
// `cat file > /dev/null` from a warm page cache.
//
//   bench-census [--runs N] [--keep] [DB]
//
// DB defaults to bench-census.db in the system's temporary directory; it is
// written first and removed afterwards unless --keep is given.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "http/json.h"
#include "http/library_bridge.h"
#include "main/routes.h"
#include "storage/census.h"
#include "storage/db.h"
#include "writer/builder.h"
#include "writer/data.h"
#include "writer/stream.h"

namespace orvik {
namespace {

constexpr uint32_t PAGES = 65536;

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& fn) {
  auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Best and median of n timed runs, in milliseconds.
struct Timing {
  double best, median;
};

Timing timeRuns(int n, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < n; i++) t.push_back(secondsOf(fn) * 1000);
  std::sort(t.begin(), t.end());
  return {t.front(), t[t.size() / 2]};
}

void report(const char* what, Timing t) {
  std::printf("  %-38s best %9.1f ms   median %9.1f ms\n", what, t.best, t.median);
}

bool writeDb(const std::string& path) {
  TableSpec t;
  t.name = "events";
  t.fields = {{"id", uint8_t(FieldType::Int64)}};
  t.versions = {{1, {"id"}}};
  for (uint64_t pk = 1; pk <= 100; pk++) t.rows.push_back({pk, 1, {int64_t(pk)}});
  t.indexes = {{"pk", uint8_t(IndexType::Primary), {"id"}}};
  t.heapUsed = {4000, 12000};
  DbSpec def;
  def.tables = {t};
  def.freePages = 4;
  DbImage img;
  buildDb(img, def);
  FillerSpec filler;
  filler.pages = PAGES;
  filler.firstPk = 1000;
  filler.rowVer = 1;
  filler.rowFields = [](uint64_t pk) { return intField(uint8_t(FieldType::Int64), int64_t(pk)); };
  return writeLargeDb(path, img, filler);
}

// A server on a free port of 127.0.0.1 with the service's routes.
class LocalServer {
 public:
  explicit LocalServer(const Router& router) {
    svr_.set_pre_routing_handler([&router](const httplib::Request& req, httplib::Response& res) {
      serveThroughLibrary(router, req, res);
      return httplib::Server::HandlerResponse::Handled;
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    svr_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server svr_;
  int port_ = -1;
  std::thread thread_;
};

int run(int argc, char** argv) {
  std::string path = (std::filesystem::temp_directory_path() / "bench-census.db").string();
  int runs = 5;
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: bench-census [--runs N] [--keep] [DB]\n");
      return 2;
    } else {
      path = argv[i];
    }
  }

  std::printf("writing %s (%u pages) ...\n", path.c_str(), PAGES);
  bool written = false;
  double writeS = secondsOf([&] { written = writeDb(path); });
  if (!written) {
    std::fprintf(stderr, "bench-census: cannot write %s\n", path.c_str());
    return 1;
  }
  auto size = fileSize(path).value_or(0);
  std::printf("  %lld bytes in %.1f s\n\n", static_cast<long long>(size), writeS);

  // Two reads with cat: the first warms the cache, the second is timed.
  std::string cat = "cat '" + path + "' > /dev/null";
  if (std::system(cat.c_str()) != 0) {
    std::fprintf(stderr, "bench-census: %s failed\n", cat.c_str());
    return 1;
  }
  Timing catT = timeRuns(runs, [&] { (void)std::system(cat.c_str()); });

  Db db;
  openDb(db, path);
  PagesResult census;
  Timing censusT = timeRuns(runs, [&] { census = rPages(db.fp, db.hdr); });
  std::string json;
  Timing jsonT = timeRuns(runs, [&] { json = toJson(census); });
  Timing bothT = timeRuns(runs, [&] { json = toJson(rPages(db.fp, db.hdr)); });

  Router router = makeRouter(db, std::filesystem::current_path().string());
  LocalServer server(router);
  httplib::Client cli("127.0.0.1", server.port());
  cli.set_read_timeout(120);
  size_t replyBytes = 0;
  bool httpOk = true;
  Timing httpT = timeRuns(runs, [&] {
    auto r = cli.Get("/api/pages");
    httpOk = httpOk && r && r->status == 200;
    replyBytes = r ? r->body.size() : 0;
  });

  std::printf("census of %lld pages (%zu bytes of JSON), %d runs each:\n",
              static_cast<long long>(census.Total), json.size(), runs);
  report("cat file > /dev/null (warm cache)", catT);
  report("rPages (read and classify)", censusT);
  report("JSON encoding", jsonT);
  report("rPages + JSON encoding", bothT);
  report("GET /api/pages over HTTP", httpT);
  if (!httpOk || replyBytes != json.size() + 1) {
    std::printf("  (HTTP reply unexpected: %zu bytes)\n", replyBytes);
  }
  std::printf("\nrPages + JSON / cat: %.2fx   HTTP / cat: %.2fx\n", bothT.median / catT.median,
              httpT.median / catT.median);

  if (!keep) std::filesystem::remove(path);
  return 0;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::run(argc, argv); }

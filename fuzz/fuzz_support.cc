#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "api/database.h"
#include "main/routes.h"

namespace orvik::fuzz {

MemFile::MemFile() {
  fd_ = ::memfd_create("orvik-fuzz", MFD_CLOEXEC);
  if (fd_ < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemFile::~MemFile() { ::close(fd_); }

void MemFile::assign(const uint8_t* data, size_t n) {
  if (::ftruncate(fd_, 0) != 0) std::abort();
  writeAt(0, data, n);
}

void MemFile::writeAt(uint64_t off, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd_, data, n, off_t(off));
    if (w <= 0) std::abort();
    data += w;
    n -= size_t(w);
    off += uint64_t(w);
  }
}

struct Service::State {
  OpenDatabase db;
  Router router = makeRouter(db, "/nonexistent-fuzz-root");
};

Service::Service() : state_(std::make_unique<State>()) {}
Service::~Service() = default;

namespace {

std::string percentEncode(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string Service::get(const std::string& path, const std::string& query) {
  Request req;
  req.method = "GET";
  req.path = path;
  req.target = percentEncode(path) + (query.empty() ? "" : "?" + query);
  Response res;
  state_->router.serve(req, res);
  return res.bodyBytes();
}

std::string Service::open(const std::string& path) {
  Request req;
  req.method = "POST";
  req.path = req.target = "/api/open-db";
  req.body = nlohmann::json({{"p", path}}).dump();
  Response res;
  state_->router.serve(req, res);
  return res.bodyBytes();
}

std::vector<std::string> Service::tableNames() {
  std::vector<std::string> names;
  // Names are arbitrary bytes; the reply replaces what is not UTF-8.
  auto tables = nlohmann::json::parse(get("/api/tables"), nullptr, false);
  if (!tables.is_array()) return names;
  for (const auto& t : tables) {
    if (t.is_object() && t.contains("name") && t["name"].is_string()) {
      names.push_back(t["name"].get<std::string>());
    }
  }
  return names;
}

void readPageEveryWay(Service& s, uint32_t pid, const Page* page,
                      const std::vector<std::string>& tables) {
  std::string id = "id=" + std::to_string(pid);
  s.get("/api/data-page", id);
  for (size_t i = 0; i < tables.size() && i < 4; i++)
    s.get("/api/data-page", id + "&tb=" + percentEncode(tables[i]));
  for (int t = 0; t <= 6; t++) s.get("/api/index-page", id + "&t=" + std::to_string(t));
  s.get("/api/heap-chain", id);
  // Keys the tree below may hold: the smallest and largest key of a data
  // page, the first entry of an index page, and the extremes.
  std::vector<uint64_t> keys = {0, 1, ~uint64_t(0)};
  if (page) {
    for (size_t off : {24u, 32u, 40u, 60u}) keys.push_back(be64(page->data() + off));
  }
  for (uint64_t k : keys) {
    s.get("/api/find-pk", "pk=" + std::to_string(k) + "&root=" + std::to_string(pid));
  }
}

}  // namespace orvik::fuzz

namespace orvik::fuzz {

namespace {

std::vector<RowSpec> numberedRows(uint8_t ver, uint64_t from, uint64_t to, bool withText) {
  std::vector<RowSpec> rows;
  for (uint64_t pk = from; pk <= to; pk++) {
    RowSpec r{pk, ver, {int64_t(pk)}};
    if (withText) r.vals.push_back("name " + std::to_string(pk * 37 % 101));
    r.vals.push_back(int64_t(pk * 1000003));
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

std::vector<DbSpec> seedDatabases() {
  using FT = FieldType;
  std::vector<DbSpec> specs;

  // One table, a primary index of two levels, a heap page and a free page.
  {
    DbSpec d;
    TableSpec t;
    t.name = "items";
    t.fields = {
        {"id", uint8_t(FT::Int64)}, {"name", uint8_t(FT::Text16)}, {"n", uint8_t(FT::Int32)}};
    t.versions = {{1, {"id", "name", "n"}}};
    t.rows = numberedRows(1, 1, 14, true);
    t.maxRowsPerPage = 7;
    t.indexes = {{"pk", 2, {"id"}}};
    t.heapUsed = {300};
    d.tables = {t};
    d.freePages = 1;
    d.maxEntriesPerNode = 4;
    d.comment = "seed";
    specs.push_back(d);
  }

  // Schema history: versions with dropped fields and every index type.
  {
    DbSpec d;
    TableSpec t;
    t.name = "orders";
    t.fields = {{"id", uint8_t(FT::Int64)},    {"who", uint8_t(FT::Text32)},
                {"total", uint8_t(FT::Int32)}, {"note", uint8_t(FT::Text64), true},
                {"qty", uint8_t(FT::Int8)},    {"at", uint8_t(FT::Int64)},
                {"code", uint8_t(FT::Int16)}};
    t.versions = {
        {1, {"id", "who", "note"}}, {2, {"id", "who", "total"}}, {3, {"id", "qty", "at"}}};
    t.activeVer = 3;
    for (uint64_t pk = 1; pk <= 9; pk++) {
      uint8_t ver = uint8_t(1 + pk % 3);
      RowSpec r{pk, ver, {int64_t(pk)}};
      if (ver == 1) r.vals.push_back("w" + std::to_string(pk));
      if (ver == 2) r.vals = {int64_t(pk), "w" + std::to_string(pk), int64_t(pk * 11)};
      if (ver == 3) r.vals = {int64_t(pk), int64_t(pk % 7), int64_t(pk) << 40};
      t.rows.push_back(r);
    }
    t.maxRowsPerPage = 5;
    t.indexes = {{"pk", 2, {"id"}},        {"by_time", 1, {"at"}},
                 {"by_who", 3, {"who"}},   {"by_qty_at", 4, {"qty", "at"}},
                 {"by_who_b", 5, {"who"}}, {"by_qty", 5, {"qty"}}};
    t.heapUsed = {16000, 20};
    TableSpec gone;
    gone.name = "gone";
    gone.deleted = true;
    gone.fields = {{"id", uint8_t(FT::Int64)}};
    gone.versions = {{9, {"id"}}};
    d.tables = {t, gone};
    d.maxEntriesPerNode = 3;
    specs.push_back(d);
  }

  // Several tables sharing a table page, each with its own version
  // numbers, free pages spread between them.
  {
    DbSpec d;
    for (int i = 0; i < 3; i++) {
      TableSpec t;
      t.name = "t" + std::to_string(i);
      t.fields = {{"id", uint8_t(FT::Int64)}, {"v", uint8_t(int(FT::Int8) + i)}};
      t.versions = {{uint8_t(i + 1), {"id", "v"}}};
      for (uint64_t pk = 1; pk <= 4; pk++)
        t.rows.push_back({pk, uint8_t(i + 1), {int64_t(pk), int64_t(i)}});
      t.indexes = {{"pk", 2, {"id"}}};
      d.tables.push_back(t);
    }
    d.freePages = 3;
    specs.push_back(d);
  }
  return specs;
}

}  // namespace orvik::fuzz

// Shared pieces of the fuzz harnesses: a database file held in memory (a
// memfd, so the service reads it through its ordinary file path), requests
// run through the service's own route table, and the small databases the
// harnesses start from, written with the project's writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/router.h"
#include "layout/byte_order.h"
#include "writer/builder.h"

namespace orvik::fuzz {

// A file that lives in memory; path() opens it like any file.
class MemFile {
 public:
  MemFile();
  ~MemFile();
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  const std::string& path() const { return path_; }
  // Makes the file exactly these bytes.
  void assign(const uint8_t* data, size_t n);
  // Writes n bytes at offset off (the file grows when needed).
  void writeAt(uint64_t off, const uint8_t* data, size_t n);

 private:
  int fd_ = -1;
  std::string path_;
};

// The service's routes over an open-database state of their own.
class Service {
 public:
  Service();
  ~Service();
  // The reply body of one request; the request target is percent-encoded
  // from path and query as given.
  std::string get(const std::string& path, const std::string& query = "");
  // Opens the file at path as "/api/open-db" does.
  std::string open(const std::string& path);
  // The names of the open database's tables, decoded from "/api/tables".
  std::vector<std::string> tableNames();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The small databases the harnesses and their seed corpora start from:
// between them every page type, every index type, several schema versions
// with dropped fields, multi-level trees, a deleted table entry, heap and
// free chains.
std::vector<DbSpec> seedDatabases();

// Reads of one page id with every decoder of the service: data page (over
// the whole catalog and each table alone), index page by every index type,
// heap chain from it, and a primary-key descent from it for keys taken from
// the page itself.
void readPageEveryWay(Service& s, uint32_t pid, const Page* page,
                      const std::vector<std::string>& tables);

}  // namespace orvik::fuzz

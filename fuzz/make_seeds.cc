// Writes the seed corpora of the fuzz harnesses, built with the database
// writer from the harnesses' small databases:
//   orvik-fuzz-seeds DIR
// DIR/file: each database whole; DIR/catalog: each database without its
// header block; DIR/page: every page of every database.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "writer/image.h"

namespace {

void put(const std::filesystem::path& p, const uint8_t* data, size_t n) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(n));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvik;
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvik-fuzz-seeds DIR\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  for (const char* sub : {"file", "catalog", "page"})
    std::filesystem::create_directories(dir / sub);
  int n = 0;
  for (const auto& database : fuzz::seedDatabases()) {
    DbImage img;
    buildDb(img, database);
    Bytes bytes = img.bytes();
    std::string name = "db" + std::to_string(n++);
    put(dir / "file" / name, bytes.data(), bytes.size());
    put(dir / "catalog" / name, bytes.data() + kHeaderBlockSize, bytes.size() - kHeaderBlockSize);
    for (uint32_t pid = 1; pid <= img.pageCount(); pid++) {
      put(dir / "page" / (name + "-p" + std::to_string(pid)), img.page(pid).data(), kPageSize);
    }
  }
  return 0;
}

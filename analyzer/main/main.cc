// Orvik Analyzer: a read-only inspector for Orvik database files, served
// over HTTP on port 8081.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "api/database.h"
#include "http/server.h"
#include "main/routes.h"
#include "output/log.h"

namespace {

constexpr int kPort = 8081;

void printBanner() {
  std::string addr = "http://localhost:" + std::to_string(kPort);
  // 48 columns between and including the two bars.
  std::string pad(48 - 2 - 7 - addr.size(), ' ');
  std::string banner =
      "╔══════════════════════════════════════════════╗\n"
      "║       Orvik Analyzer v3.0 (Schema Aware)     ║\n"
      "║       " +
      addr + pad +
      "║\n"
      "╚══════════════════════════════════════════════╝\n";
  std::fwrite(banner.data(), 1, banner.size(), stdout);
  std::fflush(stdout);
}

std::string workingDir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace

int main() {
  printBanner();
  orvik::OpenDatabase db;
  orvik::Router router = orvik::makeRouter(db, workingDir());
  std::string err = orvik::serve(router, kPort);
  ORVIK_LOG(err);
  return 1;
}

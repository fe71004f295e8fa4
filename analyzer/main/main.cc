// Orvik Analyzer: a read-only inspector for Orvik database files, served
// over HTTP (port 8081 on every interface unless told otherwise).
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "api/database.h"
#include "cli/command_line.h"
#include "http/server.h"
#include "main/routes.h"
#include "output/log.h"

namespace {

constexpr int kDefaultPort = 8081;

const orvik::cli::ProgramSpec kProgram = {
    .name = "orvik-analyzer",
    .usage = "[--port N] [--listen ADDRESS]",
    .summary =
        "Serve the Orvik Analyzer, a read-only inspector for Orvik database files:\n"
        "a browser page at / and a JSON API under /api/. The working directory is\n"
        "where the page's file browser starts.",
    .options = {{"port", "N", "serve on TCP port N (default 8081)"},
                {"listen", "ADDRESS",
                 "serve on this IPv4 or IPv6 address only (default: every\n"
                 "interface); 127.0.0.1 serves this machine alone"}},
    .maxOperands = 0,
    .epilogue =
        "Exit status: 1 when the port cannot be served (taken, refused), 2 on a\n"
        "usage error; it serves until stopped otherwise.",
};

// The address people open: localhost when every interface is served.
std::string webAddress(const std::string& listen, int port) {
  std::string host = listen;
  if (host.empty() || host == "0.0.0.0" || host == "::") host = "localhost";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port);
}

// A frame of double lines around the title and the address, 46 columns
// inside unless the address needs more.
void printBanner(const std::string& address) {
  std::string title = "Orvik Analyzer v" + std::string(orvik::cli::version()) + " (Schema Aware)";
  const std::string indent(7, ' ');
  size_t inner =
      std::max<size_t>({46, indent.size() + title.size() + 1, indent.size() + address.size() + 1});
  auto line = [inner](const std::string& text) {
    return "║" + text + std::string(inner - text.size(), ' ') + "║\n";
  };
  std::string rule;
  // The bar character takes several bytes in UTF-8, so it is appended as a string, once per
  // column.
  for (size_t i = 0; i < inner; i++) rule += "═";
  std::string banner =
      "╔" + rule + "╗\n" + line(indent + title) + line(indent + address) + "╚" + rule + "╝\n";
  std::fwrite(banner.data(), 1, banner.size(), stdout);
  std::fflush(stdout);
}

std::string workingDir() {
  char buf[PATH_MAX];
  // An empty string stands for a failed getcwd, for instance when the path does not fit in buf.
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  orvik::cli::CommandLine args = orvik::cli::parseCommandLine(kProgram, argc, argv);
  if (auto status = args.exitStatus()) return *status;
  // The default goes through the same parser as a typed value. The upper bound of 65535 makes the
  // later int(*port) lossless.
  std::optional<uint64_t> port =
      orvik::cli::wholeNumber(args.value("port", std::to_string(kDefaultPort)), 1, 65535);
  if (!port) return args.usageError("--port takes a port number from 1 to 65535");
  std::string listen = args.value("listen");
  // Asking has() lets an absent option skip the check, while an address given as empty text is
  // still tested.
  if (args.has("listen") && !orvik::isListenAddress(listen))
    return args.usageError("--listen takes an IPv4 or IPv6 address, such as 127.0.0.1 or ::1");
  printBanner(webAddress(listen, int(*port)));
  // Declared before the router, whose handlers refer to it, so that it is destroyed after them.
  orvik::OpenDatabase db;
  orvik::Router router = orvik::makeRouter(db, workingDir());
  // Any return from serve() counts as a failure: its text is logged and the process exits with 1.
  std::string err = orvik::serve(router, listen, int(*port));
  ORVIK_LOG(err);
  return 1;
}

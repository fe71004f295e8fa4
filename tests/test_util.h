// Shared helpers for the tests: temporary directories and in-process
// requests against handlers and the router.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "http/router.h"

namespace orvik::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to path() + "/" + name and returns the full path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// A request as the server hands it to the router: target as sent, path
// decoded from it.
Request makeRequest(const std::string& method, const std::string& target,
                    const std::string& body = "");

struct Reply {
  int status = 0;
  std::string body;
  std::string contentType;
  std::string location;
};

// Runs one request through a handler (or a router's serve).
Reply call(const Handler& h, const Request& req);
Reply get(const Handler& h, const std::string& target);

// The real analyzer binary, started with working directory cwd, extra
// environment entries ("TZ=UTC") and command-line arguments; its standard
// output and error go to files in cwd. Stopped by its process id when the
// object goes.
class Analyzer {
 public:
  explicit Analyzer(const std::string& cwd, const std::vector<std::string>& env = {},
                    const std::vector<std::string>& args = {});
  ~Analyzer();
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;

  // Waits until port on the IPv4 address host accepts connections (or the
  // process ends); false when it never did.
  bool waitReady(int port = 8081, const std::string& host = "127.0.0.1");
  // Waits for the process to end by itself; its exit status, or -1 when it
  // did not end within seconds.
  int waitExit(int seconds);
  std::string out() const;
  std::string err() const;

 private:
  std::string cwd_;
  int pid_ = -1;
  int status_ = -1;
};

// True when a TCP connection to the IPv4 address host and port succeeds.
bool acceptsConnections(const std::string& host, int port);

// A program run to its end: exit status (-1 when it had to be killed after
// the time allowed), standard output and standard error.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};
ProgramRun runProgram(const std::string& binary, const std::vector<std::string>& args,
                      int timeoutSeconds = 30);

// Runs a command line through the shell (redirections and pipes are its
// own): its exit status and standard output; err stays empty.
ProgramRun runShell(const std::string& command);

// Waits until nothing listens on port 8081 (another test run or a
// developer's analyzer may hold it for a while); false when it stayed taken.
bool waitPortFree(int seconds);

// Sets TZ for the life of the object and restores the earlier value.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Reads a whole file; empty when it cannot be read.
std::string slurp(const std::string& path);

}  // namespace orvik::test

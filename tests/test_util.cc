/*
 * Gives the tests scratch directories, handler calls without a socket, and child processes whose
 * exit status and output can be checked. Programs are started with fork and execv, their output
 * sent to files that are read back later, and one polling wait turns their end into a single
 * number. A one-shot run waits and collects everything before returning, while the long-lived
 * server is started by its constructor, polled until it accepts connections, and killed by its
 * destructor if it has not been reaped.
 */
#include "test_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvik::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvik-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  // If mkdtemp fails the path is empty, and the destructor's remove_all then has nothing to
  // delete.
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string p = file(name);
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

Request makeRequest(const std::string& method, const std::string& target, const std::string& body) {
  Request req;
  req.method = method;
  req.target = target;
  // The path is the decoded part before the query, with plus signs kept: "/a%20b+c?x=1" gives "/a
  // b+c", while target stays encoded. Without a '?', find returns npos and substr takes the whole
  // target.
  req.path = httplib::detail::decode_url(target.substr(0, target.find('?')), false);
  req.body = body;
  return req;
}

Reply call(const Handler& h, const Request& req) {
  Response res;
  h(req, res);
  return Reply{res.status, res.bodyBytes(), res.header("Content-Type"), res.header("Location")};
}

Reply get(const Handler& h, const std::string& target) {
  return call(h, makeRequest("GET", target));
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool waitPortFree(int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8081);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // With SO_REUSEADDR, connections lingering in TIME_WAIT do not block the bind, but a socket
    // still listening on the port does.
    bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (free) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

namespace {

// execv's argument vector: the binary, then args.
std::vector<char*> argumentVector(const char* binary, const std::vector<std::string>& args) {
  // The pointers borrow from binary and args, so both must outlive the vector's use.
  std::vector<char*> argv{const_cast<char*>(binary)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Waits up to seconds for pid to end; its exit status (128 + signal when a
// signal ended it), or -1 when it was still running.
int waitForExit(int pid, int seconds, int* rawStatus = nullptr) {
  // Polls every 20 ms, so 2 seconds allow 100 tries. A child killed by SIGKILL (9) gives 137;
  // rawStatus is written only once the child has been reaped.
  for (int i = 0; i < seconds * 50; i++) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      if (rawStatus) *rawStatus = st;
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace

bool acceptsConnections(const std::string& host, int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  // The host must be a dotted IPv4 address; for a name such as "localhost" inet_pton fails and no
  // connection is tried.
  bool ok = ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1 &&
            ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

ProgramRun runProgram(const std::string& binary, const std::vector<std::string>& args,
                      int timeoutSeconds) {
  TempDir dir;
  std::string outPath = dir.file("out"), errPath = dir.file("err");
  std::vector<char*> argv = argumentVector(binary.c_str(), args);
  int pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int devnull = ::open("/dev/null", O_RDONLY);
    // _exit keeps the forked child from running the test process's exit handlers or flushing its
    // copied stdio buffers.
    if (out < 0 || err < 0 || devnull < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::dup2(devnull, STDIN_FILENO);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  if (pid < 0) return run;
  run.status = waitForExit(pid, timeoutSeconds);
  // On timeout the child is killed and reaped, status stays negative, and the output written so
  // far is still returned.
  if (run.status < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}

ProgramRun runShell(const std::string& command) {
  ProgramRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  // Reads to end of file before pclose, so a command with much output cannot block on a full pipe.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

Analyzer::Analyzer(const std::string& cwd, const std::vector<std::string>& env,
                   const std::vector<std::string>& args)
    : cwd_(cwd) {
  std::vector<char*> argv = argumentVector(ORVIK_ANALYZER_BIN, args);
  pid_ = ::fork();
  // The parent returns at once, also when fork failed; the rest runs in the child only.
  if (pid_ != 0) return;
  // The server goes with the test process, however that ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  int out = ::open((cwd + "/analyzer.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = ::open((cwd + "/analyzer.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  int devnull = ::open("/dev/null", O_RDONLY);
  ::dup2(devnull, STDIN_FILENO);
  // putenv keeps the pointer itself, which is fine here because the strings live in the child
  // until execv copies the environment.
  for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
  ::execv(ORVIK_ANALYZER_BIN, argv.data());
  ::_exit(127);
}

Analyzer::~Analyzer() {
  // A pid of -1 must never reach kill, which would signal every process it may. A status_ of zero
  // or more means the child was already reaped and its pid may be reused.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Analyzer::waitReady(int port, const std::string& host) {
  // Waits about 10 seconds at most, and gives up early when the server ends before accepting.
  for (int i = 0; i < 200; i++) {
    if (acceptsConnections(host, port)) return true;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Keeps the raw wait status in status_, so the destructor leaves a reaped child alone, and returns
// the decoded one.
int Analyzer::waitExit(int seconds) { return waitForExit(pid_, seconds, &status_); }

std::string Analyzer::out() const { return slurp(cwd_ + "/analyzer.out"); }
std::string Analyzer::err() const { return slurp(cwd_ + "/analyzer.err"); }

}  // namespace orvik::test

// Probes for the benchmark script (tools/bench.sh) that curl and wrk cannot
// make: many idle kept-alive connections at once, and a large request body
// streamed without holding it in memory. Plain sockets to 127.0.0.1; the
// results are printed as KEY=VALUE words for the script to read.
//
//   bench-probe idle PORT COUNT PATH [FRESH [PID]]
//     Opens COUNT connections, each sends "GET PATH" and then stays open and
//     idle; then sends FRESH (default 5) requests for PATH, each on
//     a new connection, one after the other, and times each until its whole
//     reply has arrived. Prints
//       answered=N fresh_ms=T1,T2,... rss_kb=R
//     where N is how many of the idle connections' requests were answered
//     within 3 s, and R the resident memory (VmRSS) of process PID while
//     the connections are open (0 without PID). A fresh request that fails
//     or takes over 30 s prints -1.
//
//   bench-probe post PORT PATH BYTES
//     Sends a POST of BYTES bytes of JSON ({"p":"aaa...a"}) with a declared
//     Content-Length, in 64 KiB writes, stopping early if the server replies
//     or closes the connection first, and reads the reply. Prints
//       status=S sent=B ms=T
//     with S = 0 when no reply came.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int connectLocal(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  int yes = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

bool sendAll(int s, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(s, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

std::string getRequest(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Waits until s is readable or the deadline passes.
bool waitReadable(int s, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{s, POLLIN, 0};
    int r = ::poll(&p, 1, int(left.count()));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

std::optional<size_t> contentLength(const std::string& head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return std::nullopt;
  return size_t(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

// Reads one reply with a Content-Length (the analyzer's and nginx's replies
// all have one). Returns its status code, or 0 on failure or timeout.
int readReply(int s, Clock::time_point deadline) {
  std::string got;
  char buf[65536];
  size_t headEnd = std::string::npos;
  std::optional<size_t> bodyLen;
  for (;;) {
    if (headEnd != std::string::npos && got.size() >= headEnd + 4 + bodyLen.value_or(0)) break;
    if (!waitReadable(s, deadline)) return 0;
    ssize_t r = ::recv(s, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A reply without a length ends when the connection closes.
      if (headEnd != std::string::npos && !bodyLen) break;
      return 0;
    }
    got.append(buf, size_t(r));
    if (headEnd == std::string::npos) {
      headEnd = got.find("\r\n\r\n");
      if (headEnd != std::string::npos) bodyLen = contentLength(got.substr(0, headEnd + 2));
    }
  }
  if (got.compare(0, 9, "HTTP/1.1 ") != 0 && got.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
  return std::atoi(got.c_str() + 9);
}

void raiseFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// The idle connections' requests, answered within the deadline, counted.
int countAnswered(const std::vector<int>& conns, Clock::time_point deadline) {
  int answered = 0;
  for (int s : conns) {
    if (readReply(s, deadline) == 200) answered++;
  }
  return answered;
}

double timeFreshRequest(int port, const std::string& path) {
  auto t0 = Clock::now();
  int s = connectLocal(port);
  if (s < 0) return -1;
  std::string req = getRequest(path);
  int status = sendAll(s, req.data(), req.size()) ? readReply(s, t0 + std::chrono::seconds(30)) : 0;
  double ms = msSince(t0);
  ::close(s);
  return status == 200 ? ms : -1;
}

// VmRSS of process pid in kB, from /proc/PID/status; 0 when unknown.
long residentKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = 0;
  while (status >> key) {
    if (key == "VmRSS:" && status >> kb) return kb;
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

int idleProbe(int port, int count, const std::string& path, int fresh, int pid) {
  raiseFileLimit();
  std::vector<int> conns;
  std::string request = getRequest(path);
  for (int i = 0; i < count; i++) {
    int s = connectLocal(port);
    if (s < 0 || !sendAll(s, request.data(), request.size())) {
      std::fprintf(stderr, "bench-probe: connection %d of %d failed: %s\n", i + 1, count,
                   std::strerror(errno));
      if (s >= 0) ::close(s);
      break;
    }
    conns.push_back(s);
  }
  int answered = countAnswered(conns, Clock::now() + std::chrono::seconds(3));
  std::printf("answered=%d fresh_ms=", answered);
  for (int i = 0; i < fresh; i++) {
    std::printf("%s%.3f", i ? "," : "", timeFreshRequest(port, path));
  }
  std::printf(" rss_kb=%ld\n", pid > 0 ? residentKb(pid) : 0L);
  for (int s : conns) ::close(s);
  return 0;
}

// The body of the large POST: {"p":"aaa...a"}, bytes long.
class JsonBody {
 public:
  explicit JsonBody(size_t bytes) : size_(std::max(bytes, open_.size() + close_.size())) {}
  size_t size() const { return size_; }
  // Copies the bytes [offset, offset + n) of the body to out.
  void copy(size_t offset, size_t n, char* out) const {
    std::memset(out, 'a', n);
    place(open_, 0, offset, n, out);
    place(close_, size_ - close_.size(), offset, n, out);
  }

 private:
  static void place(const std::string& text, size_t at, size_t offset, size_t n, char* out) {
    for (size_t i = 0; i < text.size(); i++) {
      if (at + i >= offset && at + i < offset + n) out[at + i - offset] = text[i];
    }
  }
  const std::string open_ = "{\"p\":\"", close_ = "\"}";
  size_t size_;
};

// Sends the body while the server takes it. Stops early when a reply comes
// first (a server that refuses the body need not read it), when the
// connection fails, or after 60 s without progress. Returns the bytes sent.
size_t streamBody(int s, const JsonBody& body) {
  std::vector<char> chunk(65536);
  size_t sent = 0;
  while (sent < body.size()) {
    pollfd p{s, POLLIN | POLLOUT, 0};
    int r = ::poll(&p, 1, 60000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & (POLLIN | POLLERR | POLLHUP))) break;
    size_t n = std::min(chunk.size(), body.size() - sent);
    body.copy(sent, n, chunk.data());
    ssize_t w = ::send(s, chunk.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (w <= 0) break;
    sent += size_t(w);
  }
  return sent;
}

int postProbe(int port, const std::string& path, size_t bytes) {
  JsonBody body(bytes);
  auto t0 = Clock::now();
  int s = connectLocal(port);
  if (s < 0) {
    std::printf("status=0 sent=0 ms=%.1f\n", msSince(t0));
    return 0;
  }
  std::string head = "POST " + path +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Content-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n";
  size_t sent = sendAll(s, head.data(), head.size()) ? streamBody(s, body) : 0;
  int status = readReply(s, Clock::now() + std::chrono::seconds(120));
  std::printf("status=%d sent=%zu ms=%.1f\n", status, sent, msSince(t0));
  ::close(s);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench-probe idle PORT COUNT PATH [FRESH [PID]]\n"
               "       bench-probe post PORT PATH BYTES\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "idle" && argc >= 5 && argc <= 7) {
    return idleProbe(std::atoi(argv[2]), std::atoi(argv[3]), argv[4],
                     argc >= 6 ? std::max(1, std::atoi(argv[5])) : 5,
                     argc == 7 ? std::atoi(argv[6]) : 0);
  }
  if (cmd == "post" && argc == 5) {
    return postProbe(std::atoi(argv[2]), argv[3], size_t(std::strtoull(argv[4], nullptr, 10)));
  }
  return usage();
}

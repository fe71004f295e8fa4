#include "http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "http/library_bridge.h"

namespace orvik {

namespace {

class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
  void shutdown() override {}
};

// Plain address reuse; never SO_REUSEPORT, so a second instance cannot
// share the port with the first.
void socketOptions(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  int no = 0;
  ::setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
}

std::string errText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = char(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Tries the bind the server will make, to learn why it fails. Returns the
// host to listen on ("::" for both IP versions, "0.0.0.0" where the machine
// has no IPv6), or the error text of the bind.
bool probe(int port, std::string& host, std::string& err) {
  for (int family : {AF_INET6, AF_INET}) {
    int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) continue;
    socketOptions(s);
    int rc;
    if (family == AF_INET6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(uint16_t(port));
      a.sin6_addr = in6addr_any;
      rc = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      rc = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int e = errno;
    ::close(s);
    if (rc == 0) {
      host = family == AF_INET6 ? "::" : "0.0.0.0";
      return true;
    }
    if (e != EAFNOSUPPORT && e != EADDRNOTAVAIL) {
      err = "bind: " + errText(e);
      return false;
    }
  }
  err = "socket: " + errText(errno);
  return false;
}

}  // namespace

void serveThroughLibrary(const Router& router, const httplib::Request& libRequest,
                         httplib::Response& libResponse) {
  Request req;
  req.method = libRequest.method;
  req.target = libRequest.target;
  req.path = libRequest.path;
  req.body = libRequest.body;
  Response res;
  router.serve(req, res);
  libResponse.status = res.status;
  for (const auto& [name, value] : res.headers()) libResponse.set_header(name, value);
  switch (res.bodyKind()) {
    case Response::BodyKind::None:
      break;
    case Response::BodyKind::Text:
      libResponse.set_content(res.text(), res.contentType());
      break;
    case Response::BodyKind::Streamed:
      libResponse.set_content_provider(
          res.streamLength(), res.contentType(),
          [reader = res.reader()](size_t offset, size_t length, httplib::DataSink& sink) {
            return reader(offset, length,
                          [&sink](const char* data, size_t n) { return sink.write(data, n); });
          });
      break;
  }
}

std::string serve(const Router& router, int port) {
  std::string where = "listen tcp :" + std::to_string(port) + ": ";
  std::string host, err;
  if (!probe(port, host, err)) return where + err;
  httplib::Server svr;
  svr.new_task_queue = [] { return new ThreadPerConnection; };
  socket_t listener = INVALID_SOCKET;
  svr.set_socket_options([&listener](socket_t sock) {
    socketOptions(sock);
    listener = sock;
  });
  // Every path of every method goes to the router; httplib reads the body
  // first. The pattern matches any decoded path, line breaks included.
  auto all = [&router](const httplib::Request& req, httplib::Response& res) {
    serveThroughLibrary(router, req, res);
  };
  const char* any = "[\\s\\S]*";
  svr.Get(any, all).Post(any, all).Put(any, all).Patch(any, all).Delete(any, all).Options(any, all);
  if (!svr.bind_to_port(host, port)) return where + "bind: " + errText(errno);
  // httplib listens with a backlog of 5; a burst of connections (a browser
  // opening several at once, many clients) would see dropped handshakes and
  // retry a second later. Listening again widens the queue.
  ::listen(listener, SOMAXCONN);
  svr.listen_after_bind();
  return where + "accept: " + errText(errno);
}

}  // namespace orvik

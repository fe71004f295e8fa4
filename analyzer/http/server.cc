#include "http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <string_view>

#include "http/library_bridge.h"
#include "http/request_guard.h"
#include "http/worker_pool.h"
#include "output/errno_text.h"

namespace orvik {

namespace {

// A kept-alive connection is closed after this long without a request.
constexpr time_t kIdleConnectionSeconds = 10;
// A worker thread ends after this long without a connection to serve.
constexpr std::chrono::seconds kIdleWorkerLimit{60};
// Request bodies hold a path or little more; larger ones are refused (413)
// while they are read, never held.
constexpr size_t kMaxBodyBytes = 64 * 1024;

// Each connection is served by a worker of its own for as long as it stays
// open (the library's fixed pool would let idle connections hold every
// worker); workers are reused across connections.
class ConnectionWorkers : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { pool_.run(std::move(fn)); }
  void shutdown() override { pool_.shutdown(); }

 private:
  WorkerPool pool_{kIdleWorkerLimit};
};

// Plain address reuse; never SO_REUSEPORT, so a second instance cannot
// share the port with the first. Accepted connections inherit
// TCP_NODELAY: a reply's header and body leave in separate writes, and
// the body must not wait for the acknowledgement of the header.
void socketOptions(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  int no = 0;
  ::setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
}

// Binds a socket of family to address and port, as the server will: 0 or
// the errno of the failure.
int tryBind(int family, const void* address, int port) {
  int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return errno;
  socketOptions(s);
  int rc;
  if (family == AF_INET6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(uint16_t(port));
    std::memcpy(&a.sin6_addr, address, sizeof a.sin6_addr);
    rc = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    std::memcpy(&a.sin_addr, address, sizeof a.sin_addr);
    rc = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  int e = rc == 0 ? 0 : errno;
  ::close(s);
  return e;
}

// The address family of a numeric IPv4 or IPv6 address, with its bytes in
// bytes; 0 for anything else.
int addressFamily(const std::string& address, in6_addr& bytes) {
  if (::inet_pton(AF_INET, address.c_str(), &bytes) == 1) return AF_INET;
  if (::inet_pton(AF_INET6, address.c_str(), &bytes) == 1) return AF_INET6;
  return 0;
}

// Tries the bind the server will make, to learn why it fails. Returns the
// host to listen on (for every interface: "::" for both IP versions,
// "0.0.0.0" where the machine has no IPv6), or the error text of the bind.
bool probe(const std::string& address, int port, std::string& host, std::string& err) {
  if (!address.empty()) {
    in6_addr bytes{};
    int family = addressFamily(address, bytes);
    int e = family == 0 ? EINVAL : tryBind(family, &bytes, port);
    if (e != 0) {
      err = "bind: " + errnoText(e);
      return false;
    }
    host = address;
    return true;
  }
  for (int family : {AF_INET6, AF_INET}) {
    in6_addr any = in6addr_any;
    uint32_t anyV4 = htonl(INADDR_ANY);
    int e = tryBind(family, family == AF_INET6 ? static_cast<const void*>(&any) : &anyV4, port);
    if (e == 0) {
      host = family == AF_INET6 ? "::" : "0.0.0.0";
      return true;
    }
    if (e != EAFNOSUPPORT && e != EADDRNOTAVAIL) {
      err = "bind: " + errnoText(e);
      return false;
    }
  }
  err = "socket: " + errnoText(errno);
  return false;
}

bool underApi(const httplib::Request& req) { return req.path.starts_with("/api/"); }

// A refusal: a JSON error object under /api/, a line of text elsewhere.
void refuse(const httplib::Request& req, httplib::Response& res, int status, const char* error,
            const char* text) {
  res.status = status;
  if (underApi(req)) {
    res.set_content(std::string("{\"e\":\"") + error + "\"}\n", "application/json");
  } else {
    res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
  }
}

// Requests that only read are answered for any page that can reach the
// service by one of its own names; requests that may change what it shows
// (opening a database) also need no Origin or the service's own.
bool admitted(const httplib::Request& req, const std::vector<std::string>& names) {
  std::string host = req.get_header_value("Host");
  if (!hostAllowed(host, names)) return false;
  if (req.method == "GET" || req.method == "HEAD") return true;
  return originAllowed(req.get_header_value("Origin"), host, names);
}

// Reads a request body of at most kMaxBodyBytes. The library limits
// declared lengths itself but not chunked bodies: the bytes beyond the limit
// are read and dropped, so the connection stays in step with the client.
// A request with neither a length nor chunks has no body (the library would
// read until the client closes). False (and a 413 reply) when the body was
// too large.
bool readBody(const httplib::Request& req, const httplib::ContentReader& reader, std::string& body,
              httplib::Response& res) {
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return true;
  bool tooLarge = false;
  bool complete = reader([&](const char* data, size_t size) {
    if (tooLarge || body.size() + size > kMaxBodyBytes) {
      tooLarge = true;
      body.clear();
    } else {
      body.append(data, size);
    }
    return true;
  });
  if (tooLarge || res.status == 413) {
    res.status = 413;
    return false;
  }
  if (!complete) {
    res.status = 400;
    return false;
  }
  return true;
}

// HTTP chunked transfer coding: each chunk is its size in hexadecimal and
// CRLF, its bytes and CRLF; a chunk of size 0 (and no trailer) ends the body.
constexpr std::string_view kLastChunk = "0\r\n\r\n";

bool writeChunk(httplib::DataSink& sink, const char* data, size_t n) {
  if (n == 0) return true;  // a chunk of no bytes would end the body
  char size[20];
  auto end = std::to_chars(size, size + sizeof size - 2, n, 16).ptr;
  *end++ = '\r';
  *end++ = '\n';
  return sink.write(size, size_t(end - size)) && sink.write(data, n) && sink.write("\r\n", 2);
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
    case Response::BodyKind::Chunked:
      // The chunks are framed here and written as they are: the library's
      // own chunked writer copies every chunk twice into buffers of its own.
      libResponse.set_header("Transfer-Encoding", "chunked");
      libResponse.set_content_provider(
          res.contentType(), [source = res.chunks()](size_t, httplib::DataSink& sink) {
            return source([&sink](const char* data, size_t n) { return writeChunk(sink, data, n); },
                          [&sink] {
                            if (sink.write(kLastChunk.data(), kLastChunk.size())) sink.done();
                          });
          });
      break;
  }
}

bool isListenAddress(const std::string& address) {
  in6_addr bytes{};
  return addressFamily(address, bytes) != 0;
}

std::string serve(const Router& router, const std::string& address, int port) {
  std::string shown = address.find(':') == std::string::npos ? address : "[" + address + "]";
  std::string where = "listen tcp " + shown + ":" + std::to_string(port) + ": ";
  std::string host, err;
  if (!probe(address, port, host, err)) return where + err;
  httplib::Server svr;
  svr.new_task_queue = [] { return new ConnectionWorkers; };
  svr.set_tcp_nodelay(true);
  svr.set_keep_alive_max_count(std::numeric_limits<size_t>::max());
  svr.set_keep_alive_timeout(kIdleConnectionSeconds);
  svr.set_payload_max_length(kMaxBodyBytes);
  svr.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  svr.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
        refuse(req, res, 413, "too large", "request body too large");
        return httplib::Server::HandlerResponse::Handled;
      }));
  socket_t listener = INVALID_SOCKET;
  svr.set_socket_options([&listener](socket_t sock) {
    socketOptions(sock);
    listener = sock;
  });
  // Every path of every method goes to the router. The pattern matches any
  // decoded path, line breaks included.
  auto all = [&router, names = localHostNames()](const httplib::Request& req,
                                                 httplib::Response& res) {
    if (!admitted(req, names)) return refuse(req, res, 403, "forbidden", "forbidden");
    serveThroughLibrary(router, req, res);
  };
  // The methods whose body the library reads hand it over to readBody.
  auto withBody = [&all](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    httplib::Request full = req;
    if (readBody(req, reader, full.body, res)) all(full, res);
  };
  const char* any = "[\\s\\S]*";
  svr.Get(any, all).Options(any, all);
  svr.Post(any, withBody).Put(any, withBody).Patch(any, withBody).Delete(any, withBody);
  if (!svr.bind_to_port(host, port)) return where + "bind: " + errnoText(errno);
  // httplib listens with a backlog of 5; a burst of connections (a browser
  // opening several at once, many clients) would see dropped handshakes and
  // retry a second later. Listening again widens the queue.
  ::listen(listener, SOMAXCONN);
  svr.listen_after_bind();
  return where + "accept: " + errnoText(errno);
}

}  // namespace orvik

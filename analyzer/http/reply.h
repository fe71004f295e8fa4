// Writing JSON replies and reading query parameters.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/message.h"
#include "output/json.h"

namespace orvik {

// Sets the reply body, sent as it is: httplib would otherwise compress text
// replies for clients that accept it, and its brotli at top quality takes
// seconds on a census of a big file. The body goes out in one write.
void sendBody(Response& res, std::string body, const std::string& type);
// The same for text that lives as long as the process (the page).
void sendStatic(Response& res, std::string_view text, const std::string& type);

// Sends v as the JSON reply: status 200, "Content-Type: application/json", the
// encoding followed by one newline, set in one piece. The body is reserved
// at the size of the last reply of the same record type, so a reply like
// the one before it is written without growing its buffer.
template <class T>
void sendJson(Response& res, const T& v) {
  static std::atomic<size_t> lastSize{0};
  JsonWriter w;
  w.reserve(lastSize.load(std::memory_order_relaxed) + 64);
  writeJson(w, v);
  w.raw("\n");
  std::string body = w.take();
  lastSize.store(body.size(), std::memory_order_relaxed);
  res.status = 200;
  sendBody(res, std::move(body), "application/json");
}

// Form decoding of one query component: "+" is a space, %XX a byte.
// Nothing when an escape is malformed.
std::optional<std::string> formDecode(std::string_view s);

// The first value of name in the query string of target (the raw request
// target, path and query); the empty text when absent.
std::string queryValue(std::string_view target, std::string_view name);
std::string queryParam(const Request& req, std::string_view name);

}  // namespace orvik

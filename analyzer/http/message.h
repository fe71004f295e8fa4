// The request and response as the handlers see them. The server fills a
// Request from the HTTP library's and turns a Response into the library's;
// nothing outside the server knows the library.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvik {

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // the request target as sent: escaped path and query
  std::string path;    // the path of target, percent-decoded
  std::string body;
};

// Writes n bytes of a body; false when the connection is gone.
using BodyWriter = std::function<bool(const char* data, size_t n)>;
// Writes the body's bytes from offset on, at most length of them; false on
// failure (the connection is closed).
using BodyReader = std::function<bool(size_t offset, size_t length, const BodyWriter& write)>;
// Writes the next piece of a body of unknown length, or calls done once the
// body is complete; false when a write failed (the connection is gone), which
// ends the reply: the source is not called again.
using ChunkSource = std::function<bool(const BodyWriter& write, const std::function<void()>& done)>;

class Response {
 public:
  // How the body goes out. Text may be compressed by the HTTP library for
  // clients that accept it; Streamed is sent as it is, in pieces read from
  // the reader, never compressed; Chunked is sent in chunks (HTTP chunked
  // transfer coding) as its source produces them, for bodies made while they
  // are sent.
  enum class BodyKind { None, Text, Streamed, Chunked };

  int status = -1;  // -1 until a handler sets it

  // Adds a header line (the content type is set with the body).
  void setHeader(std::string name, std::string value);
  // The value of the first header called name (letter case ignored); empty
  // when there is none. "Content-Type" gives the body's type.
  std::string header(std::string_view name) const;

  void setText(std::string body, std::string type);
  void setStreamed(size_t length, std::string type, BodyReader reader);
  void setChunked(std::string type, ChunkSource source);

  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  BodyKind bodyKind() const { return bodyKind_; }
  const std::string& contentType() const { return contentType_; }
  const std::string& text() const { return text_; }
  size_t streamLength() const { return streamLength_; }
  const BodyReader& reader() const { return reader_; }
  const ChunkSource& chunks() const { return chunks_; }
  // The whole body, also a streamed or chunked one (read through its reader
  // or source).
  std::string bodyBytes() const;

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
  BodyKind bodyKind_ = BodyKind::None;
  std::string contentType_;
  std::string text_;
  size_t streamLength_ = 0;
  BodyReader reader_;
  ChunkSource chunks_;
};

}  // namespace orvik

/*
 * Holds a reply's headers and exactly one kind of body: text, a reader of known length, or a
 * source of chunks. Each body setter replaces the whole body state, so the last call wins and no
 * earlier reader or source stays alive.
 */
#include "http/message.h"

#include "http/ascii.h"

namespace orvik {

void Response::setHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

std::string Response::header(std::string_view name) const {
  // The content type is kept apart from the header list, so it has to be answered before the
  // search.
  if (equalsIgnoringCase(name, "Content-Type")) return contentType_;
  for (const auto& [key, value] : headers_) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return "";
}

void Response::setText(std::string body, std::string type) {
  bodyKind_ = BodyKind::Text;
  text_ = std::move(body);
  contentType_ = std::move(type);
  streamLength_ = 0;
  reader_ = nullptr;
  chunks_ = nullptr;
}

void Response::setStreamed(size_t length, std::string type, BodyReader reader) {
  bodyKind_ = BodyKind::Streamed;
  text_.clear();
  contentType_ = std::move(type);
  streamLength_ = length;
  reader_ = std::move(reader);
  chunks_ = nullptr;
}

void Response::setChunked(std::string type, ChunkSource source) {
  bodyKind_ = BodyKind::Chunked;
  text_.clear();
  contentType_ = std::move(type);
  streamLength_ = 0;
  reader_ = nullptr;
  chunks_ = std::move(source);
}

std::string Response::bodyBytes() const {
  if (bodyKind_ != BodyKind::Streamed && bodyKind_ != BodyKind::Chunked) return text_;
  std::string body;
  BodyWriter append = [&body](const char* data, size_t n) {
    body.append(data, n);
    return true;
  };
  // The source runs until it calls done or returns false; a body cut short by false is returned as
  // far as it got.
  if (bodyKind_ == BodyKind::Chunked) {
    bool done = false;
    while (!done && chunks_(append, [&done] { done = true; })) {
    }
    return body;
  }
  while (body.size() < streamLength_) {
    size_t before = body.size();
    // One read may deliver less than asked, so the next starts at the bytes gathered so far. A
    // round that adds nothing ends the loop, which would otherwise never finish.
    if (!reader_(body.size(), streamLength_ - body.size(), append) || body.size() == before) break;
  }
  return body;
}

}  // namespace orvik

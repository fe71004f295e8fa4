// Checks on "/api/page-bytes" replies shared by the golden-bytes and the
// writer tests: a span looked up by its offset and field name, and the
// rules every reply keeps (the bytes are the file's, no span passes them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/database.h"
#include "api/endpoints.h"
#include "test_util.h"

namespace orvik::test {

struct ExpectedSpan {
  uint32_t offset;
  uint32_t length;
  std::string kind;
  std::string field;
  std::string value;
  std::optional<uint32_t> linkTo = std::nullopt;  // nothing: no "to" key
};

inline nlohmann::json pageBytes(OpenDatabase& db, const std::string& query) {
  Reply r = get([&db](const auto& req, auto& res) { handlePageBytes(db, req, res); },
                "/api/page-bytes?" + query);
  EXPECT_EQ(r.status, 200) << query;
  return nlohmann::json::parse(r.body);
}

// The span at offset named field; null when there is none.
inline const nlohmann::json* findSpan(const nlohmann::json& reply, uint32_t offset,
                                      const std::string& field) {
  for (const auto& s : reply.at("spans"))
    if (s.at("o") == offset && s.at("f") == field) return &s;
  return nullptr;
}

inline void expectSpans(const nlohmann::json& reply, const std::vector<ExpectedSpan>& expected,
                        const std::string& what) {
  for (const ExpectedSpan& e : expected) {
    const nlohmann::json* s = findSpan(reply, e.offset, e.field);
    if (!s) {
      ADD_FAILURE() << what << ": no span \"" << e.field << "\" at " << e.offset;
      continue;
    }
    std::string where = what + " \"" + e.field + "\" at " + std::to_string(e.offset);
    EXPECT_EQ(s->at("n"), e.length) << where;
    EXPECT_EQ(s->at("k"), e.kind) << where;
    EXPECT_EQ(s->at("v"), e.value) << where;
    if (e.linkTo) {
      EXPECT_EQ(s->value("to", nlohmann::json()), *e.linkTo) << where;
    } else {
      EXPECT_FALSE(s->contains("to")) << where;
    }
  }
}

inline std::string decodeBase64(const std::string& text) {
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int d = digit(c);
    if (d < 0) break;  // padding
    bits = bits << 6 | uint32_t(d);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += char((bits >> count) & 0xff);
    }
  }
  return out;
}

// The reply's bytes are file's bytes at its offset, of its size; every span
// has a length and lies inside them.
inline void expectBytesAndSpansInside(const nlohmann::json& reply, const std::string& file,
                                      const std::string& what) {
  uint64_t offset = reply.at("off"), size = reply.at("size");
  EXPECT_EQ(decodeBase64(reply.at("b64")), file.substr(offset, size)) << what;
  for (const auto& s : reply.at("spans")) {
    uint64_t o = s.at("o"), n = s.at("n");
    EXPECT_GT(n, 0u) << what << " " << s.dump();
    EXPECT_LE(o + n, size) << what << " " << s.dump();
  }
}

}  // namespace orvik::test

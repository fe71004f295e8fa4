/*
 * Compares the JSON writer's output with exact text, so member order, spacing and escapes all
 * count. Values mostly go through toJson, while the tests of strings written in parts drive a
 * JsonWriter directly and have to pair each begin call with its end call. The later tests cover
 * the reply that carries such JSON and the parsing of query parameters, where bad input turns into
 * a fixed value instead of an error.
 */
#include "output/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/parameters.h"
#include "http/reply.h"
#include "output/base64.h"
#include "test_util.h"

namespace orvik {
namespace {

struct Rec {
  std::string name;
  std::vector<int64_t> list;
  // Keeps two states apart that a plain list merges: no value is written as null, a present but
  // empty list as []. The plain list above becomes null when empty.
  std::optional<std::vector<int64_t>> made;
  Bytes raw;
};

// toJson finds this overload through argument-dependent lookup, also for the elements of a vector,
// so it must stay in the namespace of Rec. The order of the field calls is the order in the
// output.
void writeJson(JsonWriter& w, const Rec& r) {
  w.beginObject();
  w.field("name", r.name);
  w.field("list", r.list);
  w.field("made", r.made);
  w.field("raw", r.raw);
  w.endObject();
}

TEST(JsonWriter, RecordKeepsDeclaredOrderAndNullVersusEmptyList) {
  EXPECT_EQ(toJson(Rec{"b", {}, std::nullopt, {}}),
            R"({"name":"b","list":null,"made":null,"raw":""})");
  EXPECT_EQ(toJson(Rec{"a", {1, -2}, std::vector<int64_t>{}, {0}}),
            R"({"name":"a","list":[1,-2],"made":[],"raw":"AA=="})");
}

TEST(JsonWriter, MapMembersComeInAscendingByteOrder) {
  JsonMap m;
  // Set in neither sorted nor reverse order. Upper case sorts first because the comparison is by
  // byte: 'B' is 0x42 and 'a' is 0x61.
  m.set("s", 1).set("ok", true).set("B", "x").set("a", true);
  EXPECT_EQ(toJson(m), R"({"B":"x","a":true,"ok":true,"s":1})");
  EXPECT_EQ(toJson(errObj("no db")), R"({"e":"no db"})");
}

TEST(JsonWriter, NestedContainersSeparateMembers) {
  std::vector<Rec> v{Rec{"x", {1}, std::nullopt, {}}, Rec{"y", {}, std::nullopt, {1, 2}}};
  EXPECT_EQ(toJson(v), R"([{"name":"x","list":[1],"made":null,"raw":""},)"
                       R"({"name":"y","list":null,"made":null,"raw":"AQI="}])");
}

// The 8-bit types are character types in C++, so these cases make sure they come out as numbers.
// The largest uint64_t would turn negative if it passed through a signed type.
TEST(JsonWriter, IntegersOfEveryWidth) {
  EXPECT_EQ(toJson(uint8_t(255)), "255");
  EXPECT_EQ(toJson(int8_t(-128)), "-128");
  EXPECT_EQ(toJson(uint16_t(65535)), "65535");
  EXPECT_EQ(toJson(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(toJson(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(toJson(false), "false");
}

// One input byte gives two characters and two pads, two bytes give three and one pad. The bytes FB
// FF split into the six-bit values 62, 63 and 60, which are '+', '/' and '8', so the standard
// alphabet is in use and the slash is not escaped.
TEST(JsonWriter, Base64PadsToMultipleOfFour) {
  struct Case {
    Bytes in;
    const char* out;
  } cases[] = {
      {{}, R"("")"},
      {{'f'}, R"("Zg==")"},
      {{'f', 'o'}, R"("Zm8=")"},
      {{'f', 'o', 'o'}, R"("Zm9v")"},
      {{0xFB, 0xFF}, R"("+/8=")"},
  };
  for (const auto& c : cases) EXPECT_EQ(toJson(c.in), c.out);
}

// The encoder takes at most a few MiB at a time: the groups on both sides
// of a piece's end are whole.
TEST(Base64, InputLongerThanOnePieceIsEncodedWhole) {
  // 3 MiB hold 1048576 groups of three bytes, and one more group passes that size. The single byte
  // added below also forces padding at the very end: "aaa" encodes to YWFh and the lone "a" to
  // YQ==.
  const size_t groups = (size_t(3) << 20) / 3 + 1;
  Bytes in(groups * 3 + 1, 'a');
  std::string want;
  for (size_t i = 0; i < groups; i++) want += "YWFh";
  want += "YQ==";
  EXPECT_EQ(base64Text(in), want);
  EXPECT_EQ(toJson(in), '"' + want + '"');
}

// Plain notation runs from 1e-6 up to 1e20; the exponent form begins at 1e-7 and 1e21, with a plus
// sign for large values and no zero padding. One third needs 16 digits to read back as the same
// double.
TEST(JsonWriter, DoublesInShortestRoundTripForm) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {50, "50"},
      {1.5625, "1.5625"},
      {0, "0"},
      {100, "100"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},
      {1e-6, "0.000001"},
      {-2.5e-8, "-2.5e-8"},
      {0.1, "0.1"},
      {1.2345e+22, "1.2345e+22"},
      {8192.0 / 16384 * 100, "50"},
      {20000.0 / 16384 * 100, "122.0703125"},
      {1.0 / 3, "0.3333333333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDouble(c.in), c.out) << c.in;
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    // A std::string and not a char pointer, because one case starts with a zero byte.
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<b>&", R"("\u003cb\u003e\u0026")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\x7f", "\"\x7f\""},
      {"h\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x93\x8a", "\"h\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x93\x8a\""},
      // Every byte that is not part of valid UTF-8 becomes one U+FFFD.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe4\xb8", R"("\ufffd\ufffd")"},                      // truncated sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\x80x", R"("\ufffdx")"},
      // Runs of plain bytes around escapes, at both ends and between them.
      {"ab<cd>ef", R"("ab\u003ccd\u003eef")"},
      {"<<x&&", R"("\u003c\u003cx\u0026\u0026")"},
      {"\xc3\xa9\xff\xc3\xa9\"", "\"\xc3\xa9\\ufffd\xc3\xa9\\\"\""},
      {"x\xe2\x80\xa8y\xe2\x80\xaaz", "\"x\\u2028y\xe2\x80\xaaz\""},
  };
  for (const auto& c : cases) EXPECT_EQ(toJson(c.in), c.out) << c.in;
}

// A string written in parts equals the joined text written whole when every
// part boundary falls next to an ASCII byte, even with a truncated UTF-8
// sequence at a part's end.
TEST(JsonWriter, StringInPartsEqualsWholeString) {
  std::vector<std::vector<std::string>> cases = {
      {},
      {"v", "3"},
      {"a<", ">b", "", "\"\\"},
      {"name=\xe4\xb8", ", x=\xc3\xa9", "\n"},
      {"\xff", "=", "\xe2\x80\xa8", "!"},
  };
  for (const auto& parts : cases) {
    JsonWriter w;
    // Both forms go into one array, which also shows that the writer puts a comma after a string
    // built in parts.
    w.beginArray();
    w.beginString();
    std::string whole;
    for (const auto& p : parts) {
      w.stringPart(p);
      whole += p;
    }
    w.endString();
    w.string(whole);
    w.endArray();
    EXPECT_EQ(w.str(), "[" + toJson(whole) + "," + toJson(whole) + "]") << whole;
  }
}

TEST(JsonWriter, HexAndIntegerParts) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xab, 0xff};
  JsonWriter w;
  w.beginObject();
  w.key("h");
  // The third argument is added inside the quotes, right after the digits.
  w.hexString(bytes, sizeof bytes, "...");
  w.key("e");
  w.hexString(bytes, 0);
  w.key("d");
  w.beginString();
  w.stringPart("v");
  w.integerPart(uint8_t(255));
  w.stringPart(", n=");
  // Written as a subtraction because 9223372036854775808 does not fit in int64_t, so the minimum
  // has no direct literal.
  w.integerPart(int64_t(-9223372036854775807 - 1));
  w.hexPart(bytes + 2, 1);
  w.endString();
  w.endObject();
  EXPECT_EQ(w.str(), R"({"h":"000fabff...","e":"","d":"v255, n=-9223372036854775808ab"})");
}

TEST(ReplyWriter, OneBodyWithNewlineAndJsonType) {
  Response res;
  res.setText("earlier", "text/plain");
  // Replaces the earlier body as well as its content type.
  sendJson(res, errObj("no db"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.bodyKind(), Response::BodyKind::Streamed);
  EXPECT_EQ(res.bodyBytes(), "{\"e\":\"no db\"}\n");
  EXPECT_EQ(res.contentType(), "application/json");
  // The next reply of the type is reserved at this one's size: a shorter
  // and a longer one still come out whole.
  sendJson(res, errObj(""));
  EXPECT_EQ(res.bodyBytes(), "{\"e\":\"\"}\n");
  std::string longText(5000, 'x');
  sendJson(res, errObj(longText));
  EXPECT_EQ(res.bodyBytes(), "{\"e\":\"" + longText + "\"}\n");
}

// Leading spaces and tabs are skipped, but not a newline, and reading stops at the first character
// that is not a digit. A sign gives 0. A value over 32 bits also gives 0 and is neither wrapped
// nor clamped.
TEST(QueryParams, PageIdRule) {
  struct Case {
    const char* in;
    uint32_t out;
  } cases[] = {
      {"12", 12},
      {"12abc", 12},
      {" 7", 7},
      {"\t 9x", 9},
      {"0012", 12},
      {"-3", 0},
      {"+3", 0},
      {"", 0},
      {"abc", 0},
      {"\n5", 0},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"99999999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pageIdParam(c.in), c.out) << '"' << c.in << '"';
}

// 2^32 is accepted here although the page id rule turns it into 0; the limit moves up to 2^64 - 1.
TEST(QueryParams, KeyRuleReadsSixtyFourBits) {
  EXPECT_EQ(keyParam("4294967296"), 4294967296u);
  EXPECT_EQ(keyParam("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(keyParam("18446744073709551616"), 0u);
  EXPECT_EQ(keyParam(" 42 rest"), 42u);
  EXPECT_EQ(keyParam("-1"), 0u);
}

// Stricter than the page id rule about the text, since a space or any trailing character gives 0,
// but looser about the range: the number is clamped to int64_t and its low byte is kept. So 260
// gives 4 and -1 gives 255.
TEST(QueryParams, TypeCodeRule) {
  struct Case {
    const char* in;
    uint8_t out;
  } cases[] = {
      {"3", 3},
      {"260", 4},
      {"261", 5},
      {"-1", 255},
      {"+2", 2},
      {" 2", 0},
      {"2 ", 0},
      {"x", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"0x5", 0},
      {"-256", 0},
      {"99999999999999999999", 255},  // clamps to INT64_MAX, low byte 0xFF
      {"-99999999999999999999", 0},   // clamps to INT64_MIN, low byte 0x00
      {"9223372036854775807", 255},
      {"-9223372036854775808", 0},
      {"-9223372036854775807", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(typeCodeParam(c.in), c.out) << '"' << c.in << '"';
}

// Names are decoded before they are compared, so i%64 matches id. A missing name and a name
// without a value both read as empty text.
TEST(QueryParams, FirstValueAfterFormDecoding) {
  EXPECT_EQ(queryValue("/x?id=1&id=2", "id"), "1");
  EXPECT_EQ(queryValue("/x?path=%2Ftmp%2Fa+b", "path"), "/tmp/a b");
  EXPECT_EQ(queryValue("/x?a=1", "id"), "");
  EXPECT_EQ(queryValue("/x", "id"), "");
  EXPECT_EQ(queryValue("/x?id", "id"), "");
  EXPECT_EQ(queryValue("/x?i%64=5", "id"), "5");
  // A malformed escape drops that pair only.
  EXPECT_EQ(queryValue("/x?id=%zz&id=3", "id"), "3");
}

}  // namespace
}  // namespace orvik

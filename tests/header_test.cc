/*
 * Checks how the header of a database file becomes text, first through the decoder alone and then
 * through the /api/header handler. Most cases follow one path: a HeaderFields value is written to
 * a header block or a saved image, read back, and compared with exact JSON or a decoded field.
 * Time texts depend on the process time zone, so tests that compare them set a ScopedTz first. The
 * endpoint tests call handleHeader directly with an OpenDatabase that the test owns, so no server
 * process takes part.
 */
#include "reading/header.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "api/database.h"
#include "api/display_text.h"
#include "api/endpoints.h"
#include "api/json_shapes.h"
#include "api_helpers.h"
#include "test_util.h"
#include "writer/image.h"
#include "writer/put.h"

namespace orvik {
namespace {

using test::ScopedTz;

// The fields have distinct values, so a decoder that mixes up two of them fails. The flags have
// the top bit set: 2^63 + 5 must print as 9223372036854775813, and a signed reading would turn it
// negative.
HeaderFields sampleFields() {
  HeaderFields f;
  f.magic = {'A', 'B', 0, 0};
  f.version = 3;
  f.pageSize = 16384;
  f.nextFree = 41;
  f.tablePage = 1;
  f.tableCount = 2;
  f.createTime = 1500000000;  // 1.5 s: shown as the first whole second
  f.modifyTime = -1;          // the last second before 1970
  f.freeStart = 40;
  f.freeCount = 7;
  f.globalFlags = (uint64_t(1) << 63) + 5;
  // The length is given explicitly because a plain literal would end at the first zero byte and
  // store only "abc".
  f.comment = std::string("abc\0\0xy", 7);
  return f;
}

// The header block of the file at path as the service reads it: nothing
// when the file cannot be opened.
std::optional<HeaderInfo> headerOfFile(const std::string& path) {
  FilePageSource source(path);
  auto block = source.readHeaderBlock();
  if (!block) return std::nullopt;
  return decodeHeaderBlock(*block);
}

// The name is the same at every call, so a second save into the same TempDir replaces the first
// file. The tests that change a header under an open database rely on this. The check is EXPECT
// and not ASSERT because ASSERT returns without a value, which a function returning a string
// cannot do.
std::string saveHeader(const test::TempDir& tmp, const HeaderFields& f, uint32_t pages = 1) {
  DbImage img;
  for (uint32_t i = 0; i < pages; i++) img.addPage();
  img.setHeader(f);
  std::string path = tmp.file("h.db");
  EXPECT_TRUE(img.save(path));
  return path;
}

TEST(Header, EveryFieldDecodedInKeyOrder) {
  ScopedTz tz("UTC0");
  test::TempDir tmp;
  auto h = headerOfFile(saveHeader(tmp, sampleFields()));
  ASSERT_TRUE(h);
  // The JSON is compared as a whole, so the order of the keys and the escaping of zero bytes are
  // part of what is fixed here, not only the values.
  EXPECT_EQ(toJson(*h), R"({"magic":"AB\u0000\u0000","ver":3,"pgsz":16384,"nf":41,"tp":1,"tc":2,)"
                        R"("ct":"1970-01-01 00:00:01","mt":"1969-12-31 23:59:59","fs":40,"fc":7,)"
                        R"("gf":9223372036854775813,"cm":"abc\u0000\u0000xy"})");
}

// Zero bytes at the start or in the middle belong to the comment and must survive. The 512-byte
// case has no zero to stop at, so its text must come back whole without a terminator.
TEST(Header, CommentLosesOnlyTrailingZeroBytes) {
  struct Case {
    std::string stored, shown;
  } cases[] = {
      {"abc", "abc"},
      {std::string("abc\0\0xy", 7), std::string("abc\0\0xy", 7)},
      {std::string(512, 'z'), std::string(512, 'z')},
      {std::string("\0\0a", 3), std::string("\0\0a", 3)},
      {"", ""},
  };
  for (const auto& c : cases) {
    HeaderBlock b{};
    HeaderFields f;
    f.comment = c.stored;
    writeHeader(b, f);
    // The message gives the stored length because the text itself may hold zero bytes or be empty.
    EXPECT_EQ(decodeHeaderBlock(b).comment, c.shown) << c.stored.size();
  }
}

TEST(Header, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  HeaderBlock b{};
  HeaderFields f;
  // 0xff can never occur in UTF-8. 0xc3 opens a two-byte sequence, but the zero after it is no
  // continuation byte, so only 0xc3 is replaced and the zero stays as a character of its own.
  f.magic = {0xff, 'O', 0xc3, 0};
  f.comment = "x\xfe";
  writeHeader(b, f);
  std::string json = toJson(decodeHeaderBlock(b));
  EXPECT_NE(json.find(R"("magic":"\ufffdO\ufffd\u0000")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("cm":"x\ufffd")"), std::string::npos) << json;
}

// Time texts over the whole signed range in zones east and west of UTC,
// with and without daylight saving time.
TEST(Header, TimeTextIsLocalAndFlooredToTheSecond) {
  // In this notation the offset is what must be added to local time to reach UTC, so its sign is
  // reversed: CET-1 is one hour east, and EST5 below is five hours west.
  const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  // Negative times separate flooring from truncation. -1000000001 ns is just below -1 s, so it
  // floors to -2 s and shows 23:59:58, where truncation would show 23:59:59. INT64_MIN likewise
  // floors to -9223372037 s. The factors are cast to int64_t because the products do not fit in an
  // int.
  struct Case {
    const char* tz;
    int64_t ns;
    const char* text;
  } cases[] = {
      {"UTC0", 0, "1970-01-01 00:00:00"},
      {"CST-8", 0, "1970-01-01 08:00:00"},
      {"EST5", 0, "1969-12-31 19:00:00"},
      {"UTC0", 1500000000, "1970-01-01 00:00:01"},
      {"UTC0", 1999999999, "1970-01-01 00:00:01"},
      {"UTC0", -1, "1969-12-31 23:59:59"},
      {"UTC0", -1000000000, "1969-12-31 23:59:59"},
      {"UTC0", -1000000001, "1969-12-31 23:59:58"},
      {"CST-8", -1, "1970-01-01 07:59:59"},
      {"UTC0", INT64_MIN, "1677-09-21 00:12:43"},
      {"UTC0", INT64_MAX, "2262-04-11 23:47:16"},
      {"EST5", INT64_MIN, "1677-09-20 19:12:43"},
      {"CST-8", INT64_MAX, "2262-04-12 07:47:16"},
      {berlin, 1609459200 * int64_t(1000000000), "2021-01-01 01:00:00"},
      {berlin, 1625097600 * int64_t(1000000000), "2021-07-01 02:00:00"},
  };
  for (const auto& c : cases) {
    // localTimeText takes no zone argument, so the zone has to be in place before each call.
    ScopedTz tz(c.tz);
    EXPECT_EQ(localTimeText(c.ns), c.text) << c.tz << " " << c.ns;
  }
}

TEST(Header, ShortFilesDecodeWhatTheyHoldAndZeroTheRest) {
  ScopedTz tz("UTC0");
  test::TempDir tmp;
  HeaderBlock full{};
  writeHeader(full, sampleFields());
  putLe32(&full[96], 0x01020304);  // inside the first 100 bytes, not a field

  // A file of 100 bytes still holds the numeric fields checked below but none of the comment,
  // which therefore reads as empty.
  std::string hundred = tmp.write("100.db", std::string(full.begin(), full.begin() + 100));
  auto h = headerOfFile(hundred);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->magic, std::string("AB\0\0", 4));
  EXPECT_EQ(h->firstFreePage, 40u);
  EXPECT_EQ(h->globalFlags, (uint64_t(1) << 63) + 5);
  EXPECT_EQ(h->comment, "");

  // An empty file can be opened, so it gives a header of zeros. That differs from a missing file,
  // which gives no header at all.
  std::string empty = tmp.write("empty.db", "");
  h = headerOfFile(empty);
  ASSERT_TRUE(h);
  EXPECT_EQ(
      toJson(*h),
      R"({"magic":"\u0000\u0000\u0000\u0000","ver":0,"pgsz":0,"nf":0,"tp":0,"tc":0,)"
      R"("ct":"1970-01-01 00:00:00","mt":"1970-01-01 00:00:00","fs":0,"fc":0,"gf":0,"cm":""})");

  // The comment ends mid-field when the file ends there.
  std::string cut = tmp.write("cut.db", std::string(full.begin(), full.begin() + 314));
  // The comment begins at byte 312, so a file of 314 bytes keeps two of its characters.
  EXPECT_EQ(headerOfFile(cut)->comment, "ab");
}

TEST(Header, FileThatCannotBeOpenedGivesNothing) {
  test::TempDir tmp;
  EXPECT_FALSE(headerOfFile(tmp.file("missing.db")));
  EXPECT_FALSE(headerOfFile(""));
}

TEST(HeaderEndpoint, NoDatabaseGivesErr) {
  OpenDatabase db;
  auto r =
      test::get([&](const auto& req, auto& res) { handleHeader(db, req, res); }, "/api/header");
  EXPECT_EQ(r.body, "{\"e\":\"err\"}\n");
  EXPECT_EQ(r.contentType, "application/json");
}

TEST(HeaderEndpoint, ReadsTheHeaderOnDiskAtEveryRequest) {
  ScopedTz tz("UTC0");
  test::TempDir tmp;
  HeaderFields f = sampleFields();
  OpenDatabase db;
  // The database is opened only once. The later save replaces the file behind it, so the new
  // values can appear in the second reply only if the handler reads the disk again.
  openDatabase(db, saveHeader(tmp, f));
  auto handler = [&](const auto& req, auto& res) { handleHeader(db, req, res); };
  EXPECT_NE(test::get(handler, "/api/header").body.find(R"("tc":2,)"), std::string::npos);

  f.tableCount = 9;
  f.comment = "changed";
  saveHeader(tmp, f);
  std::string body = test::get(handler, "/api/header").body;
  EXPECT_NE(body.find(R"("tc":9,)"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("cm":"changed"})"), std::string::npos) << body;
}

// times=1 adds the zone of the "ct" and "mt" texts and the stored
// nanoseconds (every digit of the signed 64-bit range); without it, or with
// another value, the reply is as it always was.
TEST(HeaderEndpoint, TimesAddTheZoneAndTheStoredNanoseconds) {
  const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  // The odd nanoseconds are lost in the text, which stops at the second, but "ctNs" must give them
  // in full: 1609459200123456789.
  const int64_t winter = 1609459200 * int64_t(1000000000) + 123456789;  // 2021-01-01
  const int64_t summer = 1625097600 * int64_t(1000000000);              // 2021-07-01
  // The zone is worked out for each of the two times. When both give the same result it appears
  // once, otherwise the two are joined with " / " in the order created, modified.
  struct Case {
    const char* tz;
    int64_t created, modified;
    const char* ct;
    const char* mt;
    const char* zone;
  } cases[] = {
      {"UTC0", 1500000000, -1, "1970-01-01 00:00:01", "1969-12-31 23:59:59", "+00:00 UTC"},
      {"UTC0", INT64_MIN, INT64_MAX, "1677-09-21 00:12:43", "2262-04-11 23:47:16", "+00:00 UTC"},
      {"EST5", winter, winter, "2020-12-31 19:00:00", "2020-12-31 19:00:00", "-05:00 EST"},
      {berlin, winter, winter, "2021-01-01 01:00:00", "2021-01-01 01:00:00", "+01:00 CET"},
      // Daylight saving time changes between the two.
      {berlin, winter, summer, "2021-01-01 01:00:00", "2021-07-01 02:00:00",
       "+01:00 CET / +02:00 CEST"},
      // A zone whose abbreviation is its offset, half an hour off the hour.
      {"<+0330>-3:30", winter, winter, "2021-01-01 03:30:00", "2021-01-01 03:30:00", "+03:30"},
      {"<-0930>9:30", winter, winter, "2020-12-31 14:30:00", "2020-12-31 14:30:00", "-09:30"},
  };
  test::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.ct);
    ScopedTz tz(c.tz);
    HeaderFields f = sampleFields();
    f.createTime = c.created;
    f.modifyTime = c.modified;
    OpenDatabase db;
    openDatabase(db, saveHeader(tmp, f));
    auto handler = [&](const auto& req, auto& res) { handleHeader(db, req, res); };
    // The closing brace is left off so that the same text serves both replies: the plain one adds
    // only the brace, the other first adds the three extra members after "cm".
    std::string plain = std::string(R"({"magic":"AB\u0000\u0000","ver":3,"pgsz":16384,"nf":41,)") +
                        R"("tp":1,"tc":2,"ct":")" + c.ct + R"(","mt":")" + c.mt +
                        R"(","fs":40,"fc":7,"gf":9223372036854775813,"cm":"abc\u0000\u0000xy")";
    // Only the exact value 1 switches the extra members on. An empty value, another word or an
    // unrelated parameter must leave the reply unchanged byte for byte.
    for (const char* target : {"/api/header", "/api/header?times=0",
                               "/api/header?times=", "/api/header?times=yes", "/api/header?tz=1"}) {
      EXPECT_EQ(test::get(handler, target).body, plain + "}\n") << target;
    }
    EXPECT_EQ(test::get(handler, "/api/header?times=1").body,
              plain + R"(,"tz":")" + c.zone + R"(","ctNs":)" + std::to_string(c.created) +
                  R"(,"mtNs":)" + std::to_string(c.modified) + "}\n");
  }
}

}  // namespace
}  // namespace orvik

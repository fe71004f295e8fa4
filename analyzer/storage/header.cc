/*
 * Decodes the header block from disk at each request and replies with it as JSON, without using
 * the copy taken at open. The shared lock covers just the path and the read; the decoded value
 * owns its strings, so the reply is built after the lock is released. A failed open is the one
 * case that gives an error.
 */
#include "storage/header.h"

#include <cstdio>
#include <ctime>
#include <shared_mutex>

#include "http/reply.h"
#include "layout/byte_order.h"
#include "storage/db.h"
#include "storage/text.h"

namespace orvik {

namespace {

constexpr int64_t NS_PER_SEC = 1000000000;

}  // namespace

void writeJson(JsonWriter& w, const HdrInfo& h) {
  w.beginObject();
  w.field("magic", h.Magic);
  w.field("ver", h.Version);
  w.field("pgsz", h.PageSize);
  w.field("nf", h.NextFree);
  w.field("tp", h.TablePage);
  w.field("tc", h.TableCount);
  w.field("ct", h.CreateTime);
  w.field("mt", h.ModifyTime);
  w.field("fs", h.FreeStart);
  w.field("fc", h.FreeCount);
  w.field("gf", h.GlobalFlags);
  w.field("cm", h.Comment);
  w.endObject();
}

std::string timeText(int64_t ns) {
  // Floor division: -1 ns lies in the second before 1970.
  int64_t sec = ns / NS_PER_SEC;
  // Division truncates toward zero: -1 gives 0 with remainder -1, so sec drops to -1, while
  // -1000000000 divides evenly and stays at -1.
  if (ns % NS_PER_SEC < 0) sec--;
  time_t t = time_t(sec);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

HdrInfo pHdrInfo(const HeaderBlock& b) {
  const uint8_t* p = b.data();
  HdrInfo h;
  h.Magic.assign(reinterpret_cast<const char*>(p + header_block::kMagic), 4);
  h.Version = le32(p + header_block::kFormatVersion);
  h.PageSize = le32(p + header_block::kPageSizeField);
  h.NextFree = le32(p + header_block::kNextFreePageId);
  h.TablePage = le32(p + header_block::kFirstTablePage);
  h.TableCount = le32(p + header_block::kTableCount);
  // The unsigned value is taken as signed, so eight 0xFF bytes mean -1 ns, just before 1970.
  h.CreateTime = timeText(int64_t(le64(p + header_block::kCreateTime)));
  h.ModifyTime = timeText(int64_t(le64(p + header_block::kModifyTime)));
  h.FreeStart = le32(p + header_block::kFirstFreePage);
  h.FreeCount = le32(p + header_block::kFreePageCount);
  h.GlobalFlags = le64(p + header_block::kGlobalFlags);
  h.Comment = nulTrim(p + header_block::kComment, header_block::kCommentSize);
  return h;
}

std::optional<HdrInfo> rHdrInfo(const std::string& fp) {
  PageFile f(fp);
  if (!f.ok()) return std::nullopt;
  // readAt can fail after filling part of the buffer, so a failure clears it whole, while a short
  // read is kept: a 100-byte file yields its numeric fields and an empty Comment.
  HeaderBlock b{};
  // The outcome is ignored on purpose: what the read did not fill stays zero.
  if (f.readAt(0, b.data(), kHeaderBlockSize) < 0) b.fill(0);
  return pHdrInfo(b);
}

void hdrH(Db& db, const Request&, Response& res) {
  std::optional<HdrInfo> h;
  {
    std::shared_lock lock(db.mu);
    h = rHdrInfo(db.fp);
  }
  if (!h) return jw(res, errObj("err"));
  jw(res, *h);
}

}  // namespace orvik

// The header block, decoded field by field from the file at every request.
//
// Layout (4,096 bytes at offset 0, little-endian): magic (4 bytes) at 0,
// version u32 at 4, page size u32 at 8, next free page u32 at 12, first table
// page u32 at 16, table count u32 at 20, create and modify time (i64 ns since
// 1970 UTC) at 24 and 32, free start u32 at 40, free count u32 at 44, global
// flags u64 at 48, comment (512 bytes, zero-padded) at 312.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/json.h"
#include "http/message.h"
#include "storage/page.h"

namespace orvik {

struct Db;

struct HdrInfo {
  std::string Magic;  // bytes 0 to 3 as stored, zero bytes included
  uint32_t Version = 0;
  uint32_t PageSize = 0;
  uint32_t NextFree = 0;
  uint32_t TablePage = 0;
  uint32_t TableCount = 0;
  std::string CreateTime;  // time text
  std::string ModifyTime;  // time text
  uint32_t FreeStart = 0;
  uint32_t FreeCount = 0;
  uint64_t GlobalFlags = 0;
  std::string Comment;  // trailing zero bytes removed
};

void writeJson(JsonWriter& w, const HdrInfo& h);

// "YYYY-MM-DD HH:MM:SS" of ns nanoseconds since 1970 UTC in the local zone,
// taken down to the whole second toward the past. Every value of the signed
// 64-bit range lies between the years 1677 and 2262.
std::string timeText(int64_t ns);

// Decodes every field of a header block.
HdrInfo pHdrInfo(const HeaderBlock& b);

// Reads the header block of the file at fp (bytes past the end of a short
// file read as zero) and decodes it. Nothing when the file cannot be opened.
std::optional<HdrInfo> rHdrInfo(const std::string& fp);

// "/api/header": the header block as on disk now, or {"e":"err"}.
void hdrH(Db& db, const Request& req, Response& res);

}  // namespace orvik

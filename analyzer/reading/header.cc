/*
 * Copies the header block into a HeaderInfo, each field from its fixed offset and taken as stored.
 */
#include "reading/header.h"

#include "reading/text.h"

namespace orvik {

HeaderInfo decodeHeaderBlock(const HeaderBlock& block) {
  using namespace header_block;
  const uint8_t* p = block.data();
  HeaderInfo h;
  // The explicit length of 4 keeps zero bytes inside the magic; a C-string read would stop at the
  // first one.
  h.magic.assign(reinterpret_cast<const char*>(p + kMagic), 4);
  h.formatVersion = le32(p + kFormatVersion);
  h.pageSize = le32(p + kPageSizeField);
  h.nextFreePage = le32(p + kNextFreePageId);
  h.firstTablePage = le32(p + kFirstTablePage);
  h.tableCount = le32(p + kTableCount);
  h.createTimeNs = int64_t(le64(p + kCreateTime));
  h.modifyTimeNs = int64_t(le64(p + kModifyTime));
  h.firstFreePage = le32(p + kFirstFreePage);
  h.freePageCount = le32(p + kFreePageCount);
  h.globalFlags = le64(p + kGlobalFlags);
  h.comment = trimTrailingZeros(std::span<const uint8_t>(p + kComment, kCommentSize));
  return h;
}

}  // namespace orvik

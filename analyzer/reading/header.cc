#include "reading/header.h"

#include "reading/text.h"

namespace orvik {

HeaderInfo decodeHeaderBlock(const HeaderBlock& block, FieldLocations* locations) {
  using namespace header_block;
  const uint8_t* p = block.data();
  HeaderInfo h;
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
  if (locations) {
    FieldLocations& at = *locations;
    at.bytesField(kMagic, FieldKind::Text, "magic", ValueForm::Text,
                  std::span<const uint8_t>(p + kMagic, kMagicSize));
    at.unsignedField(kFormatVersion, 4, FieldKind::Number, "format version", h.formatVersion);
    at.unsignedField(kPageSizeField, 4, FieldKind::Number, "page size", h.pageSize);
    at.unsignedField(kNextFreePageId, 4, FieldKind::Number, "next free page id", h.nextFreePage);
    at.link(kFirstTablePage, 4, "first table page", h.firstTablePage);
    at.unsignedField(kTableCount, 4, FieldKind::Count, "table count", h.tableCount);
    at.signedField(kCreateTime, 8, FieldKind::Time, "create time", h.createTimeNs);
    at.signedField(kModifyTime, 8, FieldKind::Time, "modify time", h.modifyTimeNs);
    at.link(kFirstFreePage, 4, "first free page", h.firstFreePage);
    at.unsignedField(kFreePageCount, 4, FieldKind::Count, "free page count", h.freePageCount);
    at.unsignedField(kGlobalFlags, 8, FieldKind::Number, "global flags", h.globalFlags);
    at.bytesField(kComment, FieldKind::Text, "comment", ValueForm::Text,
                  std::span<const uint8_t>(p + kComment, kCommentSize));
  }
  return h;
}

}  // namespace orvik

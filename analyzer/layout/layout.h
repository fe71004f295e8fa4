// Where everything lies in an Orvik database file: every offset, size and
// type code, named once. The readers and the writer both use these names;
// doc/format.md is the prose version of this file.
#pragma once

#include <array>
#include <cstdint>

namespace orvik {

// A file is a header block followed by pages counted from 1; page 0 means
// "no page" and is never read.
constexpr uint32_t kHeaderBlockSize = 4096;
constexpr uint32_t kPageSize = 16384;

// File offset of page pageId, computed in 64 bits from the 32-bit
// pageId - 1, so page 0 lands far beyond the end of any file.
constexpr uint64_t pageFileOffset(uint32_t pageId) {
  return uint64_t(uint32_t(pageId - 1)) * kPageSize + kHeaderBlockSize;
}

// Byte 0 of every page.
enum class PageType : uint8_t {
  Free = 0,  // also a page never written
  Table = 1,
  Data = 2,
  Heap = 3,
  IndexMeta = 4,
  IndexData = 5,
};

// The header block (little-endian).
namespace header_block {
constexpr uint32_t kMagic = 0;  // four bytes of text
constexpr uint32_t kMagicSize = 4;
// The magic of an Orvik database file.
constexpr std::array<uint8_t, kMagicSize> kOrvikMagic{'O', 'R', 'V', 'K'};
constexpr uint32_t kFormatVersion = 4;    // u32
constexpr uint32_t kPageSizeField = 8;    // u32, reported only
constexpr uint32_t kNextFreePageId = 12;  // u32
constexpr uint32_t kFirstTablePage = 16;  // u32
constexpr uint32_t kTableCount = 20;      // u32
constexpr uint32_t kCreateTime = 24;      // i64, nanoseconds since 1970 UTC
constexpr uint32_t kModifyTime = 32;      // i64
constexpr uint32_t kFirstFreePage = 40;   // u32, start of the free-page chain
constexpr uint32_t kFreePageCount = 44;   // u32
constexpr uint32_t kGlobalFlags = 48;     // u64
constexpr uint32_t kComment = 312;        // zero-padded text
constexpr uint32_t kCommentSize = 512;
}  // namespace header_block

// The prefix every page shares (little-endian).
namespace page_prefix {
constexpr uint32_t kPageType = 0;    // one byte, a PageType
constexpr uint32_t kNextPage = 8;    // u32, next page of the page's chain
constexpr uint32_t kPrevPage = 12;   // u32
constexpr uint32_t kUsedBytes = 16;  // u32, header included
}  // namespace page_prefix

// A page on the free-page chain holds only the next free page id.
namespace free_page {
constexpr uint32_t kNextFreePage = 0;  // u32, big-endian
}  // namespace free_page

// Table pages: table entries back to back, each a fixed part and a variable
// part (the schema registry).
namespace table_page {
constexpr uint32_t kFirstEntry = 20;
constexpr uint32_t kEntryFixedSize = 80;
constexpr uint32_t kName = 0;  // zero-filled text
constexpr uint32_t kNameSize = 24;
constexpr uint32_t kFlags = 24;  // one byte
constexpr uint8_t kDeletedFlag = 0x80;
constexpr uint32_t kRowCount = 32;            // u64
constexpr uint32_t kFirstHeapPage = 40;       // u32
constexpr uint32_t kFirstDataPage = 48;       // u32
constexpr uint32_t kRowSize = 56;             // u16
constexpr uint32_t kRegistryLength = 58;      // u16, length of the variable part
constexpr uint32_t kFirstIndexMetaPage = 64;  // u32
// In the schema registry, the type byte of a master field.
constexpr uint8_t kDroppedFieldFlag = 0x80;
constexpr uint8_t kFieldTypeMask = 0x7F;
}  // namespace table_page

// Field types of the schema registry. Integers are signed and big-endian.
enum class FieldType : uint8_t {
  Int8 = 1,
  Int16 = 2,
  Int32 = 3,
  Int64 = 4,
  Text16 = 5,
  Text32 = 6,
  Text64 = 7,
  Text128 = 8,
  Text256 = 9,
};

// Bytes a value of a field type takes in a row; 0 for an unknown code.
constexpr uint32_t fieldTypeWidth(uint8_t code) {
  constexpr uint32_t widths[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256};
  return code < sizeof widths / sizeof widths[0] ? widths[code] : 0;
}

// Index-meta pages: index descriptors back to back.
namespace index_meta_page {
constexpr uint32_t kFirstDescriptor = 20;
constexpr uint32_t kDescriptorSize = 60;
constexpr uint32_t kName = 0;  // zero-filled text
constexpr uint32_t kNameSize = 24;
constexpr uint32_t kIndexType = 24;       // one byte, an IndexType
constexpr uint32_t kFieldCount = 25;      // one byte
constexpr uint32_t kFieldPositions = 26;  // one byte each
constexpr uint32_t kEntryPage = 44;       // u32, the tree's first node
constexpr uint32_t kFlags = 56;           // one byte
constexpr uint8_t kDeletedFlag = 0x80;
}  // namespace index_meta_page

enum class IndexType : uint8_t {
  Time = 1,
  Primary = 2,
  String = 3,
  Compose = 4,
  BTree = 5,
};

// Index data pages: one node of an index tree. Inside an entry everything
// is big-endian; doc/format.md has the entry layout of each index type.
namespace index_data_page {
constexpr uint32_t kEntryLength = 22;  // u16
constexpr uint32_t kEntryCount = 24;   // u32
constexpr uint32_t kLeafFlag = 28;     // one byte, 1 = leaf
constexpr uint32_t kFirstEntry = 32;
// An entry length below this is not usable; such pages use the default.
constexpr uint32_t kSmallestEntryLength = 5;
constexpr uint32_t kDefaultEntryLength = 12;
constexpr uint32_t kStringKeySize = 16;  // String index: the key text
}  // namespace index_data_page

// The entry length a node really uses, from its stored entry length.
constexpr uint32_t effectiveEntryLength(uint16_t stored) {
  return stored < index_data_page::kSmallestEntryLength ? index_data_page::kDefaultEntryLength
                                                        : stored;
}

// Inside index entries (big-endian). Compose and BTree entries end in the
// page link (4 bytes) and, before it, the primary key (8 bytes).
namespace index_entry {
constexpr uint32_t kTimeFrom = 0;       // u64
constexpr uint32_t kTimeTo = 8;         // u64
constexpr uint32_t kTimePageLink = 16;  // u32
constexpr uint32_t kTimeSize = 20;
constexpr uint32_t kPrimaryKey = 0;       // u64
constexpr uint32_t kPrimaryPageLink = 8;  // u32
constexpr uint32_t kPrimarySize = 12;
constexpr uint32_t kStringKey = 0;          // 16 bytes of text
constexpr uint32_t kStringPrimaryKey = 16;  // u64
constexpr uint32_t kStringPageLink = 20;    // u32, leaves only
constexpr uint32_t kStringSize = 24;
constexpr uint32_t kPageLinkSize = 4;
constexpr uint32_t kPrimaryKeySize = 8;
constexpr uint32_t kComposeKeySize = 8;  // each u64 key of a Compose entry
}  // namespace index_entry

// Data pages: rows back to back, each a u32 LE length and the stored bytes
// (an 8-byte big-endian primary key, the schema-version byte, the values).
namespace data_page {
constexpr uint32_t kRowCount = 20;  // u32
constexpr uint32_t kMinKey = 24;    // u64, big-endian
constexpr uint32_t kMaxKey = 32;    // u64, big-endian
constexpr uint32_t kFirstRow = 40;
constexpr uint32_t kRowLengthSize = 4;
constexpr uint32_t kPrimaryKeySize = 8;
}  // namespace data_page

}  // namespace orvik

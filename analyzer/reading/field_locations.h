// Where each field a decoder reads lies in its page or block: offset,
// length, what kind of field it is, its name and its value as read. The
// decoders fill a FieldLocations when they are given one, as they read, so
// the byte view of a page shows exactly what the decoded views read.
//
// Values are kept in their stored form (a number and whether it is signed,
// or the field's bytes and field-type code); their texts are made by the
// API layer. Every location is cut at the end of the bytes that exist: one
// that starts at or past the end is dropped, one that passes it is
// shortened.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvik {

enum class FieldKind : uint8_t {
  PageType,  // the page-type byte
  Link,      // a page id another page or block is reached by
  Count,     // a count or a length of something that follows
  Number,    // any other integer (flags, versions, sizes)
  Key,       // a primary key or an index key
  Text,      // fixed-width text (names, magic, comment, String keys)
  Time,      // nanoseconds since 1970 UTC
  Value,     // a row's field value, read by its field type
  Group,     // a whole structure holding other fields (row, entry, descriptor)
};

// How the value of a location reads.
enum class ValueForm : uint8_t {
  None,      // a group: the name says what it is
  Unsigned,  // number
  Signed,    // number, as int64_t
  Text,      // bytes, trailing zero bytes removed
  Hex,       // bytes
  ByteList,  // bytes, each a small number (positions)
  Field,     // bytes, read by fieldType as a row's field value
};

struct FieldLocation {
  uint32_t offset = 0;
  uint32_t length = 0;
  FieldKind kind = FieldKind::Number;
  std::string name;
  ValueForm form = ValueForm::None;
  uint64_t number = 0;
  std::vector<uint8_t> bytes;
  uint8_t fieldType = 0;  // for ValueForm::Field
  bool isLink = false;    // number is the page id linked to
};

class FieldLocations {
 public:
  // Locations are cut at limit, the bytes that exist.
  explicit FieldLocations(uint32_t limit) : limit_(limit) {}

  uint32_t limit() const { return limit_; }
  const std::vector<FieldLocation>& all() const { return all_; }

  void add(FieldLocation location) {
    if (location.offset >= limit_) return;
    if (location.length > limit_ - location.offset) location.length = limit_ - location.offset;
    all_.push_back(std::move(location));
  }
  void unsignedField(uint64_t offset, uint32_t length, FieldKind kind, std::string name,
                     uint64_t value) {
    if (offset >= limit_) return;
    add({uint32_t(offset),
         length,
         kind,
         std::move(name),
         ValueForm::Unsigned,
         value,
         {},
         0,
         false});
  }
  void signedField(uint64_t offset, uint32_t length, FieldKind kind, std::string name,
                   int64_t value) {
    if (offset >= limit_) return;
    add({uint32_t(offset),
         length,
         kind,
         std::move(name),
         ValueForm::Signed,
         uint64_t(value),
         {},
         0,
         false});
  }
  void link(uint64_t offset, uint32_t length, std::string name, uint32_t pageId) {
    if (offset >= limit_) return;
    add({uint32_t(offset),
         length,
         FieldKind::Link,
         std::move(name),
         ValueForm::Unsigned,
         pageId,
         {},
         0,
         true});
  }
  void bytesField(uint64_t offset, FieldKind kind, std::string name, ValueForm form,
                  std::span<const uint8_t> bytes, uint8_t fieldType = 0) {
    if (offset >= limit_) return;
    add({uint32_t(offset), uint32_t(bytes.size()), kind, std::move(name), form, 0,
         std::vector<uint8_t>(bytes.begin(), bytes.end()), fieldType, false});
  }
  void group(uint64_t offset, uint64_t length, std::string name) {
    if (offset >= limit_) return;
    add({uint32_t(offset),
         uint32_t(std::min<uint64_t>(length, limit_)),
         FieldKind::Group,
         std::move(name),
         ValueForm::None,
         0,
         {},
         0,
         false});
  }

 private:
  uint32_t limit_;
  std::vector<FieldLocation> all_;
};

// The common page prefix (type, next, previous, used bytes) of page, as
// every page but a free one has it.
void notePagePrefix(std::span<const uint8_t> page, FieldLocations* locations);

}  // namespace orvik

/*
 * Turns type codes, times, row bytes and field locations into the short texts that replies show.
 * Row texts are produced by templates that write pieces to an output object, either a std::string
 * or a JSON string being written, so both forms have the same wording. For a row, rowVersionOf
 * finds the table and schema version, forEachRowField walks the fields, and putFieldValue writes
 * each value. Field locations reuse the same value and time formatting.
 */
#include "api/display_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "reading/data_page.h"
#include "reading/text.h"

namespace orvik {

// The code is the index into the table. Code 0 and codes past the end both give "?", so a damaged
// byte still has a name.
std::string_view fieldTypeName(uint8_t code) {
  static constexpr std::string_view names[] = {"?",      "int8",   "int16",  "int32",   "int64",
                                               "16byte", "32byte", "64byte", "128byte", "256byte"};
  return code < std::size(names) ? names[code] : "?";
}

std::string_view indexTypeName(uint8_t code) {
  static constexpr std::string_view names[] = {"?",      "Time",    "Primary",
                                               "String", "Compose", "BTree"};
  return code < std::size(names) ? names[code] : "?";
}

std::string_view censusTypeName(uint8_t code) {
  static constexpr std::string_view names[] = {"free", "table", "data", "heap", "imeta", "idata"};
  return code < std::size(names) ? names[code] : "other";
}

namespace {

// The local broken-down time of ns nanoseconds since 1970 UTC, taken down to
// the whole second toward the past; UTC when the local zone cannot give it.
struct tm localTime(int64_t ns) {
  constexpr int64_t kNsPerSecond = 1000000000;
  // Floor division: -1 ns lies in the second before 1970.
  int64_t seconds = ns / kNsPerSecond;
  // Division truncates toward zero, so a negative remainder means the quotient is one too high:
  // -1500000000 ns gives -1 with remainder -500000000, corrected to -2.
  if (ns % kNsPerSecond < 0) seconds--;
  time_t t = time_t(seconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) gmtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string localZoneText(int64_t ns) {
  struct tm tm = localTime(ns);
  // Seconds east of UTC for this very moment, so summer and winter times in one zone can give
  // different offsets.
  long offset = tm.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  // The sign is already kept, so the divisions work on a positive number: -12600 becomes 12600,
  // giving 3 hours and 210 % 60 = 30 minutes, written "-03:30".
  if (offset < 0) offset = -offset;
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, offset / 3600, offset / 60 % 60);
  std::string text(buf, size_t(n));
  // Zones without a name of letters ("<+0330>-3:30") have their offset as
  // their abbreviation: the offset says it already.
  std::string_view name = tm.tm_zone ? tm.tm_zone : "";
  if (!name.empty() && std::isalpha(uint8_t(name[0]))) text.append(" ").append(name);
  return text;
}

std::string headerZoneText(int64_t createNs, int64_t modifyNs) {
  std::string create = localZoneText(createNs), modify = localZoneText(modifyNs);
  // Two zone texts appear only when they differ, as when one time falls in winter and the other in
  // summer: "+01:00 CET / +02:00 CEST".
  return create == modify ? create : create + " / " + modify;
}

std::string localTimeText(int64_t ns) {
  struct tm tm = localTime(ns);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::vector<std::string> versionFieldNames(const TableInfo& table, const SchemaVersion& version) {
  std::vector<std::string> names;
  for (uint8_t position : version.fieldPositions) {
    // A position outside the table's fields still adds an entry, so the names stay one for one
    // with version.fieldPositions.
    if (position >= table.fields.size()) {
      names.push_back("?");
    } else {
      const FieldDef& f = table.fields[position];
      names.push_back(f.dropped ? f.name + " (dropped)" : f.name);
    }
  }
  return names;
}

namespace {

// Where the texts of a row go: a std::string, or a JSON string value being
// written. Each piece is either text or an integer in decimal.
struct TextOut {
  std::string& out;
  void text(std::string_view s) { out.append(s); }
  template <class Int>
  void integer(Int v) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars has room
    // for it and its error code needs no check.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
  }
};

// Writes into a string value that the caller has begun and will end; the pieces between become one
// JSON string.
struct JsonStringOut {
  JsonWriter& w;
  void text(std::string_view s) { w.stringPart(s); }
  template <class Int>
  void integer(Int v) {
    w.integerPart(v);
  }
};

// Types 1 to 4 are signed big-endian integers of 1, 2, 4 and 8 bytes: type 2 with bytes FF FE
// gives -2. Bytes past the type's width are ignored. A field too short for its integer type, like
// one of any other type, is written as text without its trailing zeros, or as "(empty)" when
// nothing remains.
template <class Out>
void putFieldValue(Out& out, std::span<const uint8_t> bytes, uint8_t typeCode) {
  const uint8_t* b = bytes.data();
  if (typeCode == 1 && bytes.size() >= 1) return out.integer(int8_t(b[0]));
  if (typeCode == 2 && bytes.size() >= 2) return out.integer(int16_t(be16(b)));
  if (typeCode == 3 && bytes.size() >= 4) return out.integer(int32_t(be32(b)));
  if (typeCode == 4 && bytes.size() >= 8) return out.integer(int64_t(be64(b)));
  std::string_view text = trailingZerosTrimmed(bytes);
  out.text(text.empty() ? std::string_view("(empty)") : text);
}

// Every piece of the row description: "v<version>", then ", name=value"
// for each field. A name or value that ends in a cut UTF-8 sequence is
// always followed by ASCII, so the pieces escape as the whole text would.
template <class Out>
void putRowDescription(Out& out, std::span<const uint8_t> rowData, uint8_t schemaVersion,
                       std::span<const TableInfo> tables, const VersionOwners* owners) {
  if (rowData.empty()) return;
  out.text("v");
  out.integer(schemaVersion);
  // The first byte of rowData is not a field: the version shown comes from the schemaVersion
  // argument, and the fields start at the second byte. A row of one byte, or of a version without
  // an owner, is therefore just "v3", say.
  if (rowData.size() == 1) return;
  RowVersion row = rowVersionOf(schemaVersion, tables, owners);
  if (!row.version) return;
  forEachRowField(rowData.subspan(1), *row.table, *row.version,
                  [&](const FieldDef& field, std::span<const uint8_t> bytes) {
                    out.text(", ");
                    out.text(field.name);
                    out.text("=");
                    putFieldValue(out, bytes, field.typeCode);
                  });
}

constexpr size_t kPreviewBytes = 64;

}  // namespace

std::string fieldValueText(std::span<const uint8_t> bytes, uint8_t typeCode) {
  std::string text;
  TextOut out{text};
  putFieldValue(out, bytes, typeCode);
  return text;
}

// An empty or unknown name gives all the tables, so a row can still be matched by its version
// number alone. A known name gives a view of that one entry in the caller's storage, which must
// outlive the result.
std::span<const TableInfo> rowTables(std::span<const TableInfo> tables, const std::string& name) {
  if (name.empty()) return tables;
  auto it = std::find_if(tables.begin(), tables.end(),
                         [&](const TableInfo& t) { return t.name == name; });
  if (it == tables.end()) return tables;
  return tables.subspan(size_t(it - tables.begin()), 1);
}

void writeStoredBytesPreview(JsonWriter& w, std::span<const uint8_t> stored) {
  // The dots mark a cut: 64 stored bytes are shown whole, while 65 show the first 64 followed by
  // "...".
  w.hexString(stored.data(), std::min(stored.size(), kPreviewBytes),
              stored.size() > kPreviewBytes ? "..." : "");
}

std::string describeRowData(std::span<const uint8_t> rowData, uint8_t schemaVersion,
                            std::span<const TableInfo> tables, const VersionOwners* owners) {
  std::string text;
  TextOut out{text};
  putRowDescription(out, rowData, schemaVersion, tables, owners);
  return text;
}

void writeRowDescription(JsonWriter& w, std::span<const uint8_t> rowData, uint8_t schemaVersion,
                         std::span<const TableInfo> tables, const VersionOwners* owners) {
  // The string is begun and ended here whatever the row holds, so an empty row still yields a
  // valid JSON value, "".
  w.beginString();
  JsonStringOut out{w};
  putRowDescription(out, rowData, schemaVersion, tables, owners);
  w.endString();
}

// Calls each once per field, in the order forEachRowField visits them, and not at all for a row
// without field bytes or with an unknown version. The value text lives in one buffer that is
// cleared for the next field, so a callback that keeps it must copy it.
void forEachRowValueText(std::span<const uint8_t> rowData, uint8_t schemaVersion,
                         std::span<const TableInfo> tables, const VersionOwners* owners,
                         const std::function<void(std::string_view, std::string_view)>& each) {
  if (rowData.size() < 2) return;
  RowVersion row = rowVersionOf(schemaVersion, tables, owners);
  if (!row.version) return;
  std::string value;
  forEachRowField(rowData.subspan(1), *row.table, *row.version,
                  [&](const FieldDef& field, std::span<const uint8_t> bytes) {
                    value.clear();
                    TextOut out{value};
                    putFieldValue(out, bytes, field.typeCode);
                    each(field.name, value);
                  });
}

std::string_view fieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::PageType:
      return "type";
    case FieldKind::Link:
      return "link";
    case FieldKind::Count:
      return "count";
    case FieldKind::Number:
      return "number";
    case FieldKind::Key:
      return "key";
    case FieldKind::Text:
      return "text";
    case FieldKind::Time:
      return "time";
    case FieldKind::Value:
      return "value";
    case FieldKind::Group:
      return "group";
  }
  // Reached only by a kind that matches none of the cases above.
  return "number";
}

std::string locationValueText(const FieldLocation& location) {
  switch (location.form) {
    case ValueForm::None:
      return "";
    case ValueForm::Unsigned:
      return std::to_string(location.number);
    case ValueForm::Signed:
      // The number is held unsigned, so signed values are cast back: all 64 bits set reads as -1.
      // A time is nanoseconds since 1970 and is shown as local date and time; only the Signed form
      // gets this treatment.
      if (location.kind == FieldKind::Time) return localTimeText(int64_t(location.number));
      return std::to_string(int64_t(location.number));
    case ValueForm::Text:
      return trimTrailingZeros(location.bytes);
    case ValueForm::Hex:
      return hexText(location.bytes);
    case ValueForm::ByteList: {
      std::string list;
      // The separator goes before each byte but the first, so bytes 01 00 FF give "1, 0, 255" and
      // no bytes give an empty text.
      for (uint8_t b : location.bytes) list += (list.empty() ? "" : ", ") + std::to_string(b);
      return list;
    }
    case ValueForm::Field:
      return fieldValueText(location.bytes, location.fieldType);
  }
  return "";
}

}  // namespace orvik

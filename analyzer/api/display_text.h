// The texts the replies show for decoded values: type names, times, field
// values and the one-line description of a row.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "output/json.h"
#include "reading/catalog.h"
#include "reading/field_locations.h"

namespace orvik {

// "int8" ... "256byte" for field-type codes 1 to 9, "?" otherwise.
std::string_view fieldTypeName(uint8_t code);

// "Time", "Primary", "String", "Compose", "BTree" for 1 to 5, "?" otherwise.
std::string_view indexTypeName(uint8_t code);

// "free", "table", "data", "heap", "imeta", "idata" for census type codes 0
// to 5, "other" otherwise.
std::string_view censusTypeName(uint8_t code);

// "YYYY-MM-DD HH:MM:SS" of ns nanoseconds since 1970 UTC in the local zone,
// taken down to the whole second toward the past. Every value of the signed
// 64-bit range lies between the years 1677 and 2262.
std::string localTimeText(int64_t ns);

// The local zone localTimeText shows ns in: its offset from UTC and its
// abbreviation, "+01:00 CET", "-05:00 EST", "+00:00 UTC"; the offset alone
// ("+03:30") for a zone whose abbreviation is not a name.
std::string localZoneText(int64_t ns);

// The zone of the header's create and modify times: localZoneText of both
// when they agree, else "<create zone> / <modify zone>" (a change of
// daylight saving time lies between them).
std::string headerZoneText(int64_t createNs, int64_t modifyNs);

// A version's field names: the field at each position, with " (dropped)"
// after a dropped one; "?" for a position past the table's fields.
std::vector<std::string> versionFieldNames(const TableInfo& table, const SchemaVersion& version);

// Text of one field value: signed big-endian integers for codes 1 to 4 (1,
// 2, 4 and 8 bytes), otherwise the bytes with trailing zero bytes removed,
// or "(empty)" when nothing remains. An integer code given fewer bytes than
// its width is rendered as text.
std::string fieldValueText(std::span<const uint8_t> bytes, uint8_t typeCode);

// "v<version>, name=value, ..." of a row's data (version byte first). The
// version is taken from the first table of tables that has one numbered
// schemaVersion (owners, when given, names that table for every number);
// empty data gives "".
std::string describeRowData(std::span<const uint8_t> rowData, uint8_t schemaVersion,
                            std::span<const TableInfo> tables,
                            const VersionOwners* owners = nullptr);

// The tables whose versions describe rows: the first table named name alone,
// or the whole catalog when name is empty or names no table.
std::span<const TableInfo> rowTables(std::span<const TableInfo> tables, const std::string& name);

// "type", "link", "count", "number", "key", "text", "time", "value",
// "group": the name of a field kind in the byte view.
// The field values describeRowData shows for a row, one at a time:
// each(field name, value text) in row order, nothing for a row whose
// version no table of tables has. The texts are those of the description,
// without the ", " and "=" around them.
void forEachRowValueText(std::span<const uint8_t> rowData, uint8_t schemaVersion,
                         std::span<const TableInfo> tables, const VersionOwners* owners,
                         const std::function<void(std::string_view, std::string_view)>& each);

std::string_view fieldKindName(FieldKind kind);

// Text of a located field's value as the decoded views show it: decimal
// integers (unsigned where the format is unsigned), times as localTimeText,
// text with trailing zero bytes removed, hex of raw bytes, positions as
// "0, 1, 2", row values as
// fieldValueText; "" for a group.
std::string locationValueText(const FieldLocation& location);

// The row description, and the hex of a stored row's first 64 bytes ("..."
// after it when there are more), written straight into w as JSON string
// values.
void writeRowDescription(JsonWriter& w, std::span<const uint8_t> rowData, uint8_t schemaVersion,
                         std::span<const TableInfo> tables, const VersionOwners* owners = nullptr);
void writeStoredBytesPreview(JsonWriter& w, std::span<const uint8_t> stored);

}  // namespace orvik

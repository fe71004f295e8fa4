// The texts the replies show for decoded values: type names, times, field
// values and the one-line description of a row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "http/json.h"
#include "reading/catalog.h"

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
// schemaVersion; empty data gives "".
std::string describeRowData(std::span<const uint8_t> rowData, uint8_t schemaVersion,
                            std::span<const TableInfo> tables);

// The tables whose versions describe rows: the first table named name alone,
// or the whole catalog when name is empty or names no table.
std::span<const TableInfo> rowTables(std::span<const TableInfo> tables, const std::string& name);

// Hex of a stored row's first 64 bytes, "..." after it when there are more.
std::string storedBytesPreview(std::span<const uint8_t> stored);

// The row description and the stored-bytes preview written straight into w
// as JSON string values: the same texts, without building them first.
void writeRowDescription(JsonWriter& w, std::span<const uint8_t> rowData, uint8_t schemaVersion,
                         std::span<const TableInfo> tables);
void writeStoredBytesPreview(JsonWriter& w, std::span<const uint8_t> stored);

}  // namespace orvik

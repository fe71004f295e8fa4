// A decoded row's values as JSON, the one form every reply that carries row
// values writes them in (the rows export, file comparison).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "output/json.h"
#include "reading/catalog.h"
#include "reading/data_page.h"

namespace orvik {

// {"<field>":value,...}: the fields of version in its order, named as the
// registry names them; dropped fields take no bytes and are left out. An
// integer field (int8 to int64) is a JSON number with all its digits, any
// other field a string of its bytes with trailing zero bytes removed (bytes
// that are not UTF-8 written as U+FFFD). The values stop where the next one
// would pass the row's bytes; null when the row's version is unknown.
//
// Written straight onto a string, with each field's key escaped once: the
// rows export writes millions of rows with one writer.
class RowValuesWriter {
 public:
  explicit RowValuesWriter(const TableInfo& table);

  // Appends the values of fieldBytes (the row data after the version byte)
  // as version of table reads them; null when version is null. table is
  // the one the writer was made for.
  void append(std::string& out, const TableInfo& table, std::span<const uint8_t> fieldBytes,
              const SchemaVersion* version) const;

 private:
  std::vector<std::string> keys_;  // "<name>": of each field, escaped
};

// True for the integer field types (int8 to int64).
bool isIntegerType(uint8_t typeCode);
// A signed big-endian integer field's value; bytes hold the field's width.
int64_t integerValue(const FieldDef& field, std::span<const uint8_t> bytes);

// One field's value as the row values write it.
void appendFieldValue(std::string& out, const FieldDef& field, std::span<const uint8_t> bytes);

// The row values as a value of w.
void writeRowValues(JsonWriter& w, std::span<const uint8_t> fieldBytes, const TableInfo& table,
                    const SchemaVersion* version);

// The same for a stored row, decoded by table's version of its number
// (null when the table has none).
void writeRowValues(JsonWriter& w, const StoredRow& row, const TableInfo& table);

// One field's value as a value of w.
void writeFieldValue(JsonWriter& w, const FieldDef& field, std::span<const uint8_t> bytes);

}  // namespace orvik

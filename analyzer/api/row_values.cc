/*
 * Turns the stored bytes of a row into JSON text. Each value passes through appendFieldValue,
 * which picks a number or a string; RowValuesWriter joins the values into one object using keys it
 * escaped when it was built. The writeRowValues functions build a writer for a single row and hand
 * the finished text to the JsonWriter as raw output, so a loop over many rows should keep one
 * RowValuesWriter instead.
 */
#include "api/row_values.h"

#include "layout/byte_order.h"
#include "reading/table_rows.h"
#include "reading/text.h"

namespace orvik {

// Relies on the codes from Int8 to Int64 being one unbroken range with no other type inside it.
bool isIntegerType(uint8_t typeCode) {
  return typeCode >= uint8_t(FieldType::Int8) && typeCode <= uint8_t(FieldType::Int64);
}

// The cast to the narrow signed type comes before widening, so the sign is kept: bytes FF FE of an
// Int16 are 0xFFFE, which gives -2. Any other type code falls to the default and reads eight
// bytes, so callers test isIntegerType first.
int64_t integerValue(const FieldDef& field, std::span<const uint8_t> bytes) {
  switch (FieldType(field.typeCode)) {
    case FieldType::Int8:
      return int8_t(bytes[0]);
    case FieldType::Int16:
      return int16_t(be16(bytes.data()));
    case FieldType::Int32:
      return int32_t(be32(bytes.data()));
    default:
      return int64_t(be64(bytes.data()));
  }
}

void appendFieldValue(std::string& out, const FieldDef& field, std::span<const uint8_t> bytes) {
  // An integer given fewer bytes than its width is written as text.
  if (isIntegerType(field.typeCode) && bytes.size() >= field.width)
    return appendDecimal(out, integerValue(field, bytes));
  appendJsonString(out, trailingZerosTrimmed(bytes));
}

RowValuesWriter::RowValuesWriter(const TableInfo& table) {
  keys_.reserve(table.fields.size());
  // Dropped fields get a key too, so that a key's index equals the field's position in
  // table.fields.
  for (const FieldDef& field : table.fields) {
    std::string key;
    appendJsonString(key, field.name);
    key += ':';
    keys_.push_back(std::move(key));
  }
}

void RowValuesWriter::append(std::string& out, const TableInfo& table,
                             std::span<const uint8_t> fieldBytes,
                             const SchemaVersion* version) const {
  if (!version) {
    out += "null";
    return;
  }
  out += '{';
  // Row data of the version byte alone has no values, as the data-page
  // view reads it, even for fields that take no bytes.
  if (!fieldBytes.empty()) {
    bool first = true;
    forEachRowField(fieldBytes, table, *version,
                    [&](const FieldDef& field, std::span<const uint8_t> bytes) {
                      if (!first) out += ',';
                      first = false;
                      // The position comes from the field's address, which works only because
                      // forEachRowField hands out references into table.fields itself, not copies.
                      out += keys_[size_t(&field - table.fields.data())];
                      appendFieldValue(out, field, bytes);
                    });
  }
  out += '}';
}

void writeRowValues(JsonWriter& w, std::span<const uint8_t> fieldBytes, const TableInfo& table,
                    const SchemaVersion* version) {
  std::string values;
  RowValuesWriter(table).append(values, table, fieldBytes, version);
  w.raw(values);
}

void writeRowValues(JsonWriter& w, const StoredRow& row, const TableInfo& table) {
  std::span<const uint8_t> data = row.rowData();
  const SchemaVersion* version = rowSchemaVersion(table, row);
  // The version byte is cut off only when the version is known; otherwise append writes null
  // without looking at the data.
  writeRowValues(w, version ? data.subspan(1) : data, table, version);
}

void writeFieldValue(JsonWriter& w, const FieldDef& field, std::span<const uint8_t> bytes) {
  std::string value;
  appendFieldValue(value, field, bytes);
  w.raw(value);
}

}  // namespace orvik

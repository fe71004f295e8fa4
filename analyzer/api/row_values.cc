#include "api/row_values.h"

#include <charconv>

#include "layout/byte_order.h"
#include "reading/table_rows.h"
#include "reading/text.h"

namespace orvik {

namespace {

template <class Int>
void appendInteger(std::string& out, Int v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, size_t(res.ptr - buf));
}

}  // namespace

void appendFieldValue(std::string& out, const FieldDef& field, std::span<const uint8_t> bytes) {
  const uint8_t* b = bytes.data();
  // An integer given fewer bytes than its width is written as text.
  if (bytes.size() < field.width) return appendJsonString(out, trailingZerosTrimmed(bytes));
  switch (FieldType(field.typeCode)) {
    case FieldType::Int8:
      return appendInteger(out, int8_t(b[0]));
    case FieldType::Int16:
      return appendInteger(out, int16_t(be16(b)));
    case FieldType::Int32:
      return appendInteger(out, int32_t(be32(b)));
    case FieldType::Int64:
      return appendInteger(out, int64_t(be64(b)));
    default:
      return appendJsonString(out, trailingZerosTrimmed(bytes));
  }
}

RowValuesWriter::RowValuesWriter(const TableInfo& table) {
  keys_.reserve(table.fields.size());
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
  writeRowValues(w, version ? data.subspan(1) : data, table, version);
}

void writeFieldValue(JsonWriter& w, const FieldDef& field, std::span<const uint8_t> bytes) {
  std::string value;
  appendFieldValue(value, field, bytes);
  w.raw(value);
}

}  // namespace orvik

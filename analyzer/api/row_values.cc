#include "api/row_values.h"

#include "layout/byte_order.h"
#include "reading/table_rows.h"
#include "reading/text.h"

namespace orvik {

void writeFieldValue(JsonWriter& w, const FieldDef& field, std::span<const uint8_t> bytes) {
  const uint8_t* b = bytes.data();
  // An integer given fewer bytes than its width is written as text.
  if (bytes.size() < field.width) return w.string(trailingZerosTrimmed(bytes));
  switch (FieldType(field.typeCode)) {
    case FieldType::Int8:
      return w.integer(int8_t(b[0]));
    case FieldType::Int16:
      return w.integer(int16_t(be16(b)));
    case FieldType::Int32:
      return w.integer(int32_t(be32(b)));
    case FieldType::Int64:
      return w.integer(int64_t(be64(b)));
    default:
      return w.string(trailingZerosTrimmed(bytes));
  }
}

void writeRowValues(JsonWriter& w, std::span<const uint8_t> fieldBytes, const TableInfo& table,
                    const SchemaVersion* version) {
  if (!version) return w.null();
  w.beginObject();
  // Row data of the version byte alone has no values, as the data-page
  // view reads it, even for fields that take no bytes.
  if (fieldBytes.empty()) return w.endObject();
  forEachRowField(fieldBytes, table, *version,
                  [&](const FieldDef& field, std::span<const uint8_t> bytes) {
                    w.key(field.name);
                    writeFieldValue(w, field, bytes);
                  });
  w.endObject();
}

void writeRowValues(JsonWriter& w, const StoredRow& row, const TableInfo& table) {
  std::span<const uint8_t> data = row.rowData();
  const SchemaVersion* version = rowSchemaVersion(table, row);
  writeRowValues(w, version ? data.subspan(1) : data, table, version);
}

}  // namespace orvik

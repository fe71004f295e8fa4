// A decoded row's values as JSON, the one form every reply that carries row
// values writes them in (the rows export, file comparison).
#pragma once

#include <span>

#include "output/json.h"
#include "reading/catalog.h"
#include "reading/data_page.h"

namespace orvik {

// {"<field>":value,...}: the fields of version in its order, named as the
// registry names them; dropped fields take no bytes and are left out. An
// integer field (int8 to int64) is a JSON number with all its digits, any
// other field a string of its bytes with trailing zero bytes removed (bytes
// that are not UTF-8 written as U+FFFD). fieldBytes are the row data after
// the version byte; the values stop where the next one would pass them.
// null when version is null.
void writeRowValues(JsonWriter& w, std::span<const uint8_t> fieldBytes, const TableInfo& table,
                    const SchemaVersion* version);

// The same for a stored row, decoded by table's version of its number
// (null when the table has none).
void writeRowValues(JsonWriter& w, const StoredRow& row, const TableInfo& table);

// One field's value as writeRowValues writes it.
void writeFieldValue(JsonWriter& w, const FieldDef& field, std::span<const uint8_t> bytes);

}  // namespace orvik

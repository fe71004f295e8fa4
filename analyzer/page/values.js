// Values as people read them: a row's fields one by one, epoch-second times
// as UTC dates, keys of secondary B+ trees by the types of the fields they
// cover, and a page's rows as CSV or JSON.

import { listOf } from './format.js';

// Index type whose keys are epoch-second times; the fields it covers hold
// epoch seconds as well.
const TIME_INDEX = 1;
const SECONDARY_BTREE_INDEX = 5;

// Field types by their name in the catalog: integers (stored big-endian,
// signed) and their width; texts are zero-padded to their size.
const INTEGER_WIDTHS = { int8: 1, int16: 2, int32: 4, int64: 8 };
export const isIntegerType = typeName => Object.prototype.hasOwnProperty.call(INTEGER_WIDTHS, typeName);

const pad = (n, width = 2) => String(n).padStart(width, '0');

// "2024-03-11 09:15:42 UTC" for a count of seconds since 1970 (a number or
// a text of digits); null when it is not an integer or lies outside the
// dates a browser can show.
export function utcText(seconds) {
  const text = String(seconds).trim();
  if (!/^-?\d+$/.test(text)) return null;
  const ms = Number(text) * 1000;
  if (!Number.isFinite(ms) || Math.abs(ms) > 8.64e15) return null;
  const d = new Date(ms);
  if (d.getUTCFullYear() < 0 || d.getUTCFullYear() > 9999) return null;
  return pad(d.getUTCFullYear(), 4) + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate()) + ' ' +
    pad(d.getUTCHours()) + ':' + pad(d.getUTCMinutes()) + ':' + pad(d.getUTCSeconds()) + ' UTC';
}

// The names of the master fields that a time index of `table` covers: their
// values are epoch seconds.
export function timeFieldNames(table) {
  const masters = listOf(table && table.masterFields), names = new Set();
  for (const index of listOf(table && table.idxs)) {
    if (index.type !== TIME_INDEX) continue;
    for (const position of listOf(index.flds)) if (masters[position]) names.add(masters[position].name);
  }
  return names;
}

// The master field a version's field name stands for (a live one first).
function masterField(table, name) {
  const masters = listOf(table && table.masterFields);
  return masters.find(f => f.name === name && !f.dropped) || masters.find(f => f.name === name) || null;
}

// The names of the fields whose values a row of version `ver` holds, in
// order: the version's fields without the dropped ones, which take no bytes.
export function versionFieldNames(table, ver) {
  const version = listOf(table && table.versions).find(v => v.ver === ver);
  if (!version) return [];
  return listOf(version.fields).map(String).filter(name => !name.endsWith(' (dropped)') && name !== '?');
}

// A row's field values as [{name, value}]: the service's per-field list
// (`fv`, [{n, v}]) when the reply has one; otherwise read from the row's text
// "v<ver>, name=value, ...", each value running up to the next field's
// ", name=", so a value may itself hold commas.
export function rowFields(row, table) {
  if (Array.isArray(row.fv)) return row.fv.map(f => ({ name: String(f.n), value: String(f.v) }));
  const text = String(row.decoded || ''), names = versionFieldNames(table, row.sv), fields = [];
  let at = text.indexOf(', ');
  for (let i = 0; i < names.length && at >= 0; i++) {
    const marker = ', ' + names[i] + '=';
    if (!text.startsWith(marker, at)) break;
    const start = at + marker.length;
    const next = i + 1 < names.length ? text.indexOf(', ' + names[i + 1] + '=', start) : -1;
    fields.push({ name: names[i], value: text.slice(start, next < 0 ? text.length : next) });
    at = next;
  }
  return fields;
}

// The columns of a page's field table: every field of the versions that
// wrote its rows, in the order the versions list them (first version first),
// so rows of several versions stand side by side.
export function fieldColumns(rowsWithFields) {
  const columns = [];
  for (const { fields } of rowsWithFields) for (const f of fields) if (!columns.includes(f.name)) columns.push(f.name);
  return columns;
}

// A field value as shown: {text, raw} where raw (the stored number) is set
// when the text is a date.
export function readableValue(name, value, timeNames) {
  if (timeNames.has(name)) {
    const date = utcText(value);
    if (date) return { text: date, raw: value };
  }
  return { text: value, raw: null };
}

// Hex text to bytes; null when it is not whole bytes of hex.
function hexBytes(hex) {
  if (!/^([0-9a-fA-F]{2})*$/.test(hex)) return null;
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return bytes;
}

function signedBigEndian(bytes) {
  let value = 0n;
  for (const b of bytes) value = (value << 8n) | BigInt(b);
  const bits = BigInt(bytes.length * 8);
  return value >= 1n << (bits - 1n) ? value - (1n << bits) : value;
}

const textOf = bytes => {
  let end = bytes.length;
  while (end > 0 && bytes[end - 1] === 0) end--;
  return new TextDecoder().decode(bytes.subarray(0, end));
};

// One key part as a field of type `typeName` stored it in the key: an integer
// field as 8 bytes, a text field as its stored bytes.
const keyPartWidth = master => (isIntegerType(master.typeName) ? 8 : Number(master.sz) || 0);

// A key of a secondary B+ tree as the service sent it (the key bytes in hex,
// or a decimal for an 8-byte key), read field by field by the types of the
// fields the index covers: [{name, text, raw}], or null when the key's length
// does not match those fields.
export function secondaryKeyParts(key, index, table) {
  const masters = listOf(table && table.masterFields);
  const covered = listOf(index && index.flds).map(p => masters[p]);
  if (!covered.length || covered.some(m => !m)) return null;
  const timeNames = timeFieldNames(table);
  if (/^\d+$/.test(key) && covered.length === 1 && isIntegerType(covered[0].typeName)) {
    return [{ name: covered[0].name, ...readableValue(covered[0].name, key, timeNames) }];
  }
  const bytes = hexBytes(key);
  if (!bytes || covered.reduce((n, m) => n + keyPartWidth(m), 0) !== bytes.length) return null;
  let at = 0;
  return covered.map(master => {
    const part = bytes.subarray(at, at + keyPartWidth(master));
    at += part.length;
    const value = isIntegerType(master.typeName) ? String(signedBigEndian(part)) : textOf(part);
    return { name: master.name, ...readableValue(master.name, value, timeNames) };
  });
}

// A key of any index as shown: {text, raw}; raw is the key as stored when
// the text reads it differently. Time keys "from ~ to" become dates; keys
// of a secondary B+ tree are read by their fields' types.
export function readableKey(key, index, table) {
  const text = String(key);
  if (index && index.type === TIME_INDEX) {
    const parts = text.split(' ~ ').map(utcText);
    if (parts.length && parts.every(Boolean)) return { text: parts.join(' ~ '), raw: text };
  }
  if (index && index.type === SECONDARY_BTREE_INDEX) {
    const parts = secondaryKeyParts(text, index, table);
    if (parts) {
      const shown = parts.map(p => (parts.length > 1 ? p.name + '=' : '') + p.text).join(', ');
      if (shown !== text) return { text: shown, raw: text };
    }
  }
  return { text, raw: null };
}

// A page's rows for export: position, primary key, version, each field by
// name (the values as the service gave them), the row's text and its hex.
export function exportRecords(rows, table) {
  return rows.map(row => {
    const fields = {};
    for (const f of rowFields(row, table)) fields[f.name] = f.value;
    return { i: row.i, pk: row.pk, sv: row.sv, fields, decoded: row.decoded, h: row.h };
  });
}

const csvCell = value => {
  const text = value === undefined || value === null ? '' : String(value);
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
};

// CSV with a heading line; a field a row's version lacks is an empty cell.
export function rowsAsCsv(records) {
  const columns = fieldColumns(records.map(r => ({ fields: Object.keys(r.fields).map(name => ({ name })) })));
  const lines = [['#', 'pk', 'version', ...columns, 'decoded', 'hex']];
  for (const r of records) lines.push([r.i, r.pk, r.sv, ...columns.map(c => r.fields[c]), r.decoded, r.h]);
  return lines.map(line => line.map(csvCell).join(',')).join('\r\n') + '\r\n';
}

// JSON of the records; primary keys stay exact (texts beyond 2^53 stay texts).
export const rowsAsJson = records => JSON.stringify(records, null, 2) + '\n';

// Counts of a table's master fields in use and dropped.
export const activeFieldCount = table => listOf(table.masterFields).filter(f => !f.dropped).length;
export const droppedFieldCount = table => listOf(table.masterFields).filter(f => f.dropped).length;

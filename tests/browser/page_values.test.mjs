// The page's reading of values, without a browser: rows split into fields,
// dates, keys of secondary B+ trees by their fields' types, CSV quoting.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rowFields, utcText, readableKey, secondaryKeyParts, rowsAsCsv, exportRecords } from '../../analyzer/page/values.js';

const field = (name, typeName, sz, dropped = false) => ({ name, typeName, sz, dropped });
const TABLE = {
  name: 't',
  masterFields: [field('id', 'int64', 8), field('note', 'text16', 16), field('old', 'text16', 16, true),
    field('at', 'int64', 8), field('small', 'int8', 1)],
  versions: [{ ver: 1, fields: ['id', 'note', 'old (dropped)'] }, { ver: 2, fields: ['id', 'note', 'at'] }],
  idxs: [{ name: 'ix_at', type: 1, flds: [3] }, { name: 'ix_note_small', type: 5, flds: [1, 4] }],
};

test('a row\'s text splits into its version\'s fields, values with commas and "=" kept whole', () => {
  const cases = [
    ['v2, id=1, note=a, b, at=5', 2, [['id', '1'], ['note', 'a, b'], ['at', '5']]],
    // A value that holds ", at=" of an earlier field's name is still one value.
    ['v2, id=1, note=x, id=2, at=5', 2, [['id', '1'], ['note', 'x, id=2'], ['at', '5']]],
    // Dropped fields take no bytes and have no value.
    ['v1, id=7, note=(empty)', 1, [['id', '7'], ['note', '(empty)']]],
    // A row cut short by the page shows the fields that were read.
    ['v2, id=9', 2, [['id', '9']]],
    // A version the table does not have: no fields.
    ['v9, id=1', 9, []],
    ['', 0, []],
  ];
  for (const [decoded, sv, want] of cases) {
    assert.deepEqual(rowFields({ decoded, sv }, TABLE).map(f => [f.name, f.value]), want, decoded);
  }
  // Per-field values from the service win over the text.
  assert.deepEqual(rowFields({ decoded: 'v2, id=1', sv: 2, fv: [{ n: 'id', v: 1 }] }, TABLE), [{ name: 'id', value: '1' }]);
});

test('epoch seconds read as UTC dates; what is no date stays as it is', () => {
  for (const [seconds, want] of [
    [0, '1970-01-01 00:00:00 UTC'],
    ['1710148542', '2024-03-11 09:15:42 UTC'],
    [-1, '1969-12-31 23:59:59 UTC'],
    ['253402300799', '9999-12-31 23:59:59 UTC'],
    ['253402300800', null],
    ['18446744073709551615', null],
    ['12a', null],
    ['', null],
  ]) assert.equal(utcText(seconds), want, String(seconds));
  assert.deepEqual(readableKey('0 ~ 60', TABLE.idxs[0], TABLE), { text: '1970-01-01 00:00:00 UTC ~ 1970-01-01 00:01:00 UTC', raw: '0 ~ 60' });
  assert.deepEqual(readableKey('0 ~ x', TABLE.idxs[0], TABLE), { text: '0 ~ x', raw: null });
});

test('a secondary key is read by the types of the fields it covers', () => {
  const text = Buffer.from('Oslo').toString('hex').padEnd(32, '0');
  const minusTwo = 'fffffffffffffffe';
  assert.deepEqual(secondaryKeyParts(text + minusTwo, TABLE.idxs[1], TABLE),
    [{ name: 'note', text: 'Oslo', raw: null }, { name: 'small', text: '-2', raw: null }]);
  assert.deepEqual(readableKey(text + minusTwo, TABLE.idxs[1], TABLE), { text: 'note=Oslo, small=-2', raw: text + minusTwo });
  // A key whose length does not match the fields stays hex.
  assert.equal(secondaryKeyParts(text, TABLE.idxs[1], TABLE), null);
  assert.deepEqual(readableKey(text, TABLE.idxs[1], TABLE), { text, raw: null });
  // A field position past the registry: nothing to read it by.
  assert.equal(secondaryKeyParts(text, { type: 5, flds: [9] }, TABLE), null);
});

test('CSV quotes cells with commas, quotes and line breaks; a field a version lacks is empty', () => {
  const rows = [
    { i: 0, pk: 1, sv: 1, decoded: 'v1, id=1, note=say "hi"', h: 'ab' },
    { i: 1, pk: '18446744073709551615', sv: 2, decoded: 'v2, id=2, note=a\nb, at=3', h: 'cd' },
  ];
  assert.equal(rowsAsCsv(exportRecords(rows, TABLE)), [
    '#,pk,version,id,note,at,decoded,hex',
    '0,1,1,1,"say ""hi""",,"v1, id=1, note=say ""hi""",ab',
    '1,18446744073709551615,2,2,"a\nb",3,"v2, id=2, note=a\nb, at=3",cd',
    '',
  ].join('\r\n'));
});

// Readable values: rows by field (versions side by side), epoch-second times
// as UTC dates with the stored number on hover, keys of secondary B+ trees by
// their fields' types; copy buttons; a page's rows as CSV and JSON.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { session, demo, settled, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => ({ demo: demo('demo.db', dir) }));
  await s.ctx.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: BASE.replace(/\/$/, '') });
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;
const at = view => BASE + view + (view.includes('?') ? '&' : '?') + 'db=' + s.dir + '/demo.db';
async function open(view, body) {
  await page().goto('about:blank');
  await page().goto(at(view));
  await settled(page(), body);
}

// The field table as {heads, rows: [{cells: [[text, title]], summary}]}.
const fieldTable = () => page().$eval('#dpContent .vtbl', t => ({
  heads: [...t.tHead.rows[0].cells].map(c => c.textContent),
  rows: [...t.tBodies[0].rows].map(tr => ({
    summary: tr.title,
    cells: [...tr.cells].map(td => {
      const hover = td.querySelector('[title]:not(button)');
      return [td.textContent, hover ? hover.title : null, td.classList.contains('absent')];
    }),
  })),
}));

// "2024-03-11 10:15:42 UTC" for epoch seconds, computed here independently.
const utc = seconds => new Date(Number(seconds) * 1000).toISOString().replace('T', ' ').replace(/\.\d+Z$/, ' UTC');

// Rebuilds a row's text ("v4, id=201, ...") from its field cells, the stored
// number where a cell shows a date: it must equal the service's text.
function rowTextFromCells(heads, cells) {
  const parts = ['v' + cells[2][0].replace(/^v/, '')];
  for (let c = 3; c < heads.length; c++) {
    const [text, stored, absent] = cells[c];
    if (!absent) parts.push(heads[c] + '=' + (stored ?? text));
  }
  return parts.join(', ');
}

test('a data page that mixes versions: one column per field, versions side by side, times as dates', async () => {
  const mixed = s.data.demo.tables.orders.data[3];
  await open(`#/data/${mixed}?tb=orders`, '#dpContent');
  const { heads, rows } = await fieldTable();
  assert.deepEqual(heads, ['#', 'PK', 'Ver', 'id', 'customer_id', 'product_id', 'qty', 'amount_cents', 'status', 'placed_at']);
  const versions = new Set(rows.map(r => r.cells[2][0]));
  assert.deepEqual([...versions].sort(), ['v3', 'v4'], 'the page mixes both versions');
  for (const row of rows) {
    assert.equal(rowTextFromCells(heads, row.cells), row.summary, 'the cells say what the row text says');
    const [placedText, placedStored, placedAbsent] = row.cells[9];
    if (row.cells[2][0] === 'v3') {
      assert.deepEqual([placedText, placedAbsent, row.cells[8][2]], ['', true, true], 'a v3 row has no status or placed_at');
    } else {
      assert.equal(placedText, utc(placedStored));
      assert.match(placedText, /^202\d-\d\d-\d\d \d\d:\d\d:\d\d UTC$/);
    }
  }
  // The row texts below are the same rows, unchanged.
  const summaries = await page().$$eval('#dpContent .data-table tbody tr', trs => trs.map(tr => tr.cells[3].textContent));
  assert.deepEqual(summaries, rows.map(r => r.summary));
  await shot(page(), 'data-page-fields');
});

test('values that hold commas stay whole; the service\'s per-field values are used when it sends them', async () => {
  const events = s.data.demo.tables.events;
  s.requests.length = 0;
  await open(`#/data/${events.data[0]}?tb=events`, '#dpContent');
  const { heads, rows } = await fieldTable();
  assert.deepEqual(heads, ['#', 'PK', 'Ver', 'id', 'at', 'kind', 'customer_id', 'payload']);
  for (const row of rows) assert.equal(rowTextFromCells(heads, row.cells), row.summary);
  assert.ok(rows.every(r => /, session \d+$/.test(r.cells[7][0])), 'payloads keep their ", session N"');
  assert.ok(rows.every(r => r.cells[4][0] === utc(r.cells[4][1])), 'event times are dates');
  // The page asks for the values one by one (fields=1), and the service's
  // values are the cells, the stored number where a cell shows a date.
  const asked = s.requests.filter(u => u.includes('/api/data-page?'));
  assert.deepEqual(asked.map(u => new URL(u).searchParams.get('fields')), ['1']);
  const reply = await (await fetch(asked[0])).json();
  assert.equal(reply.rs.length, rows.length);
  reply.rs.forEach((r, i) => {
    assert.deepEqual(r.fv.map(f => f.n), heads.slice(3));
    assert.deepEqual(r.fv.map(f => f.v), rows[i].cells.slice(3).map(([text, stored]) => stored ?? text));
  });

  // With per-field values in the reply ("fv"), the page shows those: here a
  // payload that reads like another field.
  await page().route('**/api/data-page?*', async route => {
    const response = await route.fetch();
    const reply = await response.json();
    for (const r of reply.rs) r.fv = [{ n: 'id', v: String(r.pk) }, { n: 'kind', v: 'x, id=7' }];
    await route.fulfill({ response, json: reply });
  });
  try {
    await open(`#/data/${events.data[0]}?tb=events`, '#dpContent');
    const withValues = await fieldTable();
    assert.deepEqual(withValues.heads, ['#', 'PK', 'Ver', 'id', 'kind']);
    assert.deepEqual(withValues.rows[0].cells.slice(3).map(c => c[0]), ['1', 'x, id=7']);
  } finally {
    await page().unrouteAll();
  }
});

test('index keys: time ranges as dates, secondary keys by their fields\' types', async () => {
  const { orders, customers } = s.data.demo.tables;
  const keys = () => page().$$eval('#idxContent .data-table tbody tr td:nth-child(2)', tds => tds.map(td => {
    const hover = td.querySelector('[title]:not(button)');
    return [td.textContent, hover ? hover.title : null];
  }));
  // A time index: "from ~ to" in epoch seconds.
  await open(`#/index/orders/ix_orders_placed/${orders.indexes.ix_orders_placed.leaves[0]}`, '#idxContent');
  for (const [text, stored] of await keys()) {
    const [from, to] = stored.split(' ~ ');
    assert.equal(text, `${utc(from)} ~ ${utc(to)}`);
  }
  // A secondary B+ tree over a 16-byte text field: the city, the bytes on hover.
  await open(`#/index/customers/ix_customers_city/${customers.indexes.ix_customers_city.leaves[0]}`, '#idxContent');
  const cities = await keys();
  for (const [text, stored] of cities) {
    assert.match(stored, /^[0-9a-f]{32}$/);
    assert.equal(text, Buffer.from(stored, 'hex').toString('utf8').replace(/\0+$/, ''));
  }
  assert.equal(cities[0][0], 'Bergen');
  await shot(page(), 'index-text-keys');
  // Over an integer field the key is already its number.
  await open(`#/index/orders/ix_orders_amount/${orders.indexes.ix_orders_amount.leaves[0]}`, '#idxContent');
  assert.ok((await keys()).every(([text, stored]) => /^\d+$/.test(text) && stored === null));
});

test('copy buttons copy page ids, keys and hex; rows export as CSV and JSON', async () => {
  const orders = s.data.demo.tables.orders;
  const mixed = orders.data[3];
  await open(`#/data/${mixed}?tb=orders`, '#dpContent');
  const clip = () => page().evaluate(() => navigator.clipboard.readText());
  await page().click('#dpContent .node-bar button.copy');
  assert.equal(await clip(), String(mixed));
  assert.equal(await page().textContent('#status'), `Copied page id ${mixed}`);
  const firstRow = await page().$$eval('#dpContent .data-table tbody tr:first-child td', tds => tds.map(td => td.textContent));
  await page().click('#dpContent .vtbl tbody tr:first-child button.copy');
  assert.equal(await clip(), firstRow[1]);
  await page().click('#dpContent .data-table tbody tr:first-child button.copy');
  assert.equal(await clip(), firstRow[4]);
  await open(`#/index/orders/pk_orders/${orders.indexes.pk_orders.leaves[0]}`, '#idxContent');
  await page().click('#idxContent tbody tr:nth-child(3) button.copy');
  assert.equal(await clip(), '3');
  // Page ids of the heap and free chains.
  await open('#/heap/orders', '#heapContent');
  await page().click('#heapContent tbody tr:nth-child(2) button.copy');
  assert.equal(await clip(), String(orders.heap[1]));
  await open('#/free', '#freeContent');
  await page().click('#freeContent tbody tr:nth-child(1) button.copy');
  assert.equal(await clip(), String(s.data.demo.free[0]));

  // Export: every row, every field; a text with a comma is quoted in CSV.
  await open(`#/data/${mixed}?tb=orders`, '#dpContent');
  const { rows } = await fieldTable();
  const [csvDownload] = await Promise.all([page().waitForEvent('download'), page().click('text=Rows as CSV')]);
  assert.equal(csvDownload.suggestedFilename(), `orders-page-${mixed}.csv`);
  const csv = fs.readFileSync(await csvDownload.path(), 'utf8').split('\r\n');
  assert.equal(csv[0], '#,pk,version,id,customer_id,product_id,qty,amount_cents,status,placed_at,decoded,hex');
  assert.equal(csv.length, rows.length + 2);
  assert.equal(csv[1].split(',')[1], rows[0].cells[1][0]);
  assert.ok(csv.slice(1, -1).every(line => line.includes('"v')), 'the row text, holding commas, is quoted');

  const [jsonDownload] = await Promise.all([page().waitForEvent('download'), page().click('text=Rows as JSON')]);
  assert.equal(jsonDownload.suggestedFilename(), `orders-page-${mixed}.json`);
  const records = JSON.parse(fs.readFileSync(await jsonDownload.path(), 'utf8'));
  assert.equal(records.length, rows.length);
  const v4 = records.find(r => r.sv === 4);
  assert.deepEqual(Object.keys(v4.fields), ['id', 'customer_id', 'product_id', 'qty', 'amount_cents', 'status', 'placed_at']);
  assert.equal(v4.decoded, 'v4, ' + Object.entries(v4.fields).map(([k, v]) => `${k}=${v}`).join(', '));
});

// The table view: stat cards, the field registry with dropped fields, the
// schema versions, the index cards and the storage card.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { session, demo, fixture, openDb, sideTable, trail, shot } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => {
    demo('demo.db', dir);
    fixture('corners', 'corners.db', dir);
  });
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;

// The body of the section whose heading reads `title`.
const section = title => page().locator('#content .sec').filter({
  has: page().locator('.sec-hd', { hasText: new RegExp('^' + title.replace(/[()]/g, '\\$&') + '$') }),
});

const cards = () => page().$$eval('.stats .card', cs => cs.map(c => [...c.children].map(e => e.textContent)));

const indexCards = title => section(title).locator('.idx-card').evaluateAll(els => els.map(e => ({
  icon: e.querySelector('.idx-ic').textContent,
  name: e.querySelector('.idx-nm').textContent,
  badge: e.querySelector('.idx-meta .badge') ? e.querySelector('.idx-meta .badge').className : null,
  meta: [...e.querySelector('.idx-meta').children].map(x => x.textContent),
})));

test('customers: cards, registry with the dropped field struck through in red, versions, indexes, storage', async () => {
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'customers').click();
  assert.deepEqual(await trail(page()), [['Overview', true], ['customers', false]]);
  assert.deepEqual(await page().$$eval('#sideTabs .tbl-item.active .nm', e => e.map(x => x.textContent)), ['customers']);
  assert.deepEqual(await cards(), [
    ['Total Rows', '300'], ['Active Version', 'v2'], ['Active Fields', '5', '1 dropped'],
    ['Schema Versions', '2'], ['Indexes', '3'],
  ]);
  assert.deepEqual(await page().$$eval('.stats .card', cs => cs.map(c => c.classList[1])), ['stripe-blue', 'stripe-teal', 'stripe-amber', 'stripe-violet', 'stripe-red']);

  const reg = section('Master Registry (Field History)');
  assert.equal(await reg.locator('.dot').evaluate(e => getComputedStyle(e).backgroundColor), 'rgb(247, 183, 49)');
  const rows = await reg.locator('tbody tr').evaluateAll(trs => trs.map(tr => {
    const name = getComputedStyle(tr.cells[1]);
    return [...[...tr.cells].map(td => td.textContent), name.color, name.textDecorationLine, name.fontWeight];
  }));
  const blue = ['rgb(91, 155, 213)', 'none', '700'], red = ['rgb(231, 76, 60)', 'line-through', '400'];
  assert.deepEqual(rows, [
    ['0', 'id', 'int64', '8 bytes', 'ACTIVE', ...blue],
    ['1', 'name', '32byte', '32 bytes', 'ACTIVE', ...blue],
    ['2', 'city', '16byte', '16 bytes', 'ACTIVE', ...blue],
    ['3', 'fax', '16byte', '16 bytes', 'DROPPED', ...red],
    ['4', 'email', '32byte', '32 bytes', 'ACTIVE', ...blue],
    ['5', 'tier', 'int8', '1 bytes', 'ACTIVE', ...blue],
  ]);
  assert.deepEqual(await reg.locator('td .badge').evaluateAll(b => b.map(x => x.className)).then(c => [...new Set(c)]),
    ['badge primary', 'badge active', 'badge dropped']);

  // Versions: the current one has the badge and a teal border; the chip of
  // the dropped field is struck through.
  const vers = await section('Schema Versions').locator('.ver-card').evaluateAll(cs => cs.map(c => ({
    head: c.querySelector('.ver-hd').textContent,
    border: getComputedStyle(c).borderTopColor,
    chips: [...c.querySelectorAll('.chip')].map(x => [x.textContent, getComputedStyle(x).textDecorationLine, getComputedStyle(x).color]),
  })));
  const act = n => [n, 'none', 'rgb(78, 205, 196)'];
  assert.deepEqual(vers, [
    { head: 'Version 1', border: 'rgb(26, 26, 46)',
      chips: [act('id'), act('name'), act('city'), ['fax (dropped)', 'line-through', 'rgb(231, 76, 60)']] },
    { head: 'Version 2 CURRENT', border: 'rgb(78, 205, 196)',
      chips: [act('id'), act('name'), act('city'), act('email'), act('tier')] },
  ]);

  assert.deepEqual(await indexCards('Indexes'), [
    { icon: '\u{1F511}', name: 'pk_customers', badge: 'badge primary', meta: ['Primary', 'Fields: id', 'Root: 25'] },
    { icon: '\u{1F524}', name: 'ix_customers_name', badge: 'badge string', meta: ['String', 'Fields: name', 'Root: 41'] },
    { icon: '\u{1F333}', name: 'ix_customers_city', badge: 'badge btree', meta: ['BTree', 'Fields: city', 'Root: 57'] },
  ]);
  assert.deepEqual(await indexCards('Storage'), [
    { icon: '\u{1F4E6}', name: 'Heap Pages (Field Overflow)', badge: null, meta: ['First: 58'] },
  ]);
  await shot(page(), 'table-customers');
});

test('orders, opened from the overview row: composite and time indexes', async () => {
  await openDb(page(), 'demo.db');
  await page().locator('.data-table tbody tr', { hasText: 'orders' }).click();
  assert.deepEqual(await trail(page()), [['Overview', true], ['orders', false]]);
  assert.deepEqual(await indexCards('Indexes'), [
    { icon: '\u{1F511}', name: 'pk_orders', badge: 'badge primary', meta: ['Primary', 'Fields: id', 'Root: 104'] },
    { icon: '\u{1F517}', name: 'ix_orders_cust_prod', badge: 'badge compose',
      meta: ['Compose', 'Fields: customer_id, product_id', 'Root: 137'] },
    { icon: '\u23F0', name: 'ix_orders_placed', badge: 'badge time', meta: ['Time', 'Fields: placed_at', 'Root: 138'] },
    { icon: '\u{1F333}', name: 'ix_orders_amount', badge: 'badge btree', meta: ['BTree', 'Fields: amount_cents', 'Root: 171'] },
  ]);
  assert.deepEqual(await section('Schema Versions').locator('.ver-hd').allTextContents(), ['Version 3', 'Version 4 CURRENT']);
});

test('corner cases: "?" for a field position past the registry, "No indexes", a stored active version of 0', async () => {
  await openDb(page(), 'corners.db');
  await sideTable(page(), 'noprimary').click();
  assert.deepEqual((await indexCards('Indexes'))[0].meta, ['BTree', 'Fields: city, ?', 'Root: 14']);

  await sideTable(page(), 'bare').click();
  assert.equal(await section('Indexes').locator('.empty').textContent(), 'No indexes');
  assert.deepEqual(await cards(), [
    ['Total Rows', '0'], ['Active Version', 'v6'], ['Active Fields', '1'], ['Schema Versions', '1'], ['Indexes', '0'],
  ]);
  assert.deepEqual(await indexCards('Storage'), [
    { icon: '\u{1F4E6}', name: 'Heap Pages (Field Overflow)', badge: null, meta: ['First: 0'] },
  ]);

  // "left" stores 0 as its active version: the sidebar badge reads v1, and
  // no version is marked current.
  assert.equal(await sideTable(page(), 'left').locator('.cnt').textContent(), 'v1');
  await sideTable(page(), 'left').click();
  assert.equal(await section('Schema Versions').locator('.ver-hd').textContent(), 'Version 1');
  assert.equal(await section('Schema Versions').locator('.ver-card.cur').count(), 0);
});

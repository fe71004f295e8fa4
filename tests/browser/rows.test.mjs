// Getting the rows out in the page: the dropped tables under their own
// heading, the Export links (with Salvage) that download every row, and Find
// rows, which reads the whole table with progress and Stop.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { session, demo, tool, openDb, sideTable, trail, shot, settled } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => {
    demo('demo.db', dir);
    tool('orvik-mkdemo', ['--damaged', 'bad.db'], dir);
  });
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;

// The rows the service exports for `query` ("tb=customers"), as parsed lines.
const exported = query => page().evaluate(async q => {
  const text = await (await fetch('/api/rows?' + q)).text();
  return text.split('\n').filter(Boolean).map(line => JSON.parse(line));
}, query);

const droppedEntry = name => page().locator('#sideDropped .tbl-item').filter({ hasText: name });

test('dropped tables: their own heading in the sidebar; the view shows schema, data pages and Export', async () => {
  await openDb(page(), 'demo.db');
  assert.equal(await page().textContent('#droppedTitle'), 'Dropped tables');
  assert.deepEqual(await page().$$eval('#sideDropped .tbl-item', es => es.map(e => [e.querySelector('.nm').textContent, e.querySelector('.cnt').textContent])),
    [['legacy_audit', 'dropped']]);
  assert.equal(await page().locator('#sideTabs .tbl-item').filter({ hasText: 'legacy_audit' }).count(), 0, 'not among the live tables');
  await droppedEntry('legacy_audit').click();
  await page().waitForFunction(() => location.hash.startsWith('#/dropped/legacy_audit'));
  assert.deepEqual(await trail(page()), [['Overview', true], ['legacy_audit', false]]);
  assert.equal(await page().locator('#sideDropped .tbl-item.active .nm').textContent(), 'legacy_audit');
  assert.match(await page().textContent('.dropped-note'), /DROPPED.*marked deleted/);
  const registry = await page().$$eval('#content .data-table tbody tr', trs => trs.map(tr => [...tr.cells].map(td => td.textContent)));
  assert.deepEqual(registry, [['0', 'id', 'int64', '8 bytes', 'ACTIVE'], ['1', 'note', '32byte', '32 bytes', 'ACTIVE']]);
  assert.match(await page().textContent('.ver-card'), /Version 8.*id.*note/);
  assert.equal(await settled(page(), '#droppedPagesInfo'), '1 page, 12 rows');
  assert.deepEqual(await page().$$eval('#droppedPages .chain-pages button', bs => bs.map(b => b.textContent)), ['#215 12']);
  assert.deepEqual(await page().$$eval('.export-link', as => as.map(a => a.getAttribute('href'))),
    ['/api/rows?tb=legacy_audit&fmt=csv&download=1', '/api/rows?tb=legacy_audit&fmt=ndjson&download=1']);
  await shot(page(), 'rows-dropped-table');

  // Its data page, decoded by its own schema; the crumb leads back.
  await page().click('#droppedPages .chain-pages button');
  await settled(page(), '#dpContent');
  assert.deepEqual(await trail(page()), [['legacy_audit', true], ['Data #215', false]]);
  const head = await page().$$eval('#dpContent .vtbl thead th', ths => ths.map(th => th.textContent));
  assert.deepEqual(head, ['#', 'PK', 'Ver', 'id', 'note']);
  const first = await page().$$eval('#dpContent .vtbl tbody tr:first-child td', tds => tds.map(td => td.textContent));
  assert.deepEqual(first.slice(2).map(t => t.trim()), ['v8', '1', 'audit entry']);
  await shot(page(), 'rows-dropped-data-page');
  await page().locator('.breadcrumbs a', { hasText: 'legacy_audit' }).click();
  await page().waitForFunction(() => location.hash.startsWith('#/dropped/legacy_audit'));
});

test('Export downloads every row as CSV or NDJSON; Salvage adds the rows of pages no chain reaches', async () => {
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'customers').click();
  const links = () => page().$$eval('.export-link', as => as.map(a => a.getAttribute('href')));
  assert.deepEqual(await links(), ['/api/rows?tb=customers&fmt=csv&download=1', '/api/rows?tb=customers&fmt=ndjson&download=1']);
  await shot(page(), 'rows-table-rows-section');

  const [csvDownload] = await Promise.all([page().waitForEvent('download'), page().click('.export-link[data-format="csv"]')]);
  assert.equal(csvDownload.suggestedFilename(), 'customers.csv');
  const csv = fs.readFileSync(await csvDownload.path(), 'utf8');
  const lines = csv.split('\r\n');
  assert.equal(lines[0], 'page,row,pk,version,id,name,city,email,tier');
  assert.equal(lines.at(-2), '#end,ok,300');
  assert.equal(lines.length, 300 + 3);

  await page().check('.salvage-switch input');
  assert.deepEqual(await links(), ['/api/rows?tb=customers&fmt=csv&salvage=1&download=1', '/api/rows?tb=customers&fmt=ndjson&salvage=1&download=1']);
  const [ndjsonDownload] = await Promise.all([page().waitForEvent('download'), page().click('.export-link[data-format="ndjson"]')]);
  assert.equal(ndjsonDownload.suggestedFilename(), 'customers.ndjson');
  const records = fs.readFileSync(await ndjsonDownload.path(), 'utf8').trim().split('\n').map(l => JSON.parse(l));
  assert.deepEqual(records.at(-1), { end: 'ok', rows: 300 });
  assert.ok(records.slice(0, -1).every(r => r.source === 'chain'), 'every row of a sound chain is the chain\'s');
});

test('Find rows lists the rows whose field has the value, each opening its data page with the row marked', async () => {
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'customers').click();
  const all = (await exported('tb=customers')).filter(r => r.values);
  const city = all[0].values.city;
  const wanted = all.filter(r => r.values.city === city).map(r => String(r.pk));
  assert.ok(wanted.length > 1 && wanted.length < all.length, 'a city several customers share');

  await page().selectOption('.find-rows select', 'city');
  await page().fill('.find-rows .find-value', city);
  await page().click('.find-rows button[type="submit"]');
  await page().waitForFunction(() => location.hash.startsWith('#/rows/customers?'));
  assert.equal(await settled(page(), '#foundInfo', 'Reading...'), wanted.length + ' rows');
  assert.deepEqual(await trail(page()), [['Overview', true], ['customers', true], [`Rows where city = "${city}"`, false]]);
  const listed = await page().$$eval('#foundRows tbody tr', trs => trs.map(tr => tr.cells[2].textContent));
  assert.deepEqual(listed, wanted);
  const head = await page().$$eval('#foundRows thead th', ths => ths.map(th => th.textContent));
  assert.deepEqual(head.slice(0, 4), ['Page', '#', 'PK', 'Ver']);
  assert.ok(head.includes('city'));
  await shot(page(), 'rows-find-rows');

  const firstPage = await page().$eval('#foundRows tbody tr', tr => tr.cells[0].textContent);
  await page().click('#foundRows tbody tr');
  await settled(page(), '#dpContent');
  assert.equal(await page().evaluate(() => location.hash.split('?')[0]), '#/data/' + firstPage);
  assert.deepEqual(await page().$$eval('#dpContent .vtbl tr.mark', trs => [...new Set(trs.map(tr => tr.dataset.pk))]), [wanted[0]]);

  // By the primary key, and a value no row has.
  await page().goBack();
  await page().selectOption('.find-rows select', 'pk');
  await page().fill('.find-rows .find-value', '7');
  await page().click('.find-rows button[type="submit"]');
  assert.equal(await settled(page(), '#foundInfo', 'Reading...'), '1 row');
  await page().fill('.find-rows .find-value', 'no such key');
  await page().click('.find-rows button[type="submit"]');
  assert.equal(await settled(page(), '#foundInfo', 'Reading...'), '0 rows');
  assert.match(await page().textContent('#foundEnd'), /No row of customers has this value/);
});

test('Find rows shows its progress and stops on Stop', async () => {
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'orders').click();
  // A reply that never comes: the search stays under way until stopped.
  await page().route('**/api/rows?*', () => {});
  await page().fill('.find-rows .find-value', '3');
  await page().click('.find-rows button[type="submit"]');
  await page().locator('#foundProgress .progress-stop').waitFor();
  assert.match(await page().textContent('#foundProgress'), /Finding rows: reading the table/);
  await shot(page(), 'rows-find-progress');
  await page().click('#foundProgress .progress-stop');
  assert.equal(await settled(page(), '#foundInfo', 'Reading...'), 'Stopped');
  assert.match(await page().textContent('#foundEnd'), /Stopped before the end of the table: 0 rows found so far/);
  await page().unroute('**/api/rows?*');
});

test('a damaged table: the rows found, and where and why the walk stopped', async () => {
  await openDb(page(), 'bad.db');
  await sideTable(page(), 'products').click();
  await page().selectOption('.find-rows select', 'pk');
  await page().fill('.find-rows .find-value', '3');
  await page().click('.find-rows button[type="submit"]');
  await settled(page(), '#foundInfo', 'Reading...');
  const end = (await exported('tb=products&f=pk&eq=3')).at(-1);
  assert.equal(end.end, 'damage');
  assert.equal(await page().textContent('#foundInfo'), end.rows + (end.rows === 1 ? ' row' : ' rows'));
  assert.match(await page().textContent('.damage-note'), new RegExp(end.text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
  await shot(page(), 'rows-find-damage');
});

// The space report in the page: the Space view (#/space) with its file bar,
// its sortable table of tables and indexes and its cards per table, each
// name leading to its view; its progress and Stop; and the overview's page
// map coloured by fill (#/overview?by=fill), squares and drawn. With
// ORVIK_BIG_DB set to a big file (orvik-mkdemo --rows), the view and the
// drawn fill map are also shown for it, for screenshots.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session, demo, fbEntry, mapDrawn, settled, tableRows, shot, trail, BASE } from './harness.mjs';

const BIG_DB = process.env.ORVIK_BIG_DB || '';

let s;
before(async () => {
  s = await session(dir => {
    const data = { demo: demo('demo.db', dir) };
    if (BIG_DB) fs.symlinkSync(path.resolve(BIG_DB), path.join(dir, 'big.db'));
    return data;
  });
});
after(async () => { await s?.close(); });
afterEach(async () => {
  await s.page.unrouteAll({ behavior: 'ignoreErrors' });
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;
const explorer = name => page().locator('.sidebar > .tbl-item', { hasText: name });

// The report as the API gives it: the last line of the progress form.
async function spaceReport() {
  const text = await (await fetch(BASE + 'api/space?progress=lines')).text();
  return JSON.parse(text.trim().split('\n').pop());
}

async function open(file, query = '') {
  await page().goto(BASE + query);
  await fbEntry(page(), file).click();
  await page().click('#fbOpenBtn');
  await mapDrawn(page());
}

async function showSpace() {
  await explorer('Space').click();
  await settled(page(), '#spaceInfo');
}

const FILL_COLOURS = ['#26284a', '#2d3a6b', '#2f4f8a', '#2e66a0', '#2c7faa', '#3298a8', '#4cb09c', '#78c487', '#b1d46e', '#f0e05a'];
const rgb = hex => `rgb(${[1, 3, 5].map(i => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
const bucketOf = used => Math.min(9, Math.floor(used * 10 / 16384));

test('the Space view: the file bar, the tables and indexes, a card per table; every name opens its view', async () => {
  await open('demo.db');
  const report = await spaceReport();
  await showSpace();
  assert.match(await page().evaluate(() => location.hash), /^#\/space\?db=/);
  assert.deepEqual(await trail(page()), [['Overview', true], ['Space', false]]);
  assert.equal(await page().textContent('#spaceInfo'), `${report.pages} pages \u00D7 16 KB`);

  // One bar segment per group, in the report's order, its share in its title.
  const segments = await page().$$eval('.space-bar .space-seg', els => els.map(e => ({ title: e.title, grow: e.style.flexGrow })));
  assert.equal(segments.length, report.groups.length);
  report.groups.forEach((g, i) => {
    assert.equal(Number(segments[i].grow), g.pages, `group ${i} width`);
    const share = (g.pages / report.pages * 100).toFixed(1);
    assert.ok(segments[i].title.includes(`${g.pages} page${g.pages === 1 ? '' : 's'} (${share} % of the file)`), segments[i].title);
  });
  const orders = report.groups.findIndex(g => g.kind === 'index' && g.index === 'pk_orders');
  assert.ok(segments[orders].title.startsWith('orders index pk_orders: '), segments[orders].title);

  // The table: a row per table and per index, by pages, the largest first.
  const rows = await tableRows(page(), '#spaceTable');
  assert.equal(rows.length, report.tables.length + report.indexes.length);
  const pagesColumn = rows.map(r => Number(r[2].replace(/,/g, '')));
  assert.deepEqual(pagesColumn, [...pagesColumn].sort((a, b) => b - a));
  const events = rows.find(r => r[0] === 'events');
  const eventsReport = report.tables.find(t => t.name === 'events');
  assert.deepEqual(events.slice(1, 3), ['table', String(eventsReport.dataPages)]);
  assert.equal(events[6], String(eventsReport.rows));
  const placed = rows.find(r => r[0] === 'orders \u203A ix_orders_placed');
  const placedReport = report.indexes.find(x => x.name === 'ix_orders_placed');
  assert.deepEqual([placed[1], placed[6], placed[7]], ['time index', String(placedReport.entries), String(placedReport.levels)]);

  // Sorting: Name ascending, then descending on a second click.
  await page().click('.space-sort[data-column="name"]');
  let names = (await tableRows(page(), '#spaceTable')).map(r => r[0]);
  assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b)));
  assert.equal(await page().getAttribute('.space-sort[data-column="name"] >> xpath=..', 'aria-sort'), 'ascending');
  await page().click('.space-sort[data-column="name"]');
  names = (await tableRows(page(), '#spaceTable')).map(r => r[0]);
  assert.deepEqual(names, [...names].sort((a, b) => b.localeCompare(a)));

  // A card per table: ten fill bars, the rows by version.
  const cards = await page().$$eval('.space-card', els => els.map(e => ({
    name: e.querySelector('.space-card-hd a').textContent,
    bars: e.querySelectorAll('.space-hist i').length,
    versions: [...e.querySelectorAll('.space-ver')].map(v => v.textContent),
  })));
  assert.deepEqual(cards.map(c => c.name), report.tables.map(t => t.name));
  cards.forEach(c => assert.equal(c.bars, 10, c.name));
  assert.deepEqual(cards.find(c => c.name === 'orders').versions, ['v3200', 'v4400']);
  await page().locator('.space-bar').scrollIntoViewIfNeeded();
  await shot(page(), 'space-demo');
  await page().locator('.space-cards').scrollIntoViewIfNeeded();
  await shot(page(), 'space-demo-cards');

  // Names lead to their views: a table, an index, back, a bar segment.
  await page().locator('#spaceTable a', { hasText: /^customers$/ }).click();
  await page().waitForFunction(() => location.hash.startsWith('#/table/customers'));
  await page().goBack();
  await settled(page(), '#spaceInfo');
  await page().locator('#spaceTable a', { hasText: 'orders \u203A pk_orders' }).click();
  await page().waitForFunction(() => location.hash.startsWith('#/index/orders/pk_orders'));
  await page().goBack();
  await settled(page(), '#spaceInfo');
  const free = report.groups.findIndex(g => g.kind === 'free');
  await page().locator('.space-bar .space-seg').nth(free).click();
  await page().waitForFunction(() => location.hash.startsWith('#/free'));
});

test('the Space view shows its progress with Stop, and can run again', async () => {
  await open('demo.db');
  // The report's reply is held back until Stop is clicked.
  let release;
  const held = new Promise(resolve => { release = resolve; });
  await page().route('**/api/space*', async route => { await held; await route.abort(); });
  await explorer('Space').click();
  const stop = page().locator('#spaceProgress .progress-stop');
  await stop.waitFor();
  assert.match(await page().textContent('#spaceProgress'), /^Space report: reading every page of the file/);
  await stop.click();
  release();
  await page().waitForFunction(() => document.getElementById('spaceInfo').textContent === 'Stopped');
  await page().unrouteAll({ behavior: 'ignoreErrors' });
  await page().click('#spaceContent button:has-text("Run it again")');
  await settled(page(), '#spaceInfo');
  assert.match(await page().textContent('#spaceInfo'), /^217 pages/);
});

test('the square map coloured by fill: each page in its fill bucket\'s colour, the legend counting them', async () => {
  await open('demo.db');
  const census = await (await fetch(BASE + 'api/pages')).json();
  await page().click('.map-by button:has-text("Fill")');
  await page().waitForSelector('#pageMap i.own');
  assert.match(await page().evaluate(() => location.hash), /^#\/overview\?by=fill&db=/);
  const squares = await page().$$eval('#pageMap i', els => els.map(e => ({ title: e.title, colour: getComputedStyle(e).backgroundColor })));
  assert.equal(squares.length, census.pages.length);
  const counts = new Array(10).fill(0);
  census.pages.forEach((p, i) => {
    const bucket = bucketOf(Math.round(p.us / 100 * 16384));
    counts[bucket]++;
    assert.equal(squares[i].colour, rgb(FILL_COLOURS[bucket]), `page ${p.id}`);
    assert.ok(squares[i].title.includes(`(fill ${bucket * 10}\u2013${bucket * 10 + 10} %)`), squares[i].title);
  });
  const legend = await page().textContent('#legend');
  counts.forEach((n, bucket) => assert.ok(legend.includes(`${bucket * 10}\u2013${bucket * 10 + 10} %: ${n}`), legend));
  await shot(page(), 'page-map-fill-squares');

  // The address keeps the choice; Type brings the type colours back.
  await page().reload();
  await mapDrawn(page());
  await page().waitForSelector('#pageMap i.own');
  assert.equal(await page().getAttribute('.map-by button:has-text("Fill")', 'aria-pressed'), 'true');
  await page().click('.map-by button:has-text("Type")');
  assert.equal(await page().locator('#pageMap i.own').count(), 0);
  assert.doesNotMatch(await page().evaluate(() => location.hash), /by=fill/);
});

test('the drawn map coloured by fill: each cell in its bucket\'s colour, hover names the fill', async () => {
  await open('demo.db', '?drawn-map-from=0');
  const census = await (await fetch(BASE + 'api/pages')).json();
  await page().click('.map-by button:has-text("Fill")');
  await page().waitForSelector('#legend .legend-fill');
  const canvas = page().locator('#pageMap canvas');
  await canvas.scrollIntoViewIfNeeded();
  const g = await canvas.evaluate(c => ({ columns: +c.dataset.columns, pitch: +c.dataset.pitch }));
  const cellAt = id => ({ x: ((id - 1) % g.columns) * g.pitch, y: Math.floor((id - 1) / g.columns) * g.pitch });
  const pixel = ({ x, y }) => canvas.evaluate((c, [px, py]) => [...c.getContext('2d').getImageData(px, py, 1, 1).data].slice(0, 3), [x, y]);
  for (const p of census.pages.slice(0, 40)) {
    const { x, y } = cellAt(p.id), bucket = bucketOf(Math.round(p.us / 100 * 16384));
    const hex = FILL_COLOURS[bucket];
    assert.deepEqual(await pixel({ x: x + 4, y: y + 4 }), [1, 3, 5].map(i => parseInt(hex.slice(i, i + 2), 16)), `page ${p.id}`);
  }
  const box = await canvas.boundingBox(), first = cellAt(1);
  await page().mouse.move(box.x + first.x + g.pitch / 2 - 1, box.y + first.y + g.pitch / 2 - 1);
  assert.match(await page().textContent('#pageMap .dmap-tip'), /^Page #1\nType: Table\nUsage: /);
  await shot(page(), 'page-map-fill-drawn');
});

test('a big file: the Space view and the drawn fill map', { skip: !BIG_DB && 'ORVIK_BIG_DB not set' }, async () => {
  await open('big.db');
  await explorer('Space').click();
  await page().waitForSelector('#spaceProgress .progress-stop');
  await shot(page(), 'space-big-progress');
  await page().waitForFunction(() => document.getElementById('spaceInfo').textContent !== 'Loading...', null, { timeout: 120000 });
  assert.match(await page().textContent('#spaceInfo'), /pages/);
  await shot(page(), 'space-big');
  await page().locator('.space-cards').scrollIntoViewIfNeeded();
  await shot(page(), 'space-big-cards');
  await page().goto(BASE + '#/overview?by=fill&db=' + encodeURIComponent(path.join(s.dir, 'big.db')));
  await page().waitForSelector('#pageMap canvas');
  await page().waitForFunction(() => !document.querySelector('#mapProgress'), null, { timeout: 120000 });
  await page().locator('#pageMap canvas').scrollIntoViewIfNeeded();
  await shot(page(), 'page-map-fill-big');
});

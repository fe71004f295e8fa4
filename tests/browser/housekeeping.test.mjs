// The header view, a table's heap chain and the free-page chain, each heap
// and free view with its strip over all pages.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { session, demo, fixture, openDb, sideTable, trail, settled, tableRows, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => ({
    demo: demo('demo.db', dir),
    noTables: fixture('no-tables', 'no-tables.db', dir),
  }));
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;
const explorer = name => page().locator('.sidebar > .tbl-item', { hasText: name });
const title = () => page().$eval('#content .sec-hd', e => [e.textContent, getComputedStyle(e.querySelector('.dot')).backgroundColor]);

const TEAL = 'rgb(78, 205, 196)', AMBER = 'rgb(247, 183, 49)', FREE_GREY = 'rgb(138, 138, 168)';
const FAINT = 'rgb(26, 26, 46)';

// Every square of the strip against the census, once the strip has its
// census (the chain's list comes first): highlighted (with the fifth tooltip
// line) exactly for the pages of `ids`.
async function checkStrip(ids, colour, mark) {
  await page().waitForSelector('#strip[data-filled]');
  const census = await (await fetch(BASE + 'api/pages')).json();
  const squares = await page().$$eval('#strip i', els => els.map(e => {
    const st = getComputedStyle(e);
    return [e.title, st.backgroundColor, st.opacity, st.width, st.height];
  }));
  assert.equal(squares.length, census.pages.length);
  const set = new Set(ids);
  census.pages.forEach((p, i) => {
    const on = set.has(p.id);
    const tip = `Page #${p.id}\nType: ${p.ts}\nUsage: ${p.us.toFixed(1)}%\nSize: 16 KB` + (on ? '\n' + mark : '');
    assert.deepEqual(squares[i], [tip, on ? colour : FAINT, on ? '1' : '0.2', '14px', '14px'], `square of page ${p.id}`);
  });
}

// The service's zone as it names it: the tests start it with TZ=UTC.
const ZONE = ' +00:00 UTC';

test('header view: the twelve fields of the header block', async () => {
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'orders').click();
  await explorer('HeaderPage').click();
  await settled(page(), '#hdrContent');
  assert.deepEqual(await trail(page()), [['Overview', true], ['HeaderPage', false]]);
  assert.equal(await page().locator('.tbl-item.active').count(), 0);
  assert.deepEqual(await title(), ['Database Header', TEAL]);
  assert.deepEqual(await page().$$eval('#hdrContent th', e => e.map(x => [x.textContent, x.style.width])), [['Field', '200px'], ['Value', '']]);
  assert.deepEqual(await tableRows(page(), '#hdrContent'), [
    ['Magic', 'ORVK'],
    ['Version', 'v1'],
    ['Page Size', '16384 bytes (16 KB)'],
    ['Next Free Page', '218'],
    ['Table Page (root)', '1'],
    ['Table Count', '4'],
    // Times in the service's local time, with its zone.
    ['Create Time', '2024-03-11 09:15:42' + ZONE],
    ['Modify Time', '2025-01-20 17:03:05' + ZONE],
    ['Free Chain Start', String(s.data.demo.free[0])],
    ['Free Count', '6'],
    ['Global Flags', '5'],
    ['Comment', 'Orvik demo database: customers, orders, products and events of a small shop'],
  ]);
  const look = await page().$eval('#hdrContent tbody tr', tr => [...tr.cells].map(td => {
    const st = getComputedStyle(td);
    return [st.color, st.fontWeight, st.fontFamily.split(',')[0]];
  }));
  assert.deepEqual(look, [['rgb(91, 155, 213)', '700', '"Segoe UI"'], ['rgb(200, 204, 212)', '400', '"Cascadia Code"']]);
  // The stored nanoseconds on hover, every digit as the reply has it (more
  // than a JavaScript number holds), and the second they fall in is the
  // second shown.
  const reply = await (await fetch(BASE + 'api/header?times=1')).text();
  for (const [field, key] of [['Create Time', 'ctNs'], ['Modify Time', 'mtNs']]) {
    const digits = reply.match(new RegExp(`"${key}":(-?\\d+)`))[1];
    const cell = page().locator('#hdrContent tbody tr', { hasText: field }).locator('td:nth-child(2) .readable');
    assert.equal(await cell.getAttribute('title'), `${digits} ns since 1970 UTC`);
    const shown = new Date(Number(BigInt(digits) / 1000000000n) * 1000).toISOString().replace('T', ' ').replace(/\.\d+Z$/, '');
    assert.equal(await cell.textContent(), shown + ZONE);
  }
  await shot(page(), 'header');
});

test('heap-chain view: the chain on a strip of all pages, then its pages with links and fill', async () => {
  const heap = s.data.demo.tables.customers.heap;
  assert.deepEqual(heap.length, 2);
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'customers').click();
  await page().locator('.idx-card', { hasText: 'Heap Pages (Field Overflow)' }).click();
  await settled(page(), '#heapContent');
  assert.deepEqual(await trail(page()), [['Overview', true], ['customers', true], ['Heap Pages', false]]);
  assert.deepEqual(await title(), ['Heap Chain - customers2 heap pages \u00D7 16 KB', AMBER]);
  assert.deepEqual(await page().$$eval('#heapContent th', e => e.map(x => x.textContent)), ['Page ID', 'Next', 'Prev', 'Used', 'Usage']);
  assert.deepEqual(await tableRows(page(), '#heapContent'), [
    [String(heap[0]), String(heap[1]), '0', '14.8 KB', '92.8%'],
    [String(heap[1]), '0', String(heap[0]), '6.0 KB', '37.2%'],
  ]);
  assert.deepEqual(await page().$$eval('#heapContent .usage-bar i', b => b.map(x => Math.round(parseFloat(x.style.width)))),
    [93, 37]);
  await checkStrip(heap, TEAL, '\u2605 Heap Page');
  await shot(page(), 'heap-chain');

  await page().click('.breadcrumbs a:has-text("customers")');
  assert.deepEqual(await trail(page()), [['Overview', true], ['customers', false]]);

  // A table without heap pages.
  await sideTable(page(), 'products').click();
  await page().locator('.idx-card', { hasText: 'Heap Pages (Field Overflow)' }).click();
  await settled(page(), '#heapContent');
  assert.deepEqual(await page().$$eval('#heapContent .empty > div', d => d.map(x => x.textContent)), ['\u{1F4E6}', 'No heap pages']);
  assert.equal(await page().textContent('#heapInfo'), '0 heap pages');
});

test('free-page view: the free chain on a strip, in chain order, the last one ending the list', async () => {
  const free = s.data.demo.free;
  await openDb(page(), 'demo.db');
  await explorer('Free Pages').click();
  await settled(page(), '#freeContent');
  assert.deepEqual(await trail(page()), [['Overview', true], ['Free Pages', false]]);
  assert.deepEqual(await title(), ['Recycled Pages6 free pages \u00D7 16 KB = 96.0 KB', FREE_GREY]);
  assert.deepEqual(await page().$$eval('#freeContent th', e => e.map(x => x.textContent)), ['#', 'Page ID', 'Next Free']);
  assert.deepEqual(await tableRows(page(), '#freeContent'),
    free.map((id, i) => [String(i), String(id), i + 1 < free.length ? String(free[i + 1]) : '0 (end)']));
  await checkStrip(free, FREE_GREY, '\u267B Free Page');
  await shot(page(), 'free-pages');
});

test('a database without tables: "(empty)" comment and "No recycled pages"', async () => {
  await openDb(page(), 'no-tables.db');
  await explorer('HeaderPage').click();
  await settled(page(), '#hdrContent');
  const rows = Object.fromEntries(await tableRows(page(), '#hdrContent'));
  assert.equal(rows.Comment, '(empty)');
  assert.equal(rows['Table Page (root)'], '0');
  await explorer('Free Pages').click();
  await settled(page(), '#freeContent');
  assert.deepEqual(await page().$$eval('#freeContent .empty > div', d => d.map(x => x.textContent)), ['\u267B', 'No recycled pages']);
  assert.equal(await page().textContent('#freeInfo'), '0 free pages');
});

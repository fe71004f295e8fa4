// The page map drawn on a canvas (files of many pages; forced on small files
// with the address's drawn-map-from setting): hover and click, zoom and
// movement, the census's progress with Stop, leaving a census that is still
// running, and the chain views that show their chain before the census.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session, demo, fbEntry, mapDrawn, trail, settled, tableRows, shot, BASE } from './harness.mjs';

const BIG_PAGES = 8192; // drawn without any setting; about a thousand free pages

let s;
before(async () => {
  s = await session(dir => {
    const data = { demo: demo('demo.db', dir), big: demo('big.db', dir, BIG_PAGES) };
    // The demo's first 30 pages: the header block and 30 whole pages.
    fs.copyFileSync(path.join(dir, 'demo.db'), path.join(dir, 'short.db'));
    fs.truncateSync(path.join(dir, 'short.db'), 4096 + 30 * 16384);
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
const census = async () => (await fetch(BASE + 'api/pages')).json();

// Opens `file` from the page loaded at `query` ('' or '?setting=value').
async function open(file, query = '', waitForMap = true) {
  await page().goto(BASE + query);
  await fbEntry(page(), file).click();
  await page().click('#fbOpenBtn');
  if (waitForMap) await mapDrawn(page());
}

// The drawn map inside `host` (#pageMap or #strip).
function drawn(host = '#pageMap') {
  const canvas = page().locator(`${host} canvas`), view = page().locator(`${host} .dmap-view`);
  const geometry = () => canvas.evaluate(c => ({ columns: +c.dataset.columns, pitch: +c.dataset.pitch, perCell: +c.dataset.pagesPerCell }));
  // Where the cell holding page `id` is on the screen, scrolled into view.
  async function pointAt(id) {
    const g = await geometry();
    const cell = Math.floor((id - 1) / g.perCell), row = Math.floor(cell / g.columns), column = cell % g.columns;
    const top = await view.evaluate((v, [y, pitch]) => {
      if (y < v.scrollTop || y + pitch > v.scrollTop + v.clientHeight) v.scrollTop = y;
      return v.scrollTop;
    }, [row * g.pitch, g.pitch]);
    await view.scrollIntoViewIfNeeded();
    const box = await canvas.boundingBox();
    return { x: box.x + column * g.pitch + g.pitch / 2 - 1, y: box.y + row * g.pitch - top + g.pitch / 2 - 1, top };
  }
  return {
    canvas, view, geometry, pointAt,
    async hover(id) {
      const { x, y } = await pointAt(id);
      await page().mouse.move(x, y);
      return page().locator(`${host} .dmap-tip`).textContent();
    },
    async click(id) {
      const { x, y } = await pointAt(id);
      await page().mouse.click(x, y);
    },
    zoomText: () => page().textContent(`${host} .dmap-zoom`),
    positionText: () => page().textContent(`${host} .dmap-pos`),
  };
}

// The legend as census name -> [display name, swatch colour], matched by
// the order of the census's counts.
async function legendLook(reply) {
  const legend = await page().$$eval('#legend > span:not(.legend-fill)', els => els.map(e =>
    [e.textContent, getComputedStyle(e.querySelector('.sw')).backgroundColor]));
  const present = Object.keys(reply.counts).filter(k => reply.counts[k] > 0);
  assert.deepEqual(legend.map(l => l[0].replace(/,/g, '').split(': ')[1]), present.map(k => String(reply.counts[k])));
  return Object.fromEntries(present.map((k, i) => [k, { name: legend[i][0].split(': ')[0], colour: legend[i][1] }]));
}

test('drawn map of a small file: every page named on hover from its position, full pages in their legend colour', async () => {
  await open('demo.db', '?drawn-map-from=0');
  const reply = await census();
  assert.equal(await page().locator('#pageMap i').count(), 0, 'no squares');
  assert.equal(await page().textContent('#mapInfo'), '217 pages \u00D7 16 KB');
  const look = await legendLook(reply);
  const map = drawn();
  assert.equal(await map.zoomText(), '1 page per cell');
  assert.equal(await map.positionText(), 'pages 1\u2013217 of 217');
  for (const p of reply.pages) {
    const tip = await map.hover(p.id);
    assert.equal(tip, `Page #${p.id}\nType: ${look[p.ts].name}\nUsage: ${p.us.toFixed(1)}%\nSize: 16 KB`);
  }
  // A page more than half full is drawn in its type's colour at full strength.
  const g = await map.geometry();
  const full = reply.pages.filter(p => p.us > 50);
  const pixels = await map.canvas.evaluate((c, [ids, gm]) => {
    const context = c.getContext('2d');
    return ids.map(id => {
      const cell = id - 1, x = (cell % gm.columns) * gm.pitch + 2, y = Math.floor(cell / gm.columns) * gm.pitch + 2;
      const [r, gr, b] = context.getImageData(x, y, 1, 1).data;
      return `rgb(${r}, ${gr}, ${b})`;
    });
  }, [full.map(p => p.id), g]);
  full.forEach((p, i) => assert.equal(pixels[i], look[p.ts].colour, `pixel of page ${p.id}`));
  await page().mouse.move(2, 2);
  await shot(page(), 'page-map-drawn-217');
});

test('a file of 30 pages: squares by default, a drawn map of large cells with the setting', async () => {
  await open('short.db');
  const reply = await census();
  assert.equal(reply.total, 30);
  assert.equal(await page().locator('#pageMap i').count(), 30);
  await shot(page(), 'page-map-squares-30');
  await open('short.db', '?drawn-map-from=0');
  assert.equal(await page().locator('#pageMap i').count(), 0);
  const map = drawn();
  assert.deepEqual(await map.geometry(), { columns: (await map.geometry()).columns, pitch: 16, perCell: 1 });
  const look = await legendLook(reply);
  const p = reply.pages[29];
  assert.equal(await map.hover(30), `Page #30\nType: ${look[p.ts].name}\nUsage: ${p.us.toFixed(1)}%\nSize: 16 KB`);
  await shot(page(), 'page-map-drawn-30');
});

test('a click opens the page in the view of its type, or in a card that says what it is', async () => {
  const lay = s.data.demo;
  await open('demo.db', '?drawn-map-from=0');
  const map = drawn();

  const dataPage = lay.tables.orders.data[0];
  await map.click(dataPage);
  assert.equal(await settled(page(), '#dpContent') !== '', true);
  assert.equal(await page().textContent('#content .sec-hd'), `Data Page #${dataPage}`);
  assert.deepEqual(await trail(page()), [[`Data #${dataPage}`, false]]);
  assert.ok((await tableRows(page(), '#dpContent')).length > 0, 'rows decoded');
  await page().goBack();
  await mapDrawn(page());

  await map.click(lay.free[2]);
  assert.equal(await page().textContent('#content .sec-hd span:nth-child(2)'), 'Recycled Pages');
  await explorer('Overview').click();
  await mapDrawn(page());

  const root = lay.tables.orders.indexes.pk_orders.root;
  await map.click(root);
  await settled(page(), '#idxContent');
  assert.equal(await page().textContent('#content .sec-hd'), 'B+ Tree - pk_orders');
  assert.equal(await page().textContent('#idxContent .node-bar .v'), String(root));
  await explorer('Overview').click();
  await mapDrawn(page());

  await map.click(lay.tables.customers.heap[0]);
  await settled(page(), '#heapContent');
  assert.match(await page().textContent('#content .sec-hd'), /^Heap Chain - customers/);
  await explorer('Overview').click();
  await mapDrawn(page());

  // An index leaf does not say which index it belongs to: a card, and a
  // choice of the catalog's index types to read it by.
  const leaf = lay.tables.orders.indexes.pk_orders.leaves[0];
  await map.click(leaf);
  assert.equal(await page().textContent('#content .sec-hd'), `Page #${leaf}`);
  await settled(page(), '#pageCard');
  assert.equal((await tableRows(page(), '#content'))[0][1], 'IdxData (code 5)');
  const choices = await page().$$eval('#content .nav-btn button', b => b.map(x => x.textContent));
  assert.deepEqual(choices, ['Read as time index node', 'Read as primary index node', 'Read as string index node',
    'Read as composite index node', 'Read as secondary B+ tree index node']);
  await page().click('#content .nav-btn button:has-text("primary")');
  await settled(page(), '#idxContent');
  assert.equal(await page().textContent('#idxContent .badge.leaf'), 'Leaf');
  assert.equal(await page().textContent('#idxContent .node-bar .v'), String(leaf));
});

test('zoom and movement: a file of 8,192 pages is drawn fitted, then page by page', async () => {
  await open('big.db');
  const reply = await census();
  const look = await legendLook(reply);
  const map = drawn();
  assert.equal(await page().locator('#pageMap i').count(), 0, 'drawn by default at this size');
  const fitted = (await map.geometry()).perCell;
  assert.ok(fitted > 1, 'the file does not fit at one page per cell');
  assert.equal(await map.zoomText(), `${fitted} pages per cell`);
  const total = reply.total;
  assert.match(await map.positionText(), new RegExp(`^pages 1\u2013${total.toLocaleString('en-US')} of ${total.toLocaleString('en-US')}$`));

  // A cell of many pages counts its pages by type.
  const cellTip = await map.hover(fitted + 1);
  const pagesOfCell = reply.pages.slice(fitted, 2 * fitted);
  const counted = {};
  for (const p of pagesOfCell) counted[look[p.ts].name] = (counted[look[p.ts].name] || 0) + 1;
  const lines = cellTip.split('\n');
  assert.equal(lines[0], `Pages #${fitted + 1}\u2013#${2 * fitted}`);
  assert.equal(lines[lines.length - 1], 'Click to zoom in');
  assert.deepEqual(Object.fromEntries(lines.slice(1, -1).map(l => l.split(': ')).map(([n, c]) => [n, +c])), counted);

  // A click on it zooms in to one page per cell, that run in view.
  await map.click(fitted + 1);
  assert.equal(await map.zoomText(), '1 page per cell');
  const p = reply.pages[fitted];
  assert.equal(await map.hover(fitted + 1), `Page #${p.id}\nType: ${look[p.ts].name}\nUsage: ${p.us.toFixed(1)}%\nSize: 16 KB`);

  // Keys and buttons zoom out and in.
  await map.view.focus();
  await page().keyboard.press('-');
  assert.equal(await map.zoomText(), '2 pages per cell');
  await page().keyboard.press('+');
  assert.equal(await map.zoomText(), '1 page per cell');
  await page().click('#pageMap .dmap-out');
  assert.equal(await map.zoomText(), '2 pages per cell');
  await page().click('#pageMap .dmap-in');
  await page().click('#pageMap .dmap-in');
  assert.equal(await map.zoomText(), '1 page per cell', 'not below one page per cell');
  for (let i = 0; i < 20; i++) await page().click('#pageMap .dmap-out');
  assert.equal(await map.zoomText(), `${fitted} pages per cell`, 'not beyond the fitted zoom');

  // Go to page: one page per cell, the page in view.
  const input = page().locator('#pageMap .dmap-go input');
  await input.fill('8000');
  await input.press('Enter');
  assert.equal(await map.zoomText(), '1 page per cell');
  const [from, to] = (await map.positionText()).replace(/,/g, '').match(/\d+/g).map(Number);
  assert.ok(from <= 8000 && 8000 <= to, `page 8000 in view (${from}-${to})`);
  const before = await map.view.evaluate(v => v.scrollTop);
  const q = reply.pages[7999];
  assert.equal(await map.hover(8000), `Page #8000\nType: ${look[q.ts].name}\nUsage: ${q.us.toFixed(1)}%\nSize: 16 KB`);
  assert.equal(await map.view.evaluate(v => v.scrollTop), before, 'no scrolling was needed to reach it');
  for (const bad of ['0', String(total + 1), 'x']) {
    await input.fill(bad);
    await input.press('Enter');
    assert.equal(await input.evaluate(e => e.classList.contains('bad')), true, `"${bad}" refused`);
  }

  // Scrolling to the end shows the last page.
  await map.view.evaluate(v => { v.scrollTop = v.scrollHeight; });
  await page().waitForFunction(t => document.querySelector('#pageMap .dmap-pos').textContent.endsWith(`\u2013${t} of ${t}`),
    total.toLocaleString('en-US'));
  const last = reply.pages[total - 1];
  assert.equal(await map.hover(total), `Page #${total}\nType: ${look[last.ts].name}\nUsage: ${last.us.toFixed(1)}%\nSize: 16 KB`);
  await shot(page(), 'page-map-drawn-8192');
});

test('free pages of a large file: the list renders only the rows in view, the strip is drawn with the chain marked', async () => {
  await open('big.db', '?virtual-list-from=100');
  const free = (await (await fetch(BASE + 'api/free-pages')).json()).pages;
  assert.ok(free.length > 500, `${free.length} free pages`);
  await explorer('Free Pages').click();
  await settled(page(), '#freeContent');
  const rowsNow = async () => (await tableRows(page(), '#freeList')).filter(r => r.length === 3);
  const expectRow = i => [String(i), String(free[i]), i + 1 < free.length ? String(free[i + 1]) : '0 (end)'];
  let rows = await rowsNow();
  assert.ok(rows.length < 200, `${rows.length} rows in the document`);
  assert.deepEqual(rows, rows.map((r, i) => expectRow(i)));
  await page().locator('#freeList').evaluate(b => { b.scrollTop = b.scrollHeight; });
  await page().waitForFunction(() => [...document.querySelectorAll('#freeList td')].some(td => td.textContent === '0 (end)'));
  rows = await rowsNow();
  const first = Number(rows[0][0]);
  assert.deepEqual(rows, rows.map((r, i) => expectRow(first + i)));
  assert.equal(rows[rows.length - 1][2], '0 (end)');

  await page().waitForSelector('#strip[data-filled]');
  const strip = drawn('#strip');
  await strip.click(1); // zoom in to a page per cell
  assert.equal(await strip.zoomText(), '1 page per cell');
  const reply = await census();
  for (const id of [free[0], free[1], 1, 2]) {
    const p = reply.pages[id - 1], mark = free.includes(id) ? '\n\u267B Free Page' : '';
    assert.equal(await strip.hover(id), `Page #${id}\nType: ${p.ts}\nUsage: ${p.us.toFixed(1)}%\nSize: 16 KB${mark}`);
  }
  await shot(page(), 'free-pages-drawn-8192');
});

// Holds every census request until `release` is called.
async function holdCensus() {
  const held = [];
  const failed = [];
  page().on('requestfailed', r => { if (r.url().includes('/api/pages')) failed.push(r.failure().errorText); });
  await page().route('**/api/pages*', route => { held.push(route); });
  // The browser reports an aborted request a moment after the abort.
  const abortedCount = async count => {
    for (let i = 0; i < 100 && failed.length < count; i++) await new Promise(r => setTimeout(r, 20));
    return failed.length;
  };
  return {
    held, failed, abortedCount,
    release: () => Promise.all(held.map(r => r.continue().catch(() => {}))),
  };
}

test('while the census is awaited the map shows its progress; Stop ends it; leaving the view aborts it', async () => {
  const hold = await holdCensus();
  await open('demo.db', '', false);
  await page().waitForSelector('#mapProgress .progress-stop');
  assert.match(await page().textContent('#mapProgress .progress-text'), /^Page census: waiting for the first pages, \d+\.\d s$/);
  assert.equal(await page().textContent('#mapInfo'), 'Loading...');
  await page().click('#mapProgress .progress-stop');
  assert.equal(await page().textContent('#mapInfo'), 'Stopped: census not complete');
  assert.equal(await page().locator('#mapProgress').count(), 0);
  assert.equal(await hold.abortedCount(1), 1, 'the request was aborted');

  // Leaving the overview while its census runs aborts the request; the view
  // left behind stays as the new view drew it.
  await explorer('Overview').click();
  await page().waitForSelector('#mapProgress .progress-text');
  await explorer('HeaderPage').click();
  await settled(page(), '#hdrContent');
  await page().waitForFunction(() => !document.getElementById('mapProgress'));
  assert.equal(await hold.abortedCount(2), 2, 'the second request was aborted');
  await hold.release();
  assert.equal(await page().locator('#hdrContent tbody tr').count(), 12);
});

test('a census stream that ends early: the map shows the pages received', async () => {
  const whole = Buffer.from(await (await fetch(BASE + 'api/pages?fmt=bin')).arrayBuffer());
  assert.equal(whole.readUInt32LE(0), 217);
  const cut = whole.subarray(0, 4 + 100 * 3 + 2); // 100 records and part of one
  await page().route('**/api/pages?fmt=bin', route =>
    route.fulfill({ status: 200, contentType: 'application/octet-stream', body: cut }));
  await open('demo.db');
  assert.equal(await page().textContent('#mapInfo'), '100 pages \u00D7 16 KB');
  assert.equal(await page().locator('#pageMap i').count(), 100);
  await open('demo.db', '?drawn-map-from=0');
  assert.equal(await drawn().positionText(), 'pages 1\u2013100 of 100');
  assert.equal((await drawn().hover(100)).split('\n')[0], 'Page #100');
});

test('heap chain and free pages show their chain before the census arrives', async () => {
  const heap = s.data.demo.tables.customers.heap;
  await open('demo.db');
  const hold = await holdCensus();
  await page().locator('#sideTabs .tbl-item', { hasText: 'customers' }).click();
  await page().locator('.idx-card', { hasText: 'Heap Pages (Field Overflow)' }).click();
  await settled(page(), '#heapContent');
  assert.deepEqual((await tableRows(page(), '#heapContent')).map(r => r[0]), heap.map(String));
  assert.match(await page().textContent('#stripProgress .progress-text'), /^Page census: /);
  assert.equal(await page().locator('#strip i').count(), 0);

  await explorer('Free Pages').click();
  await settled(page(), '#freeContent');
  assert.deepEqual((await tableRows(page(), '#freeContent')).map(r => r[1]), s.data.demo.free.map(String));
  assert.equal(await page().locator('#strip[data-filled]').count(), 0);
  await page().waitForFunction(() => document.querySelector('#stripProgress'));
  assert.equal(await hold.abortedCount(1), 1, 'the heap view\'s census was aborted on leaving it');
  await hold.release();
  await page().unroute('**/api/pages*');
  // Census requests sent after the hold ended go through.
  await explorer('Free Pages').click();
  await page().waitForSelector('#strip[data-filled]');
  assert.equal(await page().locator('#strip i.on').count(), s.data.demo.free.length);
  assert.deepEqual(await trail(page()), [['Overview', true], ['Free Pages', false]]);
});

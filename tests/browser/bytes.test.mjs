// The bytes of a page: hex and ASCII coloured by the kind of field, the
// legend, hover and selection, page links, the ways between a decoded row or
// index entry and its bytes, the "Go to page" box, and the page ids of the
// page map, the heap chain and the free pages that open their page.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { session, demo, fixture, openDb, sideTable, trail, settled, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => ({ demo: demo('demo.db', dir), hostile: fixture('hostile', 'hostile.db', dir) }));
});
after(async () => { await s?.close(); });
afterEach(async () => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;
const key = k => page().keyboard.press(k);
const api = async url => (await fetch(BASE + url.replace(/^\//, ''))).json();
const address = () => page().evaluate(() => decodeURIComponent(location.hash));

// Waits for the bytes of page `id` to be drawn.
const waitBytes = id => page().waitForFunction(v =>
  document.querySelector('#bytesContent .node-bar .v')?.textContent === v && document.querySelector('#hexBody .hex-line'), String(id));

const byteCell = (offset, column = 'bytes') => page().locator(`#hexBody .hex-${column} i[data-o="${offset}"]`);

// The innermost span of every offset of `reply`: of the spans that hold it,
// the one that starts last, then the shortest.
function innermost(reply) {
  const size = Buffer.from(reply.b64, 'base64').length;
  const owner = new Array(size).fill(null);
  for (const span of reply.spans) {
    for (let o = span.o; o < Math.min(size, span.o + span.n); o++) {
      const held = owner[o];
      if (!held || span.o > held.o || (span.o === held.o && span.n <= held.n)) owner[o] = span;
    }
  }
  return owner;
}

// The rendered bytes as {offset: [hex text, ascii text, kind class, colour]}.
const renderedBytes = () => page().$$eval('#hexBody .hex-line', lines => {
  const out = {};
  for (const line of lines) {
    const hex = line.children[1].children, ascii = line.children[2].children;
    for (let i = 0; i < hex.length; i++) {
      const kind = [...hex[i].classList].find(c => c.startsWith('hk-')).slice(3);
      out[hex[i].dataset.o] = [hex[i].textContent, ascii[i].textContent, kind, getComputedStyle(hex[i]).color,
        line.children[0].textContent];
    }
  }
  return out;
});

const highlighted = () => page().$$eval('#hexBody i.hl', els => els.map(e => Number(e.dataset.o)));
const range = (from, count) => Array.from({ length: count }, (_, i) => from + i);

test('a data page\'s bytes: hex, ASCII and offsets as stored, every byte in the colour of its field\'s kind, with a legend', async () => {
  const dataPage = s.data.demo.tables.orders.data[0];
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'orders').click();
  await page().goto(`${BASE}#/data/${dataPage}?tb=orders&db=${s.dir}/demo.db`);
  await settled(page(), '#dpContent');
  await page().click('#dpContent .node-bar .to-bytes');
  await waitBytes(dataPage);
  assert.equal(await address(), `#/bytes/${dataPage}?tb=orders&db=${s.dir}/demo.db`);
  assert.deepEqual(await trail(page()), [['orders', true], [`Data #${dataPage}`, true], [`Bytes #${dataPage}`, false]]);

  const reply = await api(`/api/page-bytes?id=${dataPage}&tb=orders`);
  const bytes = Buffer.from(reply.b64, 'base64'), owner = innermost(reply);
  const shown = await renderedBytes();
  const offsets = Object.keys(shown).map(Number);
  assert.ok(offsets.length >= 16 * 30 && offsets.length < bytes.length, `only the lines in view and near it: ${offsets.length} bytes`);
  assert.equal(await page().locator('#hexBody .hex-line').count(), offsets.length / 16);

  // The legend: one entry per kind present, with the number of its fields;
  // its swatches are the colours of the bytes, and no two kinds share one.
  const legend = await page().$$eval('#bytesLegend > span', els => els.map(e =>
    ({ kind: e.dataset.kind, text: e.textContent, colour: getComputedStyle(e.querySelector('.sw')).backgroundColor })));
  const kinds = [...new Set(reply.spans.map(x => x.k))];
  assert.deepEqual(legend.map(l => l.kind).filter(k => k !== 'none').sort(), kinds.sort());
  for (const l of legend.filter(x => x.kind !== 'none')) {
    assert.match(l.text, new RegExp(`: ${reply.spans.filter(x => x.k === l.kind).length}$`));
  }
  assert.equal(new Set(legend.map(l => l.colour)).size, legend.length, 'a colour per kind');
  const colourOf = Object.fromEntries(legend.map(l => [l.kind, l.colour]));
  const unread = owner.filter(x => !x).length;
  assert.equal(legend.find(l => l.kind === 'none')?.text, `Not read: ${unread.toLocaleString('en')} bytes`);

  for (const o of offsets) {
    const [hex, ascii, kind, colour, lineOffset] = shown[o];
    assert.equal(hex, bytes[o].toString(16).padStart(2, '0'), `hex of byte ${o}`);
    assert.equal(ascii, bytes[o] >= 0x20 && bytes[o] < 0x7f ? String.fromCharCode(bytes[o]) : '.', `ASCII of byte ${o}`);
    assert.equal(lineOffset, (o - o % 16).toString(16).toUpperCase().padStart(4, '0'));
    const expected = owner[o] ? owner[o].k : 'none';
    assert.equal(kind, expected, `kind of byte ${o}`);
    assert.equal(colour, colourOf[expected], `colour of byte ${o}`);
  }
  await page().mouse.move(0, 0);
  await shot(page(), 'bytes-data-page');
});

test('hovering a byte names its innermost field and highlights all of that field\'s bytes; a page link opens its page', async () => {
  const dataPage = s.data.demo.tables.orders.data[0];
  await page().goto(`${BASE}#/bytes/${dataPage}?tb=orders&db=${s.dir}/demo.db`);
  await waitBytes(dataPage);
  const reply = await api(`/api/page-bytes?id=${dataPage}&tb=orders`);
  const rows = (await api(`/api/data-page?id=${dataPage}&tb=orders`)).rs;
  const row = reply.spans.find(x => x.f === 'row 2');
  const keySpan = reply.spans.find(x => x.f === 'primary key' && x.o > row.o && x.o < row.o + row.n);
  assert.equal(keySpan.v, String(rows[2].pk));

  // A byte of row 2's primary key: the key, not the row that holds it.
  await byteCell(keySpan.o + 3).hover();
  assert.equal(await page().textContent('#byteInfo .bi-name'), 'primary key');
  assert.equal(await page().textContent('#byteInfo .bi-val'), keySpan.v);
  assert.equal(await page().textContent('#byteInfo .bi-range'),
    `0x${keySpan.o.toString(16).toUpperCase().padStart(4, '0')}\u20130x${(keySpan.o + 7).toString(16).toUpperCase().padStart(4, '0')} (${keySpan.o}\u2013${keySpan.o + 7}, 8 bytes)`);
  assert.equal(await page().textContent('#byteInfo .bi-path'), 'in row 2');
  const both = offsets => offsets.flatMap(o => [o, o]).sort((a, b) => a - b);
  assert.deepEqual((await highlighted()).sort((a, b) => a - b), both(range(keySpan.o, 8)));

  // The ASCII column answers too; a row's last value, then the row count.
  const last = reply.spans.filter(x => x.k === 'value' && x.o >= row.o && x.o < row.o + row.n).pop();
  await byteCell(last.o, 'ascii').hover();
  assert.equal(await page().textContent('#byteInfo .bi-name'), last.f);
  assert.equal(await page().textContent('#byteInfo .bi-val'), last.v);
  assert.deepEqual((await highlighted()).sort((a, b) => a - b), both(range(last.o, last.n)));
  const count = reply.spans.find(x => x.f === 'row count');
  await byteCell(count.o).hover();
  assert.equal(await page().textContent('#byteInfo .bi-val'), String(rows.length));
  assert.equal(await page().locator('#byteInfo .bi-path').count(), 0);
  await shot(page(), 'bytes-hover');

  // "next page" links to the next data page: a click opens its bytes, with
  // the table kept.
  const next = reply.spans.find(x => x.f === 'next page');
  assert.equal(next.to, s.data.demo.tables.orders.data[1]);
  await byteCell(next.o + 1).hover();
  assert.equal(await page().textContent('#byteInfo .bi-link'), `click: open page #${next.to}`);
  await byteCell(next.o + 1).click();
  await waitBytes(next.to);
  assert.equal(await address(), `#/bytes/${next.to}?tb=orders&db=${s.dir}/demo.db`);
  // The trail says whose bytes these are; Prev goes back.
  assert.deepEqual((await trail(page())).map(t => t[0]), ['orders', `Data #${next.to}`, `Bytes #${next.to}`]);
  await key('p');
  await waitBytes(dataPage);
});

test('an index node\'s bytes: child links open the child\'s bytes read by the same index type', async () => {
  const pk = s.data.demo.tables.orders.indexes.pk_orders;
  await page().goto(`${BASE}#/index/orders/pk_orders/${pk.root}?db=${s.dir}/demo.db`);
  await settled(page(), '#idxContent');
  await page().click('#idxContent .node-bar .to-bytes');
  await waitBytes(pk.root);
  assert.equal(await address(), `#/bytes/${pk.root}?tb=orders&t=2&ix=pk_orders&db=${s.dir}/demo.db`);
  const reply = await api(`/api/page-bytes?id=${pk.root}&t=2`);
  const child = reply.spans.find(x => x.f === 'child page');
  assert.ok(child && child.to, 'an internal node links to its children');
  await page().mouse.move(0, 0);
  await shot(page(), 'bytes-index-node');
  await byteCell(child.o).click();
  await waitBytes(child.to);
  const childReply = await api(`/api/page-bytes?id=${child.to}&t=2`);
  const firstKey = childReply.spans.find(x => x.f === 'key');
  await byteCell(firstKey.o).hover();
  assert.equal(await page().textContent('#byteInfo .bi-val'), firstKey.v);
  assert.equal(await page().textContent('#byteInfo .bi-path'), 'in entry 0');
});

test('both ways between a data page\'s row and its bytes', async () => {
  const dataPage = s.data.demo.tables.orders.data[2];
  await page().goto(`${BASE}#/data/${dataPage}?tb=orders&db=${s.dir}/demo.db`);
  await settled(page(), '#dpContent');
  const rows = (await api(`/api/data-page?id=${dataPage}&tb=orders`)).rs;
  const wanted = rows[rows.length - 1];
  // The row's button in the Fields table.
  const button = page().locator(`#dpContent .vtbl tbody tr:nth-child(${rows.length}) .rec-bytes`);
  assert.equal(await button.getAttribute('aria-label'), `Show the bytes of row ${wanted.i}`);
  await button.click();
  await waitBytes(dataPage);
  assert.equal(await address(), `#/bytes/${dataPage}?tb=orders&at=row ${wanted.i}&db=${s.dir}/demo.db`);
  const reply = await api(`/api/page-bytes?id=${dataPage}&tb=orders`);
  const row = reply.spans.find(x => x.f === `row ${wanted.i}`);
  // Selected and in view: the last row lies far down the page.
  assert.ok(row.o > 16 * 60, `row ${wanted.i} starts at ${row.o}`);
  assert.equal(await page().textContent('#byteSel b'), `row ${wanted.i}`);
  const selected = await page().$$eval('#hexBody .hex-bytes i.sel', els => els.map(e => Number(e.dataset.o)));
  assert.deepEqual(selected, range(row.o, row.n).filter(o => selected.includes(o)));
  assert.ok(selected.includes(row.o) && selected.includes(row.o + row.n - 1), 'the whole row is drawn');
  const box = await page().locator('#hexBox').boundingBox(), first = await byteCell(row.o).boundingBox();
  assert.ok(first.y > box.y && first.y + first.height < box.y + box.height, 'the row\'s first byte is in view');

  // And back: the row marked in the data page.
  await page().click('#byteSel #toDecoded');
  await page().waitForSelector('#dpContent tr.mark');
  assert.equal(await address(), `#/data/${dataPage}?tb=orders&pk=${wanted.pk}&db=${s.dir}/demo.db`);
  assert.deepEqual(await page().$$eval('#dpContent .vtbl tr.mark', trs => trs.map(tr => tr.cells[0].textContent)), [String(wanted.i)]);

  // A click on any byte of another row selects its field; the way back is
  // that row's.
  await page().click('#dpContent .node-bar .to-bytes');
  await waitBytes(dataPage);
  const other = reply.spans.find(x => x.f === 'row 1'), value = reply.spans.find(x => x.k === 'value' && x.o > other.o);
  await byteCell(value.o).click();
  assert.equal(await page().textContent('#byteSel b'), value.f);
  assert.equal(await page().textContent('#byteSel #toDecoded'), 'Row 1 in the data page');
  await page().click('#byteSel #toDecoded');
  await page().waitForSelector('#dpContent tr.mark');
  assert.deepEqual(await page().$$eval('#dpContent .vtbl tr.mark', trs => trs.map(tr => tr.cells[0].textContent)), ['1']);
});

test('both ways between an index entry and its bytes', async () => {
  const pk = s.data.demo.tables.orders.indexes.pk_orders, leaf = pk.leaves[1];
  await page().goto(`${BASE}#/index/orders/pk_orders/${leaf}?db=${s.dir}/demo.db`);
  await settled(page(), '#idxContent');
  await page().click('#idxContent tbody tr:nth-child(6) .rec-bytes');
  await waitBytes(leaf);
  assert.equal(await address(), `#/bytes/${leaf}?tb=orders&t=2&ix=pk_orders&at=entry 5&db=${s.dir}/demo.db`);
  const reply = await api(`/api/page-bytes?id=${leaf}&t=2`);
  const entry = reply.spans.find(x => x.f === 'entry 5');
  const selected = await page().$$eval('#hexBody .hex-bytes i.sel', els => els.map(e => Number(e.dataset.o)));
  assert.deepEqual(selected, range(entry.o, entry.n));
  assert.equal(await page().textContent('#byteSel #toDecoded'), 'Entry 5 in the index node');
  await page().click('#byteSel #toDecoded');
  await page().waitForSelector('#idxContent tr.mark');
  assert.equal(await address(), `#/index/orders/pk_orders/${leaf}?entry=5&db=${s.dir}/demo.db`);
  const node = await api(`/api/btree?id=${leaf}&t=2`);
  assert.deepEqual(await page().$$eval('#idxContent tr.mark', trs => trs.map(tr => [tr.cells[0].textContent, tr.cells[2].textContent])),
    [['5', String(node.ents[5].p)]]);
  assert.deepEqual(await trail(page()), [['orders', true], ['pk_orders', true], [`Node #${leaf}`, false]]);
});

test('the header block\'s bytes and a table page\'s, reached from their views', async () => {
  await page().goto(`${BASE}#/header?db=${s.dir}/demo.db`);
  await settled(page(), '#hdrContent');
  await page().click('#content .page-tools .to-bytes');
  await waitBytes(0);
  assert.equal(await address(), `#/bytes/0?db=${s.dir}/demo.db`);
  assert.equal(await page().$eval('#hexBody', e => e.style.height), `${256 * 18}px`);
  const reply = await api('/api/page-bytes?id=0');
  assert.equal(reply.size, 4096);
  const magic = reply.spans.find(x => x.k === 'text');
  await byteCell(magic.o).hover();
  assert.equal(await page().textContent('#byteInfo .bi-name'), magic.f);
  assert.equal(await page().textContent('#byteInfo .bi-val'), magic.v);
  assert.deepEqual(await page().$$eval('#content .nav-btn button', b => b.map(x => x.textContent)), ['Next\u2192 #1']);
  await page().mouse.move(0, 0);
  await shot(page(), 'bytes-header-block');
  await page().click('#bytesContent .node-bar button:has-text("Decoded header")');
  await settled(page(), '#hdrContent');

  // Page 1, the table page: the go-to box opens its view, the view its bytes.
  await page().fill('#gotoPage', '1');
  await page().click('.goto button');
  await page().waitForFunction(() => document.querySelector('#content .sec-hd')?.textContent === 'Table Page #1');
  await settled(page(), '#tpContent');
  assert.deepEqual(await trail(page()), [['Overview', true], ['Table page #1', false]]);
  await page().click('#tpContent .node-bar .to-bytes');
  await waitBytes(1);
  const table = (await api('/api/page-bytes?id=1')).spans.find(x => x.k === 'group');
  assert.equal(table.f, 'table entry');
  const name = (await api('/api/page-bytes?id=1')).spans.find(x => x.k === 'text' && x.o > table.o);
  await byteCell(name.o).hover();
  assert.equal(await page().textContent('#byteInfo .bi-path'), 'in table entry');
  assert.equal(await page().textContent('#byteInfo .bi-val'), name.v);
  await page().mouse.move(0, 0);
  await shot(page(), 'bytes-table-page');
  // The table page's view is one step back in the trail.
  assert.deepEqual(await trail(page()), [['Table page #1', true], ['Bytes #1', false]]);
  await page().click('.breadcrumbs a:has-text("Table page #1")');
  await page().waitForFunction(() => document.querySelector('#content .sec-hd')?.textContent === 'Table Page #1');
});

test('"Go to page" opens any page in the view of its type, from the mouse and from the keyboard', async () => {
  const lay = s.data.demo, stats = await api('/api/stats');
  await page().goto(`${BASE}#/overview?db=${s.dir}/demo.db`);
  await page().waitForSelector('#pageMap i');
  const go = async id => {
    await page().fill('#gotoPage', String(id));
    await page().click('.goto button');
  };
  await go(lay.tables.customers.data[1]);
  await page().waitForFunction(v => document.querySelector('#dpContent .node-bar .v')?.textContent === v, String(lay.tables.customers.data[1]));
  assert.deepEqual(await trail(page()), [[`Data #${lay.tables.customers.data[1]}`, false]]);
  const root = lay.tables.events.indexes.pk_events.root;
  await go(root);
  await page().waitForFunction(v => document.querySelector('#idxContent .node-bar .v')?.textContent === v, String(root));
  assert.equal(await page().textContent('#content .sec-hd'), 'B+ Tree - pk_events');

  // The keyboard: "g" puts it in the box, Enter goes.
  await page().locator('#content').focus();
  await key('g');
  assert.equal(await page().evaluate(() => document.activeElement.id), 'gotoPage');
  await page().keyboard.type(String(lay.free[0]));
  await key('Enter');
  await page().waitForFunction(() => document.querySelector('#content .sec-hd')?.textContent.includes('Recycled Pages'));
  await key('Escape');
  await key('g');
  await page().keyboard.type('0');
  await key('Enter');
  await settled(page(), '#hdrContent');

  // What is not a page says so in the status line, and nothing else changes.
  for (const [text, said] of [
    [String(stats.pg + 1), `Page ${stats.pg + 1} is past the end of the file (${stats.pg} pages)`],
    ['12x', 'A page id is a whole number: 0 for the header block, 1 and up for pages'],
  ]) {
    await page().fill('#gotoPage', text);
    await page().press('#gotoPage', 'Enter');
    await page().waitForFunction(t => document.getElementById('status').textContent === t, said);
    assert.equal(await page().getAttribute('#gotoPage', 'aria-invalid'), 'true');
    assert.equal(await page().textContent('.breadcrumbs .cur'), 'HeaderPage');
  }
  await go(lay.tables.orders.heap[1]);
  await page().waitForFunction(v => document.querySelector('#content .sec-hd')?.textContent === v, `Page #${lay.tables.orders.heap[1]}`);
  assert.equal(await page().getAttribute('#gotoPage', 'aria-invalid'), null);

  // A page past the end, by its address.
  await page().goto(`${BASE}#/bytes/${stats.pg + 1}?db=${s.dir}/demo.db`);
  await page().waitForFunction(() => document.querySelector('#bytesContent [role=alert]'));
  assert.equal(await page().textContent('#bytesContent .em'), `Page ${stats.pg + 1} is past the end of the file (${stats.pg} pages)`);
  assert.equal(await page().textContent('#bytesContent .failure-request'),
    `Request: GET /api/page-bytes?id=${stats.pg + 1}: the service answered "err"`);
});

test('the bytes box from the keyboard: arrows move a cursor that names its byte; Enter follows a link', async () => {
  const dataPage = s.data.demo.tables.orders.data[3];
  await page().goto(`${BASE}#/bytes/${dataPage}?tb=orders&db=${s.dir}/demo.db`);
  await waitBytes(dataPage);
  await page().locator('#content .breadcrumbs').click();
  let found = false;
  for (let i = 0; i < 30 && !found; i++) {
    await key('Tab');
    found = await page().evaluate(() => document.activeElement.id === 'hexBox');
  }
  assert.ok(found, 'Tab reaches the bytes');
  assert.equal(await page().$eval('#hexBody i.cur', e => e.dataset.o), '0');
  assert.equal(await page().textContent('#byteInfo .bi-name'), 'page type');
  await key('ArrowRight');
  await key('ArrowDown');
  assert.equal(await page().$eval('#hexBody i.cur', e => e.dataset.o), '17');
  assert.equal(await page().textContent('#byteInfo .bi-name'), 'used bytes');
  for (let i = 0; i < 3; i++) await key('ArrowLeft');
  assert.equal(await page().$eval('#hexBody i.cur', e => e.dataset.o), '14');
  assert.equal(await page().textContent('#byteInfo .bi-name'), 'previous page');
  await key('Enter');
  await waitBytes(dataPage - 1);
  await page().focus('#hexBox');
  await key('End');
  await page().waitForFunction(() => document.querySelector('#hexBody i.cur')?.dataset.o === '16383');
});

test('page map squares, heap-chain and free-page ids open their page', async () => {
  const lay = s.data.demo;
  await page().goto(`${BASE}#/overview?db=${s.dir}/demo.db`);
  await page().waitForSelector('#pageMap i');
  const square = id => page().locator('#pageMap .map-block > i').nth(id - 1);
  assert.match(await square(lay.tables.orders.data[0]).getAttribute('title'), new RegExp(`^Page #${lay.tables.orders.data[0]}\\n`));
  await square(lay.tables.orders.data[0]).click();
  await page().waitForFunction(v => document.querySelector('#dpContent .node-bar .v')?.textContent === v, String(lay.tables.orders.data[0]));
  assert.deepEqual(await trail(page()), [[`Data #${lay.tables.orders.data[0]}`, false]]);
  await page().goBack();
  await page().waitForSelector('#pageMap i');
  const last = lay.tables.events.indexes.pk_events.root;
  await square(last).click();
  await page().waitForFunction(v => document.querySelector('#idxContent .node-bar .v')?.textContent === v, String(last));

  await page().goto(`${BASE}#/heap/orders?db=${s.dir}/demo.db`);
  await settled(page(), '#heapContent');
  const heapPage = lay.tables.orders.heap[2];
  await page().locator('#heapContent .page-id', { hasText: new RegExp(`^${heapPage}$`) }).click();
  await waitBytes(heapPage);
  assert.equal(await page().textContent('#bytesContent .node-bar span:nth-child(2) .v'), 'Heap (code 3)');
  assert.deepEqual(await trail(page()), [['orders', true], ['Heap Pages', true], [`Bytes #${heapPage}`, false]]);
  await page().click('.breadcrumbs a:has-text("Heap Pages")');
  await settled(page(), '#heapContent');

  await page().goto(`${BASE}#/free?db=${s.dir}/demo.db`);
  await settled(page(), '#freeContent');
  const chain = (await api('/api/free-pages')).pages, freePage = chain[1];
  await page().locator('#freeContent .page-id', { hasText: new RegExp(`^${freePage}$`) }).click();
  await waitBytes(freePage);
  assert.match(await page().textContent('#bytesContent .node-bar span:nth-child(2) .v'), /^Free \(on the free-page chain; type byte \d+\)$/);
  const link = (await api(`/api/page-bytes?id=${freePage}`)).spans;
  assert.deepEqual(link.map(x => [x.o, x.f, x.to]), [[0, 'next free page', chain[2]]]);
  await byteCell(0).click();
  await waitBytes(chain[2]);

  // Squares of a chain's strip open their page too.
  await page().goto(`${BASE}#/free?db=${s.dir}/demo.db`);
  await page().waitForSelector('#strip[data-filled]');
  await page().locator('#strip .map-block > i').nth(lay.tables.orders.data[0] - 1).click();
  await page().waitForFunction(v => document.querySelector('#dpContent .node-bar .v')?.textContent === v, String(lay.tables.orders.data[0]));
});

test('a hostile file\'s bytes: names, values and ASCII are shown as text', async () => {
  const table = s.data.hostile.tables[0], dataPage = table.dataPages[0];
  await openDb(page(), 'hostile.db');
  await page().goto(`${BASE}#/bytes/${dataPage}?tb=${encodeURIComponent(table.name)}&db=${s.dir}/hostile.db`);
  await waitBytes(dataPage);
  const reply = await api(`/api/page-bytes?id=${dataPage}&tb=${encodeURIComponent(table.name)}`);
  const value = reply.spans.find(x => x.k === 'value' && x.v.includes('<'));
  assert.ok(value, 'a row value with markup');
  await byteCell(value.o).hover();
  assert.equal(await page().textContent('#byteInfo .bi-name'), value.f);
  assert.equal(await page().textContent('#byteInfo .bi-val'), value.v);
  const ascii = await page().$$eval(`#hexBody .hex-ascii i`, (els, [from, to]) =>
    els.filter(e => +e.dataset.o >= from && +e.dataset.o < to).map(e => e.textContent).join(''), [value.o, value.o + value.n]);
  assert.equal(ascii.replace(/\.+$/, ''), value.v);
  assert.equal(await page().locator('#content img, #content svg, #content script').count(), 0);
});

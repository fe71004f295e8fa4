// The views tell the truth about a damaged file: each view that reads a
// structure shows, on the spot and in the integrity check's own sentences,
// where its reading stopped and what does not add up; counts agree with the
// check; a file cut inside a page is counted in whole pages; table and
// index-meta pages have views and addresses of their own; String and
// Compose nodes offer the children their entries' last bytes name.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session, demo, tool, settled, trail, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => {
    const data = { demo: demo('demo.db', dir) };
    tool('orvik-mkdemo', ['--damaged', 'damaged.db'], dir);
    // The demo cut inside its eleventh page: 10 whole pages and 13,000 bytes.
    fs.copyFileSync(path.join(dir, 'demo.db'), path.join(dir, 'cut.db'));
    fs.truncateSync(path.join(dir, 'cut.db'), 4096 + 10 * 16384 + 13000);
    return data;
  });
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;
const db = name => s.dir + '/' + name;
const at = (view, file) => BASE + view + (view.includes('?') ? '&' : '?') + 'db=' + db(file);
const hash = () => decodeURIComponent(new URL(page().url()).hash);
const texts = sel => page().$$eval(sel, els => els.map(e => e.textContent));

// Opens `view` of `file` by its address and waits until `body` has loaded.
async function show(view, file, body) {
  await page().goto('about:blank');
  await page().goto(at(view, file));
  await settled(page(), body);
}

// The integrity check's sentences about `file`, of the findings on `pageId`
// (or all).
async function checkSentences(file, pageId) {
  await page().goto('about:blank');
  await page().goto(at('#/overview', file));
  await page().waitForSelector('#content .stats');
  const reply = await page().evaluate(() => fetch('/api/check').then(r => r.json()));
  return reply.findings.filter(f => pageId === undefined || f.page === pageId).map(f => f.text);
}

test('a data page says where its rows stop and what does not add up, in the check\'s words', async () => {
  const sentences = await checkSentences('damaged.db');
  const cases = [
    // page, table, rows shown, the node bar's rows, whether the rows stop
    // early (else the finding marks a row), the finding
    [188, 'events', 49, '49 read of 50 stored', true, 'page 188: a row length of 20000 bytes passes the page end (7422 bytes left)'],
    [62, 'orders', 60, '60 read of 65 stored', true, 'page 62: stored row count 65, but the rows end after 60'],
    [178, 'products', 16, '16', false, 'page 178: 1 row has schema version 42, which table products does not have'],
    [4, 'customers', 45, '45', false, 'page 4: stored largest key 1090, but the rows\' largest key is 90'],
  ];
  for (const [pageId, table, rows, rowsText, stops, sentence] of cases) {
    await show(`#/data/${pageId}?tb=${table}`, 'damaged.db', '#dpContent');
    assert.ok(sentences.includes(sentence), `${sentence} is the check's`);
    assert.deepEqual(await texts('#dpDamage li'), [sentence], `page ${pageId}`);
    const bar = await page().$$eval('#dpContent .node-bar > span', spans => spans.map(e => e.textContent));
    assert.equal(bar[1], 'Rows' + rowsText, `page ${pageId}`);
    const stored = await page().$$eval('#dpContent [aria-label^="Rows of data page"] tbody tr:not(.dmg-stop)', trs => trs.length);
    assert.equal(stored, rows, `page ${pageId}`);
    if (stops) {
      // The line after the last row read says why the reading stopped.
      assert.deepEqual(await texts('#dpContent tr.dmg-stop'), ['\u26A0 ' + sentence, '\u26A0 ' + sentence], `page ${pageId}`);
    } else {
      // The row the finding names is marked, its sentence on the mark.
      const marked = await page().$$eval('#dpContent tr.dmg .dmg-mark', els => els.map(e => e.getAttribute('title')));
      assert.deepEqual([...new Set(marked)], [sentence], `page ${pageId}`);
    }
    if (pageId === 188) {
      await shot(page(), 'damage-data-page-188');
      await page().locator('#dpContent tr.dmg-stop').first().scrollIntoViewIfNeeded();
      await shot(page(), 'damage-data-page-188-stop');
    }
  }
  // Read with every table's versions (from the page map, no table named):
  // a version no table has.
  await show('#/data/178', 'damaged.db', '#dpContent');
  assert.deepEqual(await texts('#dpDamage li'), ['page 178: 1 row has schema version 42, which no table has']);
});

test('index nodes, the heap chain and the free pages show their damage where it is', async () => {
  const sentences = await checkSentences('damaged.db');
  await show('#/index/orders/pk_orders/104', 'damaged.db', '#idxContent');
  assert.deepEqual(await texts('#idxDamage li'), ['page 104: child link is 0 where a page is expected']);
  assert.deepEqual(await page().$$eval('#idxContent .data-table tbody tr', trs => trs.map(tr => tr.classList.contains('dmg'))), [false, true]);
  await show('#/index/customers/pk_customers/10', 'damaged.db', '#idxContent');
  assert.deepEqual(await texts('#idxDamage li'), ['page 10: the key of entry 1 is lower than the key before it']);

  await show('#/heap/orders', 'damaged.db', '#heapContent');
  assert.deepEqual(await texts('#heapDamage li'), ['page 175: next link leads back to page 172, already on orders heap: a loop']);
  await show('#/heap/customers', 'damaged.db', '#heapContent');
  assert.deepEqual(await texts('#heapDamage li'), ['page 58: next link points to page 9999, past the end of the file (file has 216 pages)']);

  // The free chain ends at its link past the end: five pages, as the strip
  // and the check count them; page 217 is damage, not a page.
  await show('#/free', 'damaged.db', '#freeContent');
  await page().waitForSelector('#strip[data-filled]');
  assert.equal(await page().textContent('#freeInfo'), '5 free pages \u00D7 16 KB = 80.0 KB');
  const listed = await page().$$eval('#freeContent .data-table tbody tr', trs => trs.map(tr => tr.cells[1].textContent.trim()));
  assert.deepEqual(listed, ['60', '176', '181', '214', '216']);
  assert.equal(await page().$$eval('#strip i.on', els => els.length), 5);
  const free = await texts('#freeDamage li');
  assert.deepEqual(free, [
    'page 216: free-chain link points to page 217, past the end of the file (file has 216 pages)',
    'header: free page count says 9999, the free chain holds 5 pages',
  ]);
  for (const sentence of free) assert.ok(sentences.includes(sentence), sentence);
  await shot(page(), 'damage-free-pages');
});

test('a file cut inside a page is counted in whole pages; its tables say which chains start past the end', async () => {
  for (const [file, count] of [['damaged.db', '216 pages + 15,384 bytes of a cut-off page'], ['cut.db', '10 pages + 13,000 bytes of a cut-off page'], ['demo.db', '217 pages']]) {
    await page().goto('about:blank');
    await page().goto(at('#/overview', file));
    await page().waitForSelector('#content .stats');
    assert.equal(await page().textContent('#pageCount'), count, file);
    assert.equal(await page().textContent('#content .card.stripe-blue .sub'), count, file);
    if (file === 'cut.db') await shot(page(), 'damage-cut-overview');
  }
  const sentences = await checkSentences('cut.db');
  await page().goto(at('#/table/customers', 'cut.db'));
  await page().waitForSelector('#indexDamage');
  const indexes = await texts('#indexDamage li');
  assert.deepEqual(indexes, [25, 41, 57].map(p => `page 2: index entry page points to page ${p}, past the end of the file (file has 10 pages)`));
  for (const sentence of indexes) assert.ok(sentences.includes(sentence), sentence);
  assert.equal(await page().textContent('#content .card.stripe-red .sub'), '+ 3 listed whose tree cannot be followed (below)');
  await shot(page(), 'damage-cut-table');

  await page().goto(at('#/table/orders', 'cut.db'));
  await page().waitForSelector('#heapStartDamage');
  assert.deepEqual(await texts('#heapStartDamage li'), ['page 1: first heap page points to page 172, past the end of the file (file has 10 pages)']);
  await show('#/heap/orders', 'cut.db', '#heapContent');
  assert.equal(await page().textContent('#heapInfo'), 'No heap page read');
  assert.deepEqual(await texts('#heapDamage li'), ['page 1: first heap page points to page 172, past the end of the file (file has 10 pages)']);
});

test('table pages and index-meta pages have decoded views with addresses of their own', async () => {
  // Going to page 1 opens the table page's view, and its address.
  await page().goto('about:blank');
  await page().goto(at('#/overview', 'damaged.db'));
  await page().waitForSelector('#content .stats');
  await page().fill('#gotoPage', '1');
  await page().click('.goto button');
  await settled(page(), '#tpContent');
  assert.match(hash(), /^#\/table-page\/1\?db=/);
  const rows = await page().$$eval('#tpContent .data-table tbody tr', trs => trs.map(tr => [tr.cells[2].textContent, tr.cells[3].textContent]));
  // The dropped table's entry is listed too. (The damaged demo's events
  // registry runs one byte into it: its name's first byte is the registry's
  // last, 5.)
  assert.deepEqual(rows, [['customers', 'LIVE'], ['orders', 'LIVE'], ['products', 'LIVE'], ['events', 'LIVE'], ['\x05egacy_audit', 'DELETED']]);
  assert.deepEqual(await texts('#tpDamage li'), ['page 1: a table entry\'s schema registry takes 64 bytes, more than the 63 its entry states: it runs into the bytes after the entry']);
  await shot(page(), 'damage-table-page-1');
  // Reload keeps it; the deleted table's data page opens from it.
  await page().reload();
  await settled(page(), '#tpContent');
  assert.equal(await page().$$eval('#tpContent .data-table tbody tr', trs => trs.length), 5);
  await page().click('#tpContent tr[data-entry="4"] [aria-label="First data page 215"]');
  await settled(page(), '#dpContent');
  assert.match(hash(), /^#\/data\/215\?db=/);
  await page().goBack();
  await settled(page(), '#tpContent');
  assert.match(hash(), /^#\/table-page\/1\?db=/);

  // The index-meta page of products, from the check's finding about it.
  await page().goto(at('#/check', 'damaged.db'));
  await settled(page(), '#checkInfo');
  await page().locator('#checkContent .data-table tbody tr', { hasText: 'page 177: index entry page' }).click();
  await settled(page(), '#imContent');
  assert.match(hash(), /^#\/index-meta\/177\?db=/);
  assert.deepEqual(await trail(page()), [['products', true], ['Index meta #177', false]]);
  const descs = await page().$$eval('#imContent .data-table tbody tr', trs => trs.map(tr => [tr.cells[2].textContent, tr.cells[3].textContent, tr.cells[4].textContent]));
  assert.deepEqual(descs, [['pk_products', 'LIVE', 'Primary'], ['ix_products_sku', 'LIVE', 'String']]);
  assert.deepEqual(await texts('#imDamage li'), ['page 177: index entry page points to page 1, a table page, where an index page is expected']);
  await shot(page(), 'damage-index-meta-177');
  // A finding about page 1 opens the table page's view.
  await page().goBack();
  await settled(page(), '#checkInfo');
  await page().locator('#checkContent .data-table tbody tr', { hasText: 'page 1: table products' }).click();
  await settled(page(), '#tpContent');
  assert.match(hash(), /^#\/table-page\/1\?db=/);
});

test('String and Compose nodes offer the children their entries\' last bytes name', async () => {
  const { customers, orders } = s.data.demo.tables;
  const names = customers.indexes.ix_customers_name;
  await show(`#/index/customers/ix_customers_name/${names.root}`, 'demo.db', '#idxContent');
  const children = await page().$$eval('#idxContent .badge.tail', els => els.map(e => e.textContent));
  assert.deepEqual(children, names.leaves.map(p => p + ' \u2193'));
  assert.match(await page().textContent('#idxContent .data-table th:last-child'), /last bytes/);
  await shot(page(), 'damage-string-children');
  await page().click('#idxContent .badge.tail >> nth=2');
  await settled(page(), '#idxContent');
  // The way down is kept: the leaf's parent is the root.
  assert.match(hash(), new RegExp(`^#/index/customers/ix_customers_name/${names.leaves[2]}\\?up=${names.root}&db=`));
  assert.equal(await page().$$eval('#idxContent .badge.leaf', els => els.length), 1);

  // A Compose tree of three levels: down from the root to a leaf.
  const compose = orders.indexes.ix_orders_cust_prod;
  await show(`#/index/orders/ix_orders_cust_prod/${compose.root}`, 'demo.db', '#idxContent');
  await page().click('#idxContent .badge.tail >> nth=0');
  await settled(page(), '#idxContent');
  await page().click('#idxContent .badge.tail >> nth=0');
  await settled(page(), '#idxContent');
  assert.match(hash(), new RegExp(`^#/index/orders/ix_orders_cust_prod/${compose.leaves[0]}\\?up=${compose.root},\\d+&db=`));
});

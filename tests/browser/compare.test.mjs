// The Compare view: the demo compared with its changed copy (orvik-mkdemo
// --changed), the second file chosen in the file browser; the summary as
// the service counts it, the rows of a table side by side each opening its
// data page in either file, the map of the pages that differ, and the
// progress line with its Stop button.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { session, tool, fbEntry, mapDrawn, settled, tableRows, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => {
    tool('orvik-mkdemo', ['demo.db'], dir);
    const changes = tool('orvik-mkdemo', ['--changed', 'changed.db'], dir);
    return { changes };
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
const api = async url => (await fetch(BASE + url)).json();
const demoPath = () => path.join(s.dir, 'demo.db');
const changedPath = () => path.join(s.dir, 'changed.db');

async function openDemo() {
  await page().goto(BASE);
  await fbEntry(page(), 'demo.db').click();
  await page().click('#fbOpenBtn');
  await mapDrawn(page());
}

// Opens the Compare view of the demo with its changed copy from the
// sidebar, choosing the file in the file browser.
async function compareWithChangedCopy() {
  await openDemo();
  await explorer('Compare').click();
  await page().click('#compareChoose');
  await page().waitForSelector('#fbCompare');
  await fbEntry(page(), 'changed.db').click();
  assert.equal(await page().textContent('#fbOpenBtn'), 'Compare');
  await page().click('#fbOpenBtn');
  await settled(page(), '#compareInfo');
}

test('the Compare view shows the header, tables and pages as the service compares them', async () => {
  await compareWithChangedCopy();
  const reply = await api('api/diff?with=' + encodeURIComponent(changedPath()));
  const hash = await page().evaluate(() => decodeURIComponent(location.hash));
  assert.equal(hash, `#/compare?with=${changedPath()}&db=${demoPath()}`);
  // The tables as the changed copy was written: customers and orders
  // changed, products dropped, reviews added, events the same.
  assert.deepEqual(reply.tables.map(t => [t.name, t.state]),
    [['customers', 'changed'], ['orders', 'changed'], ['products', 'dropped'], ['events', 'same'], ['reviews', 'added']]);
  const rows = await page().$$eval('#compareContent .data-table', ts => ts.map(t => [...t.tBodies[0].rows].map(tr => [...tr.cells].map(td => td.textContent))));
  const [headerRows, tableRowsShown] = rows;
  assert.deepEqual(headerRows.map(r => r[0]), reply.header.map(h => h.field));
  assert.deepEqual(tableRowsShown.map(r => [r[0], r[1]]), reply.tables.map(t => [t.name, t.state]));
  const counts = reply.tables[0].rows;
  assert.deepEqual(counts, { same: 292, changed: 3, added: 10, removed: 5 });
  assert.equal(tableRowsShown[0][2], '~3 changed, +10 added, \u22125 removed, 292 same');
  assert.match(tableRowsShown[1][3], /fields added: gift_note; versions added: 9; active version 4 \u2192 9/);
  assert.equal(await page().textContent('#compareInfo'), '4 tables differ');
  // The map: one cell per page of the longer file.
  const height = await page().$eval('#compareMap', c => c.height);
  assert.ok(height > 0, 'the page map is drawn');
  const legend = await page().textContent('.cmp-legend');
  assert.ok(legend.includes(`changed: ${reply.pages.changed}`), legend);
  await page().hover('#compareMap', { position: { x: 3, y: 3 } });
  assert.match(await page().textContent('#compareHover'), /^page 1: (the same|changed)$/);
  await shot(page(), 'compare-summary');

  // Reloading the address shows the same view.
  await page().reload();
  await settled(page(), '#compareInfo');
  assert.equal(await page().textContent('#compareInfo'), '4 tables differ');
});

test('the rows of a table side by side, each opening its data page in either file', async () => {
  await compareWithChangedCopy();
  const listed = await api('api/diff-rows?tb=customers&with=' + encodeURIComponent(changedPath()));
  await page().locator('#compareContent tr', { hasText: 'customers' }).locator('.cmp-show').click();
  await page().waitForSelector('#compareRows .data-table');
  const shown = await tableRows(page(), '#compareRows');
  assert.equal(shown.length, 18, '3 changed, 10 added, 5 removed');
  assert.deepEqual(shown.map(r => r[0]), listed.rows.map(r => String(r.pk)));
  const moved = shown.find(r => r[0] === '5');
  assert.equal(moved[1].trim(), '~ changed');
  assert.equal(moved[2], 'city');
  assert.equal(moved[4], 'Reykjavik');
  assert.notEqual(moved[3], 'Reykjavik');
  const removed = shown.find(r => r[0] === '40');
  assert.equal(removed[1].trim(), '\u2212 removed');
  await shot(page(), 'compare-rows');

  // A: the row's data page in the open file, the row marked.
  const row5 = listed.rows.find(r => r.pk === 5);
  await page().locator('#compareRows tr', { hasText: 'Reykjavik' }).first().locator('button', { hasText: 'A:' }).click();
  await page().waitForFunction(() => location.hash.startsWith('#/data/'));
  assert.equal(await page().evaluate(() => decodeURIComponent(location.hash)), `#/data/${row5.pageA}?tb=customers&pk=5&db=${demoPath()}`);
  await page().goBack();
  await settled(page(), '#compareInfo');
  await page().locator('#compareContent tr', { hasText: 'customers' }).locator('.cmp-show').click();
  await page().waitForSelector('#compareRows .data-table');
  // B: the same row in the changed copy, which the service opens.
  await page().locator('#compareRows tr', { hasText: 'Reykjavik' }).first().locator('button', { hasText: 'B:' }).click();
  await page().waitForFunction(b => decodeURIComponent(location.hash).includes('db=' + b), changedPath());
  await page().waitForSelector('.dbn');
  await page().waitForFunction(b => document.querySelector('.dbn').textContent === b, changedPath());
  assert.equal((await api('api/stats')).f, changedPath());
  assert.equal(await page().evaluate(() => decodeURIComponent(location.hash)), `#/data/${row5.pageB}?tb=customers&pk=5&db=${changedPath()}`);
  await page().waitForSelector('#dpContent tr.mark[data-pk="5"]');
  await shot(page(), 'compare-row-in-b');
});

test('while the comparison runs the view shows its progress; Stop ends it', async () => {
  await openDemo();
  const held = [], failed = [];
  page().on('requestfailed', r => { if (r.url().includes('/api/diff?')) failed.push(r.url()); });
  await page().route('**/api/diff?*', route => { held.push(route); });
  await page().goto(BASE + '#/compare?with=' + encodeURIComponent(changedPath()) + '&db=' + encodeURIComponent(demoPath()));
  await page().waitForSelector('#compareProgress .progress-stop');
  assert.match(await page().textContent('#compareProgress .progress-text'), /^Comparing: reading both files, \d+\.\d s$/);
  await shot(page(), 'compare-progress');
  await page().click('#compareProgress .progress-stop');
  assert.equal(await page().textContent('#compareInfo'), 'Stopped');
  for (let i = 0; i < 100 && failed.length < 1; i++) await new Promise(r => setTimeout(r, 20));
  assert.equal(failed.length, 1, 'the request was aborted');
  await Promise.all(held.map(r => r.continue().catch(() => {})));
});

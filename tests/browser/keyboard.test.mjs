// Without a mouse: open a file, open a table, walk an index to a leaf, jump to
// a row and come back; every element that acts takes focus and shows it; the
// key list is one key away.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { session, demo, trail, settled, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(async dir => {
    const fs = await import('node:fs');
    fs.mkdirSync(dir + '/sub');
    return { demo: demo('demo.db', dir), nested: demo('nested.db', dir + '/sub') };
  });
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;
const key = k => page().keyboard.press(k);
const focused = () => page().evaluate(() => {
  const e = document.activeElement;
  return { tag: e.tagName, text: e.textContent.trim(), id: e.id, cls: e.className, outline: getComputedStyle(e).outlineStyle };
});

// Presses Tab until the element in focus matches `selector` (and holds
// `text`); fails after `limit` presses.
async function tabTo(selector, text = null, limit = 120) {
  for (let i = 0; i < limit; i++) {
    await key('Tab');
    const hit = await page().evaluate(([sel, t]) => {
      const e = document.activeElement;
      return Boolean(e && e.matches(sel) && (t === null || e.textContent.includes(t)));
    }, [selector, text]);
    if (hit) return;
  }
  assert.fail(`no ${selector} ${text ?? ''} within ${limit} Tab presses`);
}

const nodeId = body => page().$eval(`${body} .node-bar .v`, e => e.textContent).catch(() => null);
const waitNode = (body, id) => page().waitForFunction(([b, v]) =>
  document.querySelector(`${b} .node-bar .v`)?.textContent === String(v), [body, id]);

test('keyboard only: open a file, a table, walk an index to a leaf, jump to a row and back', async () => {
  const { orders } = s.data.demo.tables;
  const pk = orders.indexes.pk_orders;
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();

  // "/" goes to the path box; a directory typed there is listed.
  await key('/');
  assert.equal((await focused()).id, 'fbPathInput');
  await page().keyboard.type('sub');
  await key('Enter');
  await page().waitForFunction(d => document.getElementById('fbPath').textContent === d, s.dir + '/sub');
  // Enter on a file entry opens it.
  await tabTo('.fb-it.file', 'nested.db');
  const ring = await focused();
  assert.notEqual(ring.outline, 'none', 'a file entry in focus shows a ring');
  await key('Enter');
  await page().waitForSelector('#mapInfo');
  assert.equal(await page().textContent('.hdr .dbn'), s.dir + '/sub/nested.db');

  // Back to the file browser with the keyboard, then a typed file path opens.
  await tabTo('.btn-sm', 'Change DB');
  await key('Enter');
  await page().locator('#fbList .fb-it').first().waitFor();
  await key('/');
  await page().keyboard.type(s.dir + '/demo.db');
  await key('Enter');
  await page().waitForFunction(() => document.getElementById('mapInfo')?.textContent.includes('pages'));
  assert.equal(await page().textContent('.hdr .dbn'), s.dir + '/demo.db');

  // "/" goes to the table filter on the overview; Enter opens the first match.
  await key('/');
  assert.equal((await focused()).id, 'tableFilter');
  await page().keyboard.type('ORD');
  assert.deepEqual(await page().$$eval('#sideTabs .tbl-item', e => e.filter(x => x.offsetParent !== null).map(x => x.textContent)), ['\u{1F4CB}ordersv4']);
  await page().keyboard.type('X');
  assert.equal(await page().isVisible('#filterNone'), true);
  assert.equal(await page().textContent('#filterNone'), 'No table matches');
  await key('Backspace');
  await key('Enter');
  await page().waitForSelector('.idx-card');
  assert.deepEqual(await trail(page()), [['Overview', true], ['orders', false]]);

  // Tab to the primary index's card; Enter opens it.
  await tabTo('.idx-card', 'pk_orders');
  assert.notEqual((await focused()).outline, 'none');
  await key('Enter');
  await waitNode('#idxContent', pk.root);
  // Down two levels with Enter on child links (Space works on them too).
  await tabTo('#idxContent .badge.primary.clickable');
  await key('Enter');
  await page().waitForFunction(r => document.querySelector('#idxContent .node-bar .v')?.textContent !== String(r), pk.root);
  await tabTo('#idxContent .badge.primary.clickable');
  await key(' ');
  await waitNode('#idxContent', pk.leaves[0]);
  // n and p move along the leaf level.
  await key('n');
  await waitNode('#idxContent', pk.leaves[1]);
  await key(']');
  await waitNode('#idxContent', pk.leaves[2]);
  await key('p');
  await waitNode('#idxContent', pk.leaves[1]);

  // A leaf's data link opens the data page with the entry's row marked.
  const firstKey = await page().$eval('#idxContent tbody tr td:nth-child(2)', td => td.textContent);
  await tabTo('#idxContent .badge.data.clickable');
  await key('Enter');
  await page().waitForSelector('#dpContent tr.mark');
  const dataPage = Number(await nodeId('#dpContent'));
  assert.deepEqual(await page().$$eval('#dpContent .vtbl tr.mark', trs => trs.map(tr => tr.cells[1].textContent)), [firstKey]);
  // n goes to the next data page.
  await key('n');
  await page().waitForFunction(v => document.querySelector('#dpContent .node-bar .v')?.textContent !== String(v), dataPage);

  // "/" goes to the primary-key box; a key finds its row.
  await key('/');
  assert.match((await focused()).tag, /INPUT/);
  await page().keyboard.type('11');
  await key('Enter');
  await page().waitForSelector('#dpContent tr.mark');
  assert.equal(await page().textContent('#markNote'), 'Primary key 11 is row #10 of this page');
  assert.equal(await page().$eval('#dpContent .vtbl tr.mark', tr => tr.cells[1].textContent), '11');

  // And back to the page before the jump: the browser's Back (Alt+Left,
  // which headless Chromium leaves to the browser's window, not the page).
  await page().goBack();
  await page().waitForFunction(v => {
    const id = document.querySelector('#dpContent .node-bar .v')?.textContent;
    return id && id !== String(v);
  }, orders.data[0]);
  // The breadcrumb's table item takes focus and opens the table.
  await tabTo('.breadcrumbs a', 'orders');
  await key('Enter');
  await page().waitForSelector('.idx-card');
  assert.deepEqual(await trail(page()), [['Overview', true], ['orders', false]]);
  await shot(page(), 'keyboard-table');
});

test('the key list opens with "?", and every clickable element takes focus', async () => {
  await page().goto('about:blank');
  await page().goto(BASE + '#/table/orders?db=' + s.dir + '/demo.db');
  await page().waitForSelector('.idx-card');
  await key('?');
  const dialog = page().locator('#keyHelp[role=dialog]');
  await dialog.waitFor();
  const keys = await dialog.locator('kbd').allTextContents();
  for (const k of ['?', '/', 'n or ]', 'p or [', 'Enter']) assert.ok(keys.includes(k), `the list names ${k}`);
  assert.equal((await focused()).id, 'keyHelpClose');
  await shot(page(), 'key-list');
  await key('Escape');
  assert.equal(await dialog.count(), 0);
  // The Keys button opens it too, with Space.
  await tabTo('.hdr .btn-sm', 'Keys');
  await key(' ');
  await dialog.waitFor();
  await key('Enter');
  assert.equal(await dialog.count(), 0);

  // Every element with an action is reachable by Tab: sidebar entries,
  // breadcrumb items, index cards, the heap card, overview rows.
  const unreachable = async () => page().$$eval('.tbl-item, .breadcrumbs a, .idx-card, .fb-it, .data-table tr.rowlink, .clickable', els =>
    els.filter(e => !(e.tabIndex >= 0)).map(e => e.outerHTML.slice(0, 80)));
  assert.deepEqual(await unreachable(), []);
  await page().goto(BASE + '#/overview?db=' + s.dir + '/demo.db');
  await page().waitForSelector('.data-table tr.rowlink');
  assert.deepEqual(await unreachable(), []);
  // An overview row opens its table on Enter.
  await tabTo('.data-table tr.rowlink', 'events');
  assert.notEqual((await focused()).outline, 'none');
  await key('Enter');
  await page().waitForFunction(() => document.querySelector('.breadcrumbs .cur')?.textContent === 'events');
  // The heap card opens the heap chain.
  await tabTo('.idx-card', 'Heap Pages');
  await key('Enter');
  await settled(page(), '#heapContent');
  assert.deepEqual(await trail(page()), [['Overview', true], ['events', true], ['Heap Pages', false]]);
});

test('file browser: a double click on a file opens it; a directory opens on Enter', async () => {
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  await tabTo('.fb-it.dir', 'sub');
  await key('Enter');
  await page().waitForFunction(d => document.getElementById('fbPath').textContent === d, s.dir + '/sub');
  await page().locator('.fb-it.file', { hasText: 'nested.db' }).dblclick();
  await page().waitForSelector('#mapInfo');
  assert.equal(await page().textContent('.hdr .dbn'), s.dir + '/sub/nested.db');
  // A typed path that is neither a directory nor a database file.
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  await page().fill('#fbPathInput', 'no-such-file');
  await page().press('#fbPathInput', 'Enter');
  await page().waitForFunction(() => document.getElementById('fbNote').textContent !== '');
  assert.match(await page().textContent('#fbNote'), new RegExp(`^Nothing at ${s.dir}/no-such-file can be opened`));
  assert.deepEqual(s.dialogs, []);
});

// Where the user is and how to get back: breadcrumbs name the place (table ›
// index › node, table › data page), not the way there; an index node shows
// its level and leads up to its parent when the way down is known; every
// directory of the file browser is a history entry; Change DB can be
// cancelled.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session, demo, fbEntry, sideTable, openDb, trail, settled, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => {
    fs.mkdirSync(path.join(dir, 'a/b'), { recursive: true });
    return { demo: demo('demo.db', dir), inner: demo('a/b/inner.db', dir) };
  });
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'no alerts');
});

const page = () => s.page;
const hash = () => decodeURIComponent(new URL(page().url()).hash);
const nodeShown = id => page().waitForFunction(v =>
  document.querySelector('#idxContent .node-bar .v')?.textContent === v, String(id));
const dataShown = id => page().waitForFunction(v =>
  document.querySelector('#dpContent .node-bar .v')?.textContent === v, String(id));
const nodeBarItem = label => page().$$eval('#idxContent .node-bar > span', (spans, l) =>
  spans.find(x => x.querySelector('.l')?.textContent === l)?.querySelector('.v')?.textContent ?? null, label);
const navButtons = () => page().$$eval('#content .nav-btn button', b => b.map(x => x.textContent));

test('pressing n six times along the data pages leaves the trail at table › page', async () => {
  const { orders } = s.data.demo.tables;
  await openDb(page(), 'demo.db');
  await page().goto(`${BASE}#/data/${orders.data[0]}?tb=orders&db=${s.dir}/demo.db`);
  await dataShown(orders.data[0]);
  for (let i = 1; i <= 6; i++) {
    await page().keyboard.press('n');
    await dataShown(orders.data[i]);
  }
  assert.deepEqual(await trail(page()), [['orders', true], [`Data #${orders.data[6]}`, false]]);
  // Back steps through the pages, the trail still naming the place.
  await page().goBack();
  await dataShown(orders.data[5]);
  assert.deepEqual(await trail(page()), [['orders', true], [`Data #${orders.data[5]}`, false]]);
});

test('an index node shows its level and the way up to its parent when reached from the root', async () => {
  const pk = s.data.demo.tables.orders.indexes.pk_orders;
  assert.equal(pk.depth, 3);
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'orders').click();
  await page().locator('.idx-card', { hasText: 'pk_orders' }).click();
  await nodeShown(pk.root);
  assert.deepEqual(await trail(page()), [['orders', true], ['pk_orders', true], [`Node #${pk.root} (level 1)`, false]]);
  assert.equal(await nodeBarItem('Level'), '1 (root)');
  assert.ok(!(await navButtons()).some(b => b.startsWith('\u2191')), 'the root has no way up');

  // Down two levels: the level counts, the way up names the parent.
  const middle = (await page().$$eval('#idxContent .badge.primary.clickable', b => b.map(x => x.textContent)))[0];
  await page().locator('#idxContent .badge.primary.clickable').first().click();
  await nodeShown(middle);
  assert.equal(await nodeBarItem('Level'), '2');
  assert.ok((await navButtons()).includes(`\u2191 Up #${pk.root}`));
  await page().locator('#idxContent .badge.primary.clickable').first().click();
  await nodeShown(pk.leaves[0]);
  assert.equal(await nodeBarItem('Level'), '3');
  assert.deepEqual(await trail(page()), [['orders', true], ['pk_orders', true], [`Node #${pk.leaves[0]} (level 3)`, false]]);
  await shot(page(), 'index-level-3');

  // Along the leaves the level is kept; the parent of a neighbour is not known.
  await page().keyboard.press('n');
  await nodeShown(pk.leaves[1]);
  assert.equal(await nodeBarItem('Level'), '3');
  assert.ok(!(await navButtons()).some(b => b.startsWith('\u2191')), 'no way up from a neighbour');
  await page().goBack();
  await nodeShown(pk.leaves[0]);

  // Up, with the key "u", then with the button; Reload keeps the way.
  await page().keyboard.press('u');
  await nodeShown(middle);
  assert.equal(await nodeBarItem('Level'), '2');
  await page().reload();
  await nodeShown(middle);
  assert.equal(await nodeBarItem('Level'), '2');
  await page().click(`#content .nav-btn button:has-text("Up #${pk.root}")`);
  await nodeShown(pk.root);
  assert.equal(await nodeBarItem('Level'), '1 (root)');

  // A node opened by its id alone: its level is not known.
  await page().goto(`${BASE}#/index/orders/pk_orders/${pk.leaves[2]}?db=${s.dir}/demo.db`);
  await nodeShown(pk.leaves[2]);
  assert.equal(await nodeBarItem('Level'), 'not known');
  assert.deepEqual(await trail(page()), [['orders', true], ['pk_orders', true], [`Node #${pk.leaves[2]}`, false]]);
});

test('every directory of the file browser is a history entry; Back walks them', async () => {
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  const listed = () => page().textContent('#fbPath');
  const enter = async name => {
    const before = await listed();
    await fbEntry(page(), name).dblclick();
    await page().waitForFunction(b => document.getElementById('fbPath').textContent !== b, before);
  };
  await enter('a');
  await enter('b');
  assert.equal(await listed(), `${s.dir}/a/b`);
  await page().goBack();
  await page().waitForFunction(d => document.getElementById('fbPath').textContent === d, `${s.dir}/a`);
  assert.equal(hash(), `#/files?dir=${s.dir}/a`);
  await page().goBack();
  await page().waitForFunction(d => document.getElementById('fbPath').textContent === d, s.dir);
  await page().goForward();
  await page().waitForFunction(d => document.getElementById('fbPath').textContent === d, `${s.dir}/a`);
  // Up is a step of its own too.
  await page().click('#fbUpBtn');
  await page().waitForFunction(d => document.getElementById('fbPath').textContent === d, s.dir);
  await page().goBack();
  await page().waitForFunction(d => document.getElementById('fbPath').textContent === d, `${s.dir}/a`);
});

test('Change DB can be cancelled with its button and with Esc, back to the view it left', async () => {
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'orders').click();
  const tableAddress = hash();
  // The browser opens at the directory of the file shown.
  await page().click('.hdr button:has-text("Change DB")');
  await page().waitForFunction(d => document.getElementById('fbPath')?.textContent === d, s.dir);
  await shot(page(), 'change-db');
  await page().click('#fbCancelBtn');
  await page().waitForSelector('#content .breadcrumbs');
  assert.equal(hash(), tableAddress);
  assert.deepEqual(await trail(page()), [['Overview', true], ['orders', false]]);

  // Esc, after walking into a directory.
  await page().click('.hdr button:has-text("Change DB")');
  await page().waitForFunction(d => document.getElementById('fbPath')?.textContent === d, s.dir);
  await fbEntry(page(), 'a').dblclick();
  await page().waitForFunction(d => document.getElementById('fbPath').textContent === d, `${s.dir}/a`);
  await page().keyboard.press('Escape');
  await page().waitForSelector('#content .breadcrumbs');
  assert.equal(hash(), tableAddress);

  // A browser opened by its address alone offers no Cancel.
  await page().goto(BASE + '#/files');
  await page().locator('#fbList .fb-it').first().waitFor();
  assert.equal(await page().locator('#fbCancelBtn').count(), 0);
});

test('a page opened from the map or the check is named by what it is, not by where it was opened', async () => {
  const { customers } = s.data.demo.tables;
  const leaf = customers.indexes.pk_customers.leaves[0];
  await openDb(page(), 'demo.db');
  // Go to page: an index leaf, whose index the page does not name, under its
  // own card; a data page under nothing but its number.
  await page().fill('#gotoPage', String(leaf));
  await page().press('#gotoPage', 'Enter');
  await settled(page(), '#pageCard');
  assert.deepEqual(await trail(page()), [[`Page #${leaf}`, false]]);
  assert.match(hash(), new RegExp(`^#/page/${leaf}\\?db=`));
  // Reload keeps the card.
  await page().reload();
  await settled(page(), '#pageCard');
  assert.equal(await page().textContent('#content .sec-hd'), `Page #${leaf}`);
  await page().fill('#gotoPage', String(customers.data[0]));
  await page().press('#gotoPage', 'Enter');
  await dataShown(customers.data[0]);
  assert.match(hash(), new RegExp(`^#/data/${customers.data[0]}\\?db=`));
});

// Every view has an address: loaded directly, through Back and Forward, by
// Reload and pasted into a new window it shows the same view, re-opening
// its file when the service has another one open. When another window
// opens another file, a view says so instead of showing that file's data.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { session, demo, openDb, sideTable, trail, settled, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => ({ demo: demo('demo.db', dir), other: demo('other.db', dir) }));
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  s.dialogs.length = 0;
});

const page = () => s.page;
const db = name => s.dir + '/' + name;
const at = (view, file = 'demo.db') => BASE + view + (view.includes('?') ? '&' : '?') + 'db=' + db(file);
const hash = p => decodeURIComponent(new URL(p.url()).hash);
const sectionTitle = p => p.$eval('#content .sec-hd', e => e.textContent);
const openCalls = () => s.requests.filter(u => new URL(u).pathname === '/api/open-db').length;

// What a view shows once its data arrived: its trail and its first
// section's title (or the overview's map label).
async function shown(p, body) {
  if (body) await settled(p, body);
  return { trail: await trail(p), title: await p.$eval('#content .sec-hd', e => e.textContent).catch(() => null) };
}

test('an address opens its view directly, the file opened for it', async () => {
  const { orders, customers } = s.data.demo.tables;
  const leaf = orders.indexes.pk_orders.leaves[2];
  const cases = [
    ['#/overview', null, [['Overview', false]], 'All Tables'],
    ['#/table/orders', null, [['Overview', true], ['orders', false]], 'Rows'],
    [`#/index/orders/pk_orders/${leaf}`, '#idxContent', [['orders', true], ['pk_orders', true], [`Node #${leaf}`, false]], 'B+ Tree - pk_orders'],
    [`#/data/${orders.data[1]}?tb=orders&pk=70`, '#dpContent', [['orders', true], [`Data #${orders.data[1]}`, false]], `Data Page #${orders.data[1]}`],
    ['#/pk/250?tb=customers', '#dpContent', [['customers', true], [`Data #${customers.data[5]}`, false]], `Data Page #${customers.data[5]}`],
    ['#/header', '#hdrContent', [['Overview', true], ['HeaderPage', false]], 'Database Header'],
    ['#/free', '#freeContent', [['Overview', true], ['Free Pages', false]], 'Recycled Pages6 free pages \u00D7 16 KB = 96.0 KB'],
    ['#/heap/orders', '#heapContent', [['Overview', true], ['orders', true], ['Heap Pages', false]], 'Heap Chain - orders4 heap pages \u00D7 16 KB'],
  ];
  // The service has other.db open: the first address re-opens demo.db.
  await openDb(page(), 'other.db');
  for (const [view, body, wantTrail, wantTitle] of cases) {
    await page().goto('about:blank');
    await page().goto(at(view));
    if (!body) await page().waitForSelector('#content .sec-hd');
    const got = await shown(page(), body);
    assert.deepEqual(got, { trail: wantTrail, title: wantTitle }, view);
    assert.equal(await page().textContent('.hdr .dbn'), db('demo.db'), view);
  }
  // The address names the file: the data page of a pasted address marks its row.
  await page().goto(at(`#/data/${orders.data[1]}?tb=orders&pk=70`));
  await page().waitForSelector('#dpContent tr.mark');
  assert.deepEqual(await page().$$eval('#dpContent tr.mark', trs => trs.map(tr => tr.cells[1].textContent)), ['70', '70']);
  // A table that is not in the file.
  await page().goto(at('#/table/nosuch'));
  await page().waitForSelector('#content [role=alert]');
  assert.match(await page().textContent('#content'), /^Nothing to show at this address in .*demo\.db: #\/table\/nosuch/);
});

test('Back and Forward walk the views with their trails; Reload keeps the view', async () => {
  const { orders } = s.data.demo.tables;
  const pk = orders.indexes.pk_orders;
  await openDb(page(), 'demo.db');
  const fileBrowserAddress = /^#\/files\?dir=/;
  const steps = [];
  const remember = async body => steps.push({ hash: hash(page()), ...(await shown(page(), body)) });
  await remember();
  await sideTable(page(), 'orders').click();
  await remember();
  await page().locator('.idx-card', { hasText: 'pk_orders' }).click();
  await remember('#idxContent');
  await page().locator('#idxContent .badge.primary.clickable').first().click();
  await page().waitForFunction(root => document.querySelector('#idxContent .node-bar .v')?.textContent !== String(root), pk.root);
  await remember('#idxContent');
  await page().locator('#idxContent .badge.primary.clickable').first().click();
  await page().waitForFunction(leaf => document.querySelector('#idxContent .node-bar .v')?.textContent === String(leaf), pk.leaves[0]);
  await remember('#idxContent');
  await page().locator('#idxContent .badge.data.clickable').first().click();
  await page().waitForSelector('#dpContent .node-bar');
  await remember('#dpContent');
  await page().click('#dpContent .nav-btn button:has-text("Next")');
  await page().waitForFunction(id => document.querySelector('#dpContent .node-bar .v')?.textContent === String(id), orders.data[1]);
  await remember('#dpContent');
  assert.deepEqual(steps.map(x => x.hash.replace(/\?.*/, '')), ['#/overview', '#/table/orders', `#/index/orders/pk_orders/${pk.root}`,
    `#/index/orders/pk_orders/${steps[3].hash.split('/')[4].split('?')[0]}`, `#/index/orders/pk_orders/${pk.leaves[0]}`,
    `#/data/${orders.data[0]}`, `#/data/${orders.data[1]}`]);
  assert.match(steps[5].hash, new RegExp(`^#/data/${orders.data[0]}\\?tb=orders&pk=1&db=`));

  // Back to the overview, view by view, each with the trail it had.
  for (let i = steps.length - 2; i >= 0; i--) {
    await page().goBack();
    await page().waitForFunction(h => decodeURIComponent(location.hash) === h, steps[i].hash);
    const body = steps[i].hash.startsWith('#/index') ? '#idxContent' : steps[i].hash.startsWith('#/data') ? '#dpContent' : null;
    if (!body) await page().waitForSelector('#content .sec-hd');
    else await page().waitForFunction(([b, id]) => document.querySelector(`${b} .node-bar .v`)?.textContent === id, [body, steps[i].hash.split('/')[i >= 5 ? 2 : 4].split('?')[0]]);
    assert.deepEqual(await shown(page(), body), { trail: steps[i].trail, title: steps[i].title }, steps[i].hash);
  }
  // One more Back: the file browser, listing the directory of the file.
  await page().goBack();
  await page().waitForSelector('#fbList .fb-it');
  assert.match(hash(page()), fileBrowserAddress);
  assert.equal(await page().textContent('#fbPath'), s.dir);

  // Forward to the table view, then on to the leaf.
  for (let i = 0; i <= 4; i++) {
    await page().goForward();
    await page().waitForFunction(h => decodeURIComponent(location.hash) === h, steps[i].hash);
  }
  await settled(page(), '#idxContent');
  await page().waitForFunction(leaf => document.querySelector('#idxContent .node-bar .v')?.textContent === String(leaf), pk.leaves[0]);
  assert.deepEqual(await shown(page(), '#idxContent'), { trail: steps[4].trail, title: steps[4].title });

  // Reload: the same node, the same trail; the file is still open, so it
  // is not opened again.
  const opens = openCalls();
  await page().reload();
  await page().waitForFunction(leaf => document.querySelector('#idxContent .node-bar .v')?.textContent === String(leaf), pk.leaves[0]);
  assert.deepEqual(await shown(page(), '#idxContent'), { trail: steps[4].trail, title: steps[4].title });
  assert.equal(openCalls(), opens);

  // Forward to the data page, then Reload after another file was opened
  // (by another client): the page re-opens its own file.
  await page().goForward();
  await page().waitForSelector('#dpContent .node-bar');
  await fetch(BASE + 'api/open-db', { method: 'POST', body: JSON.stringify({ p: db('other.db') }) });
  await page().reload();
  await page().waitForFunction(id => document.querySelector('#dpContent .node-bar .v')?.textContent === String(id), orders.data[0]);
  assert.equal(openCalls(), opens + 1);
  assert.deepEqual(await shown(page(), '#dpContent'), { trail: steps[5].trail, title: steps[5].title });
  assert.equal((await (await fetch(BASE + 'api/stats')).json()).f, db('demo.db'));
  await shot(page(), 'address-reloaded');
});

test('an address pasted into a new window opens the same view', async () => {
  const { orders } = s.data.demo.tables;
  await openDb(page(), 'demo.db');
  await page().goto(at(`#/index/orders/ix_orders_placed/${orders.indexes.ix_orders_placed.root}`));
  await settled(page(), '#idxContent');
  const address = page().url();
  const rowsHere = await page().$$eval('#idxContent tbody tr', trs => trs.map(tr => tr.textContent));
  const second = await s.ctx.newPage();
  try {
    await second.goto(address);
    await settled(second, '#idxContent');
    assert.deepEqual(await second.$$eval('#idxContent tbody tr', trs => trs.map(tr => tr.textContent)), rowsHere);
    assert.deepEqual((await trail(second)).slice(0, 2), [['orders', true], ['ix_orders_placed', true]]);
  } finally {
    await second.close();
  }
});

test('a window whose file was replaced by another window says so and re-opens its own', async () => {
  const { orders } = s.data.demo.tables;
  await openDb(page(), 'demo.db');
  await sideTable(page(), 'orders').click();
  const second = await s.ctx.newPage();
  try {
    // The second window opens other.db.
    await openDb(second, 'other.db');
    // The first window's next view shows the notice, not the other file's data.
    await page().locator('.idx-card', { hasText: 'pk_orders' }).click();
    const notice = page().locator('#content .notice');
    await notice.waitFor();
    assert.equal(await page().locator('#idxContent').count(), 0);
    assert.equal(await notice.locator('p').textContent(),
      `The service now has ${db('other.db')} open (another window opened it), while this window shows ${db('demo.db')}. Nothing of the other file is shown here under this name.`);
    assert.deepEqual(await notice.locator('button').allTextContents(), [`Re-open ${db('demo.db')}`, `Show ${db('other.db')}`]);
    await shot(page(), 'file-changed-notice');

    // Each view checks: the header view too.
    await page().locator('.sidebar > .tbl-item', { hasText: 'HeaderPage' }).click();
    await notice.waitFor();
    assert.equal(await page().locator('#hdrContent').count(), 0);

    // Re-open: the header of demo.db, under its name.
    await notice.locator('button', { hasText: 'Re-open' }).click();
    await settled(page(), '#hdrContent');
    assert.equal((await (await fetch(BASE + 'api/stats')).json()).f, db('demo.db'));
    assert.match(await page().textContent('#hdrContent'), /Orvik demo database/);

    // Now the second window is the one with the wrong file; it offers to
    // show the file the service has instead.
    await second.locator('.sidebar > .tbl-item', { hasText: 'Free Pages' }).click();
    await second.locator('#content .notice').waitFor();
    await second.locator('#content .notice button', { hasText: 'Show' }).click();
    await second.waitForSelector('#mapInfo');
    assert.equal(await second.textContent('.hdr .dbn'), db('demo.db'));
    assert.match(decodeURIComponent(new URL(second.url()).hash), new RegExp(`^#/overview\\?db=${db('demo.db')}$`));
  } finally {
    await second.close();
  }
  // A service that has no database open any more (restarted) is said too.
  await page().goto(at(`#/data/${orders.data[0]}?tb=orders`));
  await page().waitForSelector('#dpContent .node-bar');
  await page().route('**/api/stats', route => route.fulfill({ contentType: 'application/json', body: '{"e":"no db"}' }));
  await page().locator('.sidebar > .tbl-item', { hasText: 'Free Pages' }).click();
  await page().locator('#content .notice').waitFor();
  assert.match(await page().textContent('#content .notice p'), /^The service has no database open/);
  await page().unrouteAll();
});

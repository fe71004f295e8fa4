// Walking down from a table: index nodes, data pages and the primary-key
// lookup, with the breadcrumb trail they build.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { session, demo, fixture, openDb, sideTable, trail, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => ({
    demo: demo('demo.db', dir),
    corners: fixture('corners', 'corners.db', dir),
  }));
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  s.dialogs.length = 0;
});

const page = () => s.page;
const apiCalls = prefix => s.requests.map(u => u.slice(BASE.length - 1)).filter(u => u.startsWith(prefix));

// The node bar of a view as its "label value" pairs.
const nodeBar = scope => page().$$eval(`${scope} .node-bar > span`, sp => sp.map(x => x.textContent));
const heads = scope => page().$$eval(`${scope} .data-table th`, th => th.map(x => x.textContent));
const rows = scope => page().$$eval(`${scope} .data-table tbody tr`, trs => trs.map(tr => [...tr.cells].map(td => td.textContent)));
const navButtons = scope => page().$$eval(`${scope} .nav-btn button`, b => b.map(x => x.textContent));
const sectionTitle = () => page().$eval('#content .sec-hd', e => e.textContent);
const sectionDot = () => page().$eval('#content .sec-hd .dot', e => getComputedStyle(e).backgroundColor);

const waitNode = id => page().waitForFunction(v =>
  document.querySelector('#idxContent .node-bar .v')?.textContent === v, String(id));
const waitDP = id => page().waitForFunction(v =>
  document.querySelector('#dpContent .node-bar .v')?.textContent === v, String(id));

async function openIndex(table, index, root) {
  await sideTable(page(), table).click();
  await page().locator('.idx-card', { hasText: index }).click();
  await waitNode(root);
}

const BLUE = 'rgb(91, 155, 213)', TEAL = 'rgb(78, 205, 196)', AMBER = 'rgb(247, 183, 49)', VIOLET = 'rgb(167, 139, 250)';

test('walks the three-level primary tree of orders to a leaf, a data page and on with Prev and Next', async () => {
  const pk = s.data.demo.tables.orders.indexes.pk_orders;
  const data = s.data.demo.tables.orders.data;
  assert.equal(pk.depth, 3);
  await openDb(page(), 'demo.db');
  await openIndex('orders', 'pk_orders', pk.root);
  assert.deepEqual(await trail(page()), [['orders', true], ['pk_orders', true], [`Node #${pk.root} (level 1)`, false]]);
  assert.equal(await sectionTitle(), 'B+ Tree - pk_orders');
  assert.equal(await sectionDot(), BLUE);
  assert.deepEqual(await nodeBar('#idxContent'), [`Page${pk.root}`, 'TypeInternal', 'Level1 (root)', 'Entries2', 'Usage0.3%']);
  assert.equal(await page().textContent('#idxContent .strip'), 'B+ Tree Internal Node');
  assert.deepEqual(await heads('#idxContent'), ['#', 'Key', 'Child Page']);
  const top = await rows('#idxContent');
  assert.deepEqual(top.map(r => r.slice(0, 2)), [['0', '1'], ['1', '401']]);
  assert.deepEqual(await navButtons('#idxContent'), []);
  await shot(page(), 'index-internal');

  // Down the middle level to the first leaf.
  await page().locator('#idxContent .badge.primary.clickable').first().click();
  await waitNode(top[0][2]);
  assert.deepEqual(await navButtons('#idxContent'), [`Next\u2192 #${top[1][2]}`, `\u2191 Up #${pk.root}`]);
  const mid = await rows('#idxContent');
  await page().locator('#idxContent .badge.primary.clickable').first().click();
  await waitNode(mid[0][2]);
  assert.equal(+mid[0][2], pk.leaves[0]);
  assert.deepEqual(await nodeBar('#idxContent'), [`Page${pk.leaves[0]}`, 'TypeLeaf', 'Level3', 'Entries20', 'Usage1.7%']);
  assert.deepEqual(await heads('#idxContent'), ['#', 'Key', 'Data Page']);
  assert.equal(await page().locator('#idxContent .strip').count(), 0);
  assert.equal(await page().locator('#idxContent .badge.data.clickable').count(), 20);
  assert.deepEqual(await navButtons('#idxContent'), [`Next\u2192 #${pk.leaves[1]}`, `\u2191 Up #${top[0][2]}`]);
  await shot(page(), 'index-leaf');

  // Along the leaf level: "Next" comes before "Prev" in an index node.
  await page().click('#idxContent .nav-btn button:has-text("Next")');
  await waitNode(pk.leaves[1]);
  assert.deepEqual(await navButtons('#idxContent'), [`Next\u2192 #${pk.leaves[2]}`, `\u2190 Prev #${pk.leaves[0]}`]);
  await page().click(`#idxContent .nav-btn button:has-text("Prev")`);
  await waitNode(pk.leaves[0]);
  assert.deepEqual(await trail(page()), [['orders', true], ['pk_orders', true], [`Node #${pk.leaves[0]} (level 3)`, false]]);

  // A data-page link; the request names the table.
  s.requests.length = 0;
  await page().locator('#idxContent .badge.data.clickable').first().click();
  await waitDP(data[0]);
  assert.deepEqual(apiCalls('/api/data-page'), [`/api/data-page?id=${data[0]}&tb=orders&fields=1&damage=1`]);
  // The trail says where the page is, not the way there.
  assert.deepEqual(await trail(page()), [['orders', true], [`Data #${data[0]}`, false]]);
  assert.equal(await sectionTitle(), `Data Page #${data[0]}`);
  assert.equal(await sectionDot(), TEAL);
  assert.deepEqual(await nodeBar('#dpContent'), [`Page${data[0]}`, 'Rows60', 'Min1', 'Max60', 'Usage16.0%']);
  assert.deepEqual(await page().$$eval('#dpContent .node-bar .v', v => v.slice(2, 4).map(x => getComputedStyle(x).color)), [TEAL, AMBER]);
  assert.deepEqual(await heads('#dpContent'), ['#', 'PK', 'Ver', 'Decoded Fields', 'Raw Hex']);
  const first = await rows('#dpContent');
  assert.equal(first.length, 60);
  assert.deepEqual(first[0].slice(0, 3), ['0', '1', 'v3']);
  assert.match(first[0][3], /^v3, id=1, customer_id=\d+, product_id=\d+, qty=\d+, amount_cents=\d+$/);
  assert.match(first[0][4], /^000000000000000103[0-9a-f]+$/);
  assert.deepEqual(await navButtons('#dpContent'), [`Next\u2192 #${data[1]}`]);
  await shot(page(), 'data-page');

  // Five steps forward: the trail stays table › page; "Prev" before "Next" here.
  for (let i = 1; i <= 5; i++) {
    await page().click('#dpContent .nav-btn button:has-text("Next")');
    await waitDP(data[i]);
    if (i === 1) assert.deepEqual(await navButtons('#dpContent'), [`\u2190 Prev #${data[0]}`, `Next\u2192 #${data[2]}`]);
  }
  assert.deepEqual(await trail(page()), [['orders', true], [`Data #${data[5]}`, false]]);
  // Rows of the later version decode with its fields.
  const later = await rows('#dpContent');
  assert.ok(later.some(r => r[2] === 'v4' && /, status=\w+, placed_at=\d+$/.test(r[3])), 'v4 rows decoded');
  await page().click('#dpContent .nav-btn button:has-text("Prev")');
  await waitDP(data[4]);
  assert.deepEqual(await trail(page()), [['orders', true], [`Data #${data[4]}`, false]]);

  // The table entry of the trail opens the table view.
  await page().click('.breadcrumbs a:has-text("orders")');
  assert.deepEqual(await trail(page()), [['Overview', true], ['orders', false]]);
});

test('a secondary (type 5) leaf shows primary keys that open the data page holding them', async () => {
  const { customers } = s.data.demo.tables;
  const ix = customers.indexes.ix_customers_city;
  await openDb(page(), 'demo.db');
  await openIndex('customers', 'ix_customers_city', ix.root);
  assert.equal(await sectionTitle(), 'B+ Tree - ix_customers_city');
  assert.equal(await sectionDot(), VIOLET);
  assert.deepEqual(await heads('#idxContent'), ['#', 'Key', 'Child Page']);
  await page().locator('#idxContent .badge.primary.clickable').first().click();
  await waitNode(ix.leaves[0]);
  assert.equal(await page().textContent('#idxContent .strip'), 'Secondary B+ Tree Leaf (values are PKIDs, not DataPage IDs)');
  assert.equal(await page().$eval('#idxContent .strip', e => getComputedStyle(e).color), AMBER);
  assert.deepEqual(await heads('#idxContent'), ['#', 'Key', 'PKID']);
  const key = page().locator('#idxContent tbody tr').first().locator('td').nth(2).locator('.clickable');
  assert.equal(await key.getAttribute('title'), 'Open the data page of this primary key');
  assert.equal(await key.evaluate(e => getComputedStyle(e).color), BLUE);
  await shot(page(), 'index-secondary-leaf');

  const pk = await key.textContent();
  s.requests.length = 0;
  await key.click();
  await page().waitForSelector('#dpContent .node-bar');
  assert.deepEqual(apiCalls('/api/find-pk'), [`/api/find-pk?pk=${pk}&root=${customers.indexes.pk_customers.root}`]);
  const t = await trail(page());
  assert.deepEqual(t[0], ['customers', true]);
  assert.equal(t.length, 2);
  const dp = +t[1][0].replace('Data #', '');
  assert.ok(customers.data.includes(dp), `data page ${dp} belongs to customers`);
  const found = (await rows('#dpContent')).find(r => r[1] === pk);
  assert.ok(found, `row ${pk} is on the page`);
  assert.match(found[3], new RegExp(`^v[12], id=${pk}, name=`));
});

test('string and composite leaves show a PKID column that does not react; their internal nodes offer children from the entries\' last bytes; a time index links data pages', async () => {
  const { customers, orders } = s.data.demo.tables;
  await openDb(page(), 'demo.db');
  for (const [table, name, lay, dot] of [
    ['customers', 'ix_customers_name', customers.indexes.ix_customers_name, AMBER],
    ['orders', 'ix_orders_cust_prod', orders.indexes.ix_orders_cust_prod, VIOLET],
  ]) {
    await openIndex(table, name, lay.root);
    assert.equal(await sectionTitle(), `Index - ${name}`);
    assert.equal(await sectionDot(), dot);
    // The root offers its children as its entries' last bytes name them.
    assert.deepEqual(await heads('#idxContent'), ['#', 'Key', 'Child Page (last bytes)']);
    assert.ok(await page().locator('#idxContent .data-table .badge.tail.clickable').count() > 0, `${name}: children`);
    // Down the first children to the first leaf.
    for (let level = 1; level < lay.depth; level++) {
      const child = page().locator('#idxContent .badge.tail.clickable').first();
      const next = Number.parseInt(await child.textContent(), 10);
      await child.click();
      await waitNode(next);
    }
    assert.equal((await nodeBar('#idxContent'))[0], `Page${lay.leaves[0]}`);
    assert.deepEqual(await heads('#idxContent'), ['#', 'Key', 'PKID']);
    assert.equal(await page().locator('#idxContent .data-table .clickable').count(), 0, `${name}: nothing to click`);
    await page().locator('#idxContent tbody td:nth-child(3) span').first().click();
    await page().waitForTimeout(200);
    assert.equal((await nodeBar('#idxContent'))[0], `Page${lay.leaves[0]}`);
  }

  const time = orders.indexes.ix_orders_placed;
  await openIndex('orders', 'ix_orders_placed', time.root);
  assert.equal(await sectionTitle(), 'B+ Tree - ix_orders_placed');
  assert.equal(await sectionDot(), TEAL);
  assert.deepEqual(await heads('#idxContent'), ['#', 'Key', 'Data Page']);
  const link = page().locator('#idxContent .badge.data.clickable').nth(3);
  const target = await link.textContent();
  await link.click();
  await waitDP(target);
  assert.ok(orders.data.includes(+target));
});

test('rows of tables that share a version number decode with the fields of the table walked', async () => {
  await openDb(page(), 'corners.db');
  for (const [table, want] of [['right', 'v1, id=1, weight=10, label=r1'], ['left', 'v1, id=1, colour=c1']]) {
    const lay = s.data.corners.tables.find(t => t.name === table);
    await openIndex(table, `pk_${table}`, lay.indexes[0].root);
    s.requests.length = 0;
    await page().locator('#idxContent .badge.data.clickable').first().click();
    await waitDP(lay.dataPages[0]);
    assert.deepEqual(apiCalls('/api/data-page'), [`/api/data-page?id=${lay.dataPages[0]}&tb=${table}&fields=1&damage=1`]);
    assert.equal((await rows('#dpContent'))[0][3], want);
  }
});

test('keys beyond 2^53 keep all their digits, shown and sent', async () => {
  const lay = s.data.corners.tables.find(t => t.name === 'bigkeys');
  await openDb(page(), 'corners.db');
  await openIndex('bigkeys', 'ix_big_tag', lay.indexes[1].root);
  const keys = await page().$$eval('#idxContent tbody td:nth-child(3)', e => e.map(x => x.textContent));
  assert.deepEqual(keys, ['18446744073709551615', '7', '9007199254740993', '9007199254740995']);
  s.requests.length = 0;
  await page().locator('#idxContent .clickable', { hasText: /^9007199254740993$/ }).click();
  await waitDP(lay.dataPages[0]);
  assert.deepEqual(apiCalls('/api/find-pk'), [`/api/find-pk?pk=9007199254740993&root=${lay.indexes[0].root}`]);
  assert.deepEqual(await trail(page()), [['bigkeys', true], [`Data #${lay.dataPages[0]}`, false]]);
  assert.deepEqual((await nodeBar('#dpContent')).slice(2, 4), ['Min7', 'Max18446744073709551615']);
  assert.deepEqual((await rows('#dpContent')).map(r => r[1]),
    ['7', '9007199254740993', '9007199254740995', '18446744073709551615']);
});

test('lookup failures: no primary index, "not found", the second primary index, unreadable pages', async () => {
  const tab = name => s.data.corners.tables.find(t => t.name === name);
  await openDb(page(), 'corners.db');

  await openIndex('noprimary', 'ix_np_city', tab('noprimary').indexes[0].root);
  await page().locator('#idxContent .clickable').first().click();
  await page().waitForSelector('#pkContent .empty');
  assert.equal(await page().textContent('#pkContent'), 'Table noprimary has no primary index to find a key in');
  assert.deepEqual(s.dialogs, []);
  assert.equal((await trail(page()))[0][0], 'noprimary');

  // The first secondary entry of "dangling" names a key its primary tree lacks.
  await openIndex('dangling', 'ix_dangling_city', tab('dangling').indexes[1].root);
  await page().locator('#idxContent .clickable', { hasText: /^424242$/ }).click();
  await page().waitForSelector('#pkContent .empty');
  assert.equal(await page().textContent('#pkContent'), 'not found');
  assert.equal(await sectionTitle(), 'Locating PK #424242...');
  assert.deepEqual(await trail(page()), [['dangling', true], ['PK #424242 \u2192 DataPage', false]]);
  await shot(page(), 'pk-not-found');

  // With two primary indexes the lookup descends the second.
  const two = tab('twoprimary');
  await openIndex('twoprimary', 'ix_two_name', two.indexes[2].root);
  s.requests.length = 0;
  await page().locator('#idxContent .clickable').first().click();
  await waitDP(two.dataPages[0]);
  assert.match(apiCalls('/api/find-pk')[0], new RegExp(`&root=${two.indexes[1].root}$`));

  // Links to pages past the end of the file: the catalog names root 9999 for
  // pk_second, and a leaf of pk_first links to data page 9999. The service
  // answers for those pages as it does for any unreadable page.
  const PAST_END = 9999;
  await page().route('**/api/tables', async route => {
    const response = await route.fetch();
    const tables = await response.json();
    tables.find(t => t.name === 'twoprimary').idxs.find(x => x.name === 'pk_second').ep = PAST_END;
    await route.fulfill({ response, json: tables });
  });
  await page().route('**/api/btree?*', async route => {
    const response = await route.fetch();
    const node = await response.json();
    if (node.lf === true && node.ents?.length) node.ents[0].p = PAST_END;
    await route.fulfill({ response, json: node });
  });
  try {
    await openDb(page(), 'corners.db');
    await sideTable(page(), 'twoprimary').click();
    await page().locator('.idx-card', { hasText: 'pk_second' }).click();
    await page().waitForSelector('#idxContent .empty');
    assert.equal(await page().textContent('#idxContent .em'), `Page ${PAST_END} is past the end of the file (25 pages)`);
    assert.equal(await page().textContent('#idxContent .failure-request'),
      `Request: GET /api/btree?id=${PAST_END}&t=2&damage=1: the service answered "err"`);
    assert.deepEqual(apiCalls('/api/btree').at(-1), `/api/btree?id=${PAST_END}&t=2&damage=1`);

    await openIndex('twoprimary', 'pk_first', two.indexes[0].root);
    await page().locator('#idxContent .badge.data.clickable').first().click();
    await page().waitForSelector('#dpContent .empty');
    assert.equal(await page().textContent('#dpContent .em'), `Page ${PAST_END} is past the end of the file (25 pages)`);
    assert.equal(await page().textContent('#dpContent .failure-request'),
      `Request: GET /api/data-page?id=${PAST_END}&tb=twoprimary&fields=1&damage=1: the service answered "err"`);
    assert.equal((await trail(page())).at(-1)[0], `Data #${PAST_END}`);
    assert.match(apiCalls('/api/data-page').at(-1), new RegExp(`^/api/data-page\\?id=${PAST_END}&`));
  } finally {
    await page().unrouteAll();
  }
});

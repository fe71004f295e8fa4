// Every request that fails ends its "Loading..." with a message naming what
// failed and why, in words, with the service's text where it sent one, and
// the request on a details line: the network failing, an error reply, and a
// reply that is not JSON.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { session, demo, openDb, fbEntry, BASE } from './harness.mjs';

let s;
before(async () => { s = await session(dir => ({ demo: demo('demo.db', dir) })); });
after(async () => { await s?.close(); });
afterEach(async () => {
  await s.page.unrouteAll({ behavior: 'ignoreErrors' });
  assert.deepEqual(s.errors.filter(e => !e.startsWith('Failed to load resource')), [], 'script errors');
  s.errors.length = 0;
  s.dialogs.length = 0;
});

const page = () => s.page;
const at = view => BASE + view + (view.includes('?') ? '&' : '?') + 'db=' + s.dir + '/demo.db';

// How a request fails, and the reason the page must give for it.
const FAILURES = {
  network: { fail: route => route.abort('connectionrefused'), reason: /no reply from the service \(.+\)$/ },
  'error reply': {
    fail: route => route.fulfill({ contentType: 'application/json', body: '{"e":"disk on fire"}' }),
    reason: /the service answered "disk on fire"$/,
  },
  'not JSON': {
    fail: route => route.fulfill({ status: 500, contentType: 'text/html', body: '<html><body>Internal trouble</body></html>' }),
    reason: /the reply is not JSON \(HTTP 500\): "<html><body>Internal trouble<\/body><\/html>"$/,
  },
};

// [view address, request failed (route pattern, the path in the message),
// the body that held "Loading...", what the message names, the failures
// that apply].
const demoLayout = () => s.data.demo.tables;
const CASES = [
  ['#/overview', '**/api/pages?fmt=bin', '/api/pages?fmt=bin', '#pageMap', 'the page map', ['network', 'error reply', 'not JSON']],
  ['#/header', '**/api/header?*', '/api/header?times=1', '#hdrContent', 'the header block', ['network', 'error reply', 'not JSON']],
  ['#/free', '**/api/free-pages?*', '/api/free-pages?damage=1', '#freeContent', 'the free pages', ['network', 'error reply', 'not JSON']],
  ['#/free', '**/api/pages?fmt=bin', '/api/pages?fmt=bin', '#freeContent', 'the free pages', ['network', 'error reply', 'not JSON']],
  ['#/heap/orders', '**/api/heap-chain?*', '/api/heap-chain?id=', '#heapContent', 'the heap chain', ['network', 'error reply', 'not JSON']],
  [() => `#/index/orders/pk_orders/${demoLayout().orders.indexes.pk_orders.root}`, '**/api/btree?*', '/api/btree?id=',
    '#idxContent', 'index node #', ['network', 'error reply', 'not JSON']],
  [() => `#/data/${demoLayout().orders.data[0]}?tb=orders`, '**/api/data-page?*', '/api/data-page?id=',
    '#dpContent', 'data page #', ['network', 'error reply', 'not JSON']],
  [() => `#/bytes/${demoLayout().orders.data[0]}?tb=orders`, '**/api/page-bytes?*', '/api/page-bytes?id=',
    '#bytesContent', 'the bytes of page #', ['network', 'error reply', 'not JSON']],
  ['#/pk/5?tb=orders', '**/api/find-pk?*', '/api/find-pk?pk=5', '#pkContent', 'the data page of primary key 5', ['network', 'not JSON']],
];

test('a failed request of every view ends its "Loading..." with what failed and why', async () => {
  // The dashboard is built once; each case then opens its view's address.
  await openDb(page(), 'demo.db');
  for (const [address, pattern, path, body, what, modes] of CASES) {
    const view = typeof address === 'function' ? address() : address;
    for (const mode of modes) {
      await page().route(pattern, FAILURES[mode].fail);
      await page().goto(at(view));
      const alert = page().locator(`${body} [role=alert]`);
      await alert.waitFor();
      const text = await alert.locator('.em').textContent();
      assert.ok(text.startsWith(`Could not load ${what}`), `${view} ${mode}: ${text}`);
      assert.match(text, FAILURES[mode].reason, `${view} ${mode}`);
      const details = await alert.locator('.failure-request').textContent();
      assert.ok(details.startsWith(`Request: GET ${path}`), `${view} ${mode} names the request: ${details}`);
      assert.equal(await page().locator('#content .info', { hasText: 'Loading...' }).count(), 0, `${view} ${mode}: no label left loading`);
      await page().unrouteAll();
    }
  }
});

test('the statistics check, the table list and re-opening a file: their failures are said', async () => {
  // The check before a view's data.
  await openDb(page(), 'demo.db');
  await page().route('**/api/stats', FAILURES['not JSON'].fail);
  await page().locator('.sidebar > .tbl-item', { hasText: 'HeaderPage' }).click();
  assert.match(await page().locator('#hdrContent [role=alert] .em').textContent(),
    /^Could not load the header block: the reply is not JSON/);
  assert.equal(await page().locator('#hdrContent [role=alert] .failure-request').textContent(), 'Request: GET /api/stats');
  await page().unrouteAll();

  // The table list of a new dashboard.
  await page().route('**/api/tables', FAILURES.network.fail);
  await page().goto(BASE);
  await fbEntry(page(), 'demo.db').click();
  await page().click('#fbOpenBtn');
  assert.match(await page().locator('#content [role=alert] .em').textContent(),
    /^Could not load the table list: no reply from the service/);
  assert.equal(await page().locator('#content [role=alert] .failure-request').textContent(), 'Request: GET /api/tables');
  await page().unrouteAll();

  // An address of a file that cannot be opened any more: the file browser says so.
  await page().goto(BASE + '#/overview?db=' + s.dir + '/gone.db');
  await page().waitForFunction(() => document.getElementById('fbNote')?.textContent);
  assert.match(await page().textContent('#fbNote'), new RegExp(`^Could not open ${s.dir}/gone\\.db: not found\\.`));
  await page().route('**/api/open-db', FAILURES.network.fail);
  await page().route('**/api/stats', route => route.fulfill({ contentType: 'application/json', body: '{"e":"no db"}' }));
  await page().goto(BASE + '#/header?db=' + s.dir + '/demo.db');
  assert.match(await page().locator('#openingText [role=alert] .em').textContent(),
    /^Could not load .*demo\.db: no reply from the service/);
  assert.equal(await page().locator('#openingText [role=alert] .failure-request').textContent(), 'Request: POST /api/open-db');
});

test('the file browser says when a listing or an open fails', async () => {
  await page().route('**/api/list-dir*', FAILURES['not JSON'].fail);
  await page().goto(BASE);
  assert.match(await page().locator('#fbList [role=alert] .em').textContent(),
    /^Could not load the directory listing: the reply is not JSON \(HTTP 500\)/);
  assert.equal(await page().locator('#fbList [role=alert] .failure-request').textContent(), 'Request: GET /api/list-dir');
  await page().unrouteAll();

  await page().goto(BASE);
  await fbEntry(page(), 'demo.db').click();
  await page().route('**/api/open-db', FAILURES.network.fail);
  await page().click('#fbOpenBtn');
  assert.match(await page().locator('#fbList [role=alert] .em').textContent(),
    new RegExp(`^Could not load ${s.dir}/demo\\.db: no reply from the service`));
});

// The page's modules run one way: a view loads with the base modules, the
// frame and the widgets alone, never with main.js or another view, and shows
// its address's content by itself. The sources are served unbuilt (as ES
// modules) from analyzer/page, next to the real service's API.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session, demo, ROOT, BASE } from './harness.mjs';

const SOURCES = path.join(ROOT, 'analyzer/page');
const VIEWS = fs.readdirSync(path.join(SOURCES, 'views')).filter(f => f.endsWith('.js')).sort();

let s;
before(async () => {
  s = await session(dir => ({ demo: demo('demo.db', dir) }));
});
after(async () => { await s?.close(); });
afterEach(() => { assert.deepEqual(s.errors, [], 'script errors'); });

// Serves the unbuilt sources under /src/ and an empty page with the content
// area the views fill; returns the list of module paths the browser loads.
async function serveSources(page) {
  const loaded = [];
  page.on('pageerror', e => s.errors.push(String(e)));
  await page.route(BASE + 'src/**', route => {
    const name = new URL(route.request().url()).pathname.slice('/src/'.length);
    if (name === 'alone.html') {
      return route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><html lang="en"><head><style></style></head><body><div id="app"><main id="content"></main></div></body></html>' });
    }
    loaded.push(name);
    return route.fulfill({ contentType: 'text/javascript', body: fs.readFileSync(path.join(SOURCES, name)) });
  });
  await page.goto(BASE + 'src/alone.html');
  return loaded;
}

test('each view loads without main.js and without any other view', async () => {
  assert.ok(VIEWS.length >= 10, 'views found: ' + VIEWS.join(', '));
  for (const view of VIEWS) {
    const page = await s.ctx.newPage();
    try {
      const loaded = await serveSources(page);
      const exported = await page.evaluate(name => import('/src/views/' + name).then(m => Object.keys(m)), view);
      assert.ok(exported.some(name => name.startsWith('show')), view + ' exports a view: ' + exported.join(', '));
      const others = loaded.filter(name => name !== 'views/' + view && (name.startsWith('views/') || name === 'main.js'));
      assert.deepEqual(others, [], view + ' loads');
    } finally {
      await page.unroute(BASE + 'src/**');
      await page.close();
    }
  }
});

test('a view loaded alone shows the place it is given', async () => {
  const orders = s.data.demo.tables.orders;
  const file = s.dir + '/demo.db';
  const page = await s.ctx.newPage();
  try {
    await serveSources(page);
    // The service opens the file; the test fills the dashboard's state as
    // main.js would, then runs the data-page view on its place.
    const shown = await page.evaluate(async ({ file, pageId }) => {
      const { postJson, getJson } = await import('/src/api.js');
      const { dashboard } = await import('/src/state.js');
      const { showDataPage } = await import('/src/views/data-page.js');
      const opened = await postJson('/api/open-db', { p: file });
      dashboard.file = opened.s.f;
      dashboard.tables = await getJson('/api/tables');
      return showDataPage({ parts: [String(pageId)], params: { tb: 'orders', pk: '70' }, stats: null });
    }, { file, pageId: orders.data[1] });
    assert.equal(shown, true);
    await page.waitForSelector('#dpContent tr.mark');
    assert.equal(await page.textContent('#content .breadcrumbs'), `orders\u203AData #${orders.data[1]}`);
    assert.deepEqual(await page.$$eval('#dpContent tr.mark', trs => trs.map(tr => tr.cells[1].textContent)), ['70', '70']);
    // A place the view cannot show is refused, for main.js to say so.
    assert.equal(await page.evaluate(() => import('/src/views/data-page.js').then(m => m.showDataPage({ parts: [], params: {}, stats: null }))), false);
  } finally {
    await page.close();
  }
});

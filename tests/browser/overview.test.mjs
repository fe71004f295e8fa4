// The dashboard and the overview: header bar, sidebar, stat cards, the table
// list and the page map with its legend, on the demo database and on a
// database without tables.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { session, demo, fixture, openDb, mapDrawn, sideTable, trail, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => {
    demo('demo.db', dir);
    fixture('no-tables', 'no-tables.db', dir);
    fixture('corners', 'corners.db', dir);
  });
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;

test('dashboard: header bar, sidebar entries and the four stat cards', async () => {
  await openDb(page(), 'demo.db');
  assert.equal(await page().textContent('.hdr .logo'), 'Orvik Analyzer v3');
  assert.equal(await page().locator('.hdr .logo svg line').count(), 2);
  assert.deepEqual(await page().$$eval('.hdr-r > *', e => e.map(x => x.textContent)),
    [s.dir + '/demo.db', '3.39 MB', '217 pages', 'Change DB']);

  assert.deepEqual(await page().$$eval('.sidebar-title', e => e.map(x => x.textContent)), ['Explorer', 'Tables', 'Dropped tables']);
  assert.deepEqual(await page().$$eval('.sidebar > .tbl-item', e => e.map(x => x.textContent)),
    ['\u{1F4CA}Overview', '\u{1F4D1}HeaderPage', '\u267BFree Pages', '\u2705Check', '\u2194Compare', '\u{1F4CF}Space']);
  // The deleted table is not listed; the badge is the active version.
  assert.deepEqual(await page().$$eval('#sideTabs .tbl-item', e => e.map(x => x.textContent)),
    ['\u{1F4CB}customersv2', '\u{1F4CB}ordersv4', '\u{1F4CB}productsv5', '\u{1F4CB}eventsv7']);

  assert.deepEqual(await trail(page()), [['Overview', false]]);
  await page().waitForFunction(() => !document.getElementById('overviewCards').textContent.includes('Loading...'));
  assert.deepEqual(await page().$$eval('.stats .card', cs => cs.map(c => [c.className,
    ...[...c.children].map(e => e.textContent)])), [
    ['card stripe-blue', 'Database Size', '3.39 MB', '217 pages'],
    ['card stripe-teal', 'Tables', '4'],
    ['card stripe-amber', 'Page Size', '16 KB', 'the header\u2019s page-size field'],
    ['card stripe-violet', 'File Format', 'Orvik v1', 'the header\u2019s version field'],
  ]);
  await shot(page(), 'overview');
});

test('overview lists every table with its counts; the dropped-field badge only where fields were dropped', async () => {
  await openDb(page(), 'demo.db');
  const rows = await page().$$eval('#content .sec', secs => {
    const sec = secs.find(x => x.querySelector('.sec-hd').textContent === 'All Tables');
    return [...sec.querySelectorAll('tbody tr')].map(tr => [...tr.cells].map(td => td.textContent));
  });
  assert.deepEqual(rows, [
    ['customers', '300', 'v2', '5 1 dropped', '2', '3', '98 B'],
    ['orders', '600', 'v4', '7 1 dropped', '2', '4', '63 B'],
    ['products', '16', 'v5', '5', '1', '2', '105 B'],
    ['events', '400', 'v7', '6', '2', '2', '178 B'],
  ]);
  assert.deepEqual(await page().$$eval('.data-table th', e => e.map(x => x.textContent)),
    ['Table', 'Rows', 'Active Ver', 'Master Fields', 'Versions', 'Indexes', 'Row Size']);
  assert.equal(await page().locator('.data-table tbody .badge.dropped').count(), 2);

  // A row opens its table; the sidebar's Overview entry comes back, asking
  // the service for fresh statistics.
  await page().locator('.data-table tbody tr', { hasText: 'orders' }).click();
  assert.deepEqual(await trail(page()), [['Overview', true], ['orders', false]]);
  s.requests.length = 0;
  await page().locator('.sidebar > .tbl-item', { hasText: 'Overview' }).click();
  await mapDrawn(page());
  assert.deepEqual(await trail(page()), [['Overview', false]]);
  assert.deepEqual(s.requests.map(u => u.slice(BASE.length - 1)), ['/api/stats', '/api/check?scope=file', '/api/pages?fmt=bin', '/api/header']);
  assert.equal(await page().locator('.tbl-item.active').count(), 0);
});

test('page map: one square per page, coloured by type, shaded by fill, with its tooltip; legend and total', async () => {
  await openDb(page(), 'demo.db');
  const census = await (await fetch(BASE + 'api/pages')).json();
  assert.equal(census.pages.length, 217);

  // Legend: the types present, in the reply's key order; "hdr" and "other"
  // (count 0) are left out.
  const legend = await page().$$eval('#legend > span:not(.legend-fill)', els => els.map(e =>
    [e.textContent, getComputedStyle(e.querySelector('.sw')).backgroundColor]));
  assert.deepEqual(legend, [
    ['Data: 25', 'rgb(91, 155, 213)'], ['Free: 6', 'rgb(138, 138, 168)'], ['Heap: 9', 'rgb(78, 205, 196)'],
    ['IdxData: 172', 'rgb(116, 185, 255)'], ['IdxMeta: 4', 'rgb(167, 139, 250)'], ['Table: 1', 'rgb(247, 183, 49)'],
  ]);
  const present = Object.keys(census.counts).filter(k => census.counts[k] > 0);
  assert.equal(present.length, legend.length);
  // The census type name -> the legend's display name and swatch colour.
  const look = Object.fromEntries(present.map((k, i) => [k, { name: legend[i][0].split(': ')[0], colour: legend[i][1] }]));

  // Every square looks like its type's legend entry and is shaded by its fill.
  const squares = await page().$$eval('#pageMap i', els => els.map(e => {
    const st = getComputedStyle(e);
    return [e.title, st.backgroundColor, st.opacity, st.width, st.height, st.borderRadius];
  }));
  assert.equal(squares.length, census.pages.length);
  census.pages.forEach((p, i) => {
    const op = p.us > 50 ? '1' : p.us > 20 ? '0.6' : '0.3';
    const { name, colour } = look[p.ts];
    const title = `Page #${p.id}\nType: ${name}\nUsage: ${p.us.toFixed(1)}%\nSize: 16 KB`;
    assert.deepEqual(squares[i], [title, colour, op, '14px', '14px', '2px'], `square of page ${p.id}`);
  });
  // Each legend count is the number of squares of its type.
  const perName = {};
  for (const [title] of squares) {
    const name = /\nType: (\w+)\n/.exec(title)[1];
    perName[name] = (perName[name] || 0) + 1;
  }
  assert.deepEqual(legend.map(([text]) => text).sort(), Object.entries(perName).map(([n, c]) => `${n}: ${c}`).sort());
  // Every shade occurs in the demo.
  assert.deepEqual(new Set(squares.map(q => q[2])), new Set(['1', '0.6', '0.3']));

  assert.equal(await page().textContent('#mapInfo'), '217 pages \u00D7 16 KB');
  const dot = await page().$eval('#mapInfo', e => getComputedStyle(e.parentElement.querySelector('.dot')).backgroundColor);
  assert.equal(dot, 'rgb(116, 185, 255)');
});

test('the dark look: colours, sizes and positions of the frame', async () => {
  await openDb(page(), 'demo.db');
  const style = (sel, prop, pseudo) => page().$eval(sel, (e, [p, ps]) => getComputedStyle(e, ps).getPropertyValue(p), [prop, pseudo || null]);
  const cases = [
    ['body', 'background-color', 'rgb(11, 11, 20)'],
    ['body', 'color', 'rgb(200, 204, 212)'],
    ['.hdr', 'height', '52px'],
    ['.hdr', 'position', 'sticky'],
    ['.hdr', 'background-image', 'linear-gradient(90deg, rgb(13, 13, 26), rgb(20, 20, 40))'],
    ['.hdr .logo', 'color', 'rgb(91, 155, 213)'],
    ['.hdr .dbn', 'max-width', '300px'],
    ['.sidebar', 'width', '240px'],
    ['.sidebar', 'background-color', 'rgb(14, 14, 26)'],
    ['.main', 'height', '848px'],
    ['.content', 'padding', '20px 28px'],
    ['.card.stripe-blue', 'background-color', 'rgb(17, 17, 34)'],
    ['.card.stripe-teal', 'background-image', 'linear-gradient(90deg, rgb(78, 205, 196), rgb(61, 189, 181))', '::before'],
    ['.card.stripe-teal', 'height', '2px', '::before'],
    ['.card .val', 'font-size', '28px'],
    ['.card .val', 'color', 'rgb(224, 228, 236)'],
    ['.sec', 'background-color', 'rgb(15, 15, 30)'],
    ['.sec-hd', 'color', 'rgb(170, 170, 187)'],
    ['.data-table th', 'color', 'rgb(91, 155, 213)'],
    ['.data-table th', 'background-color', 'rgb(13, 13, 26)'],
    ['.data-table td:nth-child(2)', 'color', 'rgb(136, 144, 160)'],
    ['.badge.active', 'color', 'rgb(78, 205, 196)'],
    ['.badge.dropped', 'color', 'rgb(236, 106, 92)'],
  ];
  for (const [sel, prop, want, pseudo] of cases) {
    assert.equal(await style(sel, prop, pseudo), want, `${sel}${pseudo || ''} ${prop}`);
  }
  await page().setViewportSize({ width: 880, height: 700 });
  try {
    assert.equal(await style('.sidebar', 'width'), '200px');
  } finally {
    await page().setViewportSize({ width: 1400, height: 900 });
  }
  // The active sidebar entry.
  await sideTable(page(), 'orders').click();
  const active = await page().$eval('#sideTabs .tbl-item.active', e => {
    const st = getComputedStyle(e);
    return [st.color, st.borderLeftColor, st.borderLeftWidth, st.backgroundColor];
  });
  assert.deepEqual(active, ['rgb(91, 155, 213)', 'rgb(91, 155, 213)', '3px', 'rgb(20, 20, 40)']);
});

test('a database without tables: "No tables", an empty table list and "No pages"', async () => {
  await openDb(page(), 'no-tables.db');
  assert.equal(await page().textContent('#content .sec .empty'), 'No tables');
  assert.equal(await page().locator('#sideTabs .tbl-item').count(), 0);
  assert.equal(await page().textContent('#mapInfo'), 'No pages');
  assert.equal(await page().locator('#pageMap i').count(), 0);
  assert.equal(await page().textContent('#legend'), '');
  await page().waitForFunction(() => !document.getElementById('overviewCards').textContent.includes('Loading...'));
  assert.deepEqual(await page().$$eval('.stats .val', e => e.map(x => x.textContent)), ['4.0 KB', '0', '16 KB', 'Orvik v1']);
});

test('a page of unknown type is drawn grey and named "Other" in its tooltip and the legend', async () => {
  await openDb(page(), 'corners.db');
  const last = await page().$eval('#pageMap i:last-child', e => [e.title, getComputedStyle(e).backgroundColor]);
  const n = await page().locator('#pageMap i').count();
  assert.deepEqual(last, [`Page #${n}\nType: Other\nUsage: 0.0%\nSize: 16 KB`, 'rgb(51, 51, 51)']);
  const legend = await page().$$eval('#legend > span', els => els.map(e =>
    [e.textContent, getComputedStyle(e.querySelector('.sw')).backgroundColor]));
  assert.deepEqual(legend.find(l => l[0].startsWith('Other')), ['Other: 1', 'rgb(51, 51, 51)']);
});

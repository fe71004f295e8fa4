// A database whose names, values, magic and comment hold markup and quotes:
// every view shows them as written, no script or dialog runs, and actions
// that carry a name still reach the right table.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { session, fixture, openDb, sideTable, trail, settled, tableRows, shot, BASE } from './harness.mjs';

const FILE = '\'&"<img src=x onerror=alert(11)>.db';
const A = 'x"><svg onload=alert(1)>';
const B = 'a\'b&c<i>d</i>';
const IMG = '<img src=x onerror=alert(2)>';
const QUOTED = 'it\'s "quoted" & <b>bold</b>';
const SCRIPT = '</td><script>alert(3)</script>';
const PK_A = '\'"&<svg onload=alert(4)>';
const SEC_A = '<svg onload=alert(5)>"\'&';
const PK_B = 'pk<&>';
const COMMENT = '<img src=x onerror=alert(7)> "double" \'single\' & &amp; </td>';

let s;
before(async () => {
  s = await session(dir => fixture('hostile', FILE, dir));
});
after(async () => { await s?.close(); });
afterEach(async () => {
  assert.deepEqual(s.dialogs, [], 'dialogs');
  assert.deepEqual(s.errors, [], 'script errors');
  // Nothing from the file became an element: the page's own markup has one
  // script, one drawing (the logo) and no images or text styling.
  assert.deepEqual(await s.page.evaluate(() => ['script', 'svg', 'img', 'b', 'u'].map(t => document.getElementsByTagName(t).length)),
    [1, 1, 0, 0, 0]);
});

const page = () => s.page;
const tab = name => s.data.tables.find(t => t.name === name);
const param = (url, key) => new URL(url).searchParams.get(key);
const lastCall = path => s.requests.filter(u => new URL(u).pathname === path).at(-1);
const api = async p => (await fetch(BASE + p)).json();

test('sidebar, overview and header bar show the names as written', async () => {
  await openDb(page(), FILE);
  assert.equal(await page().textContent('.hdr .dbn'), s.dir + '/' + FILE);
  assert.deepEqual(await page().$$eval('#sideTabs .nm', e => e.map(x => x.textContent)), [A, B]);
  assert.deepEqual(await page().$$eval('#content .data-table tbody td:first-child', e => e.map(x => x.textContent)), [A, B]);
});

test('table view: registry, version chips, index cards and trail show the names as written', async () => {
  await openDb(page(), FILE);
  await sideTable(page(), A).click();
  assert.deepEqual(await trail(page()), [['Overview', true], [A, false]]);
  assert.deepEqual(await page().$$eval('#sideTabs .tbl-item.active .nm', e => e.map(x => x.textContent)), [A]);
  const reg = await page().$$eval('#content .sec', secs => {
    const registry = secs.find(sec => sec.querySelector('.sec-hd')?.textContent.startsWith('Master Registry'));
    return [...registry.querySelectorAll('tbody tr')].map(tr => tr.cells[1].textContent);
  });
  assert.deepEqual(reg, ['id', IMG, QUOTED, SCRIPT]);
  assert.deepEqual(await page().$$eval('.ver-card', cs => cs.map(c => [...c.querySelectorAll('.chip')].map(x => x.textContent))),
    [['id', IMG, SCRIPT + ' (dropped)'], ['id', IMG, QUOTED]]);
  assert.deepEqual(await page().$$eval('.idx-card .idx-nm', e => e.map(x => x.textContent)), [PK_A, SEC_A, 'Heap Pages (Field Overflow)']);
  assert.deepEqual(await page().$$eval('.idx-meta span:nth-child(2)', e => e.map(x => x.textContent)), ['Fields: id', 'Fields: ' + IMG]);
  await shot(page(), 'hostile-table');
});

test('index and data-page views carry the table name to the service unchanged', async () => {
  await openDb(page(), FILE);
  for (const [name, index, wantField] of [[A, PK_A, IMG + '='], [B, PK_B, '<u>weight</u>=100']]) {
    const lay = tab(name);
    await sideTable(page(), name).click();
    await page().locator('.idx-card', { hasText: index }).click();
    assert.equal(await page().textContent('#content .sec-hd'), 'B+ Tree - ' + index);
    await settled(page(), '#idxContent');
    assert.deepEqual((await trail(page())).slice(0, 2), [[name, true], [index, true]]);
    const root = lay.indexes[0].levels;
    if (root.length > 1) {
      await page().locator('#idxContent .badge.primary.clickable').first().click();
      await page().waitForSelector('#idxContent .badge.data');
    }
    await page().locator('#idxContent .badge.data.clickable').first().click();
    await page().waitForSelector('#dpContent .data-table');
    const url = lastCall('/api/data-page');
    assert.equal(param(url, 'tb'), name);
    // Rows show exactly the service's text for this table; the second table
    // shares version number 1 with the first and still decodes its own fields.
    const reply = await api(`api/data-page?id=${lay.dataPages[0]}&tb=${encodeURIComponent(name)}`);
    const rows = await tableRows(page(), '#dpContent');
    assert.deepEqual(rows.map(r => r[3]), reply.rs.map(r => r.decoded));
    assert.ok(rows[0][3].includes(wantField), rows[0][3]);
    assert.deepEqual(await trail(page()), [[name, true], [`Data #${lay.dataPages[0]}`, false]]);
    await page().click(`.breadcrumbs a`);
    assert.deepEqual(await trail(page()), [['Overview', true], [name, false]]);
  }
});

test('a secondary index with a hostile name looks keys up in its own table', async () => {
  const lay = tab(A);
  await openDb(page(), FILE);
  await sideTable(page(), A).click();
  await page().locator('.idx-card', { hasText: SEC_A }).click();
  await settled(page(), '#idxContent');
  await page().locator('#idxContent .badge.primary.clickable').first().click();
  await page().waitForSelector('#idxContent .strip.sec5'); // the leaf, not the root's strip
  const key = page().locator('#idxContent tbody .clickable').first();
  const pk = await key.textContent();
  await key.click();
  await page().waitForSelector('#dpContent .data-table');
  assert.equal(param(lastCall('/api/find-pk'), 'root'), String(lay.indexes[0].root));
  assert.equal(param(lastCall('/api/data-page'), 'tb'), A);
  assert.ok((await tableRows(page(), '#dpContent')).some(r => r[1] === pk));
  assert.deepEqual((await trail(page()))[0], [A, true]);
});

test('heap chain and header of the hostile file', async () => {
  await openDb(page(), FILE);
  await sideTable(page(), A).click();
  await page().locator('.idx-card', { hasText: 'Heap Pages (Field Overflow)' }).click();
  await settled(page(), '#heapContent');
  assert.equal(await page().textContent('#content .sec-hd'), 'Heap Chain - ' + A + '2 heap pages \u00D7 16 KB');
  assert.deepEqual((await tableRows(page(), '#heapContent')).map(r => +r[0]), tab(A).heapPages);
  await page().click(`.breadcrumbs a:nth-of-type(2)`);
  assert.deepEqual(await trail(page()), [['Overview', true], [A, false]]);

  await page().locator('.sidebar > .tbl-item', { hasText: 'HeaderPage' }).click();
  await settled(page(), '#hdrContent');
  const rows = Object.fromEntries(await tableRows(page(), '#hdrContent'));
  assert.equal(rows.Magic, '<&"\'');
  assert.equal(rows.Comment, COMMENT);
  await shot(page(), 'hostile-header');
});

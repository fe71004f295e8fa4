// Errors a person can act on, and labels that say what they show: a file or
// directory address that cannot be opened keeps the file browser and says
// what to do; page failures in words with the request on a details line; the
// "Go to page" boxes; the cards of the header's own fields; the page's
// language; counts of one; the map legends; one visible colour for free
// pages.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session, demo, fixture, tool, openDb, fbEntry, mapDrawn, settled, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => {
    fs.mkdirSync(path.join(dir, 'a'));
    tool('orvik-mkdemo', ['--damaged', 'damaged.db'], dir);
    // A header block and one page.
    fixture('no-tables', 'one-page.db', dir);
    fs.appendFileSync(path.join(dir, 'one-page.db'), Buffer.alloc(16384));
    return { demo: demo('demo.db', dir) };
  });
});
after(async () => { await s?.close(); });
afterEach(async () => {
  await s.page.unrouteAll({ behavior: 'ignoreErrors' });
  assert.deepEqual(s.errors.filter(e => !e.startsWith('Failed to load resource')), [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'no alerts');
  s.errors.length = 0;
});

const page = () => s.page;
const at = (view, file = 'demo.db') => BASE + view + (view.includes('?') ? '&' : '?') + 'db=' + s.dir + '/' + file;
const note = () => page().textContent('#fbNote');
const listedDir = d => page().waitForFunction(dir => document.getElementById('fbPath')?.textContent === dir, d);
const status = () => page().textContent('#status');

test('an address of a missing file or of a directory keeps the file browser and says what to do', async () => {
  await page().goto(at('#/overview', 'gone.db'));
  await listedDir(s.dir);
  assert.equal(await note(), `Could not open ${s.dir}/gone.db: not found.` +
    'The file may have been moved or deleted. Choose a database file below, or type its path above.');
  assert.ok(await fbEntry(page(), 'demo.db').isVisible(), 'the directory of the file is listed');
  await shot(page(), 'missing-file');

  await page().goto(at('#/table/orders', 'a'));
  await listedDir(`${s.dir}/a`);
  assert.equal(await note(), `${s.dir}/a is a directory, not a database file.` +
    'Choose a database file in it below, or type the path of one above.');
  // The way on: Up and a file.
  await page().click('#fbUpBtn');
  await listedDir(s.dir);
  await fbEntry(page(), 'demo.db').dblclick();
  await mapDrawn(page());
});

test('a typed path that names nothing is named, with what to do', async () => {
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  await page().fill('#fbPathInput', 'nope/missing.db');
  await page().press('#fbPathInput', 'Enter');
  await page().waitForFunction(() => document.getElementById('fbNote').textContent !== '');
  const text = await note();
  assert.ok(text.startsWith(`Nothing at ${s.dir}/nope/missing.db can be opened`), text);
  assert.match(text, /Check the path, or choose a directory or a file below\.$/);
  assert.equal(await page().textContent('#fbPath'), s.dir, 'the listing stays');
  // A failed open of a listed file says so in the same place.
  await page().route('**/api/open-db', route => route.fulfill({ contentType: 'application/json', body: '{"ok":false,"e":"not an Orvik file"}' }));
  await fbEntry(page(), 'demo.db').click();
  await page().click('#fbOpenBtn');
  await page().waitForFunction(() => document.getElementById('fbNote').textContent.startsWith('Could not open'));
  assert.match(await note(), new RegExp(`^Could not open ${s.dir}/demo\\.db: not an Orvik file\\.`));
  assert.equal(await page().getAttribute('.fb-it.sel .nm', 'class'), 'nm', 'the file stays selected');
});

test('a page a view cannot read is explained in words, the request on a details line', async () => {
  const { customers, orders } = s.data.demo.tables;
  const cases = [
    [`#/data/99999?tb=orders`, '#dpContent', 'Page 99999 is past the end of the file (217 pages)', '/api/data-page?id=99999&tb=orders&fields=1'],
    [`#/data/1`, '#dpContent', 'Page 1 is a table page, not a data page', '/api/data-page?id=1&fields=1'],
    [`#/index/orders/pk_orders/${customers.data[2]}`, '#idxContent', `Page ${customers.data[2]} is a data page, not an index node`,
      `/api/btree?id=${customers.data[2]}&t=2`],
    [`#/node/${orders.heap[0]}?t=5`, '#idxContent', `Page ${orders.heap[0]} is a heap page, not an index node`, `/api/btree?id=${orders.heap[0]}&t=5`],
    ['#/bytes/4294967295', '#bytesContent', 'Page 4294967295 is past the end of the file (217 pages)', '/api/page-bytes?id=4294967295'],
    ['#/page/300', '#pageCard', 'Page 300 is past the end of the file (217 pages)', '/api/page-bytes?id=300'],
  ];
  for (const [view, body, message, request] of cases) {
    await page().goto(at(view));
    await page().waitForSelector(`${body} [role=alert]`);
    assert.equal(await page().textContent(`${body} [role=alert] .em`), message, view);
    const details = await page().textContent(`${body} [role=alert] .failure-request`);
    assert.ok(details.startsWith(`Request: GET ${request}`) && details.endsWith(': the service answered "err"'), `${view}: ${details}`);
  }
  await shot(page(), 'page-failure-in-words');
});

test('Go to page: leaves the box after Go, clears an old refusal, says why it refuses', async () => {
  const { orders } = s.data.demo.tables;
  await openDb(page(), 'demo.db');
  const refusal = async (typed, message) => {
    await page().fill('#gotoPage', typed);
    await page().press('#gotoPage', 'Enter');
    await page().waitForFunction(m => document.getElementById('status').textContent === m, message);
    assert.equal(await page().getAttribute('#gotoPage', 'aria-invalid'), 'true', typed);
    assert.equal(await page().evaluate(() => document.activeElement.id), 'gotoPage', 'the box keeps the keyboard to mend it');
  };
  await refusal('4294967296', 'Page 4294967296 is past the largest page id (4,294,967,295)');
  await refusal('99999999999999999999', 'Page 99999999999999999999 is past the largest page id (4,294,967,295)');
  await refusal('99999', 'Page 99999 is past the end of the file (217 pages)');
  await refusal('6x', 'A page id is a whole number: 0 for the header block, 1 and up for pages');

  await page().fill('#gotoPage', String(orders.data[0]));
  await page().press('#gotoPage', 'Enter');
  await page().waitForFunction(v => document.querySelector('#dpContent .node-bar .v')?.textContent === v, String(orders.data[0]));
  assert.equal(await status(), '', 'the refusal is gone');
  assert.equal(await page().getAttribute('#gotoPage', 'aria-invalid'), null);
  assert.notEqual(await page().evaluate(() => document.activeElement.id), 'gotoPage');
  // The next key is a key of the view, not a letter in the box.
  await page().keyboard.press('n');
  await page().waitForFunction(v => document.querySelector('#dpContent .node-bar .v')?.textContent === v, String(orders.data[1]));
  assert.equal(await page().inputValue('#gotoPage'), String(orders.data[0]));
});

test('the drawn map\'s own box says why it refuses a page', async () => {
  await page().goto(BASE + '?drawn-map-from=0#/overview?db=' + s.dir + '/demo.db');
  await mapDrawn(page());
  const box = page().locator('.dmap-go input');
  for (const [typed, message] of [
    ['abc', 'A page of the map is a whole number from 1 to 217'],
    ['0', 'A page of the map is a whole number from 1 to 217'],
    ['9999', 'Page 9999 is past the end of the map (217 pages)'],
    ['60', ''],
  ]) {
    await box.fill(typed);
    await box.press('Enter');
    assert.equal(await page().textContent('.dmap-go-note'), message, typed);
    assert.equal(await box.getAttribute('aria-invalid'), message ? 'true' : null, typed);
  }
});

test('the cards show the header\'s page size and format version; the page is in English; one page is "1 page"', async () => {
  const cards = () => page().$$eval('#overviewCards .card', cs => cs.map(c => [...c.children].map(x => x.textContent)));
  const settledCards = async () => {
    await page().waitForFunction(() => !document.getElementById('overviewCards')?.textContent.includes('Loading...'));
    return cards();
  };
  await openDb(page(), 'damaged.db');
  const damaged = await settledCards();
  assert.deepEqual(damaged.slice(2), [
    ['Page Size', '4,096 bytes', 'as the header says; pages are read as 16 KB'],
    ['File Format', 'Orvik v1', 'the header\u2019s version field'],
  ]);
  await shot(page(), 'damaged-overview-cards');
  await openDb(page(), 'demo.db');
  assert.deepEqual((await settledCards()).slice(2), [
    ['Page Size', '16 KB', 'the header\u2019s page-size field'],
    ['File Format', 'Orvik v1', 'the header\u2019s version field'],
  ]);

  assert.equal(await page().getAttribute('html', 'lang'), 'en');
  const source = await (await fetch(BASE)).text();
  assert.equal(/[\u3000-\u9fff]/.test(source), false, 'no text in another language');

  await openDb(page(), 'one-page.db');
  assert.deepEqual(await page().$$eval('.hdr-r span', e => e.map(x => x.textContent).slice(2)), ['1 page']);
  assert.equal((await settledCards())[0][2], '1 page');
  assert.equal(await page().textContent('#mapInfo'), '1 page \u00D7 16 KB');
});

test('the map legends say what brightness means; free pages show, in one colour everywhere', async () => {
  await openDb(page(), 'demo.db');
  assert.match(await page().textContent('#legend'), /Brightness is the fill: over 50%20\u201350%under 20%$/);
  const free = s.data.demo.free;
  const colour = sel => page().$eval(sel, e => getComputedStyle(e).backgroundColor);
  const freeSquare = await colour(`#pageMap .map-block > i:nth-child(${free[0]})`);
  const legendFree = await page().$eval('#legend', l => [...l.querySelectorAll('span')]
    .find(x => x.textContent.startsWith('Free:')).querySelector('.sw').style.background);
  // Visible against the map: a contrast of 3 or more with the section's background.
  const contrast = await page().evaluate(([a, b]) => {
    const lum = c => {
      const [r, g, bl] = c.match(/\d+/g).slice(0, 3).map(v => { const x = v / 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    };
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  }, [freeSquare, await colour('#pageMap').then(c => (c === 'rgba(0, 0, 0, 0)' ? 'rgb(15, 15, 30)' : c))]);
  assert.ok(contrast >= 3, `free squares stand out: contrast ${contrast.toFixed(2)}`);
  assert.equal(legendFree, freeSquare);

  // The free-page view, the check's owner summary and the owner map's legend.
  await page().goto(at('#/free'));
  await settled(page(), '#freeContent');
  assert.equal(await page().$eval('#content .sec-hd .dot', e => getComputedStyle(e).backgroundColor), freeSquare);
  await page().waitForSelector('#strip[data-filled]');
  assert.equal(await colour(`#strip .map-block > i:nth-child(${free[0]})`), freeSquare);
  await page().goto(at('#/overview?by=owner'));
  await page().waitForFunction(() => document.getElementById('legend')?.textContent.includes('Orphans'));
  assert.match(await page().textContent('#legend'), /Brightness is the owner, not the fill/);
  const ownerFree = await page().$eval('#legend', l => [...l.querySelectorAll('span')]
    .find(x => x.textContent.startsWith('free chain')).querySelector('.sw').style.background);
  assert.equal(ownerFree, freeSquare);
});

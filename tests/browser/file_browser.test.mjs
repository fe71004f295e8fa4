// The file browser: listing, walking directories, selecting and opening a
// file, and what it does with failures and awkward names.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session, demo, fixture, fbEntry, sideTable, openDb, mapDrawn, shot, BASE } from './harness.mjs';

const HOSTILE_DIR = 'd"\'&<b onmouseover=alert(9)>x';
const HOSTILE_FILE = '<img src=x onerror=alert(8)>\'".db';
// On this system a backslash is part of a name, not a separator.
const BACKSLASH = 'back\\slash.db';

let s;
before(async () => {
  s = await session(dir => {
    demo('demo.db', dir);
    fs.writeFileSync(path.join(dir, 'notes.txt'), 'hello\n');
    for (const d of ['sub dir', 'empty', 'only-dirs/a', 'only-dirs/b', 'gone', HOSTILE_DIR]) {
      fs.mkdirSync(path.join(dir, d), { recursive: true });
    }
    fixture('corners', path.join('sub dir', 'corners.db'), dir);
    fixture('hostile', path.join(HOSTILE_DIR, HOSTILE_FILE), dir);
    fixture('no-tables', path.join(HOSTILE_DIR, BACKSLASH), dir);
  });
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  s.errors.length = 0;
  s.dialogs.length = 0;
});

const page = () => s.page;
const pathBar = () => page().textContent('#fbPath');
const openDisabled = () => page().isDisabled('#fbOpenBtn');

// Entries of the listing as [glyph, name, size or null].
const listing = () => page().$$eval('#fbList .fb-it', els => els.map(e => [
  e.firstElementChild.textContent, e.querySelector('.nm').textContent,
  e.querySelector('.sz') ? e.querySelector('.sz').textContent : null]));

async function goTo(name) {
  const before = await pathBar();
  await fbEntry(page(), name).dblclick();
  await page().waitForFunction(b => document.getElementById('fbPath').textContent !== b, before);
}

async function up() {
  const before = await pathBar();
  await page().click('#fbUpBtn');
  await page().waitForFunction(b => document.getElementById('fbPath').textContent !== b, before, { timeout: 5000 })
    .catch(() => {});
}

test('lists the working directory: directories first, then files with their sizes', async () => {
  await page().goto(BASE);
  assert.equal(await page().textContent('.fb-h'), '\u{1F4CA}Orvik Analyzer v3');
  await page().locator('#fbList .fb-it').first().waitFor();
  assert.equal(await pathBar(), s.dir);
  assert.deepEqual(await listing(), [
    ['\u{1F4C1}', HOSTILE_DIR, null],
    ['\u{1F4C1}', 'empty', null],
    ['\u{1F4C1}', 'gone', null],
    ['\u{1F4C1}', 'only-dirs', null],
    ['\u{1F4C1}', 'sub dir', null],
    ['\u{1F4C4}', 'demo.db', '3.39 MB'],
    ['\u{1F4C4}', 'notes.txt', '6 B'],
  ]);
  assert.equal(await page().textContent('#fbUpBtn'), '\u2190 Up');
  assert.ok(await openDisabled());
  await shot(page(), 'file-browser');
});

test('walks into directories by double click, selects a file and goes back Up', async () => {
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  // A single click on a directory does nothing.
  await fbEntry(page(), 'sub dir').click();
  await page().waitForTimeout(200);
  assert.equal(await pathBar(), s.dir);
  assert.equal(await page().locator('.fb-it.sel').count(), 0);

  await goTo('sub dir');
  assert.equal(await pathBar(), s.dir + '/sub dir');
  assert.deepEqual(await listing(), [['\u{1F4C4}', 'corners.db', '404.0 KB']]);
  await fbEntry(page(), 'corners.db').click();
  assert.equal(await page().locator('.fb-it.sel').count(), 1);
  assert.ok(!(await openDisabled()));

  await up();
  assert.equal(await pathBar(), s.dir);
  assert.ok(await openDisabled(), 'a new listing clears the selection');
  // Even clicked while enabled by hand, Open has nothing left to open: no
  // request goes out before the next listing's.
  s.requests.length = 0;
  await page().$eval('#fbOpenBtn', b => { b.disabled = false; b.click(); });
  await goTo('empty');
  assert.deepEqual(s.requests.map(u => new URL(u).pathname), ['/api/list-dir']);
  assert.deepEqual(await page().$$eval('#fbList .empty > div', d => d.map(e => e.textContent)), ['\u{1F4ED}', 'Empty']);
  await up();
  await goTo('only-dirs');
  assert.deepEqual(await listing(), [['\u{1F4C1}', 'a', null], ['\u{1F4C1}', 'b', null]]);

  // The selected file's path is the listed directory joined with its name.
  await up();
  await goTo('sub dir');
  await fbEntry(page(), 'corners.db').click();
  const posted = page().waitForRequest(r => r.url().endsWith('/api/open-db'));
  await page().click('#fbOpenBtn');
  assert.deepEqual(JSON.parse((await posted).postData()), { p: s.dir + '/sub dir/corners.db' });
  await mapDrawn(page());
});

test('Up stops at the root, and entries at the root join without a double slash', async () => {
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  for (let p = await pathBar(); p !== '/'; p = await pathBar()) {
    await up();
    assert.notEqual(await pathBar(), p, 'Up moved to the parent');
  }
  await page().click('#fbUpBtn');
  await page().waitForTimeout(300);
  assert.equal(await pathBar(), '/');
  const top = s.dir.split('/')[1];
  await goTo(top);
  assert.equal(await pathBar(), '/' + top);
});

test('opens the selected file; Change DB and a second file show only the second database', async () => {
  await openDb(page(), 'demo.db');
  assert.equal(await page().textContent('.hdr .dbn'), s.dir + '/demo.db');
  assert.deepEqual(await page().$$eval('#sideTabs .nm', e => e.map(x => x.textContent)),
    ['customers', 'orders', 'products', 'events']);

  await page().click('text=Change DB');
  await page().locator('#fbList .fb-it').first().waitFor();
  assert.equal(await pathBar(), s.dir, 'the browser lists the working directory again');
  await goTo('sub dir');
  await fbEntry(page(), 'corners.db').click();
  await page().click('#fbOpenBtn');
  await mapDrawn(page());
  const names = ['left', 'right', 'bigkeys', 'noprimary', 'dangling', 'twoprimary', 'bare'];
  assert.deepEqual(await page().$$eval('#sideTabs .nm', e => e.map(x => x.textContent)), names);
  assert.deepEqual(await page().$$eval('#content .data-table tbody tr td:first-child', e => e.map(x => x.textContent)), names);
  assert.equal(await page().textContent('.hdr .dbn'), s.dir + '/sub dir/corners.db');
});

test('a failed open says why and leaves the file selected; a directory that cannot be listed says so and the working directory is listed', async () => {
  fs.copyFileSync(path.join(s.dir, 'notes.txt'), path.join(s.dir, 'doomed.db'));
  await page().goto(BASE);
  await fbEntry(page(), 'doomed.db').click();
  fs.rmSync(path.join(s.dir, 'doomed.db'));
  await page().click('#fbOpenBtn');
  await page().waitForFunction(() => document.getElementById('fbNote').textContent !== '');
  assert.equal(await page().textContent('#fbNote'), `Could not open ${s.dir}/doomed.db: not found.` +
    'Choose another file, or check that this one is an Orvik database the service may read.');
  assert.deepEqual(s.dialogs, []);
  assert.ok(await page().isVisible('.fb-box'));
  assert.equal(await page().locator('.fb-it.sel .nm').textContent(), 'doomed.db');
  assert.ok(!(await openDisabled()));

  fs.rmdirSync(path.join(s.dir, 'gone'));
  const before = (await listing()).filter(([, name]) => name !== 'gone' && name !== 'doomed.db');
  await fbEntry(page(), 'gone').dblclick();
  await page().waitForFunction(() => document.getElementById('fbNote').textContent.startsWith('Could not list'));
  assert.match(await page().textContent('#fbNote'), new RegExp(`^Could not list ${s.dir}/gone: .*no such file or directory\\.`));
  await page().waitForFunction(n => document.querySelectorAll('#fbList .fb-it').length === n, before.length);
  assert.deepEqual(await listing(), before);
  assert.deepEqual(s.dialogs, []);
  assert.equal(await pathBar(), s.dir);
  fs.mkdirSync(path.join(s.dir, 'gone'));
});

test('names with markup and quotes are listed as written and still open', async () => {
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  assert.equal(await fbEntry(page(), HOSTILE_DIR).count(), 1);
  await goTo(HOSTILE_DIR);
  assert.equal(await pathBar(), s.dir + '/' + HOSTILE_DIR);
  assert.deepEqual((await listing()).map(e => e[1]), [HOSTILE_FILE, BACKSLASH]);
  await fbEntry(page(), HOSTILE_FILE).click();
  await page().click('#fbOpenBtn');
  await mapDrawn(page());
  const full = s.dir + '/' + HOSTILE_DIR + '/' + HOSTILE_FILE;
  assert.equal(await page().textContent('.hdr .dbn'), full);
  assert.equal(await page().getAttribute('.hdr .dbn', 'title'), full);
  assert.equal(await sideTable(page(), 'a\'b&c<i>d</i>').count(), 1);
  assert.equal(await page().locator('img, b').count(), 0);
  assert.equal(await page().locator('script').count(), 1);
  assert.deepEqual(s.dialogs, []);
});

test('a file name with a backslash is opened as listed', async () => {
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  await goTo(HOSTILE_DIR);
  await fbEntry(page(), BACKSLASH).click();
  await page().click('#fbOpenBtn');
  await mapDrawn(page());
  assert.equal(await page().textContent('.hdr .dbn'), s.dir + '/' + HOSTILE_DIR + '/' + BACKSLASH);
  assert.deepEqual(s.dialogs, []);
});

// The integrity check in the page: the Check view (its findings, each
// opening the view of its page; its progress, Stop and leaving), the
// overview's warning for a file that is not a sound Orvik file, and the page
// map coloured by owner (squares and drawn), with orphans and pages claimed
// twice marked.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session, demo, tool, fixture, fbEntry, mapDrawn, trail, settled, tableRows, shot, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => {
    const data = { demo: demo('demo.db', dir) };
    tool('orvik-mkdemo', ['--damaged', 'damaged.db'], dir);
    data.orphans = fixture('many-orphans', 'orphans.db', dir);
    fixture('no-tables', 'empty.db', dir);
    // The demo cut after its 30th page: the header claims pages the file lacks.
    fs.copyFileSync(path.join(dir, 'demo.db'), path.join(dir, 'short.db'));
    fs.truncateSync(path.join(dir, 'short.db'), 4096 + 30 * 16384);
    // Not a database at all.
    fs.writeFileSync(path.join(dir, 'passwd.db'), 'root:x:0:0:root:/root:/bin/bash\n'.repeat(200));
    return data;
  });
});
after(async () => { await s?.close(); });
afterEach(async () => {
  await s.page.unrouteAll({ behavior: 'ignoreErrors' });
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;
const explorer = name => page().locator('.sidebar > .tbl-item', { hasText: name });
const api = async url => (await fetch(BASE + url)).json();

// Opens `file` from the page loaded at `query` ('' or '?setting=value') and
// waits for the overview's map and its check of the file.
async function open(file, query = '') {
  await page().goto(BASE + query);
  await fbEntry(page(), file).click();
  await page().click('#fbOpenBtn');
  await mapDrawn(page());
  await page().waitForSelector('#fileWarning[data-checked]', { state: 'attached' });
}

async function showCheck() {
  await explorer('Check').click();
  await settled(page(), '#checkInfo');
}

// The findings table's rows as [severity, kind, page, owner, text], from a reply.
const expectedRows = reply => reply.findings.map(f => [f.sev, f.kind, f.page === 0 ? 'header' : String(f.page), f.owner, f.text]);

// Clicks the row of the first finding of `kind` (on `pageId` when given) and
// returns the finding.
async function openFinding(reply, kind, pageId) {
  const i = reply.findings.findIndex(f => f.kind === kind && (pageId === undefined || f.page === pageId));
  assert.ok(i >= 0, `a ${kind} finding`);
  await page().locator('#checkContent .data-table tbody tr').nth(i).click();
  return reply.findings[i];
}

test('the Check view lists every finding of the damaged demo; each row opens the view of its page', async () => {
  await open('damaged.db');
  const reply = await api('api/check');
  await showCheck();
  assert.match(await page().evaluate(() => location.hash), /^#\/check\?db=/);
  assert.equal(await page().textContent('#checkInfo'), `${reply.findings.length} findings`);
  assert.deepEqual(await tableRows(page(), '#checkContent'), expectedRows(reply));
  const kinds = new Set(reply.findings.map(f => f.kind));
  for (const kind of ['magic', 'loop', 'double-claim', 'orphan', 'key-order', 'row-version']) assert.ok(kinds.has(kind), kind);
  const owners = await page().textContent('#checkContent .check-owners');
  for (const [label, key] of [['Data', 'data'], ['Orphans', 'orphan'], ['Free chain', 'free']]) {
    assert.ok(owners.includes(`${label}: ${reply.owners[key]}`), `${label} count in "${owners}"`);
  }
  await shot(page(), 'check-view-damaged');

  // Errors or warnings alone.
  for (const [button, sev] of [['Errors', 'error'], ['Warnings', 'warning'], ['All', null]]) {
    await page().click(`.check-sev button:has-text("${button}")`);
    const shown = reply.findings.filter(f => !sev || f.sev === sev);
    assert.deepEqual(await tableRows(page(), '#checkContent'), expectedRows({ findings: shown }), button);
    assert.equal(await page().getAttribute(`.check-sev button:has-text("${button}")`, 'aria-pressed'), 'true');
  }

  // A data page opens in the data-page view, below its table; Back returns to the check.
  const bounds = await openFinding(reply, 'key-bounds');
  await settled(page(), '#dpContent');
  assert.equal(await page().textContent('#content .sec-hd'), `Data Page #${bounds.page}`);
  assert.deepEqual(await trail(page()), [[bounds.owner.replace(/ data$/, ''), true], [`Data #${bounds.page}`, false]]);
  await page().goBack();
  await settled(page(), '#checkInfo');

  // The header block (page 0) opens in the header view.
  await openFinding(reply, 'magic');
  await settled(page(), '#hdrContent');
  assert.equal(await page().textContent('#hdrContent tbody tr:first-child td:last-child'), 'ORVX');
  await page().goBack();
  await settled(page(), '#checkInfo');

  // An index node opens in its own index, at that node.
  const order = await openFinding(reply, 'key-order');
  await settled(page(), '#idxContent', 'Loading...');
  const customers = s.data.demo.tables.customers.indexes;
  const indexName = Object.keys(customers).find(name => customers[name].leaves.includes(order.page));
  assert.ok(indexName, 'the key-order page is a leaf of a customers index');
  assert.equal(await page().evaluate(() => decodeURIComponent(location.hash.split('?')[0])), `#/index/customers/${indexName}/${order.page}`);
  await page().goBack();
  await settled(page(), '#checkInfo');

  // A page nothing reaches opens as the page map opens it: a card of its type.
  const orphan = reply.findings.find(f => f.kind === 'orphan' && !s.data.demo.free.includes(f.page) &&
    !Object.values(s.data.demo.tables).some(t => t.data.includes(f.page)));
  await openFinding(reply, 'orphan', orphan.page);
  await page().waitForSelector(`#content .sec-hd:has-text("Page #${orphan.page}")`);
  assert.deepEqual(await trail(page()), [[`Page #${orphan.page}`, false]]);
});

test('the demo: one warning, the page of its dropped table; a sound file: no findings, also when its address is reloaded', async () => {
  await open('demo.db');
  await showCheck();
  const reply = await api('api/check');
  assert.deepEqual(reply.findings.map(f => [f.sev, f.kind]), [['warning', 'orphan']]);
  assert.equal(await page().textContent('#checkInfo'), '1 finding');
  assert.deepEqual(await tableRows(page(), '#checkContent'), expectedRows(reply));
  assert.match(await page().textContent('#checkContent .stats'), /Errors0/);

  await open('empty.db');
  await showCheck();
  assert.equal(await page().textContent('#checkInfo'), 'No findings');
  assert.equal(await page().locator('#checkContent .data-table').count(), 0);
  assert.match(await page().textContent('#checkContent .empty'), /No findings/);
  await page().reload();
  await settled(page(), '#checkInfo');
  assert.equal(await page().textContent('#checkInfo'), 'No findings');
});

test('thousands of findings: only the rows in view are rendered; the last one is reached by scrolling', async () => {
  await open('orphans.db');
  const reply = await api('api/check');
  assert.equal(reply.findings.length, 2000);
  await showCheck();
  assert.equal(await page().textContent('#checkInfo'), '2,000 findings');
  const rendered = () => page().locator('#findingList tbody tr:not(.vspace)').count();
  assert.ok(await rendered() < 100, 'a few rows rendered');
  await page().locator('#findingList').evaluate(box => { box.scrollTop = box.scrollHeight; });
  const last = reply.findings[reply.findings.length - 1];
  await page().waitForSelector(`#findingList td:has-text("${last.text}")`);
  assert.ok(await rendered() < 100, 'still a few rows rendered');
  await shot(page(), 'check-view-2000-findings');
});

// Holds the full check's requests until released; counts the aborted ones.
async function holdCheck() {
  const held = [], failed = [];
  page().on('requestfailed', r => { if (r.url().includes('/api/check?owners')) failed.push(r.failure().errorText); });
  await page().route('**/api/check?owners=runs', route => { held.push(route); });
  const abortedCount = async count => {
    for (let i = 0; i < 100 && failed.length < count; i++) await new Promise(r => setTimeout(r, 20));
    return failed.length;
  };
  return { held, abortedCount, release: () => Promise.all(held.map(r => r.continue().catch(() => {}))) };
}

test('while the check runs the view shows its progress; Stop ends it; leaving the view aborts it', async () => {
  await open('demo.db');
  const hold = await holdCheck();
  await explorer('Check').click();
  await page().waitForSelector('#checkProgress .progress-stop');
  assert.match(await page().textContent('#checkProgress .progress-text'), /^Integrity check: reading every page of the file, \d+\.\d s$/);
  await page().click('#checkProgress .progress-stop');
  assert.equal(await page().textContent('#checkInfo'), 'Stopped');
  assert.equal(await hold.abortedCount(1), 1, 'the request was aborted');

  await page().click('#checkContent button:has-text("Run it again")');
  await page().waitForSelector('#checkProgress .progress-text');
  await explorer('HeaderPage').click();
  await settled(page(), '#hdrContent');
  assert.equal(await hold.abortedCount(2), 2, 'leaving the view aborted the request');
  await hold.release();
  assert.equal(await page().locator('#hdrContent tbody tr').count(), 12);
  assert.equal(await page().locator('#checkInfo').count(), 0);
});

test('the overview and the header view warn of a file that is not a sound Orvik file, and of none other', async () => {
  const cases = [
    // The next free page id and the free count both claim more pages than there are.
    { file: 'damaged.db', kinds: ['magic', 'page-size', 'file-size', 'header-count', 'header-count'] },
    { file: 'short.db', kinds: ['header-count'] },
    { file: 'passwd.db', kinds: ['magic', 'page-size', 'file-size', 'header-count', 'header-count'] },
    { file: 'demo.db', kinds: [] },
  ];
  for (const c of cases) {
    await open(c.file);
    const reply = await api('api/check?scope=file');
    assert.deepEqual(reply.findings.map(f => f.kind), c.kinds, c.file);
    const items = await page().$$eval('#fileWarning li', els => els.map(e => e.textContent));
    assert.deepEqual(items, reply.findings.map(f => f.text), c.file);
    assert.equal(await page().locator('#fileWarning .banner').count(), c.kinds.length ? 1 : 0, c.file);
    if (c.file === 'passwd.db') {
      assert.match(items[0], /^file: the magic is "root", not "ORVK"/);
      await shot(page(), 'overview-warning-foreign');
      // The header view, which shows the magic as the file has it, warns too.
      await explorer('HeaderPage').click();
      await settled(page(), '#hdrContent');
      await page().waitForSelector('#fileWarning[data-checked]', { state: 'attached' });
      assert.deepEqual(await page().$$eval('#fileWarning li', els => els.map(e => e.textContent)), items);
      assert.equal(await page().textContent('#hdrContent tbody tr:first-child td:last-child'), 'root');
      await shot(page(), 'header-warning-foreign');
      await page().click('#fileWarning button:has-text("Run the full check")');
      await settled(page(), '#checkInfo');
      assert.match(await page().evaluate(() => location.hash), /^#\/check\?/);
    }
    if (c.file === 'damaged.db') await shot(page(), 'overview-warning-damaged');
  }
});

// Every page's owner text by the reply of /api/check?owners=runs, and the
// pages claimed twice with the owner that claimed them second.
async function ownersByPage() {
  const reply = await api('api/check?owners=runs');
  const owners = new Map();
  for (const [first, count, owner] of reply.runs) {
    for (let id = first; id < first + count; id++) owners.set(id, reply.ownerList[owner]);
  }
  const twice = new Map(reply.doubleClaims.map(([id, , second]) => [id, reply.ownerList[second].text]));
  return { reply, owners, twice };
}

// What the hover text says of a page's owner.
const ownerLines = (owner, second) =>
  'Owner: ' + (owner.text || 'none (orphan)') + (second ? `\nAlso claimed by: ${second} (double claim)` : '');

test('the square map coloured by owner: each page names its owner, orphans hatched, double claims framed', async () => {
  await open('damaged.db');
  const { reply, owners, twice } = await ownersByPage();
  assert.ok(twice.size > 0 && reply.owners.orphan > 0);
  await page().click('.map-by button:has-text("Owner")');
  await page().waitForSelector('#legend .sw.twice');
  assert.match(await page().evaluate(() => location.hash), /^#\/overview\?by=owner&db=/);
  const squares = await page().$$eval('#pageMap i', els => els.map(e => ({
    title: e.title, orphan: e.classList.contains('orphan'), twice: e.classList.contains('twice'), colour: getComputedStyle(e).backgroundColor,
  })));
  assert.equal(squares.length, reply.pages);
  const colourOf = new Map();
  squares.forEach((sq, i) => {
    const id = i + 1, owner = owners.get(id);
    assert.ok(sq.title.endsWith('\n' + ownerLines(owner, twice.get(id))), `page ${id}: ${sq.title}`);
    assert.equal(sq.orphan, owner.kind === 'orphan', `page ${id} orphan`);
    assert.equal(sq.twice, twice.has(id), `page ${id} double claim`);
    // One colour per owner, and owners of different kinds in different colours.
    if (!colourOf.has(owner.text)) colourOf.set(owner.text, sq.colour);
    assert.equal(sq.colour, colourOf.get(owner.text), `page ${id} colour`);
  });
  assert.equal(new Set(colourOf.values()).size, colourOf.size, 'each owner its own colour');
  const legend = await page().textContent('#legend');
  assert.ok(legend.includes(`Orphans: ${reply.owners.orphan}`) && legend.includes(`Double claims: ${twice.size}`), legend);
  await shot(page(), 'page-map-owners-squares');

  // The address keeps the choice; Type brings the type colours back.
  await page().reload();
  await mapDrawn(page());
  await page().waitForSelector('#legend .sw.twice');
  assert.equal(await page().getAttribute('.map-by button:has-text("Owner")', 'aria-pressed'), 'true');
  await page().click('.map-by button:has-text("Type")');
  assert.equal(await page().locator('#pageMap i.own').count(), 0);
  assert.equal(await page().locator('#legend .sw.twice').count(), 0);
  assert.match(await page().textContent('#legend'), /^Data: /);
  assert.doesNotMatch(await page().evaluate(() => location.hash), /by=owner/);
});

test('the drawn map coloured by owner: hover names the owner, orphans red, double claims framed in white', async () => {
  await open('damaged.db', '?drawn-map-from=0');
  const { owners, twice } = await ownersByPage();
  await page().click('.map-by button:has-text("Owner")');
  await page().waitForSelector('#legend .sw.twice');
  const canvas = page().locator('#pageMap canvas');
  await canvas.scrollIntoViewIfNeeded();
  const g = await canvas.evaluate(c => ({ columns: +c.dataset.columns, pitch: +c.dataset.pitch }));
  const cellAt = id => ({ x: ((id - 1) % g.columns) * g.pitch, y: Math.floor((id - 1) / g.columns) * g.pitch });
  const hover = async id => {
    const { x, y } = cellAt(id), box = await canvas.boundingBox();
    await page().mouse.move(box.x + x + g.pitch / 2 - 1, box.y + y + g.pitch / 2 - 1);
    return page().textContent('#pageMap .dmap-tip');
  };
  const pixel = ({ x, y }) => canvas.evaluate((c, [px, py]) => [...c.getContext('2d').getImageData(px, py, 1, 1).data].slice(0, 3).join(','), [x, y]);
  const orphan = [...owners].find(([, o]) => o.kind === 'orphan')[0];
  const claimed = [...twice.keys()][0];
  for (const id of [1, orphan, claimed]) {
    const tip = await hover(id);
    assert.ok(tip.startsWith(`Page #${id}\n`) && tip.endsWith('\n' + ownerLines(owners.get(id), twice.get(id))), tip);
  }
  const orphanCell = cellAt(orphan), claimedCell = cellAt(claimed);
  assert.equal(await pixel({ x: orphanCell.x + 5, y: orphanCell.y + 5 }), '231,76,60', 'orphan drawn red');
  assert.equal(await pixel({ x: claimedCell.x, y: claimedCell.y }), '255,255,255', 'double claim framed');
  assert.notEqual(await pixel({ x: claimedCell.x + 5, y: claimedCell.y + 5 }), '255,255,255', 'its owner colour inside');
  await page().locator('#legend').evaluate(legend => legend.scrollIntoView());
  await hover(claimed);
  await shot(page(), 'page-map-owners-drawn');
});

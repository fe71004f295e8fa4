// axe-core over every view of the damaged demo: no serious or critical
// finding, colour contrast (WCAG AA) included.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { session, demo, tool, openDb, sideTable, settled, BASE } from './harness.mjs';

// The page's content security policy admits only its own script, so axe is
// evaluated through the browser's debugging protocol, which that policy
// does not govern, rather than added as a script element.
const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let s;
before(async () => {
  s = await session(dir => {
    tool('orvik-mkdemo', ['--damaged', 'damaged.db'], dir);
    // The damaged demo's layout is the demo's, its pages damaged in place.
    return { demo: demo('demo.db', dir) };
  });
});
after(async () => { await s?.close(); });

const page = () => s.page;
const at = view => BASE + view + (view.includes('?') ? '&' : '?') + 'db=' + s.dir + '/damaged.db';

// axe's findings on the page as it is: [{id, impact, nodes}].
async function axeFindings() {
  if (!(await page().evaluate(() => typeof window.axe === 'object'))) await page().evaluate(AXE_SOURCE + '\n;undefined');
  return page().evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map(v => ({ id: v.id, impact: v.impact, nodes: v.nodes.map(n => n.target.join(' ')) }));
  });
}

async function expectAccessible(name) {
  const findings = await axeFindings();
  const serious = findings.filter(f => f.impact === 'serious' || f.impact === 'critical');
  assert.deepEqual(serious, [], `${name}: serious or critical findings`);
  // Landmarks: one main region and a level-one heading in every view.
  assert.equal(await page().locator('main').count(), 1, `${name}: one main landmark`);
  assert.equal(await page().locator('h1').count(), 1, `${name}: one h1`);
  return findings;
}

test('every view passes axe-core, colour contrast included', async () => {
  const { tables } = s.data.demo;
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  await expectAccessible('file browser');

  await openDb(page(), 'damaged.db');
  await page().waitForSelector('#fileWarning[data-checked]');
  await expectAccessible('overview');

  await sideTable(page(), 'orders').click();
  await expectAccessible('table');

  const views = [
    ['index (internal node)', `#/index/orders/pk_orders/${tables.orders.indexes.pk_orders.root}`, '#idxContent'],
    ['index (leaf)', `#/index/customers/ix_customers_city/${tables.customers.indexes.ix_customers_city.leaves[0]}`, '#idxContent'],
    ['data page', `#/data/${tables.orders.data[3]}?tb=orders&pk=200`, '#dpContent'],
    ['header', '#/header', '#hdrContent'],
    ['free pages', '#/free', '#freeContent'],
    ['heap chain', '#/heap/orders', '#heapContent'],
    ['not found key', '#/pk/99999?tb=orders', '#pkContent'],
    ['check', '#/check', '#checkInfo'],
    ['space', '#/space', '#spaceInfo'],
    ['overview coloured by fill', '#/overview?by=fill', '#mapInfo'],
    ['page card', `#/page/${tables.customers.indexes.pk_customers.leaves[0]}`, '#pageCard'],
    ['page past the end', '#/data/99999', '#dpContent'],
    ['bytes (data page, a row selected)', `#/bytes/${tables.orders.data[3]}?tb=orders&at=row%205`, '#bytesContent'],
    ['bytes (header block)', '#/bytes/0', '#bytesContent'],
  ];
  for (const [name, address, body] of views) {
    await page().goto(at(address));
    await settled(page(), body, name === 'not found key' ? 'Searching primary B+ tree...' : 'Loading...');
    await expectAccessible(name);
  }

  // The map coloured by owner.
  await page().goto(at('#/overview?by=owner'));
  await page().waitForFunction(() => document.getElementById('legend')?.textContent.includes('Orphans'));
  await expectAccessible('overview by owner');

  // The key list open over a view.
  await page().keyboard.press('?');
  await page().waitForSelector('#keyHelp');
  await expectAccessible('key list');
  await page().keyboard.press('Escape');

  // An error in place of a view's body.
  await page().route('**/api/header?*', route => route.abort());
  try {
    await page().goto(at('#/header'));
    await page().waitForSelector('#hdrContent [role=alert]');
    await expectAccessible('failed request');
  } finally {
    await page().unrouteAll();
  }
  assert.deepEqual(s.errors.filter(e => !e.startsWith('Failed to load resource')), []);
});

// The page under its own Content-Security-Policy: its scripts run with no
// violation, a script that is not the page's own does not, and a page
// served under /s/ runs no script at all.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session, demo, openDb, BASE } from './harness.mjs';

let s;
before(async () => {
  s = await session(dir => {
    demo('demo.db', dir);
    fs.writeFileSync(path.join(dir, 'active.html'),
      '<title>inert</title><script>document.title = "ran";</script>');
  });
  await s.page.addInitScript(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation',
      e => window.violations.push(e.effectiveDirective));
  });
});
after(async () => { await s?.close(); });
afterEach(() => {
  assert.deepEqual(s.errors, [], 'script errors');
  assert.deepEqual(s.dialogs, [], 'dialogs');
});

const page = () => s.page;

test('the page works under its policy without a violation', async () => {
  const reply = await page().goto(BASE);
  assert.match(reply.headers()['content-security-policy'], /script-src 'sha256-[A-Za-z0-9+/]+=*';/);
  await openDb(page(), 'demo.db');
  await page().locator('.sidebar > .tbl-item').first().waitFor();
  assert.deepEqual(await page().evaluate(() => window.violations), []);
});

test('a script that is not the page\'s own does not run', async () => {
  await page().goto(BASE);
  await page().locator('#fbList .fb-it').first().waitFor();
  await page().evaluate(() => {
    const el = document.createElement('script');
    el.textContent = 'window.injected = true;';
    document.body.appendChild(el);
  });
  await page().waitForFunction(() => window.violations.length > 0);
  assert.equal(await page().evaluate(() => window.injected), undefined);
  assert.deepEqual(await page().evaluate(() => window.violations), ['script-src-elem']);
  assert.ok(s.errors.length > 0 && s.errors.every(e => /Content Security Policy/.test(e)), s.errors.join('\n'));
  s.errors.length = 0;
});

test('a page served under /s/ runs no script', async () => {
  const reply = await page().goto(BASE + 's/active.html');
  assert.equal(reply.headers()['content-security-policy'], 'sandbox');
  assert.equal(await page().title(), 'inert');
  assert.ok(s.errors.every(e => /sandboxed/.test(e)), s.errors.join('\n'));
  s.errors.length = 0;
});

// Shared set-up of the browser tests: the real analyzer binary started in a
// temporary working directory, databases written there by the project's own
// tools, and Debian's Chromium driven by Playwright.
//
// Each test file runs in a process of its own, and two of them may run at
// once (node --test --test-concurrency=2): each process serves from a port of
// its own, one the system has just handed out (ORVIK_PORT names one
// instead). Every server is stopped by its own pid. Should another process
// hold the port, the harness waits for it.

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

// A port nothing listens on at the moment: the system's pick for a socket
// bound to port 0, closed again.
async function unusedPort() {
  const probe = net.createServer();
  await new Promise((resolve, reject) => probe.once('error', reject).listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise(resolve => probe.close(resolve));
  return port;
}

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');
export const BUILD = process.env.ORVIK_BUILD || path.join(ROOT, 'build-test');
export const PORT = Number(process.env.ORVIK_PORT) || await unusedPort();
export const BASE = `http://localhost:${PORT}/`;
export const SHOTS = path.join(here, 'screenshots');

// How long a test waits for another process to give the port back.
const PORT_WAIT_MS = 180000;

export const bin = name => {
  const p = path.join(BUILD, name);
  if (!fs.existsSync(p)) throw new Error(`${p} is missing: build it first (ORVIK_BUILD names the build directory)`);
  return p;
};

export const tmpDir = prefix => fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));

// Runs one of the project's tools in `cwd`; returns its standard output.
export const tool = (name, args, cwd) =>
  execFileSync(bin(name), args, { cwd, encoding: 'utf8', maxBuffer: 64 << 20 });

// Writes a named fixture database (tools/orvik-mkfixture.cc) and returns the
// layout the tool reports: tables with their data, heap and index pages.
export function fixture(name, file, cwd) {
  return JSON.parse(tool('orvik-mkfixture', [name, file], cwd));
}

// Writes the demo database and returns its layout, read from the tool's
// report ("customers: data 3-9, index-meta 2, heap 58-59", "  pk_orders type
// 2, root 104, 3 level(s), leaves 72-101", "free pages: 60,176,...").
export function demo(file, cwd, pages) {
  const out = tool('orvik-mkdemo', [...(pages ? ['--pages', String(pages)] : []), file], cwd);
  const ids = s => (s === 'none' ? [] : s.split(',').flatMap(r => {
    const [a, b] = r.split('-').map(Number);
    return b === undefined ? [a] : Array.from({ length: b - a + 1 }, (_, i) => a + i);
  }));
  const lay = { tables: {}, free: [] };
  let cur = null;
  for (const line of out.split('\n')) {
    let m;
    if ((m = /^(\w+): data (\S+), index-meta (\S+), heap (\S+)$/.exec(line))) {
      cur = lay.tables[m[1]] = { data: ids(m[2]), meta: ids(m[3]), heap: ids(m[4]), indexes: {} };
    } else if ((m = /^\s+(\w+)\s+type (\d), root (\d+), (\d) level\(s\), leaves (\S+)$/.exec(line))) {
      cur.indexes[m[1]] = { type: +m[2], root: +m[3], depth: +m[4], leaves: ids(m[5]) };
    } else if ((m = /^free pages: (\S+)$/.exec(line))) {
      lay.free = ids(m[1]);
    }
  }
  return lay;
}

const sleep = ms => new Promise(r => setTimeout(r, ms));

function portOpen() {
  return new Promise(resolve => {
    const s = net.connect(PORT, '127.0.0.1');
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

// True when process `pid` holds the listening socket of PORT (Linux /proc):
// a connection to the port might otherwise reach someone else's analyzer.
function listensOnPort(pid) {
  const hex = ':' + PORT.toString(16).toUpperCase().padStart(4, '0');
  const inodes = new Set();
  for (const f of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try { text = fs.readFileSync(f, 'utf8'); } catch { continue; }
    for (const line of text.split('\n').slice(1)) {
      const c = line.trim().split(/\s+/);
      if (c.length > 9 && c[1].endsWith(hex) && c[3] === '0A') inodes.add(c[9]);
    }
  }
  let fds = [];
  try { fds = fs.readdirSync(`/proc/${pid}/fd`); } catch { return false; }
  return fds.some(fd => {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      return m !== null && inodes.has(m[1]);
    } catch { return false; }
  });
}

// Servers of this process, stopped by their pids should a test end
// abruptly (an uncaught error, or the runner stopping this process).
const running = new Set();
const stopAll = () => {
  for (const p of running) try { process.kill(p.pid, 'SIGKILL'); } catch { /* gone */ }
};
process.on('exit', stopAll);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(sig, () => { stopAll(); process.kill(process.pid, sig); });
}

// Starts the analyzer in `cwd` (time zone UTC) and resolves once it listens
// on the port. While another process holds the port, waits and tries again.
export async function startServer(cwd) {
  const deadline = Date.now() + PORT_WAIT_MS;
  for (;;) {
    while (await portOpen()) {
      if (Date.now() > deadline) throw new Error(`port ${PORT} stayed taken by another process`);
      await sleep(250);
    }
    const proc = spawn(bin('orvik-analyzer'), ['--port', String(PORT)], {
      cwd, stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, TZ: 'UTC' },
    });
    running.add(proc);
    let out = '';
    proc.stdout.on('data', d => { out += d; });
    proc.stderr.on('data', d => { out += d; });
    const exited = new Promise(resolve => proc.once('exit', resolve));
    exited.then(() => running.delete(proc));
    let ours = false;
    for (let i = 0; i < 400 && proc.exitCode === null; i++) {
      if (listensOnPort(proc.pid)) { ours = true; break; }
      await sleep(25);
    }
    const server = {
      proc,
      output: () => out,
      async stop() {
        if (proc.exitCode === null && proc.signalCode === null) process.kill(proc.pid, 'SIGTERM');
        await exited;
      },
    };
    if (ours) return server;
    await server.stop();
    // Someone else bound the port between the check and the start.
    if (!/address already in use/.test(out)) throw new Error(`analyzer did not start:\n${out}`);
    if (Date.now() > deadline) throw new Error(`port ${PORT} stayed taken by another process`);
  }
}

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A fresh browser profile per call. The returned page records script errors,
// dialogs (dismissed) and the API requests it sends.
export async function openBrowser(viewport = { width: 1400, height: 900 }) {
  const profile = tmpDir('orvik-profile-');
  let ctx;
  try {
    ctx = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium', headless: true, args: ARGS, viewport,
    });
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  const page = ctx.pages()[0] || await ctx.newPage();
  const errors = [], dialogs = [], requests = [];
  page.on('pageerror', e => errors.push(String(e)));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('dialog', d => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  page.on('request', r => { if (r.url().includes('/api/')) requests.push(r.url()); });
  return {
    ctx, page, errors, dialogs, requests,
    async close() {
      await ctx.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// One test file's world: a temporary working directory prepared by `setup`
// (given the directory), the analyzer serving from it and a browser. close()
// stops the server by its pid and removes everything, also after a failure.
export async function session(setup) {
  const dir = tmpDir('orvik-web-');
  let server = null, browser = null;
  try {
    const data = setup ? await setup(dir) : {};
    server = await startServer(dir);
    browser = await openBrowser();
    return {
      dir, data, server, ...browser, browser,
      async close() {
        try { await browser.close(); } finally {
          await server.stop();
          fs.rmSync(dir, { recursive: true, force: true });
        }
      },
    };
  } catch (e) {
    if (browser) await browser.close().catch(() => {});
    if (server) await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
    throw e;
  }
}

const reExact = s => new RegExp('^' + s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$');

// The file-browser entry whose name is exactly `name`.
export const fbEntry = (page, name) =>
  page.locator('.fb-it').filter({ has: page.locator('.nm', { hasText: reExact(name) }) });

// A sidebar table entry whose name is exactly `name`.
export const sideTable = (page, name) =>
  page.locator('#sideTabs .tbl-item').filter({ has: page.locator('.nm', { hasText: reExact(name) }) });

// Loads the page, double-clicks through `dirs` from the working directory,
// selects `file` and opens it; resolves when the overview has drawn its map
// (or found no pages).
export async function openDb(page, file, dirs = []) {
  await page.goto(BASE);
  await page.locator('#fbList .fb-it').first().waitFor();
  for (const d of dirs) {
    const before = await page.textContent('#fbPath');
    await fbEntry(page, d).dblclick();
    await page.waitForFunction(b => document.getElementById('fbPath').textContent !== b, before);
  }
  await fbEntry(page, file).click();
  await page.click('#fbOpenBtn');
  await mapDrawn(page);
}

export async function mapDrawn(page) {
  await page.waitForFunction(() => {
    const i = document.getElementById('mapInfo');
    return i && i.textContent !== 'Loading...';
  });
}

// The breadcrumb bar as [text, clickable] pairs, separators left out.
export const trail = page => page.$$eval('.breadcrumbs > :not(.sep)', els => els.map(e => [e.textContent, e.tagName === 'A']));

// Waits until the element `sel` no longer reads `text` (a view's first
// "Loading..."), then returns its text.
export async function settled(page, sel, text = 'Loading...') {
  await page.waitForFunction(([s, t]) => {
    const e = document.querySelector(s);
    return e && e.textContent !== t;
  }, [sel, text]);
  return page.textContent(sel);
}

// The rows of the first data table inside `scope` as lists of cell texts.
export const tableRows = (page, scope) =>
  page.$$eval(`${scope} .data-table tbody tr`, trs => trs.map(tr => [...tr.cells].map(td => td.textContent)));

export async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png') });
}

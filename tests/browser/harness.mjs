// Shared set-up of the browser tests: the real analyzer binary started in a
// temporary working directory, and Debian's Chromium driven by Playwright.
//
// The analyzer always listens on port 8081, so the test files run one at a
// time (node --test --test-concurrency=1) and each server is stopped by its
// own pid before the next one starts.

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');
export const BUILD = process.env.ORVIK_BUILD || path.join(ROOT, 'build-test');
export const PORT = 8081;
export const BASE = `http://localhost:${PORT}/`;
export const SHOTS = path.join(here, 'screenshots');

export const bin = name => {
  const p = path.join(BUILD, name);
  if (!fs.existsSync(p)) throw new Error(`${p} is missing: build it first (ORVIK_BUILD names the build directory)`);
  return p;
};

export const tmpDir = prefix => fs.mkdtempSync(path.join(os.tmpdir(), prefix));

// Runs one of the project's tools in `cwd`; returns its standard output.
export const tool = (name, args, cwd) => execFileSync(bin(name), args, { cwd, encoding: 'utf8' });

function portOpen() {
  return new Promise(resolve => {
    const s = net.connect(PORT, '127.0.0.1');
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

// Starts the analyzer in `cwd` and waits until it accepts connections.
export async function startServer(cwd) {
  if (await portOpen()) throw new Error(`port ${PORT} is taken: stop the analyzer that holds it`);
  const proc = spawn(bin('orvik-analyzer'), [], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.on('data', d => { out += d; });
  proc.stderr.on('data', d => { out += d; });
  const exited = new Promise(resolve => proc.once('exit', resolve));
  for (let i = 0; i < 200; i++) {
    if (proc.exitCode !== null) throw new Error(`analyzer exited early:\n${out}`);
    if (await portOpen()) break;
    await new Promise(r => setTimeout(r, 50));
  }
  return {
    proc,
    output: () => out,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) process.kill(proc.pid, 'SIGTERM');
      await exited;
    },
  };
}

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A fresh browser profile per call. The returned page records script errors
// and dialogs; dialogs are dismissed.
export async function openBrowser(viewport = { width: 1400, height: 900 }) {
  const profile = tmpDir('orvik-profile-');
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: ARGS, viewport,
  });
  const page = ctx.pages()[0] || await ctx.newPage();
  const errors = [], dialogs = [];
  page.on('pageerror', e => errors.push(String(e)));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('dialog', d => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  return {
    ctx, page, errors, dialogs,
    async close() {
      await ctx.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Loads the page, selects `file` in the listing of the working directory and
// opens it; resolves when the overview's page map has its info label.
export async function openDb(page, file) {
  await page.goto(BASE);
  await page.locator('.fb-it.file', { hasText: file }).first().click();
  await page.click('#fbOpenBtn');
  await page.waitForFunction(() => {
    const i = document.getElementById('mapInfo');
    return i && i.textContent !== 'Loading...';
  });
}

export async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, name + '.png') });
}

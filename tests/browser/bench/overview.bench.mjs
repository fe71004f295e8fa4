// Benchmark of the page on large files: a 65,536-page (1 GiB) database and a
// 1,048,576-page (16 GiB) one. For each it prints (lines starting "PERF"):
//   - "Open Database" click -> page map interactive (the drawn map in the
//     document, answering hover and click) and -> census complete, beside
//     the census request's own time;
//   - the longest main-thread task while the map loads, the JS heap's peak
//     while it loads (sampled) and its size after;
//   - a click on the sidebar's "HeaderPage" entry 300 ms, 1 s and 3 s into
//     a census: the time until the header view is shown, counted from the
//     click's planned moment (so a busy main thread counts against it);
//   - `cat FILE > /dev/null` of the same file (warm page cache), beside the
//     census request's own time;
//   - the Free Pages view and a table's heap-chain view: click -> chain list
//     shown (beside the request of the chain itself), and -> strip filled.
// Asserts only that the map and the views are complete.
//
// Run from the repository root, after building (ORVIK_BUILD names the build
// directory, build-test by default; the analyzer listens on port 8081, so run
// it in a private network namespace):
//
//   unshare -n bash -c 'ip link set lo up; ORVIK_BUILD=$PWD/build-release node tests/browser/bench/overview.bench.mjs'
//
// ORVIK_BENCH_DB names an existing 65,536-page database to use (tools/bench.sh
// passes the one it wrote); without it the script writes one with
// orvik-mkdemo. The 16 GiB file is written (orvik-mkdemo --pages 1048576)
// into the temporary directory and removed afterwards; without 17 GiB free
// there it is skipped with a message, and ORVIK_BENCH_BIG=0 skips it;
// ORVIK_BENCH_BIG_DB names an existing one to use instead. ORVIK_BENCH_ROUNDS
// (1) measures each file that many times, each in a fresh browser, the file
// written once. Not part of the browser tests: node --test picks up
// *.bench.mjs only when named.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { session, demo, fbEntry, shot, tmpDir, BASE, BUILD } from '../harness.mjs';

const GiB = 2 ** 30;
const ROUNDS = Math.max(1, Number(process.env.ORVIK_BENCH_ROUNDS) || 1);
const ms = v => `${Math.round(v)} ms`;

// Watches long tasks from now on; `longest()` is the longest so far (ms).
const watchLongTasks = page => page.evaluate(() => {
  window.benchLongTasks = [];
  new PerformanceObserver(list => { for (const e of list.getEntries()) window.benchLongTasks.push(e.duration); })
    .observe({ type: 'longtask' });
});
const longestTask = page => page.evaluate(() => Math.max(0, ...window.benchLongTasks));
const longTasksOver = (page, limit) => page.evaluate(over => window.benchLongTasks.filter(d => d > over).length, limit);

// Clicks `selector` and resolves with the milliseconds until the drawn map
// is in the document and until the census is complete, and the census
// request's own time.
function timeOpen(page, selector) {
  return page.evaluate(clicked => new Promise(resolve => {
    const t0 = performance.now();
    performance.clearResourceTimings();
    // The overview shown before the click, if any, is not the one measured.
    const oldInfo = document.getElementById('mapInfo'), oldCanvas = document.querySelector('#pageMap canvas');
    let interactive = NaN;
    const check = () => {
      const info = document.getElementById('mapInfo'), canvas = document.querySelector('#pageMap canvas');
      if (Number.isNaN(interactive) && canvas && canvas !== oldCanvas) interactive = performance.now() - t0;
      if (!info || info === oldInfo || info.textContent === 'Loading...') return requestAnimationFrame(check);
      const complete = performance.now() - t0;
      const census = performance.getEntriesByType('resource').find(e => new URL(e.name).pathname === '/api/pages');
      resolve({
        interactive, complete, text: info.textContent,
        census: census ? census.responseEnd - census.startTime : NaN,
        bytes: census ? census.decodedBodySize : NaN,
      });
    };
    document.querySelector(clicked).click();
    requestAnimationFrame(check);
  }), selector);
}

// Opens the overview from the sidebar and, `delay` ms later, the header view:
// the milliseconds from the planned click until the header view is drawn.
function sidebarLatency(page, delay) {
  return page.evaluate(wait => new Promise(resolve => {
    const entries = [...document.querySelectorAll('.sidebar > .tbl-item')];
    entries.find(e => e.textContent.includes('Overview')).click();
    const planned = performance.now() + wait;
    setTimeout(() => {
      entries.find(e => e.textContent.includes('HeaderPage')).click();
      const check = () => (document.getElementById('hdrContent') ? resolve(performance.now() - planned) : requestAnimationFrame(check));
      requestAnimationFrame(check);
    }, wait);
  }), delay);
}

// Clicks `selector` and resolves with the milliseconds until `listSelector`
// has rows and until the strip is filled, and the own time of the chain's
// request (the first one to a path starting with `requestPath`).
function timeChainView(page, selector, listSelector, requestPath) {
  return page.evaluate(([clicked, list, chainPath]) => new Promise(resolve => {
    const t0 = performance.now();
    performance.clearResourceTimings();
    let shown = NaN;
    const check = () => {
      if (Number.isNaN(shown) && document.querySelector(list + ' tbody tr')) shown = performance.now() - t0;
      if (!document.querySelector('#strip[data-filled]')) return requestAnimationFrame(check);
      const chain = performance.getEntriesByType('resource').find(e => new URL(e.name).pathname.startsWith(chainPath));
      resolve({ shown, filled: performance.now() - t0, request: chain ? chain.responseEnd - chain.startTime : NaN });
    };
    [...document.querySelectorAll(clicked)].pop().click();
    requestAnimationFrame(check);
  }), [selector, listSelector, requestPath]);
}

// `cat FILE > /dev/null`: milliseconds.
function timeCat(file) {
  const t0 = process.hrtime.bigint();
  execFileSync('sh', ['-c', 'cat "$1" > /dev/null', 'sh', file]);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// Reads the file once: the goals are for a warm page cache.
function warmCache(file) {
  const fd = fs.openSync(file, 'r'), buffer = Buffer.alloc(8 << 20);
  try {
    while (fs.readSync(fd, buffer, 0, buffer.length, null) > 0) { /* read on */ }
  } finally {
    fs.closeSync(fd);
  }
}

// Samples the JS heap every 100 ms until stop() is called; stop() resolves
// with the largest sample.
async function sampleHeap(page) {
  const cdp = await page.context().newCDPSession(page);
  let peak = 0, running = true;
  const loop = (async () => {
    while (running) {
      const { usedSize } = await cdp.send('Runtime.getHeapUsage');
      peak = Math.max(peak, usedSize);
      await new Promise(r => setTimeout(r, 100));
    }
  })();
  return async () => {
    running = false;
    await loop;
    await cdp.detach();
    return peak;
  };
}

async function heapUsed(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usedSize;
}

function buildType() {
  try {
    return /CMAKE_BUILD_TYPE:STRING=(\w*)/.exec(fs.readFileSync(path.join(BUILD, 'CMakeCache.txt'), 'utf8'))[1] || 'none';
  } catch { return 'unknown'; }
}

async function measure(label, pages, setup) {
  const s = await session(setup);
  try {
    const page = s.page;
    assert.equal(fs.statSync(path.join(s.dir, 'big.db')).size, 4096 + pages * 16384);
    warmCache(path.join(s.dir, 'big.db'));
    const t0 = Date.now();
    await page.goto(BASE);
    await fbEntry(page, 'big.db').click();
    await watchLongTasks(page);
    const stopSampling = await sampleHeap(page);
    const open = await timeOpen(page, '#fbOpenBtn');
    const peakHeap = await stopSampling();
    const longest = await longestTask(page), over200 = await longTasksOver(page, 200);
    const heap = await heapUsed(page);
    assert.match(open.text, new RegExp(`^(${pages}|${pages - 1}) pages`));
    await page.mouse.move(0, 0);
    await shot(page, `overview-${pages}-pages`);
    const warm = Date.now() - t0;

    const again = await timeOpen(page, '.sidebar > .tbl-item');
    const sidebar = [];
    for (const delay of [300, 1000, 3000]) sidebar.push(await sidebarLatency(page, delay));
    const cat = timeCat(path.join(s.dir, 'big.db'));
    const free = await timeChainView(page, '.sidebar > .tbl-item:nth-child(4)', '#freeContent', '/api/free-pages');
    await shot(page, `free-pages-${pages}-pages`);
    await page.click('#sideTabs .tbl-item >> nth=0');
    const heapView = await timeChainView(page, '.idx-card', '#heapContent', '/api/heap-chain');
    assert.deepEqual(s.errors, []);

    const [l1, l5] = os.loadavg();
    console.log(`PERF ${label}: "Open Database" click -> map interactive ${ms(open.interactive)}, census complete ` +
      `${ms(open.complete)} (census request ${ms(open.census)}, ${(open.bytes / 1048576).toFixed(1)} MB; cat of the file ${ms(cat)}); ` +
      `again from the sidebar: ${ms(again.interactive)} / ${ms(again.complete)} (request ${ms(again.census)})`);
    console.log(`PERF ${label}: longest main-thread task while loading ${ms(longest)} (${over200} over 200 ms); JS heap at most ` +
      `${(peakHeap / 1048576).toFixed(1)} MB while loading (sampled every 100 ms), ${(heap / 1048576).toFixed(1)} MB after; ` +
      `sidebar click 300 ms / 1 s / 3 s into a census answered in ${sidebar.map(ms).join(' / ')}`);
    console.log(`PERF ${label}: Free Pages view: list shown ${ms(free.shown)} (request ${ms(free.request)}), strip filled ${ms(free.filled)}; ` +
      `heap-chain view: list shown ${ms(heapView.shown)} (request ${ms(heapView.request)}), strip filled ${ms(heapView.filled)}`);
    console.log(`PERF ${label}: conditions: analyzer build ${buildType()}, ${os.cpus().length} CPUs, load average ` +
      `${l1.toFixed(2)} / ${l5.toFixed(2)}, headless Chromium; first open ${(warm / 1000).toFixed(1)} s`);
  } finally {
    await s.close();
  }
}

// Measures `rounds` times over the file of `pages` pages that `write(dir)`
// writes as dir/big.db (once, into a directory of its own, removed
// afterwards), or over the file `given` names.
async function measureRounds(label, pages, given, write) {
  const dir = given ? null : tmpDir('orvik-bench-');
  try {
    let wroteMs = 0;
    if (dir) {
      const t0 = Date.now();
      write(dir);
      wroteMs = Date.now() - t0;
    }
    const file = given ? path.resolve(given) : path.join(dir, 'big.db');
    for (let round = 1; round <= ROUNDS; round++) {
      await measure(ROUNDS > 1 ? `${label}, round ${round}` : label, pages, d => fs.symlinkSync(file, path.join(d, 'big.db')));
    }
    if (dir) console.log(`PERF ${label}: writing the file took ${(wroteMs / 1000).toFixed(1)} s`);
  } finally {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const given = process.env.ORVIK_BENCH_DB, givenBig = process.env.ORVIK_BENCH_BIG_DB;
  const room = () => { const { bavail, bsize } = fs.statfsSync(os.tmpdir()); return bavail * bsize; };
  if (!given && room() <= 2 * GiB) console.log(`SKIP 1 GiB browser benchmark: less than 2 GiB free in ${os.tmpdir()}`);
  else await measureRounds('65,536 pages (1 GiB)', 65536, given, dir => demo('big.db', dir, 65536));
  if (process.env.ORVIK_BENCH_BIG === '0') console.log('SKIP 16 GiB browser benchmark: ORVIK_BENCH_BIG=0');
  else if (!givenBig && room() <= 17 * GiB) console.log(`SKIP 16 GiB browser benchmark: less than 17 GiB free in ${os.tmpdir()}`);
  else await measureRounds('1,048,576 pages (16 GiB)', 1048576, givenBig, dir => demo('big.db', dir, 1048576));
}

main().catch(e => {
  console.error(e);
  process.exitCode = 1;
});

// Benchmark: how long the overview of a 65,536-page (1 GiB) database takes to
// show its page map, from the click on "Open Database" and again from the
// sidebar's "Overview" entry. Prints the figures (lines starting "PERF");
// asserts only that the map is complete.
//
// Run from the repository root, after building (ORVIK_BUILD names the build
// directory, build-test by default; the analyzer listens on port 8081, so run
// it in a private network namespace):
//
//   unshare -n bash -c 'ip link set lo up; ORVIK_BUILD=$PWD/build-test node tests/browser/bench/overview.bench.mjs'
//
// ORVIK_BENCH_DB names an existing 65,536-page database to use (tools/bench.sh
// passes the one it wrote); without it the script writes one with
// orvik-mkdemo, which needs 2 GiB free in the temporary directory (without
// the room it prints "SKIP" and exits 0). Needs tests/browser/node_modules
// (npm ci in tests/browser). Not part of the browser tests: node --test
// picks up *.bench.mjs only when named.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { session, demo, fbEntry, shot, BASE, BUILD } from '../harness.mjs';

const PAGES = 65536;

// Clicks the element `selector` in the page and resolves with the
// milliseconds until the page map has squares in the document and until the
// frame after that, plus the time the census request took, when its reply was
// complete and its size (decoded, as sent).
function timeMap(page, selector) {
  return page.evaluate(clicked => new Promise(resolve => {
    const t0 = performance.now();
    performance.clearResourceTimings();
    const obs = new MutationObserver(() => {
      const map = document.getElementById('pageMap');
      if (!map || !map.firstChild) return;
      obs.disconnect();
      const dom = performance.now() - t0;
      requestAnimationFrame(() => setTimeout(() => {
        const census = performance.getEntriesByType('resource').find(e => new URL(e.name).pathname === '/api/pages');
        resolve({
          dom, painted: performance.now() - t0,
          census: census ? census.responseEnd - census.startTime : NaN,
          reply: census ? census.responseEnd - t0 : NaN,
          size: census ? [census.decodedBodySize, census.encodedBodySize] : [NaN, NaN],
        });
      }));
    });
    obs.observe(document.getElementById('app'), { childList: true, subtree: true });
    document.querySelector(clicked).click();
  }), selector);
}

function buildType() {
  try {
    return /CMAKE_BUILD_TYPE:STRING=(\w*)/.exec(fs.readFileSync(path.join(BUILD, 'CMakeCache.txt'), 'utf8'))[1] || 'none';
  } catch { return 'unknown'; }
}

async function main() {
  const given = process.env.ORVIK_BENCH_DB;
  const { bavail, bsize } = fs.statfsSync(os.tmpdir());
  if (!given && bavail * bsize <= 2 * 2 ** 30) {
    console.log(`SKIP overview benchmark: less than 2 GiB free in ${os.tmpdir()}`);
    return;
  }
  let wroteMs = NaN;
  const s = await session(dir => {
    if (given) {
      fs.symlinkSync(path.resolve(given), path.join(dir, 'big.db'));
      return;
    }
    const t0 = Date.now();
    demo('big.db', dir, PAGES);
    wroteMs = Date.now() - t0;
  });
  try {
    const page = s.page;
    assert.equal(fs.statSync(path.join(s.dir, 'big.db')).size, 4096 + PAGES * 16384);
    await page.goto(BASE);
    await fbEntry(page, 'big.db').click();

    const open = await timeMap(page, '#fbOpenBtn');
    assert.equal(await page.locator('#pageMap i').count(), PAGES);
    assert.equal(await page.textContent('#mapInfo'), `${PAGES} pages \u00D7 16 KB`);
    await shot(page, 'overview-65536-pages');
    const again = await timeMap(page, '.sidebar > .tbl-item');
    assert.equal(await page.locator('#pageMap i').count(), PAGES);
    assert.deepEqual(s.errors, []);

    const ms = v => `${Math.round(v)} ms`;
    const mb = v => `${(v / 1048576).toFixed(2)} MB`;
    const parts = r => `squares in the document at ${ms(r.dom)}; census request ${ms(r.census)}, its reply complete at ` +
      `${ms(r.reply)}, so ${ms(r.painted - r.reply)} in the page after it; reply ${mb(r.size[0])}, ${mb(r.size[1])} as sent`;
    const [l1, l5] = os.loadavg();
    console.log(`PERF overview of a ${PAGES.toLocaleString('en')}-page (1 GiB) database, "Open Database" click -> page map shown: ` +
      `${ms(open.painted)} (${parts(open)})`);
    console.log(`PERF same overview again from the sidebar's "Overview" entry: ${ms(again.painted)} (${parts(again)})`);
    console.log(`PERF conditions: analyzer build ${buildType()}, ${os.cpus().length} CPUs, load average ${l1.toFixed(2)} / ${l5.toFixed(2)}, ` +
      `headless Chromium; ` + (given ? `database ${given}` : `writing the file took ${(wroteMs / 1000).toFixed(1)} s`));
  } finally {
    await s.close();
  }
}

main().catch(e => {
  console.error(e);
  process.exitCode = 1;
});

// Benchmark of the bytes view (views/bytes-view.js) on the fullest data page
// of a demo database of 8,192 pages, and on an index node and the header
// block. For each it prints (lines starting "PERF"):
//   - the click on the view's "Bytes" button -> the lines drawn, and the
//     longest main-thread task from the click until then;
//   - the longest task while the mouse moves over 1,024 bytes (every byte of
//     64 lines) and while the box is scrolled from the first line to the
//     last and back in 40 steps; the number of lines in the document;
//   - the longest task while the keyboard cursor walks 200 lines down.
// Long tasks are those the browser reports (50 ms or more); the goal is
// none over 100 ms. On a busy machine a task waits for the processor, so
// beside each figure is the processor time of the renderer's longest task
// in a trace of the same steps (its thread time), which the load does not
// stretch. Asserts only that the views are complete.
//
// Run from the repository root, after building (the analyzer listens on port
// 8081, so run it in a private network namespace):
//
//   unshare -n bash -c 'ip link set lo up; ORVIK_BUILD=$PWD/build-release node tests/browser/bench/bytes.bench.mjs'
//
// Not part of the browser tests: node --test picks up *.bench.mjs only when
// named.

import assert from 'node:assert/strict';
import os from 'node:os';
import { session, demo, fbEntry, mapDrawn, settled, shot, BASE } from '../harness.mjs';

const PAGES = 8192;
const ms = v => `${Math.round(v)} ms`;

const watchLongTasks = page => page.evaluate(() => {
  window.benchLongTasks = [];
  if (!window.benchObserver) {
    window.benchObserver = new PerformanceObserver(list => { for (const e of list.getEntries()) window.benchLongTasks.push(e.duration); });
    window.benchObserver.observe({ type: 'longtask' });
  }
});
// The longest task since watchLongTasks, after the tasks queued meanwhile ran.
const longestTask = async page => {
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => setTimeout(r, 50))));
  return page.evaluate(() => Math.max(0, ...window.benchLongTasks));
};

// Records a trace of the page's renderer from now on; `stop()` resolves
// with the longest main-thread task's processor time (ms).
async function traceTasks(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', e => events.push(...e.value));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
  return async () => {
    const complete = new Promise(r => cdp.once('Tracing.tracingComplete', r));
    await cdp.send('Tracing.end');
    await complete;
    await cdp.detach();
    const main = new Set(events.filter(e => e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain').map(e => e.pid + '/' + e.tid));
    let longest = 0;
    for (const e of events) {
      if (e.name === 'RunTask' && e.ph === 'X' && main.has(e.pid + '/' + e.tid) && e.tdur) longest = Math.max(longest, e.tdur / 1000);
    }
    return longest;
  };
}

// Clicks the view's Bytes button; resolves with the milliseconds until the
// lines are drawn.
const timeBytesOpen = page => page.evaluate(() => new Promise(resolve => {
  const t0 = performance.now();
  document.querySelector('#content .to-bytes').click();
  const check = () => (document.querySelector('#hexBody .hex-line') ? resolve(performance.now() - t0) : requestAnimationFrame(check));
  requestAnimationFrame(check);
}));

async function measure(page, label) {
  let stop = await traceTasks(page);
  await watchLongTasks(page);
  const opened = await timeBytesOpen(page);
  const openTask = await longestTask(page);
  const openCpu = await stop();
  const fields = await page.textContent('#bytesInfo');

  stop = await traceTasks(page);
  await watchLongTasks(page);
  const first = await page.locator('#hexBody .hex-bytes i[data-o="0"]').boundingBox();
  for (let line = 0; line < 64; line++) {
    for (let column = 0; column < 16; column++) {
      await page.mouse.move(first.x + column * first.width + 3, first.y + (line % 24) * first.height + 3);
    }
    if (line % 24 === 23) await page.locator('#hexBox').evaluate(b => { b.scrollTop += 24 * 18; });
  }
  const hoverTask = await longestTask(page);
  const hoverCpu = await stop();

  stop = await traceTasks(page);
  await watchLongTasks(page);
  const lines = await page.evaluate(async () => {
    const b = document.getElementById('hexBox'), most = b.scrollHeight - b.clientHeight;
    let rendered = 0;
    for (const step of [...Array(41).keys(), ...[...Array(41).keys()].reverse()]) {
      b.scrollTop = most * step / 40;
      await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
      rendered = Math.max(rendered, document.querySelectorAll('#hexBody .hex-line').length);
    }
    return rendered;
  });
  const scrollTask = await longestTask(page);
  const scrollCpu = await stop();

  await page.mouse.move(0, 0);
  await page.focus('#hexBox');
  await page.keyboard.press('Home');
  stop = await traceTasks(page);
  await watchLongTasks(page);
  for (let i = 0; i < 200; i++) await page.keyboard.press('ArrowDown');
  const cursorTask = await longestTask(page);
  const cursorCpu = await stop();
  await shot(page, `bench-bytes-${label.replace(/\W+/g, '-')}`);

  const worst = Math.max(openTask, hoverTask, scrollTask, cursorTask), worstCpu = Math.max(openCpu, hoverCpu, scrollCpu, cursorCpu);
  const pair = (wall, cpu) => `${ms(wall)} (${ms(cpu)} processor time)`;
  console.log(`PERF bytes of ${label} (${fields}): "Bytes" click -> lines drawn ${ms(opened)}; longest task: opening ${pair(openTask, openCpu)}, ` +
    `hover over 1,024 bytes ${pair(hoverTask, hoverCpu)}, scrolling top to bottom and back ${pair(scrollTask, scrollCpu)} ` +
    `(at most ${lines} lines in the document), cursor 200 lines down ${pair(cursorTask, cursorCpu)}; ` +
    `goal of no task over 100 ms: ${worst <= 100 ? 'met' : 'not met'}, by processor time ${worstCpu <= 100 ? 'met' : 'not met'}`);
}

async function main() {
  const s = await session(dir => ({ demo: demo('big.db', dir, PAGES) }));
  try {
    const page = s.page;
    await page.goto(BASE);
    await fbEntry(page, 'big.db').click();
    await page.click('#fbOpenBtn');
    await mapDrawn(page);
    // The data page with the most bytes used, and a table that owns it.
    const census = await (await fetch(BASE + 'api/pages')).json();
    const fullest = census.pages.filter(p => p.ts === 'data').sort((a, b) => b.us - a.us)[0];
    const tables = await (await fetch(BASE + 'api/tables')).json();
    let owner = tables[0].name;
    for (const t of tables) {
      const reply = await (await fetch(BASE + `api/data-page?id=${fullest.id}&tb=${encodeURIComponent(t.name)}`)).json();
      if (reply.rs && reply.rs.length && !String(reply.rs[0].decoded).includes('?')) { owner = t.name; break; }
    }
    await page.goto(`${BASE}#/data/${fullest.id}?tb=${encodeURIComponent(owner)}&db=${s.dir}/big.db`);
    await settled(page, '#dpContent');
    await measure(page, `data page #${fullest.id} (${fullest.us.toFixed(1)}% used)`);

    const table = tables.find(t => (t.idxs || []).some(x => x.type === 2));
    const index = table.idxs.find(x => x.type === 2);
    await page.goto(`${BASE}#/index/${encodeURIComponent(table.name)}/${encodeURIComponent(index.name)}/${index.ep}?db=${s.dir}/big.db`);
    await settled(page, '#idxContent');
    await measure(page, `index node #${index.ep}`);

    await page.goto(`${BASE}#/header?db=${s.dir}/big.db`);
    await settled(page, '#hdrContent');
    await measure(page, 'the header block');
    assert.deepEqual(s.errors, []);
    const [l1, l5] = os.loadavg();
    console.log(`PERF bytes: conditions: ${os.cpus().length} CPUs, load average ${l1.toFixed(2)} / ${l5.toFixed(2)}, headless Chromium`);
  } finally {
    await s.close();
  }
}

await main();

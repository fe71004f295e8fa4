// Profiles the page while it opens a large database: a CPU profile of the
// main thread (Chrome DevTools Protocol) from the "Open Database" click until
// the census is complete, and the long tasks (over 50 ms) with their start
// times, each with the functions that took most of its time.
//
//   unshare -n bash -c 'ip link set lo up; ORVIK_BUILD=$PWD/build-release \
//     node tests/browser/bench/profile-open.mjs FILE.db [OUT.cpuprofile]'
//
// FILE.db is an existing database (orvik-mkdemo --pages N writes one); the
// profile, when OUT is given, opens in the Performance panel of Chromium's
// developer tools. Not a test and not part of the benchmark's figures: it is
// for finding where the time goes.

import fs from 'node:fs';
import path from 'node:path';
import { session, fbEntry, BASE } from '../harness.mjs';

const [file, out] = process.argv.slice(2);
if (!file) {
  console.error('usage: profile-open.mjs FILE.db [OUT.cpuprofile]');
  process.exit(2);
}

// Self time by function name within [from, to] (microseconds of the profile clock).
function selfTimes(profile, from, to) {
  const byId = new Map(profile.nodes.map(n => [n.id, n]));
  const totals = new Map();
  let t = profile.startTime;
  profile.samples.forEach((id, i) => {
    t += profile.timeDeltas[i];
    if (t < from || t > to) return;
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const name = `${functionName || '(anonymous)'} ${path.basename(url || '')}:${lineNumber + 1}`;
    totals.set(name, (totals.get(name) || 0) + (profile.timeDeltas[i + 1] || 0));
  });
  return [...totals].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([n, us]) => `${(us / 1000).toFixed(1)} ms ${n}`);
}

const s = await session(dir => fs.symlinkSync(path.resolve(file), path.join(dir, 'big.db')));
try {
  const page = s.page;
  await page.goto(BASE);
  await fbEntry(page, 'big.db').click();
  await page.evaluate(() => {
    window.profileLongTasks = [];
    new PerformanceObserver(list => {
      for (const e of list.getEntries()) window.profileLongTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: 'longtask' });
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  // The profile's clock starts here (give or take the round trip).
  const t0 = await page.evaluate(() => performance.now());
  await page.click('#fbOpenBtn');
  await page.waitForFunction(() => {
    const info = document.getElementById('mapInfo');
    return info && info.textContent !== 'Loading...';
  }, null, { timeout: 600000, polling: 100 });
  const t1 = await page.evaluate(() => performance.now());
  const { profile } = await cdp.send('Profiler.stop');
  if (out) fs.writeFileSync(out, JSON.stringify(profile));
  const tasks = await page.evaluate(() => window.profileLongTasks);
  console.log(`open -> census complete ${Math.round(t1 - t0)} ms; ${tasks.length} long tasks`);
  // Profile times are microseconds of another clock: aligned at the start.
  const shift = profile.startTime - t0 * 1000;
  for (const task of tasks.sort((a, b) => b.duration - a.duration).slice(0, 8)) {
    const from = task.start * 1000 + shift, to = (task.start + task.duration) * 1000 + shift;
    console.log(`long task at ${Math.round(task.start - t0)} ms: ${Math.round(task.duration)} ms`);
    for (const line of selfTimes(profile, from, to)) console.log('    ' + line);
  }
  console.log('whole open:');
  for (const line of selfTimes(profile, profile.startTime, profile.endTime)) console.log('    ' + line);
} finally {
  await s.close();
}

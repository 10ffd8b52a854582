// How much CPU the page costs while a program waits, on the real clock:
// node web/idle.js 'QUERY' [SECONDS] [KEYS]. Opens the page, types KEYS
// (puppeteer key names, comma-separated, e.g. "2" for the menu with sound),
// lets it settle, then prints the main thread's busy time (page.metrics()
// TaskDuration) and the CPU time of Chromium's renderer and of all its
// processes (/proc/PID/stat) over SECONDS. PAGE_SITE names another site
// folder (an older build, to compare).
'use strict';
const fs = require('fs');
const path = require('path');
const { serve, open_browser } = require('../tests/web/browser.js');

const tick = 100;  // the kernel's clock ticks a second (USER_HZ)
function children(pid) {
  const out = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(d), ...children(Number(d)));
    } catch (e) { /* gone */ }
  }
  return out;
}
function cpu_seconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(f[11]) + Number(f[12])) / tick;
  } catch (e) { return 0; }
}
const is_renderer = (pid) => { try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer'); } catch (e) { return false; } };

(async () => {
  const site = process.env.PAGE_SITE || path.join(__dirname, '..', 'build-web', 'site');
  const [query, seconds, keys] = [process.argv[2] || '', Number(process.argv[3] || 10), process.argv[4] || ''];
  const server = await serve(site);
  const { browser, close } = await open_browser(site);
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error:', e.message));
  await page.goto(server.url + '?' + query);
  await new Promise((r) => setTimeout(r, 3000));
  for (const k of keys.split(',').filter(Boolean)) { await page.keyboard.press(k); await new Promise((r) => setTimeout(r, 300)); }
  // The menu's picture fades in first.
  await new Promise((r) => setTimeout(r, 8000));
  const pids = [browser.process().pid, ...children(browser.process().pid)];
  const renderers = pids.filter(is_renderer);
  const sum = (list) => list.reduce((a, p) => a + cpu_seconds(p), 0);
  const before = { task: (await page.metrics()).TaskDuration, renderer: sum(renderers), all: sum(pids) };
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const after = { task: (await page.metrics()).TaskDuration, renderer: sum(renderers), all: sum(pids) };
  const pct = (x) => (100 * x / seconds).toFixed(2) + '%';
  console.log(`over ${seconds} s: main thread busy ${pct(after.task - before.task)}, renderer CPU ${pct(after.renderer - before.renderer)}, all of Chromium ${pct(after.all - before.all)}`);
  await close();
  server.stop();
})().catch((e) => { console.error(e); process.exit(1); });

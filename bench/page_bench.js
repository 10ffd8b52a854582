// The page's figures in headless Chromium, beside the native headless host
// where a ratio applies (`make web-bench`):
//   transfer    every response of the first menu's load, raw and gzipped (-9)
//   title       navigation start to the title's first frame on the canvas (real clock)
//   idle        the renderer processes' CPU time over 10 s on the menu (real clock)
//   view        a speed-4 view of a 150 KB file (the demo's art one after
//               another), in the page and natively, per view and in MB/s:
//               the first, one of 20, one of 40 more
//   interpreter the ANSI interpreter's MB/s in the page's build (web/ansi_speed.cpp,
//               with and without the page's Asyncify, a byte at a time and
//               in the viewer's blocks) in Chromium, beside BM_ansi_colour_art natively
// PAGE_BENCH=transfer,title,... runs some of them.
// node bench/page_bench.js [SITE] [NATIVE-PACK] [NATIVE-BUILD] [WEB-BUILD]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const { serve, open_browser } = require('../tests/web/browser.js');

const top = path.join(__dirname, '..');
const [site, pack, build, web_build] = [
  process.argv[2] || path.join(top, 'build-web', 'site'),
  process.argv[3] || path.join(top, 'build', 'pack'),
  process.argv[4] || path.join(top, 'build'),
  process.argv[5] || path.join(top, 'build-web'),
];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const query = (settings) => '?' + new URLSearchParams(settings);

// Times (performance.now(), from the navigation's start) of every shot the
// page keeps and of the first canvas frame of each size, set up before page.js runs.
async function watch(page) {
  await page.evaluateOnNewDocument(() => {
    window.bench = { shots: {}, sizes: {} };
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      const size = this.canvas.width + 'x' + this.canvas.height;
      if (!(size in window.bench.sizes)) window.bench.sizes[size] = performance.now();
      return put.apply(this, args);
    };
    let pack;
    Object.defineProperty(window, 'pack', {
      configurable: true,
      get: () => pack,
      set: (v) => {
        pack = v;
        const set = v.shots.set.bind(v.shots);
        v.shots.set = (name, shot) => { window.bench.shots[name] = performance.now(); return set(name, shot); };
      },
    });
  });
}

async function until_shot(page, name, ms) {
  await page.waitForFunction((n) => window.bench && n in window.bench.shots, { timeout: ms, polling: 20 }, name);
}

// --- Transfer for the first menu -----------------------------------------------
async function transfer(browser, url) {
  const context = await browser.createIncognitoBrowserContext();
  const page = await context.newPage();
  await watch(page);
  const bodies = [];
  page.on('response', async (r) => {
    try { bodies.push({ url: r.url(), bytes: await r.buffer() }); } catch (e) { /* a redirect has no body */ }
  });
  await page.goto(url + query({ PC_CLOCK: 'virtual', PC_KEYS: '5{Enter}{shot menu}' }));
  await until_shot(page, 'menu', 30000);
  await sleep(500);
  await context.close();
  let raw = 0, gz = 0;
  const rows = [];
  for (const b of bodies) {
    const z = zlib.gzipSync(b.bytes, { level: 9 }).length;
    raw += b.bytes.length;
    gz += z;
    rows.push([new URL(b.url).pathname, b.bytes.length, z]);
  }
  rows.sort((a, b) => b[2] - a[2]);
  console.log(`transfer for the first menu: ${bodies.length} responses, ${raw} bytes, ${gz} gzipped (-9) (goal <= 2 MB)`);
  for (const [p, r, z] of rows.slice(0, 4)) console.log(`  ${p}: ${r} bytes, ${z} gzipped`);
}

// --- Navigation to the first title frame -----------------------------------------
// Each load in a fresh incognito context: nothing cached, as a first visit.
// The script answers the sound choice at once; the title's first frame is
// the first 320x200 one, its shot is taken once it has faded in.
async function title(browser, url) {
  const firsts = [], faded = [];
  for (let i = 0; i < 5; ++i) {
    const context = await browser.createIncognitoBrowserContext();
    const page = await context.newPage();
    await watch(page);
    await page.goto(url + query({ PC_KEYS: '5{shot title}' }));
    await until_shot(page, 'title', 30000);
    const b = await page.evaluate(() => window.bench);
    firsts.push(b.sizes['320x200']);
    faded.push(b.shots.title);
    await context.close();
  }
  const list = (xs) => xs.map((t) => t.toFixed(0)).join(', ');
  console.log(`navigation to the title's first frame: median ${median(firsts).toFixed(0)} ms of 5 (${list(firsts)}) (goal <= 1000 ms)`);
  console.log(`navigation to the title faded in: median ${median(faded).toFixed(0)} ms of 5 (${list(faded)})`);
}

// --- Idle on the menu ------------------------------------------------------------
function descendants(pid) {
  const children = new Map();
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(p));
    } catch (e) { /* gone meanwhile */ }
  }
  const out = [];
  const visit = (p) => { for (const c of children.get(p) || []) { out.push(c); visit(c); } };
  visit(pid);
  return out;
}

// CPU seconds (user + system) of each Chromium process by its --type.
function cpu_by_type(browser_pid) {
  const tick = 100; // USER_HZ on Linux
  const out = {};
  for (const pid of [browser_pid, ...descendants(browser_pid)]) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const m = /--type=([a-z-]+)/.exec(cmd);
      const type = m ? m[1] : pid === browser_pid ? 'browser' : 'other';
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').slice(0).split(') ')[1].split(' ');
      out[type] = (out[type] || 0) + (Number(stat[11]) + Number(stat[12])) / tick;
    } catch (e) { /* gone meanwhile */ }
  }
  return out;
}

async function idle(browser, url) {
  const page = await browser.newPage();
  await watch(page);
  await page.goto(url + query({ PC_KEYS: '5{Enter}{shot menu}' }));
  await until_shot(page, 'menu', 30000);
  await sleep(1000);
  const pid = browser.process().pid;
  const before = cpu_by_type(pid);
  const t0 = Date.now();
  await sleep(10000);
  const after = cpu_by_type(pid);
  const seconds = (Date.now() - t0) / 1000;
  await page.close();
  for (const type of Object.keys(after)) {
    const used = after[type] - (before[type] || 0);
    console.log(`idle on the menu, ${type} process${type === 'renderer' ? 'es' : ''}: ${used.toFixed(2)} s CPU in ${seconds.toFixed(1)} s ` +
      `= ${(100 * used / seconds).toFixed(1)}% of a core${type === 'renderer' ? ' (goal < 1%)' : ''}`);
  }
}

// --- A speed-4 view of a 150 KB file ------------------------------------------------
// What views cost, the same way on both sides: a run of N views (Enter picks
// BIG.ANS, first in the picker, Enter leaves the pause) between two shots,
// less a run of none, so neither the program's start nor the shots' own
// cost (a PNG made in the module, and the canvas's in the page) is counted.
// The first view (a page's code not yet compiled by the browser's
// optimising tier), 20 views, and 40 more after 20 (all warm).
const view_counts = [0, 1, 20, 60];
function big_file() {
  let art = Buffer.alloc(0);
  const names = fs.readdirSync(pack).filter((n) => n.endsWith('.ANS')).sort();
  while (art.length < 150 * 1024) {
    for (const n of names) {
      const bytes = fs.readFileSync(path.join(pack, n));
      const end = bytes.indexOf(0x1a);
      art = Buffer.concat([art, end >= 0 ? bytes.subarray(0, end) : bytes]);
    }
  }
  return art.subarray(0, Number(process.env.PAGE_BENCH_VIEW_BYTES || 150 * 1024));
}
// Speed 4 (no waits), then `views` views; the shots before and after bracket them.
const view_script = (views) => '5{Enter}44{Enter}5{shot start}' + '{Enter}{Enter}'.repeat(views) + '{shot done}{Esc}8';

// The median of 7 runs of each count, in ms between the shots: { count: ms }.
function native_view(art) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-bench-native-'));
  fs.cpSync(pack, dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'BIG.ANS'), art);
  const shots = path.join(dir, 'shots');
  const out = {};
  for (const views of view_counts) {
    const env = Object.assign({}, process.env, {
      PC_DISPLAY: 'headless', PC_CLOCK: 'virtual', PC_KEYS: view_script(views), PC_SHOTS: shots, PC_TIMEOUT: '600000',
    });
    delete env.PC_MACHINE;
    const times = [];
    for (let i = 0; i < 7; ++i) {
      fs.rmSync(shots, { recursive: true, force: true });
      spawnSync(path.join(dir, 'VIEWER.EXE'), [], { cwd: dir, env, timeout: 120000 });
      const at = (n) => Number(fs.statSync(path.join(shots, n + '.bin'), { bigint: true }).mtimeNs) / 1e6;
      times.push(at('done') - at('start'));
    }
    out[views] = median(times);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return out;
}

async function page_view(browser, art) {
  // The site with BIG.ANS in its DOS folder.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-bench-site-'));
  fs.cpSync(site, dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'dos', 'BIG.ANS'), art);
  const list = JSON.parse(fs.readFileSync(path.join(dir, 'dos', 'files.json'), 'utf8'));
  fs.writeFileSync(path.join(dir, 'dos', 'files.json'), JSON.stringify([...list, 'BIG.ANS']));
  const server = await serve(dir);
  const out = {};
  try {
    for (const views of view_counts) {
      const times = [];
      for (let i = 0; i < 7; ++i) {
        const page = await browser.newPage();
        await watch(page);
        await page.goto(server.url + query({ PC_CLOCK: 'virtual', PC_TIMEOUT: '600000', PC_KEYS: view_script(views) }));
        await until_shot(page, 'done', 120000);
        const s = await page.evaluate(() => window.bench.shots);
        times.push(s.done - s.start);
        await page.close();
      }
      out[views] = median(times);
    }
  } finally {
    server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return out;
}

async function view(browser) {
  const art = big_file();
  const native = native_view(art);
  const in_page = await page_view(browser, art);
  const mb = (ms) => (art.length / 1e6 / (ms / 1000)).toFixed(1);
  const row = (what, per_view) => {
    const p = per_view(in_page), n = per_view(native);
    console.log(`speed-4 view of a ${art.length}-byte file, ${what}: page ${p.toFixed(2)} ms (${mb(p)} MB/s), ` +
      `native headless ${n.toFixed(2)} ms (${mb(n)} MB/s), ratio ${(p / n).toFixed(2)}`);
  };
  console.log('(virtual clock, medians of 7 runs, a run of N views less a run of none, so neither start nor shots count)');
  row('the first of a run', (t) => t[1] - t[0]);
  row('a view of the first 20 (goal: ratio <= 2)', (t) => (t[20] - t[0]) / 20);
  row('a view of the next 40, warm', (t) => (t[60] - t[20]) / 40);
  const list = (t) => view_counts.map((n) => `${n}: ${t[n].toFixed(1)}`).join(', ');
  console.log(`  ms between the shots by views, page ${list(in_page)}; native ${list(native)}`);
}

// --- The interpreter's MB/s -------------------------------------------------------------
async function interpreter(browser) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-bench-speed-'));
  const results = {};
  try {
    for (const name of ['ansi_speed', 'ansi_speed_async']) {
      const js = path.join(web_build, 'web', name + '.js');
      if (!fs.existsSync(js)) {
        console.log(`interpreter: no ${js} (cmake --build build-web --target ansi_speed ansi_speed_async)`);
        return;
      }
      fs.copyFileSync(js, path.join(dir, name + '.js'));
      fs.copyFileSync(path.join(web_build, 'web', name + '.wasm'), path.join(dir, name + '.wasm'));
      fs.writeFileSync(path.join(dir, name + '.html'), `<!DOCTYPE html><script src="${name}.js"></script>`);
    }
    const server = await serve(dir);
    try {
      for (const name of ['ansi_speed', 'ansi_speed_async']) {
        const page = await browser.newPage();
        const said = new Promise((resolve) => page.on('console', (m) => {
          const r = /([\d.]+) MB\/s a byte at a time, ([\d.]+) MB\/s in blocks/.exec(m.text());
          if (r) resolve({ byte: Number(r[1]), block: Number(r[2]) });
        }));
        await page.goto(server.url + name + '.html');
        results[name] = await Promise.race([said, sleep(60000).then(() => ({ byte: NaN, block: NaN }))]);
        await page.close();
      }
    } finally {
      server.stop();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  let native = NaN;
  const bench = path.join(build, 'viewer', 'ansi', 'ansi_bench');
  if (fs.existsSync(bench)) {
    const run = spawnSync(bench, ['--benchmark_filter=BM_ansi_colour_art$', '--benchmark_format=json',
      '--benchmark_repetitions=3'], { encoding: 'utf8', timeout: 120000 });
    const rates = JSON.parse(run.stdout).benchmarks.filter((b) => b.run_type === 'iteration').map((b) => b.bytes_per_second / 1e6);
    native = Math.max(...rates);
  }
  const f = (r) => `${r.byte.toFixed(1)} MB/s a byte at a time, ${r.block.toFixed(1)} MB/s in blocks`;
  console.log(`interpreter (colour art) in Chromium without Asyncify: ${f(results.ansi_speed)}`);
  console.log(`interpreter (colour art) in Chromium with the page's Asyncify: ${f(results.ansi_speed_async)}`);
  console.log(`interpreter (colour art) natively, BM_ansi_colour_art (a byte at a time): ${native.toFixed(1)} MB/s`);
}

(async () => {
  if (!fs.existsSync(path.join(site, 'pack.wasm'))) throw new Error('the page is not built (make web-site)');
  const only = process.env.PAGE_BENCH ? process.env.PAGE_BENCH.split(',') : null;
  const want = (n) => !only || only.includes(n);
  const server = await serve(site);
  const { browser, close } = await open_browser(site);
  try {
    if (want('transfer')) await transfer(browser, server.url);
    if (want('title')) await title(browser, server.url);
    if (want('idle')) await idle(browser, server.url);
    if (want('view')) await view(browser);
    if (want('interpreter')) await interpreter(browser);
  } finally {
    await close();
    server.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });

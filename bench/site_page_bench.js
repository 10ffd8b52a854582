// The gallery `vorteq site` writes, in headless Chromium on the local
// server (web/serve.js), for a pack of 500 generated pieces:
//   bytes    every response finished by the first paint, raw and gzipped (-9),
//            against 300 KB gzipped
//   paint    navigation start to the first contentful paint, a fresh
//            profile each run (median, min and max of 7), against 300 ms
//   shift    the sum of the Layout Instability API's layout-shift entries
//            while the page is scrolled through and every thumbnail loads,
//            against 0
// node bench/site_page_bench.js [VORTEQ] [WEB-BUILD] [PIECES]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const { serve, open_browser } = require('../tests/web/browser.js');

const top = path.join(__dirname, '..');
const vorteq = process.argv[2] || path.join(top, 'build', 'vorteq');
const web_build = process.argv[3] || path.join(top, 'build-web');
const pieces = Number(process.argv[4] || 500);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A little generator of colour art, the same bytes every run.
let seed = 12345;
const random = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % n; };
function sauce(data, title, author, group) {
  const field = (s, n) => Buffer.from(s.padEnd(n, ' ').slice(0, n), 'latin1');
  const size = Buffer.alloc(4);
  size.writeUInt32LE(data.length);
  return Buffer.concat([data, Buffer.from([0x1a]), Buffer.from('SAUCE00'), field(title, 35), field(author, 20),
    field(group, 20), field('19960101', 8), size, Buffer.from([1, 1, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0]), Buffer.alloc(22)]);
}
function art() {
  const rows = 10 + random(120);
  const bytes = [];
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < 80;) {
      const run = 1 + random(12);
      bytes.push(...Buffer.from(`\x1b[${30 + random(8)};${40 + random(8)}m`, 'latin1'));
      for (let k = 0; k < run && c < 80; k++, c++) bytes.push([0xdb, 0xb0, 0xb1, 0xb2, 0xdc, 0xdf, 0x20][random(7)]);
    }
  }
  return Buffer.from(bytes);
}

function make_site(scratch) {
  const pack = path.join(scratch, 'pack');
  fs.mkdirSync(pack);
  fs.writeFileSync(path.join(pack, 'FILE_ID.DIZ'), 'A generated pack of ' + pieces + ' pieces\r\n');
  for (let i = 1; i < pieces; i++)
    fs.writeFileSync(path.join(pack, `ART${String(i).padStart(4, '0')}.ANS`),
      sauce(art(), `Piece number ${i}`, ['alice', 'bob', 'carol'][i % 3], 'generated'));
  const out = path.join(scratch, 'site');
  const t0 = Date.now();
  const run = spawnSync(vorteq, ['site', pack, '-o', out, '--no-page'], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error('vorteq site failed: ' + run.stderr);
  console.log(`site      ${pieces} pieces written in ${Date.now() - t0} ms`);
  return out;
}

async function one_load(browser, url, site, with_scroll) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.setCacheEnabled(false);
  await page.evaluateOnNewDocument(() => {
    window.__shift = 0;
    new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__shift += e.value; })
      .observe({ type: 'layout-shift', buffered: true });
  });
  await page.goto(url + 'index.html', { waitUntil: 'load' });
  await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
  const t = await page.evaluate(() => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0].startTime;
    const nav = performance.getEntriesByType('navigation')[0];
    const done = [{ name: nav.name, end: nav.responseEnd }]
      .concat(performance.getEntriesByType('resource').map((r) => ({ name: r.name, end: r.responseEnd })));
    return { paint, before: done.filter((r) => r.end <= paint).map((r) => r.name) };
  });
  let raw = 0, gz = 0;
  for (const u of t.before) {
    const file = path.join(site, decodeURIComponent(new URL(u).pathname));
    if (!fs.existsSync(file)) continue;
    const bytes = fs.readFileSync(file);
    raw += bytes.length;
    gz += zlib.gzipSync(bytes, { level: 9 }).length;
  }
  let shift = null;
  if (with_scroll) {
    shift = await page.evaluate(async () => {
      for (let y = 0; y <= document.body.scrollHeight; y += 400) {
        window.scrollTo(0, y);
        await new Promise((r) => setTimeout(r, 30));
      }
      await Promise.all(Array.from(document.querySelectorAll('.card img')).map((i) => i.decode().catch(() => {})));
      return window.__shift;
    });
  }
  await page.close();
  return { paint: t.paint, files: t.before.length, raw, gz, shift };
}

(async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'site-page-bench-'));
  try {
    const site = make_site(scratch);
    const server = await serve(site);
    const paints = [];
    let first = null, shift = null;
    for (let run = 0; run < 7; run++) {
      const { browser, close } = await open_browser(path.join(web_build, 'site'));
      try {
        const r = await one_load(browser, server.url, site, run === 0);
        paints.push(r.paint);
        if (run === 0) { first = r; shift = r.shift; }
      } finally { await close(); }
    }
    server.stop();
    const kb = (n) => (n / 1024).toFixed(1) + ' KB';
    console.log(`bytes     ${first.files} responses by the first paint: ${kb(first.raw)} raw, ${kb(first.gz)} gzipped ` +
      `(${first.gz <= 300 * 1024 ? 'within' : 'over'} 300 KB)`);
    console.log(`paint     first contentful paint ${median(paints).toFixed(0)} ms median, ` +
      `${Math.min(...paints).toFixed(0)}-${Math.max(...paints).toFixed(0)} ms (${median(paints) <= 300 ? 'within' : 'over'} 300 ms)`);
    console.log(`shift     layout shift over the whole gallery: ${shift}`);
    const index = fs.readFileSync(path.join(site, 'index.html'));
    console.log(`index     index.html ${kb(index.length)} raw, ${kb(zlib.gzipSync(index, { level: 9 }).length)} gzipped`);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });

// What one extraction may cost the page: a small ZIP whose members inflate
// to far more than the page lets its folders hold, dropped while the viewer
// runs and asked for with key 7.
// node page_extract_test.js SITE CASE
//   bigs:  four members of 250 MB (about 1 MB packed), 1000 MB in all: the
//          tool refuses them before writing a byte, the viewer says there is
//          no room, and the tab's memory never grows by them;
//   large: two members of 48 MB, which fit the page's room: extracted, then
//          refused by the viewer ("larger than 32 MB"), after which what was
//          written leaves the page's memory again;
//   shared: the same ZIP dropped beside a file of 100 MB of the user's,
//          which leaves the room too small for it: refused as bigs is.
// Each case: the renderer's peak resident memory under a bound, and the
// array buffers' bytes (every file of every folder) after a collection
// back within 32 MB of what they were once the drop was taken. Exit 77
// (skipped) when the page has not been built.
'use strict';
const fs = require('fs');
const zlib = require('zlib');
const { skip_unless_ready, check, run_case } = require('./browser.js');

const [site, case_name] = process.argv.slice(2);
skip_unless_ready(site);

const mib = 1 << 20;
const cases = {
  bigs: { zip: 'ABIG.ZIP', members: 4, size: 250 * mib, said: /^Cannot view BIG\*\.ANS from ABIG\.ZIP: no room to extract it/m, peak_mb: 512 },
  large: { zip: 'ALARGE.ZIP', members: 2, size: 48 * mib, said: /^Cannot view BIG\*\.ANS from ALARGE\.ZIP: it is larger than 32 MB/m, peak_mb: 1024 },
  shared: { zip: 'ALARGE.ZIP', members: 2, size: 48 * mib, beside_mb: 100, said: /^Cannot view BIG\*\.ANS from ALARGE\.ZIP: no room to extract it/m, peak_mb: 1280 },
};

// A ZIP of `count` deflated members BIG1.ANS... of `size` bytes of art each,
// all one stream packed once.
function big_zip(count, size) {
  const art = Buffer.alloc(size, '\x1b[1;33mBIG ART over and over\x1b[0m\r\n', 'latin1');
  const packed = zlib.deflateRawSync(art, { level: 9 });
  const crc = zlib.crc32(art);
  const locals = [], centrals = [];
  let at = 0;
  for (let i = 1; i <= count; ++i) {
    const name = Buffer.from(`BIG${i}.ANS`, 'latin1');
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(8, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(8, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(size, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(at, 42);
    locals.push(local, name, packed);
    centrals.push(central, name);
    at += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(count, 8);
  end.writeUInt16LE(count, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(at, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The renderers' peak resident memory in MB: every process under the
// browser started as a renderer.
function renderer_peak_mb(browser_pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'latin1');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch (e) { /* gone meanwhile */ }
  }
  let peak = 0, renderers = 0;
  const visit = (pid) => {
    for (const child of children.get(pid) || []) {
      try {
        if (fs.readFileSync(`/proc/${child}/cmdline`, 'latin1').includes('--type=renderer')) {
          const hwm = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${child}/status`, 'latin1'));
          if (hwm) { peak = Math.max(peak, Number(hwm[1]) / 1024); ++renderers; }
        }
      } catch (e) { /* gone meanwhile */ }
      visit(child);
    }
  };
  visit(browser_pid);
  if (!renderers) throw new Error('no renderer process found under the browser');
  return Math.round(peak);
}

async function backing_mb(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const usage = await cdp.send('Runtime.getHeapUsage');
  if (typeof usage.backingStorageSize !== 'number') throw new Error('the browser does not say its array buffers\' size');
  return usage.backingStorageSize / mib;
}

async function extract_case(browser, url, c) {
  const zip = big_zip(c.members, c.size);
  console.log(`${c.zip}: ${c.members} members of ${c.size / mib} MB, ${(zip.length / 1024).toFixed(0)} KB packed`);
  const page = await browser.newPage();
  const cdp = await page.target().createCDPSession();
  // The real clock, so the viewer waits at its menu while the ZIP comes.
  await page.goto(url + '?PC_KEYS=' + encodeURIComponent('5{Enter}{wait 5000}7{Enter}BIG*.ANS{Enter}{shot refused}{Enter}{shot menu}'));
  await page.waitForFunction(() => window.pack && window.pack.running(), { timeout: 30000 });
  await page.evaluate((name, base64, beside_mb) => {
    const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], name));
    if (beside_mb) data.items.add(new File([new Uint8Array(beside_mb << 20)], 'BESIDE.BIN'));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, c.zip, zip.toString('base64'), c.beside_mb || 0);
  await page.waitForFunction(() => document.getElementById('files-message').textContent !== '', { timeout: 30000 });
  const taken = await page.$eval('#files-message', (e) => e.textContent);
  check(taken.startsWith(c.beside_mb ? '2 files' : '1 file '), `${c.zip}: the drop is taken: ${taken}`);
  const before = await backing_mb(cdp);
  await page.waitForFunction(() => window.pack.shots.has('refused'), { timeout: 90000, polling: 100 });
  const txt = await page.evaluate(() => new TextDecoder().decode(window.pack.shots.get('refused').txt));
  check(c.said.test(txt), `${c.zip}: the viewer says ${c.said}` + (c.said.test(txt) ? '' : `; the screen:\n${txt}`));
  // Back at the menu after the pause: the extraction's folders are gone.
  await page.waitForFunction(() => window.pack.shots.has('menu'), { timeout: 30000, polling: 100 });
  const after = await backing_mb(cdp);
  const peak = renderer_peak_mb(browser.process().pid);
  check(peak < c.peak_mb, `${c.zip}: the tab's peak resident memory ${peak} MB, under ${c.peak_mb} MB`);
  check(after - before < 32, `${c.zip}: array buffers ${before.toFixed(0)} MB once the drop was taken, ${after.toFixed(0)} MB after the refusal`);
  await page.close();
}

const runs = {};
for (const name of Object.keys(cases)) runs[name] = (browser, url) => extract_case(browser, url, cases[name]);
run_case(site, runs, case_name);

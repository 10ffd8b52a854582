// The gallery `vorteq site` writes, in headless Chromium: every piece a
// card, the filter narrowing them, #NAME opening the piece (its picture,
// previous and next), a hostile title and name shown as text, and no
// layout shift while the thumbnails load; where the page is built, a
// piece's "Play it in the page" showing that piece in the viewer.
// node tests/web/gallery_test.js VORTEQ BUILD_WEB
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { serve, open_browser, skip, check } = require('./browser.js');

const [vorteq, build_web] = process.argv.slice(2);
if (!fs.existsSync('/usr/bin/chromium')) skip('no /usr/bin/chromium');
if (!build_web || !fs.existsSync(path.join(build_web, 'node_modules', 'puppeteer-core')))
  skip('no puppeteer-core in build-web (make web-site installs it)');

const hostile_title = '<img src=x onerror=pwned=1>';  // within the record's 35
const long_name = 'a piece with a long name.ans';
const hostile_name = '<b onmouseover="window.pwned=2">bold & "q" #1.ans';

// A record of 128 bytes after 1Ah: title, author, group, date, 80 columns.
function with_sauce(text, title, author, group) {
  const field = (s, n) => Buffer.from(s.padEnd(n, ' ').slice(0, n), 'latin1');
  const data = Buffer.from(text, 'latin1');
  const size = Buffer.alloc(4);
  size.writeUInt32LE(data.length);
  const types = Buffer.from([1, 1, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  return Buffer.concat([data, Buffer.from([0x1a]), Buffer.from('SAUCE00'), field(title, 35), field(author, 20),
    field(group, 20), field('19970102', 8), size, types, Buffer.alloc(22)]);
}

// Tall pieces in colour, of different heights, so the thumbnails differ.
function art(n) {
  let s = '';
  for (let row = 0; row < 10 + n * 7; row++) s += `\x1b[${30 + (row + n) % 8};${40 + row % 8}m` + `row ${row} `.repeat(8) + '\r\n';
  return s + '\x1b[0m';
}

function make_pack(dir) {
  const pieces = [];
  fs.mkdirSync(dir, { recursive: true });
  for (let n = 0; n < 14; n++) {
    const author = n % 3 === 0 ? 'alice' : 'bob';
    const name = `PIECE${String(n).padStart(2, '0')}.ANS`;
    fs.writeFileSync(path.join(dir, name), with_sauce(art(n), `Piece ${n}`, author, 'crew'));
    pieces.push({ name, author });
  }
  fs.writeFileSync(path.join(dir, hostile_name), with_sauce(art(3), hostile_title, 'mallory', 'crew'));
  pieces.push({ name: hostile_name, author: 'mallory' });
  fs.writeFileSync(path.join(dir, 'FILE_ID.DIZ'), 'A pack for the gallery test\r\n');
  pieces.push({ name: 'FILE_ID.DIZ', author: '' });
  fs.writeFileSync(path.join(dir, long_name), 'the piece with a long name\r\n');
  pieces.push({ name: long_name, author: '' });
  return pieces;
}

// The site again with the page: a long-named piece's play link has the
// viewer in the page show that piece (its 8.3 alias found by the pattern);
// a name the page cannot fetch has none.
async function play_in_page(browser, scratch) {
  const out = path.join(scratch, 'played');
  const run = spawnSync(vorteq, ['site', path.join(scratch, 'pack'), '-o', out, '--page', path.join(build_web, 'site')],
    { encoding: 'utf8' });
  if (run.status !== 0) throw new Error('vorteq site --page failed: ' + run.stderr);
  const server = await serve(out);
  try {
    const page = await browser.newPage();
    await page.goto(server.url + 'index.html', { waitUntil: 'load' });
    const links = await page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll('.piece')).map(
      (s) => [s.id, (Array.from(s.querySelectorAll('nav a')).find((a) => a.textContent === 'Play it in the page') || {}).href])));
    check(links[hostile_name] === undefined, 'a name with # has no play link (the page cannot fetch it)');
    check(typeof links[long_name] === 'string', 'the long-named piece has a play link');
    await page.goto(links[long_name] + encodeURIComponent('{shot v}') + '&PC_CLOCK=virtual');
    await page.waitForFunction(() => window.pack && window.pack.shots.has('v'), { timeout: 60000 });
    const text = await page.evaluate(() => {
      const t = window.pack.shots.get('v').txt;
      return typeof t === 'string' ? t : new TextDecoder().decode(t);
    });
    check(text.startsWith('the piece with a long name'), 'the play link shows that piece in the viewer');
    await page.close();
  } finally {
    server.stop();
  }
}

(async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'gallery-'));
  const pieces = make_pack(path.join(scratch, 'pack'));
  const out = path.join(scratch, 'out');
  const run = spawnSync(vorteq, ['site', path.join(scratch, 'pack'), '-o', out, '--no-page'], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error('vorteq site failed: ' + run.stderr);
  const server = await serve(out);
  const { browser, close } = await open_browser(path.join(build_web, 'site'));
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 900, height: 600 });
    await page.evaluateOnNewDocument(() => {
      window.__shift = 0;
      new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__shift += e.value; })
        .observe({ type: 'layout-shift', buffered: true });
    });
    await page.goto(server.url + 'index.html', { waitUntil: 'load' });

    const cards = await page.$$eval('.card', (c) => c.length);
    check(cards === pieces.length, `the gallery shows ${pieces.length} cards (${cards})`);
    const first = await page.$eval('.card .name', (e) => e.textContent);
    check(first === 'FILE_ID.DIZ', `FILE_ID.DIZ first (${first})`);

    // Every thumbnail loaded as the page scrolls, and nothing moved.
    await page.evaluate(async () => {
      for (let y = 0; y <= document.body.scrollHeight; y += 300) {
        window.scrollTo(0, y);
        await new Promise((r) => setTimeout(r, 50));
      }
      await Promise.all(Array.from(document.querySelectorAll('.card img')).map((i) => i.decode().catch(() => {})));
    });
    const thumbs = await page.$$eval('.card img', (imgs) => imgs.map((i) => [i.naturalWidth, i.width, i.naturalHeight, i.height]));
    check(thumbs.length === pieces.length && thumbs.every(([nw, w, nh, h]) => nw > 0 && nw === w && nh === h),
      'every thumbnail loaded at the size its card gave');
    const shift = await page.evaluate(() => window.__shift);
    check(shift === 0, `no layout shift while the thumbnails load (${shift})`);

    // The filter narrows the cards, by author and by name, and says when none is left.
    const visible = () => page.$$eval('.card', (c) => c.filter((e) => e.offsetParent !== null).length);
    const filter = async (text) => {
      await page.$eval('.filter', (e, t) => { e.value = t; e.dispatchEvent(new Event('input')); }, text);
      return visible();
    };
    const alice = pieces.filter((p) => p.author === 'alice').length;
    const by_author = await filter('alice');
    check(by_author === alice, `"alice" leaves her ${alice} pieces (${by_author})`);
    const by_two = await filter('piece0 crew');
    check(by_two === 10, `"piece0 crew" leaves PIECE00-09 (${by_two})`);
    const by_none = await filter('nothing like this');
    const none_shown = await page.$eval('.none', (e) => !e.hidden);
    check(by_none === 0 && none_shown, 'a filter matching nothing leaves no card and says so');
    check(await filter('') === pieces.length, 'an empty filter shows every card again');

    // #NAME opens the piece: the hostile one, reached by its escaped name.
    await page.goto(server.url + 'index.html#' + encodeURIComponent(hostile_name), { waitUntil: 'load' });
    await page.waitForFunction(() => document.querySelector('.piece:target') !== null);
    const shown = await page.evaluate(async () => {
      const s = document.querySelector('.piece:target');
      const img = s.querySelector('.picture img');
      img.scrollIntoView();
      await img.decode().catch(() => {});
      return {
        id: s.id, h2: s.querySelector('h2').textContent, title: s.querySelector('dd').textContent,
        gallery: getComputedStyle(document.querySelector('.gallery')).display,
        img: [img.naturalWidth, img.width, img.naturalHeight, img.height],
        pwned: window.pwned, injected: document.querySelectorAll('img[src="x"], b[onmouseover]').length,
        titles: Array.from(document.querySelectorAll('.credit')).map((e) => e.textContent),
      };
    });
    check(shown.id === hostile_name && shown.h2 === hostile_name, '#NAME opens the piece of that name');
    check(shown.gallery === 'none', 'the gallery is hidden while a piece is open');
    check(shown.img[0] > 0 && shown.img[0] === shown.img[1] && shown.img[2] === shown.img[3] && shown.img[2] > 400,
      `the whole picture, at its own size (${shown.img})`);
    check(shown.title === hostile_title, 'the hostile title is shown as text');
    check(shown.pwned === undefined && shown.injected === 0, 'no markup from a name or a title reached the page');
    check(shown.titles.some((t) => t.startsWith(hostile_title)), 'the card shows the hostile title as text');

    // Next and previous go along the gallery's order, and Gallery back to it.
    const order = await page.$$eval('.card .name', (n) => n.map((e) => e.textContent));
    const at = order.indexOf(hostile_name);
    await page.evaluate(() => Array.from(document.querySelectorAll('.piece:target nav a')).find((a) => a.textContent.endsWith('\u2192')).click());
    const next = await page.evaluate(() => document.querySelector('.piece:target').id);
    check(next === order[at + 1], `next opens ${order[at + 1]} (${next})`);
    await page.evaluate(() => Array.from(document.querySelectorAll('.piece:target nav a')).find((a) => a.textContent.startsWith('\u2190')).click());
    const back = await page.evaluate(() => document.querySelector('.piece:target').id);
    check(back === hostile_name, 'previous comes back');
    await page.evaluate(() => document.querySelector('.piece:target nav a').click());
    const gallery = await page.evaluate(() => [document.querySelector('.piece:target'), getComputedStyle(document.querySelector('.gallery')).display]);
    check(gallery[0] === null && gallery[1] !== 'none', 'Gallery goes back to the cards');
    await page.close();
    if (fs.existsSync(path.join(build_web, 'site', 'pack.wasm'))) await play_in_page(browser, scratch);
    else console.log('SKIP the page is not built (make web-site): no play link to follow');
  } finally {
    await close();
    server.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  process.exit(process.exitCode || 0);
})().catch((e) => { console.error(e); process.exit(1); });

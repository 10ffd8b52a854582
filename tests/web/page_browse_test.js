// A pack ZIP opened in the page as the pack (web/page_browse.js), one case
// a CTest test. The ZIP is built here and served beside a copy of the site.
//   pack:    ?pack=TEST.ZIP: the cards (count, order with the DIZ and the
//            .NFO first, real names, credits, thumbnails), the filter, the keys
//   piece:   #NAME opens that piece: its picture pixel for pixel ansi2png's
//            PNG of the same file, its comments, the title and the line
//            under the screen; the next piece and the hash; a hostile
//            name and title shown as text
//   run:     "Run the pack" starts the viewer with the ZIP's files as the
//            DOS folder: its ANSI list (key 5) names them, not the demo's
//   drop:    a ZIP dropped on the running page opens as the pack; "Run the
//            pack" puts its files into the DOS folder
//   folder:  a folder of art dropped (its entries) or opened with the
//            folder button opens as the pack; "Run the pack" starts the
//            viewer on its files or puts them beside a running one's; a
//            folder without art, or beside another file, joins the DOS
//            folder as before
//   info:    the pack's FILE_ID.DIZ (else its first .NFO) above the cards
//            as its text, a hostile one as text, a wide one inside a phone
//   phone:   the gallery and a piece at a phone's size, by taps
//   refused: ?pack= names with a folder, "..", or a scheme are refused
//            before any request, and the demo pack runs as ever, without
//            fetching the gallery's module
// Usage: node page_browse_test.js SITE ANSI2PNG CASE (PAGE_BROWSE_KEEP=FOLDER
// writes the ZIP there as well). Exit 77 where
// Chromium or puppeteer-core is missing.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { serve, open_browser, skip_unless_ready, check } = require('./browser.js');

const [site, ansi2png, case_name] = process.argv.slice(2);
skip_unless_ready(site);

// --- The pack ----------------------------------------------------------------
const crc_table = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crc_table[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
// A ZIP of stored members; a name given as bytes is stored as it is,
// without the UTF-8 flag (code page 437, as archives of the time were).
function zip(members) {
  const parts = [], central = [];
  let offset = 0;
  for (const [name, data] of members) {
    const n = Buffer.isBuffer(name) ? name : Buffer.from(name, 'utf8'), crc = crc32(data);
    const flags = Buffer.isBuffer(name) ? 0 : 0x800;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE(flags, 6);
    local.writeUInt32LE(crc, 14); local.writeUInt32LE(data.length, 18); local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(n.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0); entry.writeUInt16LE(20, 4); entry.writeUInt16LE(20, 6);
    entry.writeUInt16LE(flags, 8); entry.writeUInt32LE(crc, 16); entry.writeUInt32LE(data.length, 20);
    entry.writeUInt32LE(data.length, 24); entry.writeUInt16LE(n.length, 28); entry.writeUInt32LE(offset, 42);
    parts.push(local, n, data);
    central.push(entry, n);
    offset += 30 + n.length + data.length;
  }
  const dir = Buffer.concat(central), end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(members.length, 8); end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(dir.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, dir, end]);
}
const field = (text, size) => { const b = Buffer.alloc(size, 0x20); b.write(text, 'latin1'); return b; };
// The art, its 1Ah, the comment block and the record.
function with_sauce(art, { title, author, group, date, comments = [] }) {
  const data = Buffer.from(art, 'latin1');
  const record = Buffer.concat([Buffer.from('SAUCE00'), field(title, 35), field(author, 20), field(group, 20),
    field(date, 8), Buffer.alloc(4), Buffer.from([1, 1]), Buffer.alloc(8), Buffer.from([comments.length, 0]), Buffer.alloc(22)]);
  record.writeUInt32LE(data.length, 90);
  record.writeUInt16LE(80, 96);
  record.writeUInt16LE(art.split('\n').length, 98);
  const block = comments.length ? Buffer.concat([Buffer.from('COMNT'), ...comments.map((c) => field(c, 64))]) : Buffer.alloc(0);
  return Buffer.concat([data, Buffer.from([0x1a]), block, record]);
}
const esc = '\x1b[';
const hostile_name = '<img src=x onerror=window.hacked=1>.ans';
const hostile_title = '<b id="bad">bold</b>&amp;';
const pieces = {
  'FILE_ID.DIZ': Buffer.from('TEST PACK of 2027\r\nfive pieces\r\n'),
  'zz info.nfo': Buffer.from('Released by the tests.\r\n'),
  'b-piece.ans': with_sauce(`${esc}0;1;33;44mSunset${esc}0m over\r\n${esc}31m\xdb\xdb\xb2\xb1\xb0 ${esc}5;32mblink${esc}0m\r\n` +
    Array.from({ length: 40 }, (_, i) => `${esc}${31 + (i % 7)}mline ${i} ${'\xdc'.repeat(i % 30)}\r\n`).join(''),
  { title: 'Zebra Sunset', author: 'Ann Artist', group: 'Test Group', date: '19960704',
    comments: ['Drawn for the tests.', 'A second comment line.'] }),
  [hostile_name]: with_sauce(`${esc}35mhostile${esc}0m\r\n`, { title: hostile_title, author: '<i>me</i>', group: '', date: '19970101' }),
  'plain.asc': Buffer.from('plain text, no record\r\n'),
};
// R\x82SUM\x90.EXE: "RéSUMÉ.EXE" in code page 437, another member "Run the pack" must carry.
const cp437_other = 'R\u00e9SUM\u00c9.EXE';
const members = [...Object.entries(pieces), ['TUNE.MOD', Buffer.alloc(64)], ['docs/SETUP.EXE', Buffer.from('MZ a program')],
  [Buffer.from('docs/R\x82SUM\x90.EXE', 'latin1'), Buffer.from('MZ another program')]];
const expected_order = ['FILE_ID.DIZ', 'zz info.nfo', hostile_name, 'b-piece.ans', 'plain.asc'];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'page-browse-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
const zip_bytes = zip(members);
// PAGE_BROWSE_KEEP=FOLDER: the ZIP written there too, for looking at the page by hand.
if (process.env.PAGE_BROWSE_KEEP) fs.writeFileSync(path.join(process.env.PAGE_BROWSE_KEEP, 'TEST.ZIP'), zip_bytes);
// Packs whose info file the gallery shows: a hostile DIZ (markup, code
// page 437, a line wider than a phone), an .NFO and no DIZ, neither.
const hostile_diz = '<script>window.hacked=1</script><b id="bad">DIZ</b> &lt;\xdb\xb1\xb0\r\n' + '\xc4'.repeat(90) + '\r\n';
const hostile_diz_text = '<script>window.hacked=1</script><b id="bad">DIZ</b> &lt;\u2588\u2592\u2591\n' + '\u2500'.repeat(90);
const info_packs = {
  'HOSTILE.ZIP': [['FILE_ID.DIZ', Buffer.from(hostile_diz, 'latin1')], ['b-piece.ans', pieces['b-piece.ans']]],
  'NFO.ZIP': [['b-piece.ans', pieces['b-piece.ans']], ['zz info.nfo', pieces['zz info.nfo']], ['zz later.nfo', Buffer.from('not this one\r\n')]],
  'NONE.ZIP': [['plain.asc', pieces['plain.asc']]],
};
// The site, and the ZIPs beside it.
function site_with_zip() {
  const copy = path.join(work, 'site');
  fs.cpSync(site, copy, { recursive: true });
  fs.writeFileSync(path.join(copy, 'TEST.ZIP'), zip_bytes);
  for (const [name, files] of Object.entries(info_packs)) fs.writeFileSync(path.join(copy, name), zip(files));
  fs.writeFileSync(path.join(work, 'TEST.ZIP'), zip_bytes);
  return copy;
}

// --- Helpers -----------------------------------------------------------------
async function open_page(browser, url, viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport || { width: 1200, height: 800 });
  page.on('pageerror', (e) => check(false, 'no page error: ' + e.message));
  await page.goto(url);
  return page;
}
const cards_of = (page) => page.$$eval('#cards .card', (cards) => cards.map((c) => ({
  name: c.querySelector('.name').textContent, credit: c.querySelector('.credit').textContent,
  size: c.querySelector('.size').textContent, hidden: c.hidden, selected: c.classList.contains('selected'),
  thumb: c.querySelector('img').naturalWidth })));
const thumbnails_done = (page) => page.waitForFunction(() => document.getElementById('browse').dataset.thumbnails === 'done', { timeout: 60000 });
const drawn = (page, name) => page.waitForFunction((n) => document.getElementById('piece').dataset.drawn === n, { timeout: 60000 }, name);
// Markup from the pack never became elements or ran.
async function no_markup(page, what) {
  const got = await page.evaluate(() => ({ bad: !!document.getElementById('bad'), imgs: document.querySelectorAll('img[src="x"], #cards i, #piece i').length, hacked: !!window.hacked }));
  check(!got.bad && !got.imgs && !got.hacked, `${what}: no markup from the pack became an element or ran (${JSON.stringify(got)})`);
}

// The canvas's pixels against ansi2png's PNG of the same file, both
// decoded by the browser without colour conversion.
async function canvas_is_ansi2png(page, name) {
  const file = path.join(work, 'piece.ans');
  fs.writeFileSync(file, pieces[name]);
  const out = path.join(work, 'png');
  fs.rmSync(out, { recursive: true, force: true });
  execFileSync(ansi2png, ['--tall', '-o', out, file], { stdio: 'pipe' });
  const png = fs.readFileSync(path.join(out, fs.readdirSync(out).find((f) => f.endsWith('.png'))));
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const ref = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    ref.drawImage(bitmap, 0, 0);
    const c = document.getElementById('piece-canvas');
    if (c.width !== bitmap.width || c.height !== bitmap.height) return { size: `${c.width}x${c.height} against ${bitmap.width}x${bitmap.height}` };
    const a = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const r = ref.getImageData(0, 0, c.width, c.height).data;
    let differ = 0, colours = new Set();
    for (let i = 0; i < a.length; i += 4) {
      if (a[i] !== r[i] || a[i + 1] !== r[i + 1] || a[i + 2] !== r[i + 2]) ++differ;
      colours.add((a[i] << 16) | (a[i + 1] << 8) | a[i + 2]);
    }
    return { size: `${c.width}x${c.height}`, differ, colours: colours.size };
  }, png.toString('base64'));
}

// A folder on disk: the pack's members at its top (the ZIP's folder
// member there too) and a sub-folder with a piece of its own.
function folder_on_disk(name, files) {
  const top = path.join(work, name);
  fs.rmSync(top, { recursive: true, force: true });
  fs.mkdirSync(path.join(top, 'deeper'), { recursive: true });
  for (const [file, data] of files) fs.writeFileSync(path.join(top, file), data);
  fs.writeFileSync(path.join(top, 'deeper', 'never.ans'), 'from the sub-folder\r\n');
  return top;
}
const folder_files = [...Object.entries(pieces), ['TUNE.MOD', Buffer.alloc(64)], ['SETUP.EXE', Buffer.from('MZ a program')]];
// A folder dropped onto the page as the browser hands it over: its entry
// (files and a sub-folder) beside any plain files. A DataTransfer cannot
// be made to carry a folder, so the event carries one made to look alike.
function drop_folder(page, name, files, beside) {
  const b64 = (list) => list.map(([n, d]) => [n, Buffer.from(d).toString('base64')]);
  return page.evaluate((name, files, beside) => {
    const file_of = ([n, b]) => new File([Uint8Array.from(atob(b), (c) => c.charCodeAt(0))], n);
    const file_entry = (f) => ({ isFile: true, isDirectory: false, name: f.name, file: (ok) => ok(f) });
    const sub = { isFile: false, isDirectory: true, name: 'deeper' };
    const folder = {
      isFile: false, isDirectory: true, name,
      createReader() {
        let given = false;
        return { readEntries(ok) { const out = given ? [] : [...files.map((f) => file_entry(file_of(f))), sub]; given = true; setTimeout(() => ok(out), 0); } };
      },
    };
    const others = beside.map(file_of);
    const items = [{ kind: 'file', webkitGetAsEntry: () => folder },
      ...others.map((f) => ({ kind: 'file', webkitGetAsEntry: () => file_entry(f) }))];
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], items, files: [new File([], name), ...others] } });
    window.dispatchEvent(event);
  }, name, b64(files), b64(beside || []));
}
const running_folder = (page) => page.evaluate(() => {
  const m = window.pack.running();
  return m ? m.FS.readdir('/dos').filter((n) => n !== '.' && n !== '..') : [];
});
const info_of = (page) => page.$eval('#pack-info', (e) => ({
  text: e.textContent, hidden: e.hidden, elements: e.children.length, font: getComputedStyle(e).fontFamily,
  above: e.getBoundingClientRect().bottom <= document.getElementById('cards').getBoundingClientRect().top,
  inside: e.getBoundingClientRect().right <= window.innerWidth, scrolls: e.scrollWidth > e.clientWidth,
  overflow: document.scrollingElement.scrollWidth - window.innerWidth, title: e.title,
}));

// --- The cases ---------------------------------------------------------------
const cases = {
  async pack(browser, url) {
    const page = await open_page(browser, url + '?pack=TEST.ZIP');
    await page.waitForSelector('#cards .card');
    await thumbnails_done(page);
    const cards = await cards_of(page);
    check(JSON.stringify(cards.map((c) => c.name)) === JSON.stringify(expected_order),
      `the cards in order, the DIZ and the .NFO first, by their real names: ${JSON.stringify(cards.map((c) => c.name))}`);
    const b = cards.find((c) => c.name === 'b-piece.ans');
    check(b && b.credit === 'Zebra Sunset \u2014 by Ann Artist / Test Group \u2014 1996-07-04',
      `a card's credits from its record: ${b && b.credit}`);
    check(b && /^ANSI.*80\u00d742, blinks$/i.test(b.size), `its size in cells and blinking as drawn: ${b && b.size}`);
    check(cards.every((c) => c.thumb === 180), `every card has its 180-pixel thumbnail: ${cards.map((c) => c.thumb)}`);
    const notes = await page.$eval('#pack-notes', (e) => e.textContent);
    check(notes.includes('TUNE.MOD') && notes.includes('SETUP.EXE'), `the module and the other file are named apart: ${notes}`);
    const shown = await page.evaluate(() => ({ stage: getComputedStyle(document.getElementById('stage')).display, title: document.title }));
    check(shown.stage === 'none' && shown.title.startsWith('TEST'), `the browser in place of the screen, the pack in the title: ${JSON.stringify(shown)}`);
    await no_markup(page, 'the gallery');

    // The filter: every word in the name or the credits, case-blind.
    const filter_cases = [
      ['zebra', ['b-piece.ans']],
      ['ann TEST', ['b-piece.ans']],
      ['.a', [hostile_name, 'b-piece.ans', 'plain.asc']],
      ['bold', [hostile_name]],
      ['nothing-matches', []],
      ['', expected_order],
    ];
    for (const [words, want] of filter_cases) {
      await page.$eval('#filter', (e, w) => { e.value = w; e.dispatchEvent(new Event('input')); }, words);
      const seen = (await cards_of(page)).filter((c) => !c.hidden).map((c) => c.name);
      check(JSON.stringify(seen) === JSON.stringify(want), `filter "${words}": ${JSON.stringify(seen)}`);
    }

    // The keys: arrows, End/Home, Enter, Esc, '/'.
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const selected = async () => (await cards_of(page)).findIndex((c) => c.selected);
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    check(await selected() === 2, 'Right twice selects the third card');
    await page.keyboard.press('End');
    check(await selected() === 4, 'End selects the last card');
    await page.keyboard.press('Home');
    check(await selected() === 0, 'Home selects the first');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await drawn(page, 'zz info.nfo');
    check(await page.evaluate(() => location.hash) === '#zz%20info.nfo', 'Enter opens the selected piece, named in the hash');
    await page.keyboard.press('Escape');
    const back = await page.evaluate(() => ({ gallery: !document.getElementById('gallery').hidden, hash: location.hash }));
    check(back.gallery && back.hash === '', `Esc goes back to the gallery: ${JSON.stringify(back)}`);
    await page.keyboard.press('/');
    check(await page.evaluate(() => document.activeElement.id) === 'filter', '/ goes to the filter box');
    await page.keyboard.type('plain');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await drawn(page, 'plain.asc');
    check(true, 'typing into the filter, then Enter twice, opens the one match');
  },

  async piece(browser, url) {
    const page = await open_page(browser, url + '?pack=TEST.ZIP#b-piece.ans');
    await drawn(page, 'b-piece.ans');
    const same = await canvas_is_ansi2png(page, 'b-piece.ans');
    check(same.differ === 0 && same.colours > 4, `the piece's picture is ansi2png's pixel for pixel: ${JSON.stringify(same)}`);
    const text = await page.evaluate(() => ({
      title: document.title, credits: document.getElementById('credits').textContent,
      comments: document.getElementById('piece-comments').textContent,
      full: document.getElementById('piece-canvas').getBoundingClientRect().width / document.getElementById('piece-scroll').clientWidth,
      scrolls: document.getElementById('piece-scroll').scrollHeight > document.getElementById('piece-scroll').clientHeight,
    }));
    check(text.title.includes('Zebra Sunset') && text.title.includes('Ann Artist'), `the page's title has the credits: ${text.title}`);
    check(text.credits.includes('Zebra Sunset') && text.credits.includes('Test Group'), `the line under the screen has them: ${text.credits}`);
    check(text.comments.includes('Drawn for the tests.\nA second comment line.'), `the record's comments: ${JSON.stringify(text.comments)}`);
    check(text.full > 0.98 && text.scrolls, `full width, scrolling through its height: ${JSON.stringify(text)}`);
    await page.keyboard.press('ArrowRight');
    await drawn(page, 'plain.asc');
    check(await page.evaluate(() => location.hash) === '#plain.asc', 'Right opens the next piece and the hash follows');
    await page.click('#piece-prev');
    await drawn(page, 'b-piece.ans');
    check(true, 'Previous goes back');

    // A hostile name and title, opened by its hash.
    await page.goto(url + '?pack=TEST.ZIP#' + encodeURIComponent(hostile_name));
    await drawn(page, hostile_name);
    const hostile = await page.evaluate(() => ({
      name: document.getElementById('piece-name').textContent,
      credits: document.getElementById('piece-credits').textContent,
      line: document.getElementById('credits').textContent, title: document.title,
    }));
    check(hostile.name === hostile_name, `the hostile name as text: ${hostile.name}`);
    check(hostile.credits.includes(hostile_title) && hostile.credits.includes('<i>me</i>'), `the hostile title and author as text: ${hostile.credits}`);
    check(hostile.line.includes(hostile_title) && hostile.title.includes(hostile_title), `and in the line and the title: ${hostile.line}`);
    await no_markup(page, 'the hostile piece');
  },

  async run(browser, url) {
    const page = await open_page(browser, url + '?pack=TEST.ZIP&PC_CLOCK=virtual&PC_TIMEOUT=600000&PC_KEYS=' +
      encodeURIComponent('5{Enter}5{shot list}'));
    await page.waitForSelector('#cards .card');
    check(await page.evaluate(() => window.pack.running() === undefined), 'no program runs while the art is browsed');
    await page.click('#run-pack');
    await page.waitForFunction(() => window.pack.shots.has('list'), { timeout: 60000 });
    const got = await page.evaluate(() => ({
      txt: new TextDecoder().decode(window.pack.shots.get('list').txt),
      files: [...window.pack.files.keys()],
      browsing: !document.getElementById('browse').hidden,
    }));
    check(!got.browsing, 'the browser gives way to the screen');
    check(/║ b-piece +║/.test(got.txt) && /║ _IMGSR~1 +║/.test(got.txt),
      'the viewer\'s ANSI list names the ZIP\'s pieces (the hostile one by its alias):\n' + got.txt);
    check(!/GREETS/i.test(got.txt) && !got.files.includes('GREETS.ANS'), 'the demo pack\'s art is not in the DOS folder');
    check(got.files.includes('VIEWER.EXE') && got.files.includes('TUNE.MOD') && got.files.includes(hostile_name),
      `the programs, the module and the pieces by their names: ${got.files.join(', ')}`);
    check(got.files.includes('SETUP.EXE') && got.files.includes(cp437_other) && got.files.length === expected_order.length + 3 + 6,
      `the other members too (one named in code page 437), by their own names, and nothing else: ${got.files.join(', ')}`);
  },

  async drop(browser, url) {
    const page = await open_page(browser, url + '?PC_CLOCK=virtual&PC_KEYS=' + encodeURIComponent('5{Enter}'));
    await page.waitForFunction(() => window.pack.files.has('GREETS.ANS') && window.pack.running());
    await page.evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'dropped pack.zip'));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, zip_bytes.toString('base64'));
    await page.waitForSelector('#cards .card', { visible: true, timeout: 30000 });
    const cards = await cards_of(page);
    check(cards.length === expected_order.length, `the dropped ZIP opens as the pack: ${cards.length} cards`);
    check(await page.$eval('#pack-name', (e) => e.textContent) === 'dropped pack', 'the pack by the ZIP\'s name');
    check(!(await page.evaluate(() => window.pack.files.has('dropped pack.zip'))), 'the ZIP itself has not joined the DOS folder');
    await page.click('#run-pack');
    await page.waitForFunction(() => window.pack.files.has('b-piece.ans'), { timeout: 30000 });
    const after = await page.evaluate(() => ({ files: [...window.pack.files.keys()], message: document.getElementById('files-message').textContent }));
    check(after.files.includes('TUNE.MOD') && after.files.includes('SETUP.EXE') && after.files.includes('GREETS.ANS'),
      'its files join the running viewer\'s folder beside the pack\'s');
    check(after.message.includes('dropped pack.zip'), `the message names the ZIP: ${after.message}`);

    // Dropped while a ?pack= page still browses (no program yet): it takes
    // the first pack's place, and "Run the pack" starts the viewer on it.
    const early = await open_page(browser, url + '?pack=TEST.ZIP&PC_CLOCK=virtual&PC_KEYS=5');
    await early.waitForSelector('#cards .card');
    await early.evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'second.ZIP'));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, zip_bytes.toString('base64'));
    await early.waitForFunction(() => document.getElementById('pack-name').textContent === 'second', { timeout: 30000 });
    await early.click('#run-pack');
    await early.waitForFunction(() => window.pack.running() && window.pack.files.has('b-piece.ans'), { timeout: 30000 });
    check(!(await early.evaluate(() => window.pack.files.has('GREETS.ANS'))), 'a pack dropped before any program ran starts the viewer on its files alone');
  },

  async folder(browser, url) {
    // Dropped while a ?pack= page still browses: the folder takes the
    // ZIP's place, and "Run the pack" starts the viewer on its files alone.
    const keys = encodeURIComponent('5{Enter}5{shot list}');
    const early = await open_page(browser, url + '?pack=TEST.ZIP&PC_CLOCK=virtual&PC_TIMEOUT=600000&PC_KEYS=' + keys);
    await early.waitForSelector('#cards .card');
    await drop_folder(early, 'Dropped Art', folder_files);
    await early.waitForFunction(() => document.getElementById('pack-name').textContent === 'Dropped Art', { timeout: 30000 });
    const cards = await cards_of(early);
    check(JSON.stringify(cards.map((c) => c.name)) === JSON.stringify(expected_order),
      `the dropped folder's cards, the sub-folder's piece not among them: ${JSON.stringify(cards.map((c) => c.name))}`);
    const notes = await early.$eval('#pack-notes', (e) => e.textContent);
    check(notes.includes('TUNE.MOD') && notes.includes('SETUP.EXE'), `its module and other file are named: ${notes}`);
    check(await early.evaluate(() => window.pack.running() === undefined), 'no program runs while the folder is browsed');
    await no_markup(early, 'the dropped folder');
    await early.click('#run-pack');
    await early.waitForFunction(() => window.pack.shots.has('list'), { timeout: 60000 });
    const got = await early.evaluate(() => ({ txt: new TextDecoder().decode(window.pack.shots.get('list').txt), files: [...window.pack.files.keys()] }));
    check(/║ b-piece +║/.test(got.txt) && /║ _IMGSR~1 +║/.test(got.txt) && !/GREETS/.test(got.txt),
      'the viewer\'s ANSI list names the folder\'s pieces, not the demo\'s:\n' + got.txt);
    check(['TUNE.MOD', 'SETUP.EXE', hostile_name].every((n) => got.files.includes(n)) && !got.files.includes('never.ans'),
      `every file at the folder's top and none from its sub-folder: ${got.files.join(', ')}`);

    // Opened with the folder button while the viewer runs: the gallery,
    // then its files beside the pack's in the running viewer's folder, as
    // a folder's drop puts them there.
    const page = await open_page(browser, url + '?PC_CLOCK=virtual&PC_KEYS=' + encodeURIComponent('5{Enter}'));
    await page.waitForFunction(() => window.pack.files.has('GREETS.ANS') && window.pack.running());
    await (await page.$('#folder-input')).uploadFile(folder_on_disk('Opened Art', folder_files));
    await page.waitForSelector('#cards .card', { visible: true, timeout: 30000 });
    check((await cards_of(page)).length === expected_order.length, 'the opened folder shows its cards');
    check(await page.$eval('#pack-name', (e) => e.textContent) === 'Opened Art', 'the pack by the folder\'s name');
    check((await running_folder(page)).includes('GREETS.ANS') && !(await running_folder(page)).includes('b-piece.ans'),
      'nothing joins the DOS folder while the folder is browsed');
    await page.click('#run-pack');
    await page.waitForFunction(() => window.pack.files.has('b-piece.ans'), { timeout: 30000 });
    const running = await running_folder(page);
    const message = await page.$eval('#files-message', (e) => e.textContent);
    check(['b-piece.ans', 'TUNE.MOD', 'SETUP.EXE', 'GREETS.ANS'].every((n) => running.includes(n)) && !running.includes('never.ans'),
      `the running viewer's folder has the folder's files beside the pack's: ${running.join(', ')}`);
    check(/^7 files from "Opened Art"/.test(message) && message.includes('"Opened Art/deeper"'),
      `the message is a folder drop's, the sub-folder said to be left out: ${message}`);
    check(await page.evaluate(() => document.getElementById('browse').hidden), 'the screen is back');

    // Not a pack: these join the DOS folder at once, as they did before.
    const no_art = [['TUNE.MOD', Buffer.alloc(64)], ['SETUP.EXE', Buffer.from('MZ a program')]];
    const plain_cases = [
      { what: 'a folder without art, opened', open: (p) => p.$('#folder-input').then((i) => i.uploadFile(folder_on_disk('No Art', no_art))), has: 'SETUP.EXE', from: 'No Art' },
      { what: 'a folder without art, dropped', open: (p) => drop_folder(p, 'No Art', no_art), has: 'SETUP.EXE', from: 'No Art' },
      { what: 'a folder of art beside a file', open: (p) => drop_folder(p, 'Art', folder_files, [['NOTE.TXT', 'beside\r\n']]), has: 'b-piece.ans', from: 'Art' },
    ];
    for (const c of plain_cases) {
      const p = await open_page(browser, url + '?PC_CLOCK=virtual&PC_KEYS=' + encodeURIComponent('5{Enter}'));
      await p.waitForFunction(() => window.pack.running());
      await c.open(p);
      await p.waitForFunction(() => document.getElementById('files-message').textContent !== '', { timeout: 30000 });
      const said = await p.$eval('#files-message', (e) => e.textContent);
      const now = await running_folder(p);
      check(now.includes(c.has) && now.includes('GREETS.ANS') && said.includes(`from "${c.from}"`),
        `${c.what}: in the running viewer's folder (${said})`);
      check(await p.evaluate(() => document.getElementById('browse').hidden), `${c.what}: no gallery`);
      await p.close();
    }
  },

  async info(browser, url) {
    const page = await open_page(browser, url + '?pack=TEST.ZIP');
    await page.waitForSelector('#cards .card');
    const diz = await info_of(page);
    check(!diz.hidden && diz.text === 'TEST PACK of 2027\nfive pieces' && diz.title === 'FILE_ID.DIZ',
      `the DIZ's text above the cards, not the .NFO's: ${JSON.stringify(diz)}`);
    check(diz.above && /mono/.test(diz.font), `in a monospace block above the cards: ${JSON.stringify(diz)}`);

    const packs = [
      { zip: 'NFO.ZIP', text: 'Released by the tests.', from: 'zz info.nfo', what: 'no DIZ: the first .NFO' },
      { zip: 'NONE.ZIP', text: '', from: '', what: 'neither: no block' },
      { zip: 'HOSTILE.ZIP', text: hostile_diz_text, from: 'FILE_ID.DIZ', what: 'a hostile DIZ, as text' },
    ];
    for (const c of packs) {
      await page.goto(url + '?pack=' + c.zip);
      await page.waitForSelector('#cards .card');
      const got = await info_of(page);
      check(got.text === c.text && got.hidden === !c.text && got.title === c.from && got.elements === 0,
        `${c.zip}, ${c.what}: ${JSON.stringify(got)}`);
    }
    await no_markup(page, 'the hostile DIZ');

    // At a phone's size the wide line scrolls inside its block.
    const phone = await browser.newPage();
    await phone.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await phone.goto(url + '?pack=HOSTILE.ZIP');
    await phone.waitForSelector('#cards .card');
    const narrow = await info_of(phone);
    check(narrow.inside && narrow.scrolls && narrow.overflow <= 0, `the wide DIZ stays inside a phone, scrolling: ${JSON.stringify(narrow)}`);
  },

  async phone(browser, url) {
    const page = await browser.newPage();
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    page.on('pageerror', (e) => check(false, 'no page error: ' + e.message));
    await page.goto(url + '?pack=TEST.ZIP');
    await thumbnails_done(page);
    const layout = await page.evaluate(() => ({
      overflow: document.scrollingElement.scrollWidth - window.innerWidth,
      cards: [...document.querySelectorAll('#cards .card')].map((c) => c.getBoundingClientRect()).filter((r) => r.right > window.innerWidth + 1).length,
    }));
    check(layout.overflow <= 0 && layout.cards === 0, `nothing wider than the phone: ${JSON.stringify(layout)}`);
    const card = (await page.$$('#cards .card'))[3];
    await card.tap();
    await drawn(page, 'b-piece.ans');
    const piece = await page.evaluate(() => ({
      width: document.getElementById('piece-canvas').getBoundingClientRect().width, inner: window.innerWidth,
      hash: location.hash, overflow: document.scrollingElement.scrollWidth - window.innerWidth,
    }));
    check(Math.abs(piece.width - piece.inner) < 2 && piece.overflow <= 0 && piece.hash === '#b-piece.ans',
      `a tapped card opens its piece at the phone's full width: ${JSON.stringify(piece)}`);
    await (await page.$('#piece-next')).tap();
    await drawn(page, 'plain.asc');
    await (await page.$('#piece-back')).tap();
    check(await page.evaluate(() => !document.getElementById('gallery').hidden), 'Next and Gallery by taps');
    const same = await (async () => { await page.goto(url + '?pack=TEST.ZIP#b-piece.ans'); await drawn(page, 'b-piece.ans'); return canvas_is_ansi2png(page, 'b-piece.ans'); })();
    check(same.differ === 0, `the picture at a phone's size is ansi2png's too: ${JSON.stringify(same)}`);
  },

  async refused(browser, url) {
    for (const name of ['../TEST.ZIP', 'sub/TEST.ZIP', 'http://example.com/TEST.ZIP', 'javascript:alert(1)', '..', 'a\\TEST.ZIP']) {
      const page = await browser.newPage();
      const asked = [];
      page.on('request', (r) => { const u = new URL(r.url()); asked.push(u.host + decodeURIComponent(u.pathname)); });
      await page.goto(url + '?pack=' + encodeURIComponent(name) + '&PC_CLOCK=virtual&PC_KEYS=5');
      await page.waitForFunction(() => window.pack && window.pack.files.has('GREETS.ANS') && window.pack.running(), { timeout: 30000 });
      const note = await page.$eval('#note', (e) => e.textContent);
      check(note.includes('refused') && note.includes(name), `"${name}" refused: ${note}`);
      check(!asked.some((u) => u.includes('TEST.ZIP') || u.includes('example.com')), `"${name}": no request for it`);
      check(await page.evaluate(() => document.getElementById('browse').hidden), `"${name}": the demo pack runs as ever`);
      check(!asked.some((u) => /gallery\.(js|wasm)$/.test(u)), `"${name}": the programs' page never fetches the gallery's module`);
      await page.close();
    }
    // A name beside the site that is no ZIP of art: said, and the pack runs.
    const page = await browser.newPage();
    await page.goto(url + '?pack=missing.zip&PC_CLOCK=virtual&PC_KEYS=5');
    await page.waitForFunction(() => window.pack && window.pack.running(), { timeout: 30000 });
    const note = await page.$eval('#note', (e) => e.textContent);
    check(note.includes('could not be fetched') && note.includes('404'), `a missing pack is said: ${note}`);
  },
};

(async () => {
  if (!cases[case_name]) throw new Error('no such case: ' + case_name);
  const served = site_with_zip();
  const server = await serve(served);
  const { browser, close } = await open_browser(site);
  try {
    await cases[case_name](browser, server.url);
  } finally {
    await close();
    server.stop();
  }
  process.exit(process.exitCode || 0);
})().catch((e) => { console.error(e); process.exit(1); });

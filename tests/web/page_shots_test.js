// The page against the native headless run: the viewer (or the case's program) with the same key
// script on the virtual clock in both; at every shot the canvas's pixels
// must be the native shot's picture exactly, and the shot's text screen and
// machine bytes the native ones, and both runs must end with the same code.
// node page_shots_test.js SITE NATIVE-PACK-FOLDER CASE
// Exit 77 (skipped) when the page has not been built or no browser is here.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { serve, open_browser, skip_unless_ready, fail } = require('./browser.js');

const [site, pack, case_name] = process.argv.slice(2);
// An intro picked from Alt+225's program picker (FLYOVER, LOGOINTR, PKUNZIP,
// STARINTR, VIEWER, in that order): a child on the parent's machine, in
// mode 13h, then the menu it leaves behind.
const intro = (downs, keys) => '5{Enter}{#225}' + '{Down}'.repeat(downs) + '{Enter}' + keys + '{shot back}8';
// A stored ZIP of `count` empty members (F0000.ANS...), as latin1 text:
// a listing long enough to be drawn over several frames. The member at
// `bell` has a bell in its name, which the console rings.
function zip_of_empty_members(count, bell) {
  const parts = [], central = [];
  const u16 = (n) => String.fromCharCode(n & 255, n >> 8 & 255);
  const u32 = (n) => u16(n & 0xFFFF) + u16(n >>> 16);
  let offset = 0;
  for (let i = 0; i < count; ++i) {
    const name = (i === bell ? 'B\x07' : 'F') + String(i).padStart(4, '0') + '.ANS';
    // Version 10, no flags, stored, a DOS date; CRC and sizes 0 (empty).
    const common = u16(10) + u16(0) + u16(0) + u16(0) + u16(0x5821) + u32(0) + u32(0) + u32(0) + u16(name.length) + u16(0);
    const local = 'PK\x03\x04' + common + name;
    central.push('PK\x01\x02' + u16(10) + common + u16(0) + u16(0) + u16(0) + u32(0) + u32(offset) + name);
    parts.push(local);
    offset += local.length;
  }
  const directory = central.join('');
  return parts.join('') + directory + 'PK\x05\x06' + u16(0) + u16(0) + u16(count) + u16(count) +
    u32(directory.length) + u32(offset) + u16(0);
}

// One CTest test a row (tests/web/CMakeLists.txt): a key script, the shots
// it takes, and PC_* settings beside PC_CLOCK, PC_KEYS and PC_TIMEOUT.
const cases = {
  // The sound choice, the title once faded in, the menu, then the way out.
  menu: { script: '{shot sound}5{shot title}{Enter}{shot menu}8', shots: ['sound', 'title', 'menu'] },
  // An ANSI picked from the folder (COLOURS, CURSOR, GREETS, ...) and viewed.
  view: { script: '5{Enter}5{Down}{Down}{Enter}{shot greets}x{Esc}8', shots: ['greets'] },
  // The archive: COMMAND.COM runs PKUNZIP to list it, then to extract a
  // member into the viewer's scratch folder, which the viewer then shows.
  archive: { script: '5{Enter}7{Enter}?{Enter}{shot list}GREETS.ANS{Enter}{shot view}{Enter}8', shots: ['list', 'view'] },
  intro: { script: intro(1, '{wait 3000}{shot logo}{Esc}'), shots: ['logo', 'back'] },
  // '+' cuts the tagline short; Esc leaves the stars for the boards, q ends those.
  starfield: { script: intro(3, '+{wait 500}{shot stars}{Esc}{wait 2000}q'), shots: ['stars', 'back'] },
  flyover: { script: intro(0, '{wait 3000}{shot flyover}{Esc}'), shots: ['flyover', 'back'] },
  // The screen the viewer leaves behind, shot when it has ended.
  exit: { script: '5{Enter}8', env: { PC_EXIT_SHOT: 'exit' }, shots: ['exit'] },
  // Bells in a view on the real clock (the picker's first file): each one
  // a wait of the interpreter's caller, the page's instance unwinding to the
  // browser and back in the middle of the file.
  bell: {
    script: '5{Enter}5{Enter}{shot bell}x{Esc}8', shots: ['bell'], env: { PC_CLOCK: 'real' },
    files: { 'BELL.ANS': 'one\x07two\x07\x1b[1;31mthree\x07\x07\r\nfour\x1b[0m' },
  },
  // A child's lines, each where the native host puts it, once (`stderr`:
  // the host's standard error, the page's console errors, must be the
  // native one line for line). A run-time error: the line on the screen
  // from the program, on the host's standard error from DOS, never in the
  // output carried back to COMMAND.COM.
  runtime_error: {
    program: 'COMMAND.COM', args: ['/C', 'FLYOVER'], script: '', env: { PC_EXIT_SHOT: 'exit' }, shots: ['exit'],
    files: { 'LAND3.MAP': null }, stderr: true,
  },
  // PKUNZIP's own error line on a damaged archive, drawn by the viewer.
  broken_zip: {
    script: '5{Enter}7{Enter}?{Enter}{shot list}GREETS.ANS{Enter}{shot view}{Enter}8', shots: ['list', 'view'],
    files: { 'DEMOART.ZIP': 'PK\x03\x04broken' }, stderr: true,
  },
  // PKUNZIP's long listing drawn as it comes, while PKUNZIP runs (`live`:
  // the canvas changes at least twice while a program with no machine of
  // its own is the running one), and the screen after it the native one.
  long_list: {
    script: '5{Enter}7{Enter}?{Enter}{shot list}{Enter}8', shots: ['list'],
    files: { 'DEMOART.ZIP': zip_of_empty_members(12000) }, live: true,
  },
  // The same from COMMAND.COM, with a bell in a name near the end: its beep
  // waits, so from there on the rest is drawn at PKUNZIP's end.
  bell_list: {
    program: 'COMMAND.COM', args: ['/C', 'PKUNZIP', '-v', 'DEMOART.ZIP'], script: '', env: { PC_EXIT_SHOT: 'exit' },
    shots: ['exit'], files: { 'DEMOART.ZIP': zip_of_empty_members(12000, 11990) }, live: true,
  },
  // The viewer picked from its own program picker: a child viewer on the
  // parent's machine, which borrows the parent's Temp.Dat, views a member
  // through it and quits leaving it; the parent then shows Temp.Dat itself.
  viewer: {
    script: '5{Enter}{#225}' + '{Down}'.repeat(4) + '{Enter}{shot child}5{Enter}7{Enter}GREETS.ANS{Enter}{shot member}{Enter}' +
      '8{shot back}6TEMP.DAT{Enter}5{Enter}{shot scratch}{Enter}{Esc}8',
    shots: ['child', 'member', 'back', 'scratch'],
  },
  // The time limit reached in a child: the child's host line goes out with
  // its output, onto the DOS screen, and nowhere else.
  child_limit: {
    program: 'COMMAND.COM', args: ['/C', 'LOGOINTR'], script: '{wait 5000}', env: { PC_EXIT_SHOT: 'exit', PC_TIMEOUT: '1000' },
    shots: ['exit'], stderr: true,
  },
};
const the_case = cases[case_name];
if (!the_case) {
  console.error('FAIL: no case "' + case_name + '" (' + Object.keys(cases).join(', ') + ')');
  process.exit(1);
}
const script = the_case.script;
const settings = Object.assign({ PC_CLOCK: 'virtual', PC_TIMEOUT: '600000', PC_KEYS: script }, the_case.env);
// PAGE_SHOTS_KEEP=FOLDER: the page's canvas at each shot saved there as
// CASE-NAME.png, for looking at.
const keep = process.env.PAGE_SHOTS_KEEP;


skip_unless_ready(site);

// The native run, headless, in a copy of the pack folder.
function native_run() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-native-'));
  fs.cpSync(pack, dir, { recursive: true });
  // The page's own copies of the pack's files, so both runs read the same
  // bytes (a pack folder built at another time has another DEMOART.ZIP date).
  const page_files = path.join(site, 'dos');
  for (const name of fs.readdirSync(page_files))
    if (name !== 'files.json') fs.copyFileSync(path.join(page_files, name), path.join(dir, name));
  for (const [name, text] of Object.entries(the_case.files || {})) {
    if (text === null) fs.rmSync(path.join(dir, name), { force: true });
    else fs.writeFileSync(path.join(dir, name), text, 'latin1');
  }
  const shots = path.join(dir, 'shots');
  const env = Object.assign({}, process.env, settings, { PC_DISPLAY: 'headless', PC_SHOTS: shots });
  delete env.PC_MACHINE;
  const run = spawnSync(path.join(dir, the_case.program || 'VIEWER.EXE'), the_case.args || [],
    { cwd: dir, env, encoding: 'latin1', timeout: 60000 });
  const result = { code: run.status, shots: {}, stderr: run.stderr.split('\n').filter((l) => l !== '') };
  for (const name of the_case.shots) {
    const read = (ext) => fs.readFileSync(path.join(shots, name + ext));
    result.shots[name] = { png: read('.png'), txt: read('.txt'), bin: read('.bin') };
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return result;
}

(async () => {
  const native = native_run();
  const server = await serve(site);
  const { browser, close } = await open_browser(site);
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.error('page error: ' + e.message));
    // The canvas's looks while a plain program (PKUNZIP) runs on top of the stack.
    if (the_case.live) {
      await page.evaluateOnNewDocument(() => {
        window.live_frames = new Set();
        const look = () => {
          const pack = window.pack, top = pack && pack.running();
          if (top && top._page_machine && !top._page_machine()) {
            const c = document.getElementById('screen');
            const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let hash = 0;
            for (let i = 0; i < data.length; i += 4) hash = (hash * 31 + data[i] + data[i + 1] * 3 + data[i + 2] * 7) | 0;
            window.live_frames.add(hash);
          }
          requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      });
    }
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    // The case's own files join the DOS folder the page fetches (null: left out of it).
    const extra = the_case.files || {};
    if (Object.keys(extra).length) {
      await page.setRequestInterception(true);
      page.on('request', (r) => {
        const name = new URL(r.url()).pathname.replace(/^\/dos\//, '');
        if (name === 'files.json') {
          const list = JSON.parse(fs.readFileSync(path.join(site, 'dos', 'files.json'), 'utf8'));
          const named = new Set([...list, ...Object.keys(extra)]);
          r.respond({ contentType: 'application/json', body: JSON.stringify([...named].filter((n) => extra[n] !== null)) });
        } else if (name in extra) {
          r.respond({ contentType: 'application/octet-stream', body: Buffer.from(extra[name], 'latin1') });
        } else {
          r.continue();
        }
      });
    }
    const query = new URLSearchParams(settings);
    if (the_case.program) query.set('program', the_case.program);
    for (const a of the_case.args || []) query.append('arg', a);
    await page.goto(server.url + '?' + query);
    const code = await page.evaluate(() => Promise.race([window.pack.ended,
      new Promise((r) => setTimeout(() => r('still running after 30 s'), 30000))]));
    if (code !== native.code) fail(`the page's viewer ended with ${code}, the native one with ${native.code}`);
    for (const name of the_case.shots) {
      const want = native.shots[name];
      // Both pictures decoded by the browser, pixel for pixel.
      const result = await page.evaluate(async (name, native_png) => {
        const shot = window.pack.shots.get(name);
        if (!shot) return { error: 'no shot "' + name + '" in the page' };
        const pixels = async (url) => {
          const image = new Image();
          image.src = url;
          await image.decode();
          const c = document.createElement('canvas');
          c.width = image.width;
          c.height = image.height;
          const g = c.getContext('2d');
          g.drawImage(image, 0, 0);
          return { width: c.width, height: c.height, data: g.getImageData(0, 0, c.width, c.height).data };
        };
        const canvas = await pixels(shot.canvas);
        const native = await pixels('data:image/png;base64,' + native_png);
        let differ = 0;
        for (let i = 0; i < canvas.data.length; ++i) if (canvas.data[i] !== native.data[i]) ++differ;
        return { canvas: [canvas.width, canvas.height], native: [native.width, native.height], differ,
          url: shot.canvas, txt: Array.from(shot.txt || []), bin: Array.from(shot.bin || []) };
      }, name, want.png.toString('base64'));
      if (result.error) {
        fail(result.error);
        continue;
      }
      if (keep) {
        fs.mkdirSync(keep, { recursive: true });
        fs.writeFileSync(path.join(keep, case_name + '-' + name + '.png'), Buffer.from(result.url.split(',')[1], 'base64'));
      }
      if (String(result.canvas) !== String(result.native))
        fail(`${name}: the canvas is ${result.canvas}, the native shot ${result.native}`);
      else if (result.differ !== 0) fail(`${name}: ${result.differ} bytes of the canvas's pixels differ from the native shot's`);
      if (!Buffer.from(result.txt).equals(want.txt)) fail(`${name}: the page's text screen differs from the native one`);
      if (!Buffer.from(result.bin).equals(want.bin)) fail(`${name}: the page's machine bytes differ from the native ones`);
    }
    if (the_case.live) {
      const seen = await page.evaluate(() => window.live_frames.size);
      if (seen < 2) fail(`the canvas showed ${seen} different screens while PKUNZIP ran, not the listing as it came`);
      else console.log(`${seen} different screens while PKUNZIP ran`);
    }
    if (the_case.stderr && JSON.stringify(errors) !== JSON.stringify(native.stderr))
      fail(`the page's console errors ${JSON.stringify(errors)} are not the native standard error ${JSON.stringify(native.stderr)}`);
    if (!process.exitCode) console.log(`${case_name}: every shot of the page is the native one, pixel for pixel`);
  } finally {
    await close();
    server.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });

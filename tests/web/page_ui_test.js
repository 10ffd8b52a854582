// The page's own habits in headless Chromium, one case a CTest test:
//   sound     VORTEQ.MOD from the menu (key 1) is heard in what the page hands
//             Web Audio, follows volume 0 and 255 (key 3), stops with key 2;
//             the note says sound waits for the first key until one comes;
//             the music plays on under an intro (a child instance)
//   rest      with nothing to play the audio context rests (suspended, no
//             pulls); a tune from the menu and a file's bells wake it and
//             are heard, and it rests again after each
//   keys      Alt with keypad digits, text typed as code page 437, Ctrl+F5's
//             download, the host keys kept from the program, the host's title
//   no_wasm   without WebAssembly: a message on the page, not a blank one
//   no_audio  without Web Audio: the pack runs, silently, and says so
//   lines     at a pause (its spinner, blinking cells, on the real clock) the
//             canvas drawn a few lines at a time equals the screen drawn whole
//   touch     at a phone's size with touch: the row of keys shown, its buttons
//             and a tap on the screen drive the viewer, nothing lies over the
//             screen, the title's line under it, and at the end a way to
//             start again
// Usage: node page_ui_test.js SITE CASE (exit 77 when SITE is not built).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const [site, the_case] = process.argv.slice(2);
const { skip_unless_ready, check, run_case } = require('./browser.js');
skip_unless_ready(site);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// `extra`: files (name -> latin1 text) that join the DOS folder the page fetches.
async function open(browser, url, before, extra) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error:', e.message));
  if (before) await page.evaluateOnNewDocument(before);
  if (extra) {
    await page.setRequestInterception(true);
    page.on('request', (r) => {
      const name = new URL(r.url()).pathname.replace(/^\/dos\//, '');
      if (name === 'files.json') {
        const list = JSON.parse(fs.readFileSync(path.join(site, 'dos', 'files.json'), 'utf8'));
        r.respond({ contentType: 'application/json', body: JSON.stringify([...list, ...Object.keys(extra)]) });
      } else if (name in extra) {
        r.respond({ contentType: 'application/octet-stream', body: Buffer.from(extra[name], 'latin1') });
      } else {
        r.continue();
      }
    });
  }
  await page.goto(url);
  return page;
}
const note = (page) => page.evaluate(() => { const n = document.getElementById('note'); return n.hidden ? '' : n.textContent; });
const wait_for_shot = (page, name) => page.waitForFunction((n) => window.pack && window.pack.shots.has(n), { timeout: 60000 }, name);
// The loudest sample handed to Web Audio over `ms`.
async function peak_over(page, ms) {
  await page.evaluate(() => window.pack.sound());
  await sleep(ms);
  return page.evaluate(() => window.pack.sound());
}

const cases = {
  async sound(browser, url) {
    // The script takes the viewer to its menu with sound (2: the Sound Blaster); a person types on.
    const page = await open(browser, url + '?PC_KEYS=' + encodeURIComponent('2{Enter}{shot menu}'));
    await wait_for_shot(page, 'menu');
    check(/first key/.test(await note(page)), 'before any key the page says when sound starts: ' + await note(page));
    check(!(await page.evaluate(() => window.pack.sound())).running, 'no audio before a gesture');
    await page.keyboard.press('1');
    await sleep(500);
    check((await page.evaluate(() => window.pack.sound())).running, 'the first key starts the audio');
    check((await note(page)) === '', 'and the note goes');
    await page.keyboard.press('Enter');  // VORTEQ.MOD, the only module
    await sleep(700);
    const playing = await peak_over(page, 1500);
    check(playing.peak > 0.05, 'VORTEQ.MOD is heard: peak ' + playing.peak.toFixed(3));
    const volume = async (v) => {
      await page.keyboard.press('3');
      await sleep(300);
      await page.keyboard.type(String(v));
      await page.keyboard.press('Enter');
      await sleep(400);
    };
    await volume(0);
    const quiet = await peak_over(page, 1500);
    check(quiet.peak < 0.002, 'volume 0 silences it: peak ' + quiet.peak.toFixed(4));
    await volume(255);
    const loud = await peak_over(page, 1500);
    check(loud.peak > 0.05, 'volume 255 brings it back: peak ' + loud.peak.toFixed(3));
    // An intro picked from the menu (Alt+225, the program list) runs in a
    // child instance while the viewer's sleeps: its music goes on.
    await page.evaluate(() => { window.viewer_instance = window.pack.running(); });
    await page.keyboard.down('Alt');
    for (const d of '225') await page.keyboard.press('Numpad' + d);
    await page.keyboard.up('Alt');
    await sleep(500);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await sleep(1500);
    const under_child = await peak_over(page, 1500);
    const children = await page.evaluate(() => window.pack.running() !== window.viewer_instance);
    check(children && under_child.peak > 0.05, 'the music plays on while an intro runs: peak ' + under_child.peak.toFixed(3));
    await page.keyboard.press('Escape');
    await sleep(1000);
    await page.keyboard.press('2');
    await sleep(400);
    const stopped = await peak_over(page, 1500);
    check(stopped.peak === 0 && stopped.frames > loud.frames, 'key 2 stops it, the fade was pulled: peak ' + stopped.peak);
  },

  async rest(browser, url) {
    const bells = { 'BELL.ANS': 'one\x07two\x07three\x07\x07\r\nfour' };
    const page = await open(browser, url + '?PC_KEYS=' + encodeURIComponent('2{Enter}{shot menu}'), null, bells);
    await wait_for_shot(page, 'menu');
    const sound = () => page.evaluate(() => window.pack.sound());
    // Resting: suspended, and no pull for a while.
    const rests = async (what) => {
      await sleep(1000);
      const a = await sound();
      await sleep(600);
      const b = await sound();
      check(b.state === 'suspended' && b.resting && b.frames === a.frames,
        what + ': the audio rests (' + b.state + ', ' + (b.frames - a.frames) + ' frames pulled in 600 ms)');
      return b;
    };
    await page.keyboard.press('1');  // the first key starts the audio; the picker of modules
    const first = await rests('the menu with nothing playing');
    check(first.running && first.frames > 0, 'after the audio had started: ' + first.frames + ' frames');
    await page.keyboard.press('Enter');  // VORTEQ.MOD
    await sleep(700);
    const woken = await sound();
    const playing = await peak_over(page, 1500);
    check(woken.state === 'running' && playing.peak > 0.05,
      'a tune wakes it and is heard: ' + woken.state + ', peak ' + playing.peak.toFixed(3));
    console.log('     from resume() to the first pull: ' + woken.wake_ms.toFixed(1) + ' ms');
    await page.keyboard.press('2');
    const stopped = await rests('the tune stopped');
    check(stopped.rests > first.rests, 'it rested again: ' + stopped.rests + ' rests');
    // The file's bells: the speaker alone wakes it, and they are heard.
    await page.keyboard.press('5');
    await sleep(500);
    await page.evaluate(() => window.pack.sound());
    await page.keyboard.press('Enter');
    await sleep(1500);
    const rung = await sound();
    check(rung.peak > 0.1, 'the bells wake it and are heard: peak ' + rung.peak.toFixed(3));
    const after = await rests('the bells over, the view waiting for a key');
    check(after.rests > stopped.rests, 'it rested again: ' + after.rests + ' rests');
  },

  async keys(browser, url) {
    // The viewer's file-spec prompt (menu key 6) takes a line of text; the
    // script shoots the screen 3 s after the prompt, while the line is typed.
    const script = '2{Enter}6{shot prompt}{wait 3000}{shot typed}';
    const page = await open(browser, url + '?PC_KEYS=' + encodeURIComponent(script));
    await wait_for_shot(page, 'prompt');
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'page-downloads-'));
    const cdp = await page.target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const compose = async (digits) => {
      await page.keyboard.down('Alt');
      for (const d of digits) await page.keyboard.press('Numpad' + d);
      await page.keyboard.up('Alt');
    };
    const chord = async (modifier, key) => {
      await page.keyboard.down(modifier);
      await page.keyboard.press(key);
      await page.keyboard.up(modifier);
    };
    // Alt+1+9+7 types 197 (┼); Alt+4+8+1 wraps to 225 (ß) as the BIOS's
    // byte does; Alt+0 types nothing.
    await compose('197');
    await compose('481');
    await compose('0');
    // The host's keys in the middle of the line: an Enter or an F5 that
    // reached the program would end or change it.
    await chord('Alt', 'Enter');
    await sleep(300);
    const full = await page.evaluate(() => !!document.fullscreenElement);
    await chord('Alt', 'Enter');
    await chord('Control', 'F5');
    // As a keyboard that has them types them (puppeteer's type() would
    // insert the text without a key).
    for (const c of '┼ß') {
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key: c, text: c });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: c });
    }
    await wait_for_shot(page, 'typed');
    const text = await page.evaluate(() => Array.from(window.pack.shots.get('typed').bin.subarray(0, 4000)));
    const chars = text.filter((_, i) => i % 2 === 0);
    const at = chars.indexOf(0xC5);
    check(at >= 0 && JSON.stringify(chars.slice(at, at + 5)) === JSON.stringify([0xC5, 0xE1, 0xC5, 0xE1, 0x20]),
      'Alt+keypad codes and typed ┼ß are 197 and 225 on the prompt\'s line, and the host keys never reached it: ' +
      chars.slice(Math.max(at, 0), Math.max(at, 0) + 6).map((c) => c.toString(16)).join(' '));
    check(full, 'Alt+Enter took the page to full screen');
    const title = await page.evaluate(() => document.title);
    check(title === 'VORTEQ - VIEWER.EXE', 'the page\'s title is the one the host composed: ' + title);
    await sleep(500);
    const saved = path.join(downloads, 'snap0000.png');
    const png = fs.existsSync(saved) ? fs.readFileSync(saved) : null;
    check(png && png.subarray(1, 4).toString() === 'PNG', 'Ctrl+F5 downloaded snap0000.png, a PNG');
    if (png) check(png.readUInt32BE(16) === 720 && png.readUInt32BE(20) === 400, 'of the canvas, 720x400');
    fs.rmSync(downloads, { recursive: true, force: true });
  },

  // No WebAssembly at all, and one without bulk memory (what the module's
  // memory moves need): a browser that validates no module using memory.copy.
  async no_wasm(browser, url) {
    const browsers = {
      'without WebAssembly': () => { delete window.WebAssembly; },
      'without bulk memory': () => {
        const validate = WebAssembly.validate;
        WebAssembly.validate = (bytes) => {
          const b = new Uint8Array(bytes.buffer || bytes);
          for (let i = 0; i + 1 < b.length; ++i) if (b[i] === 0xfc && b[i + 1] === 0x0a) return false;
          return validate(bytes);
        };
      },
    };
    for (const [which, setup] of Object.entries(browsers)) {
      const page = await open(browser, url, setup);
      await sleep(1500);
      const text = await note(page);
      check(/needs WebAssembly/.test(text), which + ' the page says so: ' + text);
      check((await page.evaluate(() => window.pack.ended)) === -1, which + ' nothing runs');
      await page.close();
    }
  },

  async lines(browser, url) {
    // COLOURS.ANS viewed at speed 4: blinking cells above the pause's spinner.
    const page = await open(browser, url + '?PC_KEYS=' + encodeURIComponent('5{Enter}44{Enter}5{Enter}'));
    // At the pause the spinner turns every 50 ms.
    await page.waitForFunction(() => window.pack && window.pack.running() && window.pack.canvas_against_whole().partly > 0,
      { timeout: 30000, polling: 200 });
    let worst = 0;
    const before = await page.evaluate(() => window.pack.canvas_against_whole());
    for (let i = 0; i < 12; ++i) {
      await sleep(130);
      worst = Math.max(worst, (await page.evaluate(() => window.pack.canvas_against_whole())).differ);
    }
    const after = await page.evaluate(() => window.pack.canvas_against_whole());
    check(after.partly - before.partly >= 10, `the spinner and the blink drew only their lines (${after.partly - before.partly} such draws)`);
    check(worst === 0, 'the canvas so drawn is the screen drawn whole: ' + worst + ' pixel bytes differ at worst');
  },

  async no_audio(browser, url) {
    const page = await open(browser, url + '?PC_KEYS=' + encodeURIComponent('2{Enter}{shot menu}'),
      () => { delete window.AudioContext; delete window.webkitAudioContext; });
    await wait_for_shot(page, 'menu');
    check(/No sound/.test(await note(page)), 'without Web Audio the page says so: ' + await note(page));
    await page.keyboard.press('1');
    await sleep(500);
    await page.keyboard.press('Enter');
    await sleep(1000);
    const s = await page.evaluate(() => window.pack.sound());
    check(s.none && !s.running && s.frames === 0, 'the music plays on unheard, nothing fails');
    await page.keyboard.press('8');
    const code = await page.evaluate(() => window.pack.ended);
    check(code === 0, 'the viewer quits as ever: ' + code);
  },
};

// The screen's picture as a short digest, to see that it changed.
const canvas_digest = (page) => page.evaluate(() => {
  const c = document.getElementById('screen');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let h = 0;
  for (let i = 0; i < d.length; i += 7) h = (h * 31 + d[i]) >>> 0;
  return c.width + 'x' + c.height + ':' + h;
});
// Whether two elements' boxes overlap (hidden ones never do).
const overlap = (page, a, b) => page.evaluate((a, b) => {
  const x = document.querySelector(a), y = document.querySelector(b);
  if (!x || !y || x.hidden || y.hidden) return false;
  const r = x.getBoundingClientRect(), s = y.getBoundingClientRect();
  return r.width > 0 && s.width > 0 && r.left < s.right && s.left < r.right && r.top < s.bottom && s.top < r.bottom;
}, a, b);

cases.touch = async (browser, url) => {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error:', e.message));
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 });
  await page.goto(url + '?PC_KEYS=' + encodeURIComponent('{shot start}'));
  await wait_for_shot(page, 'start');
  await sleep(300);
  check(await page.evaluate(() => !document.getElementById('touch-keys').hidden), 'a touch screen gets the row of keys');
  for (const other of ['#note', '#touch-keys', '#files-bar', '#credits'])
    check(!(await overlap(page, '#screen', other)), other + ' lies beside the screen, not over it');
  check(/VIEWER\.EXE/.test(await page.evaluate(() => document.getElementById('credits').textContent)),
    'the line under the screen has the title');
  const sound_menu = await canvas_digest(page);
  await page.tap('#touch-keys [data-text="5"]');  // no sound: the title fades in
  await page.waitForFunction((d) => {
    const c = document.getElementById('screen');
    return c.width + 'x' + c.height !== d.split(':')[0];
  }, { timeout: 10000 }, sound_menu).catch(() => {});
  const title = await canvas_digest(page);
  check(title !== sound_menu, 'the 5 button answered the sound question: ' + sound_menu + ' -> ' + title);
  await sleep(2500);
  await page.tap('#screen');  // a tap is Enter: past the title to the menu
  await sleep(3500);
  const menu = await canvas_digest(page);
  check(menu !== title, 'a tap on the screen went on past the title');
  await page.tap('#touch-keys [data-alt-code="225"]');  // the programs picker
  await sleep(1500);
  const programs = await canvas_digest(page);
  check(programs !== menu, 'the Programs button typed Alt+225: the picker opened');
  await page.tap('#touch-keys [data-key="Esc"]');
  await sleep(800);
  check(await page.evaluate(() => !!window.pack.running()), 'Esc left the picker, the viewer runs on');
  await page.tap('#touch-keys [data-text="8"]');  // quit: the exit screen, the end
  const code = await page.evaluate(() => window.pack.ended);
  check(code === 0, 'the viewer quit: ' + code);
  check(await page.evaluate(() => !!document.getElementById('start-again')), 'at the end the page says how to start again');
  await page.close();
};

run_case(site, cases, the_case);

// How a run of the page ends by itself, one case a CTest test:
//   time_limit       PC_TIMEOUT on the real clock ends an intro, which never
//                    waits for a key or on the clock's own wait, with 124
//                    and the native message, on the page and the console
//   script_headless  PC_DISPLAY=headless: the script used up while the
//                    viewer waits for a key ends the run with 124 and the
//                    native message
//   script_page      otherwise the page is the window: the run goes on after
//                    the script, and a key typed then reaches the viewer
//   display          PC_DISPLAY's values: the window's name is the page,
//                    "terminal" falls back to headless as natively without a
//                    terminal, and a name no host has is refused with the
//                    native host's exit code and message (PACK: its programs)
// Usage: node page_auto_test.js SITE CASE [PACK] (exit 77 when SITE is not built).
'use strict';
const path = require('path');

const [site, the_case, pack] = process.argv.slice(2);
const { skip_unless_ready, check, run_case } = require('./browser.js');
skip_unless_ready(site);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function open(browser, url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => console.log('page error:', e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(url);
  return { page, errors };
}
const note = (page) => page.evaluate(() => { const n = document.getElementById('note'); return n.hidden ? '' : n.textContent; });
// The first program's exit code, or 'running' when it has not ended within `ms`.
const ended_within = (page, ms) => page.evaluate((ms) => Promise.race([window.pack.ended,
  new Promise((r) => setTimeout(() => r('running'), ms))]), ms);
const menu = '2{Enter}{shot menu}';

const cases = {
  async time_limit(browser, url) {
    const started = Date.now();
    const { page, errors } = await open(browser, url + '?program=LOGOINTR.EXE&PC_CLOCK=real&PC_TIMEOUT=1500');
    const code = await ended_within(page, 20000);
    const took = Date.now() - started;
    const message = 'pc: time limit of 1500 ms reached';
    check(code === 124, 'the intro ends at the time limit with 124: ' + code);
    check(took >= 1500 && took < 10000, 'at the limit, not before: ' + took + ' ms after the navigation');
    check(errors.includes(message), 'the console has the native message: ' + JSON.stringify(errors));
    check((await note(page)) === message, 'and the page shows it: ' + await note(page));
  },

  async script_headless(browser, url) {
    const { page, errors } = await open(browser, url + '?PC_DISPLAY=headless&PC_KEYS=' + encodeURIComponent(menu));
    const code = await ended_within(page, 30000);
    const message = 'pc: the key script is used up while a program waits for a key (headless)';
    check(code === 124, 'the used-up script ends the run with 124: ' + code);
    check(errors.includes(message), 'the console has the native message: ' + JSON.stringify(errors));
    check((await note(page)) === message, 'and the page shows it: ' + await note(page));
    check(await page.evaluate(() => window.pack.shots.has('menu')), 'after the script ran whole');
  },

  async display(browser, url) {
    const used_up = 'pc: the key script is used up while a program waits for a key (headless)';
    // The native viewer's answer to a value: its exit code and standard error.
    const native = (value) => {
      const env = Object.assign({}, process.env, { PC_DISPLAY: value, PC_CLOCK: 'virtual', PC_KEYS: menu });
      delete env.PC_MACHINE;
      const run = require('child_process').spawnSync(path.resolve(pack, 'VIEWER.EXE'), [],
        { cwd: pack, env, encoding: 'utf8', timeout: 30000, stdio: ['ignore', 'pipe', 'pipe'] });
      return { code: run.status, errors: run.stderr.split('\n').filter((l) => l) };
    };
    // A value, then what the page must do with it.
    const rows = [
      ['', { runs_on: true }],
      ['window', { runs_on: true }],
      ['terminal', { code: 124, errors: ['pc: terminal front end unavailable (the page has no terminal): using headless', used_up] }],
      ['headless', { code: 124, errors: [used_up] }],
      ['bogus', { native: true }],
      ['Headless', { native: true }],
      ['window ', { native: true }],
    ];
    for (const [value, want] of rows) {
      const { page, errors } = await open(browser, url + '?PC_CLOCK=virtual&PC_DISPLAY=' + encodeURIComponent(value) + '&PC_KEYS=' + encodeURIComponent(menu));
      const name = 'PC_DISPLAY="' + value + '": ';
      if (want.runs_on) {
        await page.waitForFunction(() => window.pack && window.pack.shots.has('menu'), { timeout: 30000 });
        check((await ended_within(page, 2000)) === 'running', name + 'the page is the window: the viewer waits on after the script');
        check(errors.length === 0, name + 'with nothing said: ' + JSON.stringify(errors));
      } else {
        const expected = want.native ? native(value) : want;
        if (want.native) check(expected.code === 2 && expected.errors.length === 1, name + 'natively refused: ' + JSON.stringify(expected));
        const code = await ended_within(page, 30000);
        check(code === expected.code, name + 'ends with ' + expected.code + ': ' + code);
        check(JSON.stringify(errors) === JSON.stringify(expected.errors), name + 'the console says ' + JSON.stringify(expected.errors) + ': ' + JSON.stringify(errors));
        const last = expected.errors[expected.errors.length - 1];
        check((await note(page)) === last, name + 'and the page shows ' + JSON.stringify(last) + ': ' + JSON.stringify(await note(page)));
        if (want.native) check(!(await page.evaluate(() => window.pack.shots.has('menu'))), name + 'before the program ran');
      }
      await page.close();
    }
  },

  async script_page(browser, url) {
    const { page, errors } = await open(browser, url + '?PC_KEYS=' + encodeURIComponent(menu));
    await page.waitForFunction(() => window.pack && window.pack.shots.has('menu'), { timeout: 30000 });
    check((await ended_within(page, 2000)) === 'running', 'the viewer waits on after the script');
    await page.keyboard.press('8');  // the menu's quit
    check((await ended_within(page, 10000)) === 0, 'a key typed then reaches it: it quits with 0');
    check(errors.length === 0, 'with nothing said: ' + JSON.stringify(errors));
  },
};

run_case(site, cases, the_case);

// Headless Chromium on the page, for the page's tests and for looking at
// it: a static server of our own on a free port, Debian's chromium driven
// by puppeteer-core (installed into build-web/node_modules by `make web`).
'use strict';
const path = require('path');
const fs = require('fs');
const os = require('os');
const { spawn } = require('child_process');

function load_puppeteer(site) {
  const modules = path.join(site, '..', 'node_modules');
  return require(require.resolve('puppeteer-core', { paths: [modules] }));
}

// Serves `site` on a free port; resolves with { url, stop }.
function serve(site) {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [path.join(__dirname, '..', '..', 'web', 'serve.js'), site, '0'],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.on('data', (d) => {
      const m = /http:\/\/localhost:(\d+)\//.exec(String(d));
      if (m) resolve({ url: m[0], stop: () => server.kill() });
    });
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error('the server ended: ' + code)));
  });
}

async function open_browser(site) {
  const puppeteer = load_puppeteer(site);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'page-chromium-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: 'new', args });
  return {
    browser,
    close: async () => { await browser.close(); fs.rmSync(profile, { recursive: true, force: true }); },
  };
}

// --- What every page test does -------------------------------------------------
// Exit 77, CTest's skip, when what the page's tests need is not here.
function skip(why) {
  console.log('SKIP: ' + why);
  process.exit(77);
}

function skip_unless_ready(site) {
  if (!site || !fs.existsSync(path.join(site, 'pack.wasm'))) skip('the page is not built (make web-site)');
  if (!fs.existsSync(path.join(site, '..', 'node_modules', 'puppeteer-core'))) skip('no puppeteer-core in build-web');
  if (!fs.existsSync('/usr/bin/chromium')) skip('no /usr/bin/chromium');
}

// A fault found: said, and the test ends with 1 (the rest still runs).
function fail(why) {
  console.error('FAIL: ' + why);
  process.exitCode = 1;
}

// A check said either way.
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) process.exitCode = 1;
}

// Runs cases[name](browser, url) on the served site and ends the test with
// what its checks found.
function run_case(site, cases, name) {
  (async () => {
    if (!cases[name]) throw new Error('no such case: ' + name);
    const server = await serve(site);
    const { browser, close } = await open_browser(site);
    try {
      await cases[name](browser, server.url);
    } finally {
      await close();
      server.stop();
    }
    process.exit(process.exitCode || 0);
  })().catch((e) => { console.error(e); process.exit(1); });
}

module.exports = { serve, open_browser, skip, skip_unless_ready, fail, check, run_case };

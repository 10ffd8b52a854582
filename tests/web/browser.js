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

module.exports = { serve, open_browser };

// Opens the page in headless Chromium and saves screenshots of the canvas
// now and then, to look at: node web/look.js 'QUERY' OUT-PREFIX [SECONDS]
'use strict';
const path = require('path');
const { serve, open_browser } = require('../tests/web/browser.js');

(async () => {
  const site = path.join(__dirname, '..', 'build-web', 'site');
  const [query, prefix, seconds] = [process.argv[2] || '', process.argv[3] || '/tmp/page', Number(process.argv[4] || 3)];
  const server = await serve(site);
  const { browser, close } = await open_browser(site);
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 720 });
  page.on('console', (m) => console.log('page:', m.text()));
  page.on('pageerror', (e) => console.log('page error:', e.message));
  await page.goto(server.url + '?' + query);
  for (let i = 1; i <= seconds; ++i) {
    await new Promise((r) => setTimeout(r, 1000));
    await page.screenshot({ path: `${prefix}-${i}.png` });
  }
  const ended = await page.evaluate(() => Promise.race([window.pack.ended, new Promise((r) => setTimeout(() => r('running'), 10))]));
  console.log('ended:', ended);
  await close();
  server.stop();
})().catch((e) => { console.error(e); process.exit(1); });

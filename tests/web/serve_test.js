// web/serve.js under bad requests: each one gets a 4xx, and after all of
// them a good request is still served. Raw sockets, so requests that no
// HTTP client would send reach the server as written. Loopback only.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const site = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
fs.writeFileSync(path.join(site, 'index.html'), '<p>the page</p>\n');
fs.mkdirSync(path.join(site, 'empty'));
fs.writeFileSync(path.join(os.tmpdir(), path.basename(site) + '-outside.txt'), 'outside\n');

// The status line's code of one raw request, or 0 when the server closed without one.
function send(port, raw) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let reply = '';
    socket.setTimeout(5000, () => socket.destroy());
    socket.on('connect', () => socket.write(raw));
    socket.on('data', (d) => { reply += d.toString('latin1'); });
    socket.on('error', () => {});
    socket.on('close', () => {
      const m = /^HTTP\/1\.[01] (\d{3})/.exec(reply);
      resolve({ status: m ? Number(m[1]) : 0, body: reply });
    });
  });
}
const get = (target, method = 'GET') => `${method} ${target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`;
const outside = `/../${path.basename(site)}-outside.txt`;

const bad = [
  ['a NUL escaped', get('/index.html%00.png')],
  ['a NUL escaped alone', get('/%00')],
  ['a bad percent escape', get('/%zz')],
  ['a lone percent', get('/index.html%')],
  ['a cut UTF-8 escape', get('/%E2%82')],
  ['dot-dot plain', get(outside)],
  ['dot-dot escaped', get(outside.replace(/\.\./, '%2e%2e'))],
  ['dot-dot with an escaped slash', get(outside.replace('/../', '/..%2f'))],
  ['a backslash escaped', get('/..%5c' + path.basename(site) + '-outside.txt')],
  ['an absolute-form target', get('http://127.0.0.1/etc/passwd')],
  ['an asterisk target', get('*', 'OPTIONS')],
  ['a folder without an index', get('/empty/')],
  ['a path too long', get('/' + 'a'.repeat(70000))],
  ['a missing file', get('/nothing-here.js')],
  ['POST', get('/index.html', 'POST')],
  ['DELETE', get('/index.html', 'DELETE')],
  ['not HTTP at all', 'hello\r\n\r\n'],
  ['a header without a colon', 'GET / HTTP/1.1\r\nHost x\r\n\r\n'],
];

function main() {
  const server = spawn(process.execPath, [path.join(__dirname, '..', '..', 'web', 'serve.js'), site, '0'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  let failures = 0;
  const done = (code) => { server.kill(); fs.rmSync(site, { recursive: true, force: true }); process.exit(code); };
  const timer = setTimeout(() => { console.log('FAIL: the server did not start'); done(1); }, 10000);
  let out = '';
  server.stdout.on('data', async (d) => {
    out += d;
    const m = /localhost:(\d+)\//.exec(out);
    if (!m || timer._destroyed) return;
    clearTimeout(timer);
    const port = Number(m[1]);
    for (const [what, raw] of bad) {
      const { status } = await send(port, raw);
      const ok = status >= 400 && status < 500;
      if (!ok) failures++;
      console.log(`${ok ? 'ok' : 'FAIL'}: ${what}: ${status || 'no answer'}`);
    }
    const good = await send(port, get('/index.html'));
    const served = good.status === 200 && good.body.includes('<p>the page</p>');
    if (!served) failures++;
    console.log(`${served ? 'ok' : 'FAIL'}: a good request after them: ${good.status || 'no answer'}`);
    const head = await send(port, get('/', 'HEAD'));
    if (head.status !== 200) failures++;
    console.log(`${head.status === 200 ? 'ok' : 'FAIL'}: HEAD of the index: ${head.status || 'no answer'}`);
    console.log(`${bad.length + 2 - failures} passed, ${failures} failed`);
    done(failures ? 1 : 0);
  });
  server.on('exit', (code) => { if (code !== null) { console.log(`FAIL: the server ended (${code})`); process.exit(1); } });
}
main();

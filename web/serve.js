// A static server for build-web/site with no special headers: node's own
// modules only. node web/serve.js [FOLDER] [PORT]
// Every request that names no file of the folder gets a 4xx and the server
// goes on: a path is refused before the file system sees it when it holds a
// NUL, escapes the folder or does not decode.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2] || path.join(__dirname, '..', 'build-web', 'site'));
const port = Number(process.argv[3] || process.env.PORT || 8000);
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.json': 'application/json', '.png': 'image/png', '.css': 'text/css; charset=utf-8',
  '.zip': 'application/zip', '.txt': 'text/plain; charset=utf-8',
};

// The file a request's target names under the root, or null when it names none.
function target_file(url) {
  if (typeof url !== 'string' || !url.startsWith('/') || url.length > 4096) return null;
  let name;
  try { name = decodeURIComponent(new URL(url, 'http://x').pathname); } catch (e) { return null; }
  if (name.includes('\0') || name.includes('\\')) return null;
  const file = path.join(root, path.normalize(name));
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  return name.endsWith('/') ? path.join(file, 'index.html') : file;
}

function answer(res, status, text) {
  if (res.headersSent) { res.destroy(); return; }
  res.writeHead(status, { 'Content-Type': 'text/plain' }).end(text + '\n');
}

const server = http.createServer((req, res) => {
  try {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.setHeader('Allow', 'GET, HEAD');
      answer(res, 405, 'method not allowed');
      return;
    }
    const file = target_file(req.url);
    if (!file) { answer(res, 400, 'bad request'); return; }
    fs.readFile(file, (err, data) => {
      if (err) { answer(res, 404, 'not found'); return; }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                           'Content-Length': data.length });
      res.end(req.method === 'HEAD' ? undefined : data);
    });
  } catch (e) {
    answer(res, 400, 'bad request');
  }
});
// A request that is not HTTP at all: a 400 on the socket, then it closes.
server.on('clientError', (err, socket) => {
  if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
  else socket.destroy();
});
server.listen(port, '127.0.0.1', () => console.log(`Serving ${root} on http://localhost:${server.address().port}/`));

// A static server for build-web/site with no special headers: node's own
// modules only. node web/serve.js [FOLDER] [PORT]
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2] || path.join(__dirname, '..', 'build-web', 'site'));
const port = Number(process.argv[3] || process.env.PORT || 8000);
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.json': 'application/json', '.png': 'image/png',
};

const server = http.createServer((req, res) => {
  let name;
  try { name = decodeURIComponent(new URL(req.url, 'http://x').pathname); } catch (e) { name = null; }
  const file = name && path.join(root, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
  if (!file || (file !== root && !file.startsWith(root + path.sep))) {
    res.writeHead(400).end();
    return;
  }
  const target = name.endsWith('/') ? path.join(file, 'index.html') : file;
  fs.readFile(target, (err, data) => {
    if (err) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(target)] || 'application/octet-stream' });
    res.end(data);
  });
});
server.listen(port, '127.0.0.1', () => console.log(`Serving ${root} on http://localhost:${server.address().port}/`));

// A loopback CGI host: every request runs the program once with the CGI environment.
//   node serve.js <program> [NAME=value ...]
// The NAME=value pairs are added to each run's environment (CGI_DIR=<folder> instead sets the
// folder the program runs in; the working folder otherwise).
// Prints "listening <port>", then "request <method> <path and query>" per request.
'use strict';

const http = require('http');
const { spawn } = require('child_process');

const [program, ...pairs] = process.argv.slice(2);
if (!program) {
  console.error('usage: node serve.js <program> [NAME=value ...]');
  process.exit(2);
}
const extra = {};
for (const p of pairs) {
  const eq = p.indexOf('=');
  if (eq > 0) extra[p.slice(0, eq)] = p.slice(eq + 1);
}
const cwd = extra.CGI_DIR || process.cwd();
delete extra.CGI_DIR;

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const q = req.url.indexOf('?');
    const path = q < 0 ? req.url : req.url.slice(0, q);
    console.log(`request ${req.method} ${req.url}`);
    const env = {
      PATH: process.env.PATH,
      HOME: process.env.HOME || '/tmp',
      GATEWAY_INTERFACE: 'CGI/1.1',
      SERVER_PROTOCOL: 'HTTP/1.1',
      SERVER_SOFTWARE: 'orvane-cgi-host',
      SERVER_NAME: '127.0.0.1',
      SERVER_PORT: String(server.address().port),
      REQUEST_METHOD: req.method,
      SCRIPT_NAME: path,
      PATH_INFO: '',
      REQUEST_URI: req.url,
      QUERY_STRING: q < 0 ? '' : req.url.slice(q + 1),
      REMOTE_ADDR: req.socket.remoteAddress || '127.0.0.1',
      CONTENT_LENGTH: String(body.length),
      CONTENT_TYPE: req.headers['content-type'] || '',
      ...extra,
    };
    for (const [k, v] of Object.entries(req.headers)) {
      env['HTTP_' + k.toUpperCase().replace(/-/g, '_')] = String(v);
    }
    const child = spawn(program, [], { cwd, env });
    const out = [];
    const err = [];
    child.stdout.on('data', (c) => out.push(c));
    child.stderr.on('data', (c) => err.push(c));
    child.stdin.on('error', () => {});
    child.stdin.end(body);
    child.on('close', () => {
      const all = Buffer.concat(out);
      let split = all.indexOf('\r\n\r\n');
      let sep = 4;
      const lf = all.indexOf('\n\n');
      if (split < 0 || (lf >= 0 && lf < split)) {
        split = lf;
        sep = 2;
      }
      if (split < 0) {
        res.writeHead(502, { 'Content-Type': 'text/plain' });
        res.end('CGI program gave no headers: ' + Buffer.concat(err).toString().slice(0, 500));
        return;
      }
      let status = 200;
      const headers = {};
      for (const line of all.slice(0, split).toString().split(/\r?\n/)) {
        const c = line.indexOf(':');
        if (c < 0) continue;
        const name = line.slice(0, c).trim();
        const value = line.slice(c + 1).trim();
        if (name.toLowerCase() === 'status') status = parseInt(value, 10) || 200;
        else headers[name] = value;
      }
      res.statusCode = status;
      for (const [name, value] of Object.entries(headers)) {
        // Some programs put non-ASCII text (a version name) into headers, which HTTP cannot carry.
        res.setHeader(name, value.replace(/[^\x20-\x7e\t]/g, '?'));
      }
      res.end(all.slice(split + sep));
    });
  });
});
server.listen(0, '127.0.0.1', () => console.log(`listening ${server.address().port}`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();

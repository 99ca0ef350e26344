// Koop serving the GeoJSON files of one folder as GeoServices feature services on loopback:
//   node serve.js <data folder>
// prints "listening <port>" once it accepts connections, then one line per service listing and
// per feature query:
//   "listing <service>"
//   "query <service>/<layer> offset=<resultOffset> count=<resultRecordCount>".
'use strict';

const path = require('path');
const dataDir = process.argv[2];
if (!dataDir) {
  console.error('usage: node serve.js <data folder>');
  process.exit(2);
}
// The file provider reads its folder relative to the working folder.
process.chdir(path.resolve(dataDir));

process.env.SUPPRESS_NO_CONFIG_WARNING = 'y';
const Koop = require('@koopjs/koop-core');
const provider = require('@koopjs/provider-file-geojson');

const koop = new Koop({ logLevel: 'error', logger: { error: (...a) => console.error(...a), warn() {}, info() {}, debug() {}, silly() {} } });
koop.server.use((req, res, next) => {
  const listing = /^\/file-geojson\/rest\/services\/([^/]+)\/FeatureServer\/?$/.exec(req.path);
  if (listing) console.log(`listing ${listing[1]}`);
  const m = /^\/file-geojson\/rest\/services\/([^/]+)\/FeatureServer\/(\d+)\/query\/?$/.exec(req.path);
  if (m) {
    const q = { ...req.query, ...(req.body || {}) };
    console.log(`query ${m[1]}/${m[2]} offset=${q.resultOffset ?? ''} count=${q.resultRecordCount ?? ''}`);
  }
  next();
});
koop.register(provider, { dataDir: '.' });

const server = koop.server.listen(0, '127.0.0.1', () => {
  console.log(`listening ${server.address().port}`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();

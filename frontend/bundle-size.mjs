// Prints the gzipped size of what the main page loads first: its entry script with the chunks it
// imports, and its stylesheet. The scripts together must stay under 100 KB: the first screen's code
// only; the other views load apart.
import { readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";

const LIMIT_KB = 100;
const html = readFileSync("dist/index.html", "utf8");
const files = [...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
const size = (f) => gzipSync(readFileSync("dist/" + f)).length;
const kb = (n) => (n / 1024).toFixed(1);
const scripts = files.filter((f) => f.endsWith(".js")).reduce((n, f) => n + size(f), 0);
const styles = files.filter((f) => f.endsWith(".css")).reduce((n, f) => n + size(f), 0);
console.log(`main bundle: ${kb(scripts)} KB of script gzipped, ${kb(styles)} KB of stylesheet (${files.length} files)`);
if (scripts > LIMIT_KB * 1024) {
  console.error(`the start-up script is over ${LIMIT_KB} KB gzipped`);
  process.exit(1);
}

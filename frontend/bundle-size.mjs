// Prints the gzipped size of what the main page loads first (its entry and the chunks it imports).
import { readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";

const html = readFileSync("dist/index.html", "utf8");
const files = [...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
let total = 0;
for (const f of files) total += gzipSync(readFileSync("dist/" + f)).length;
const kb = (total / 1024).toFixed(1);
console.log(`main bundle: ${kb} KB gzipped (${files.length} files)`);
if (total > 600 * 1024) {
  console.error("main bundle is over 600 KB gzipped");
  process.exit(1);
}

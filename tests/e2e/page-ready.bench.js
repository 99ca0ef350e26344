// From the main page's load to "Ready" in headless chromium against the real program: prints the
// time after navigation start and after the page received "app:backend-ready" (p50 of several
// reloads; budget 1 s after "app:backend-ready"), and the main bundle's gzipped size.
import { readFileSync, readdirSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { join, resolve } from "node:path";
import { startProgram, launchBrowser, openReady, noteHostEvents } from "./harness.js";

const BUDGET_MS = 1000;
const RUNS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Watches the status bar for "Ready"; the host runtime's events are noted by noteHostEvents.
const probe = () => {
  new MutationObserver(() => {
    if (window.__ready === undefined && document.querySelector("[data-testid=status]")?.textContent === "Ready") {
      window.__ready = performance.now();
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
};
// When the page heard "app:backend-ready" and when it showed "Ready".
const marks = () => [window.__ready, window.__hostEvents.find((e) => e.dir === "heard" && e.event === "app:backend-ready")?.at];

const run = await startProgram();
const browser = await launchBrowser();
try {
  const page = await openReady(browser, run.address);
  await page.addInitScript(noteHostEvents);
  await page.addInitScript(probe);
  const fromLoad = [];
  const fromBackend = [];
  for (let i = 0; i < RUNS; i++) {
    await page.reload();
    await page.waitForFunction(`(${marks})().every((t) => t !== undefined)`, null, { timeout: 30000 });
    const [ready, backend] = await page.evaluate(marks);
    fromLoad.push(ready);
    fromBackend.push(ready - backend);
  }
  const after = median(fromBackend);
  console.log(`page load to Ready: p50 ${median(fromLoad).toFixed(1)} ms`);
  console.log(`app:backend-ready to Ready: p50 ${after.toFixed(1)} ms (budget ${BUDGET_MS} ms: ${after <= BUDGET_MS ? "met" : "missed"})`);
  const dist = resolve(import.meta.dirname, "../../frontend/dist/assets");
  const main = readdirSync(dist).filter((f) => /^main-.*\.js$/.test(f));
  for (const f of main) console.log(`main bundle ${f}: ${(gzipSync(readFileSync(join(dist, f))).length / 1024).toFixed(1)} KB gzipped`);
} finally {
  await browser.close();
  run.stop();
}

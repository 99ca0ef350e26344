// A 500-page report over SQLite previewed in headless chromium against the real program: prints
// the time from the preview answer's arrival to the first page drawn, and the "Next Page" draw time.
import { execFileSync } from "node:child_process";
import { resolve } from "node:path";
import { startProgram, launchBrowser, callIn, openReady, opId, reportOver } from "./harness.js";

const PAGES = 500;
const FIRST_BUDGET_MS = 1500;
const NEXT_BUDGET_MS = 200;

const run = await startProgram();
const browser = await launchBrowser();
try {
  const page = await openReady(browser, run.address);
  const call = callIn(page);
  const db = resolve(run.home, "pages.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table lines (n integer, label text)")
c.executemany("insert into lines values (?,?)", [(i, "Line %d" % i) for i in range(1, ${PAGES} + 1)])
c.commit()`, db]);
  const conn = (await call("SaveConnection", { name: "Pages", provider: "sqlite", database: db })).ok;
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
  await reportOver(page, {
    name: "Pages bench", connection: { ...conn, provider: "sqlite", name: "Pages" },
    sql: "SELECT n, label FROM lines ORDER BY n",
    fields: [{ name: "n", class: "java.lang.Integer" }, "label"],
    // A detail band too tall for two on a page: one row per page.
    more: async () => {
      const detail = (await call("GetReport")).ok.bands.find((b) => b.type === "detail");
      await call("UpdateBand", { ...detail, height: 500 });
    },
  });
  // The page notes when the preview answer's last byte arrived and when each page was drawn.
  await page.evaluate((previewId) => {
    window.benchTimes = { answer: 0, drawn: {} };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name.endsWith("/__orvane/call/" + previewId)) window.benchTimes.answer = e.responseEnd;
    }).observe({ type: "resource", buffered: false });
    new MutationObserver(() => {
      const v = document.querySelector("[data-testid=pdf-view]")?.getAttribute("data-drawn");
      if (v && !window.benchTimes.drawn[v]) window.benchTimes.drawn[v] = performance.now();
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-drawn"], childList: true });
  }, String(opId("PreviewReport")));
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=pdf-view][data-drawn='1']", { timeout: 300000 });
  const pageOf = await page.textContent("[data-testid=page-of]");
  const first = await page.evaluate(() => window.benchTimes.drawn["1"] - window.benchTimes.answer);
  const nexts = [];
  for (let i = 2; i <= 11; i++) {
    const ms = await page.evaluate((n) => new Promise((done) => {
      const t0 = performance.now();
      const check = () => (window.benchTimes.drawn[n] ? done(window.benchTimes.drawn[n] - t0) : requestAnimationFrame(check));
      document.querySelector("button[title='Next Page']").click();
      check();
    }), String(i));
    nexts.push(ms);
  }
  nexts.sort((a, b) => a - b);
  const next = nexts[Math.floor(nexts.length / 2)];
  console.log(`preview-pages: ${pageOf}; answer to first page drawn ${first.toFixed(1)} ms (budget ${FIRST_BUDGET_MS}); ` +
    `Next Page draw median ${next.toFixed(1)} ms, worst ${nexts[nexts.length - 1].toFixed(1)} ms (budget ${NEXT_BUDGET_MS})`);
  if (!(first <= FIRST_BUDGET_MS) || !(next <= NEXT_BUDGET_MS)) process.exitCode = 1;
} finally {
  await browser.close();
  run.stop();
}

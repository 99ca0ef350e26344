// The data explorer over a schema of 5,000 tables on the PostgreSQL test server, in headless
// chromium against the real program: expanding the schema, scrolling the tree end to end,
// expanding a table, and typing in the SQL editor with all 5,000 tables in its completion.
import { execFileSync } from "node:child_process";
import { startProgram, launchBrowser, callIn, openReady, benchFigure } from "./harness.js";

const pg = process.env.ORVANE_TEST_PG_HOST && {
  host: process.env.ORVANE_TEST_PG_HOST, port: Number(process.env.ORVANE_TEST_PG_PORT),
  username: process.env.ORVANE_TEST_PG_USER, password: process.env.ORVANE_TEST_PG_PASSWORD,
  database: process.env.ORVANE_TEST_PG_DATABASE,
};
if (!pg) {
  console.log("explorer tree: skipped, needs the PostgreSQL test server (run under scripts/testenv)");
  process.exit(0);
}
const TABLES = Number(process.env.ORVANE_BENCH_TABLES || 5000);
const schema = "bench_tree_" + process.pid;
const psql = (sql) => execFileSync("psql", ["-v", "ON_ERROR_STOP=1", "-q", "-h", pg.host, "-p", String(pg.port), "-U", pg.username, "-d", pg.database, "-c", sql],
  { env: { ...process.env, PGPASSWORD: pg.password, PGOPTIONS: "-c client_min_messages=warning" }, encoding: "utf8" });
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const verdict = (value, budget) => (Number(value.toFixed(1)) <= budget ? "held" : "missed");
// Frames are shown at the display's beat (60 Hz here): an interval between two frames is a whole
// number of beats, one when the frame was on time. Chromium coarsens its timer readings to a tenth
// of a millisecond with a little jitter, so an interval is counted in beats with 1 ms of slack.
const BEAT_MS = 1000 / 60;
const onBeat = (ms) => Math.max(1, Math.ceil((ms - 1) / BEAT_MS)) * BEAT_MS;

// A few hundred tables per transaction: one transaction of 5,000 runs out of lock slots.
psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE; CREATE SCHEMA ${schema};`);
for (let from = 1; from <= TABLES; from += 250) {
  psql(`DO $$ BEGIN FOR i IN ${from}..${Math.min(TABLES, from + 249)} LOOP
    EXECUTE format('CREATE TABLE %I.%I (id int PRIMARY KEY, name text, amount numeric)', '${schema}', 't' || lpad(i::text, 4, '0'));
  END LOOP; END $$;`);
}

const run = await startProgram();
const browser = await launchBrowser();
try {
  const page = await openReady(browser, run.address);
  const call = callIn(page);
  const saved = (await call("SaveConnection", { name: "Bench PG", provider: "postgis", sslMode: "disable", ...pg })).ok;
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
  await page.click("[data-tab=data]");
  await page.selectOption("select[aria-label=Connection]", saved.id);
  const row = `[data-testid=explorer-tree] [data-schema='${schema}']`;
  await page.waitForSelector(row, { timeout: 30000 });

  // Expanding the schema: click to its first table row on screen (collapsed again between runs).
  const expand = [];
  for (let i = 0; i < 7; i++) {
    expand.push(await page.evaluate(async (sel) => {
      const el = document.querySelector(sel);
      const at = performance.now();
      el.click();
      const until = async (ok) => {
        for (const end = performance.now() + 20000; !ok(); await new Promise((r) => requestAnimationFrame(r))) {
          if (performance.now() > end) throw new Error("the tree did not change");
        }
      };
      await until(() => document.querySelector("[data-testid=explorer-tree] [data-table]"));
      const took = performance.now() - at;
      document.querySelector(sel).click();
      await until(() => !document.querySelector("[data-testid=explorer-tree] [data-table]"));
      return took;
    }, row));
  }
  await page.click(row);
  await page.waitForSelector("[data-testid=explorer-tree] [data-table]");

  // Scrolling end to end, a screenful each frame: the time between frames.
  const frames = await page.evaluate(async () => {
    const tree = document.querySelector("[data-testid=explorer-tree]");
    const out = [];
    if (tree.clientHeight < 100 || tree.scrollHeight <= tree.clientHeight) throw new Error(`the tree does not scroll: ${tree.clientHeight} of ${tree.scrollHeight}`);
    let at = await new Promise((r) => requestAnimationFrame(r));
    while (tree.scrollTop + tree.clientHeight < tree.scrollHeight - 1) {
      const before = tree.scrollTop;
      tree.scrollTop += tree.clientHeight;
      if (tree.scrollTop === before) break;
      const next = await new Promise((r) => requestAnimationFrame(r));
      out.push(next - at);
      at = next;
    }
    return out;
  });
  const last = await page.evaluate(() => [...document.querySelectorAll("[data-testid=explorer-tree] [data-table]")].pop()?.dataset.table ?? "");

  // Expanding one table: from the column list's answer to its rows on screen.
  const columns = await page.evaluate(async () => {
    const store = window.orvaneStore;
    const tree = document.querySelector("[data-testid=explorer-tree]");
    tree.scrollTop = 0;
    const name = "t0001";
    for (const end = performance.now() + 20000; !tree.querySelector(`[data-table='${name}']`); await new Promise((r) => requestAnimationFrame(r))) {
      if (performance.now() > end) throw new Error("the first table is not shown");
    }
    const table = tree.querySelector(`[data-table='${name}']`);
    let answered = 0;
    const stop = store.subscribe((s) => {
      if (!answered && Object.keys(s.tableColumns).some((k) => k.endsWith("." + name))) answered = performance.now();
    });
    table.querySelector(".dx-item").click();
    for (const end = performance.now() + 20000; !tree.querySelector("[data-column]"); await new Promise((r) => requestAnimationFrame(r))) {
      if (performance.now() > end) throw new Error("no columns shown");
    }
    stop();
    return performance.now() - answered;
  });

  // SQL mode with every table in the completion schema.
  const tablesKey = saved.id + ":" + schema;
  await page.evaluate(([id]) => {
    const s = window.orvaneStore.getState();
    return s.setLocalQuery({ ...s.report.query, connectionId: id, mode: "sql", manualSql: "" });
  }, [saved.id]);
  await page.waitForSelector(".cm-content[aria-label='SQL editor']", { timeout: 30000 });
  await page.waitForFunction(([k, n]) => (window.orvaneStore.getState().schemaTables[k] ?? []).length >= n, [tablesKey, TABLES], { timeout: 60000 });
  // The other schemas' tables load in the background: typing starts once they are in.
  for (let last = -1, same = 0, tries = 0; same < 5 && tries < 150; tries++) {
    await page.waitForTimeout(200);
    const n = await page.evaluate(() => Object.keys(window.orvaneStore.getState().schemaTables).length);
    same = n === last ? same + 1 : 0;
    last = n;
  }
  await page.click(".cm-content");
  await page.evaluate(() => {
    window.__keys = [];
    document.querySelector(".cm-content").addEventListener("keydown", () => {
      const at = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - at), 0));
    }, true);
  });
  await page.keyboard.type(`SELECT name, amount FROM ${schema}.t0042 WHERE amount > 10 AND name <> 'x' `, { delay: 30 });
  await page.keyboard.press("Escape");
  const keys = await page.evaluate(() => window.__keys);
  // The completion list: from the key that starts a word to the list on screen.
  await page.evaluate(() => {
    document.querySelector(".cm-content").addEventListener("keydown", () => {
      window.__keyAt = performance.now();
      window.__tipAt = 0;
    }, true);
    new MutationObserver(() => {
      if (!window.__tipAt && document.querySelector(".cm-tooltip-autocomplete li")) window.__tipAt = performance.now();
    }).observe(document.body, { subtree: true, childList: true });
  });
  const opens = [];
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press("Escape");
    await page.keyboard.type(" OR ");
    await page.keyboard.press("Escape");
    await page.waitForTimeout(100);
    await page.keyboard.press("t");
    await page.waitForSelector(".cm-tooltip-autocomplete li", { timeout: 5000 });
    opens.push(await page.evaluate(() => window.__tipAt - window.__keyAt));
  }

  const e50 = pct(expand, 50);
  const first = expand[0];
  const f95 = pct(frames.map(onBeat), 95);
  const late = frames.filter((ms) => onBeat(ms) > BEAT_MS + 1).length;
  const k50 = pct(keys, 50);
  const k95 = pct(keys, 95);
  const o50 = pct(opens, 50);
  console.log(`explorer tree, ${TABLES} tables: schema expanded p50 ${e50.toFixed(1)} ms, the first time ${first.toFixed(1)} ms (budget 400 ms: ${verdict(e50, 400)})`);
  const scrollHeld = benchFigure(`explorer scroll, ${TABLES.toLocaleString("en")} tables`, "frame p95 ≤ 16.7 ms", `p95 ${f95.toFixed(1)} ms`, f95 <= 16.7);
  console.log(`explorer tree: scrolled end to end (to ${last || "?"}) in ${frames.length} steps, frame p95 ${f95.toFixed(2)} ms (budget 16.7 ms: ${scrollHeld ? "held" : "missed"}),` +
    ` ${late} late (raw intervals p95 ${pct(frames, 95).toFixed(2)} ms, max ${Math.max(...frames).toFixed(1)} ms)`);
  console.log(`explorer tree: columns on screen ${columns.toFixed(1)} ms after the answer (budget 100 ms: ${verdict(columns, 100)})`);
  const keysHeld = benchFigure(`SQL editor keystroke with ${TABLES.toLocaleString("en")} tables`, "p95 ≤ 33 ms", `p95 ${k95.toFixed(1)} ms`, k95 <= 33);
  console.log(`SQL editor, ${TABLES} tables in completion: keystroke to paint p50 ${k50.toFixed(2)} ms, p95 ${k95.toFixed(2)} ms over ${keys.length} keys (budget 33 ms: ${keysHeld ? "held" : "missed"}); completion list open p50 ${o50.toFixed(1)} ms, max ${Math.max(...opens).toFixed(1)} ms (budget 100 ms: ${verdict(Math.max(...opens), 100)})`);
} finally {
  await browser.close();
  run.stop();
  // Dropped as made, a few hundred at a time.
  for (let from = 1; from <= TABLES; from += 250) {
    psql(`DO $$ BEGIN FOR i IN ${from}..${Math.min(TABLES, from + 249)} LOOP
      EXECUTE format('DROP TABLE IF EXISTS %I.%I', '${schema}', 't' || lpad(i::text, 4, '0'));
    END LOOP; END $$;`);
  }
  psql(`DROP SCHEMA IF EXISTS ${schema} CASCADE`);
}

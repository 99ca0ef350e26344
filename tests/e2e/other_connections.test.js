// A report on a SQLite file with a map over a second, PostGIS connection, chosen in the "Map
// Properties" dialog: the preview draws the PostGIS polygon.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, openReady, reportOver } from "./harness.js";

const pg = process.env.ORVANE_TEST_PG_HOST && {
  host: process.env.ORVANE_TEST_PG_HOST, port: Number(process.env.ORVANE_TEST_PG_PORT), database: process.env.ORVANE_TEST_PG_DATABASE,
  username: process.env.ORVANE_TEST_PG_USER, password: process.env.ORVANE_TEST_PG_PASSWORD,
};
const skip = !pg && (process.env.CI === "true" ? false : "run under scripts/testenv");

let run, browser, page, call, tours, regions;
const dialog = "[data-testid=map-wizard]";
const st = (fn, arg) => page.evaluate(fn, arg);

before(async () => {
  if (skip) return;
  execFileSync("psql", ["-h", pg.host, "-p", String(pg.port), "-U", pg.username, "-d", pg.database, "-v", "ON_ERROR_STOP=1", "-q", "-c", `
    CREATE EXTENSION IF NOT EXISTS postgis;
    DROP SCHEMA IF EXISTS other_conn CASCADE;
    CREATE SCHEMA other_conn;
    CREATE TABLE other_conn.regions (name text, geom geometry(Polygon, 4326));
    INSERT INTO other_conn.regions VALUES ('Fjord', ST_MakeEnvelope(0, 0, 1, 1, 4326));`], { env: { ...process.env, PGPASSWORD: pg.password } });
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
  const file = join(run.home, "tours.db");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1]); c.execute("CREATE TABLE tours (city TEXT)"); c.execute("INSERT INTO tours VALUES ('Bergen')"); c.commit()`, file]);
  tours = (await call("SaveConnection", { name: "Tours", provider: "sqlite", database: file })).ok;
  // A first PostGIS connection the dialog offers before the one the map needs.
  assert.ok((await call("SaveConnection", { name: "A other PG", provider: "postgis", ...pg, database: "no_such_db", sslMode: "disable" })).ok?.id);
  regions = (await call("SaveConnection", { name: "Tour PostGIS", provider: "postgis", ...pg, sslMode: "disable" })).ok;
  assert.ok(tours?.id && regions?.id);
  await st(() => window.orvaneStore.getState().refreshConnections());
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

test("a map over a second PostGIS connection in a SQLite report previews its polygon", { skip }, async () => {
  await reportOver(page, { name: "Tours", connection: { ...tours, provider: "sqlite" }, sql: "SELECT city FROM tours", fields: ["city"] });
  await page.click("[data-tab=design]");
  await st(() => window.orvaneStore.getState().setDesignTool("map"));
  await page.click("[data-testid=band-detail]", { position: { x: 4, y: 4 } });
  await page.waitForSelector(dialog);
  await page.check(`${dialog} input[type=radio][value=postgis]`);
  await page.selectOption(`${dialog} select[aria-label='Connection']`, regions.id);
  const layer = page.locator(`${dialog} .map-layers label.fld-check`).filter({ hasText: /^other_conn\.regions \(geom\)/ }).locator("input");
  await layer.waitFor({ timeout: 60000 }).catch(async (e) => {
    throw new Error(e.message + "\n" + (await page.textContent(dialog)));
  });
  await page.waitForFunction((d) => !document.querySelector(d)?.textContent.includes("loading…"), dialog);
  // Only the regions: the shared test database may hold other tests' geometry tables, and the
  // dialog ticks the first layer it lists.
  const boxes = page.locator(`${dialog} .map-layers label.fld-check`);
  for (let i = 0; i < (await boxes.count()); i++) {
    const box = boxes.nth(i);
    const wanted = /^other_conn\.regions \(geom\)/.test((await box.textContent()) ?? "");
    if ((await box.locator("input").isChecked()) !== wanted) await box.locator("input").click();
  }
  await page.click(`${dialog} button:text-is('Insert Map')`);
  await page.waitForSelector(dialog, { state: "detached" });

  const r = (await call("GetReport")).ok;
  const [id, el] = Object.entries(r.elements).find(([, e]) => e.type === "map");
  assert.deepEqual([el.source, el.connectionId, r.dataSource.connectionId], ["postgis", regions.id, tours.id]);
  assert.ok((await call("UpdateElement", {
    ...el, id, showLegend: false, showScaleBar: false, showNorthArrow: false,
    symbology: { ...el.symbology, renderer: "single", singleSymbol: { ...el.symbology?.singleSymbol, fillColor: "#FF0000", opacity: 1 } },
  })).ok);
  await st((rep) => window.orvaneStore.getState().setReport(rep), (await call("GetReport")).ok);

  // Previewed before the tab is entered, which would start a preview of its own (see map_editing).
  await st(() => window.orvaneStore.getState().refreshReportPreview({}, true));
  await page.click("[data-tab=preview]");
  await page.waitForFunction(() => window.orvaneStore.getState().reportPreviewPDF || window.orvaneStore.getState().reportPreviewError, null, { timeout: 120000 });
  const error = await st(() => window.orvaneStore.getState().reportPreviewError);
  assert.ok(!error, JSON.stringify(error));
  const pdf = join(run.home, "tours.pdf");
  writeFileSync(pdf, Buffer.from(await st(() => [...window.orvaneStore.getState().reportPreviewPDF])));
  execFileSync("pdftoppm", ["-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, join(run.home, "tours")]);
  const ppm = readFileSync(join(run.home, "tours.ppm"));
  const [, w, h] = ppm.toString("latin1", 0, 20).split(/\s+/).map(Number);
  const rgb = ppm.subarray(ppm.length - w * h * 3);
  let red = 0;
  for (let i = 0; i < rgb.length; i += 3) if (rgb[i] > 200 && rgb[i + 1] < 80 && rgb[i + 2] < 80) red++;
  assert.ok(red > 1500, `${red} red pixels; layers ${JSON.stringify(el.layers)}`);
  assert.ok(execFileSync("pdftotext", [pdf, "-"], { encoding: "utf8" }).includes("Bergen"));
});

// A CSV file as a report's data source, end to end in a far-west time zone: the saved connection
// tests and browses, the query gives typed fields, the preview prints only the rows a multiple
// selection and a number choose (days as written), and Preview Data says when it cut rows.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, recordRequests, reportOver } from "./harness.js";

let run, browser, page, call, sales, many, foreign;

const save = async (name, file) => {
  const saved = await call("SaveConnection", { name, provider: "csv", database: file });
  assert.ok(saved.ok?.id, JSON.stringify(saved));
  return saved.ok;
};

before(async () => {
  run = await startProgram({ TZ: "Pacific/Honolulu" });
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  foreign = recordRequests(page, run.address);
  call = callIn(page);
  const salesFile = resolve(run.home, "sales.csv");
  writeFileSync(salesFile, [
    "id,region,amount,day",
    '1,"North, East",250.5,2024-01-05',
    "2,south,120,2024-01-06",
    "3,south,80,2024-01-07",
    "4,west,500,2024-01-08",
    "5,North,300,2024-01-09",
    "",
  ].join("\n"));
  const manyFile = resolve(run.home, "many.csv");
  writeFileSync(manyFile, "n,label\n" + Array.from({ length: 150 }, (_, i) => `${i},row ${i}\n`).join(""));
  sales = await save("Sales CSV", salesFile);
  many = await save("Many CSV", manyFile);
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

const sql = "SELECT id, region, amount, day FROM sales WHERE $X{IN, region, regions} AND amount > $P{min} ORDER BY amount DESC";

test("the saved connection tests, lists its table and typed columns", async () => {
  const tested = await call("TestConnection", sales);
  assert.equal(tested.ok?.message, "Read 4 columns from sales.csv", JSON.stringify(tested));
  const tables = await call("ListTables", sales.id, "data");
  assert.deepEqual(tables.ok?.map((t) => t.name), ["sales"], JSON.stringify(tables));
  const cols = await call("ListColumns", sales.id, "data", "sales");
  assert.deepEqual(cols.ok?.map((c) => `${c.name}:${c.dataType}`), ["id:integer", "region:string", "amount:decimal", "day:date"]);
});

test("the query's fields come from the file with their classes", async () => {
  const report = (await call("NewReport", "Fields")).ok;
  const r = { ...report, dataSource: { ...report.dataSource, provider: "csv", connectionId: sales.id }, fields: [] };
  assert.ok((await call("SetReport", r)).ok);
  const updated = await call("UpdateQuery", { ...r.query, mode: "sql", manualSql: sql, connectionId: sales.id });
  assert.ok(updated.ok, JSON.stringify(updated));
  assert.deepEqual(updated.ok.fields.map((f) => `${f.name}:${f.class}`),
    ["id:java.lang.Long", "region:java.lang.String", "amount:java.lang.Double", "day:java.sql.Date"]);
});

test("the preview prints only the chosen regions above the minimum, in amount order, days as written", async () => {
  await reportOver(page, {
    name: "Sales", connection: { ...sales, name: sales.name }, sql,
    fields: [{ name: "id", class: "java.lang.Long" }, { name: "region", class: "java.lang.String" },
      { name: "amount", class: "java.lang.Double" }, { name: "day", class: "java.sql.Date" }],
    parameters: [
      { id: "p1", name: "regions", type: "Text", selection: "multiple", defaultValues: ["North, East", "south"], required: false, hidden: false },
      { id: "p2", name: "min", type: "Integer", defaultValue: "100", required: false, hidden: false },
    ],
    patch: {
      expression: '"row " + $F{id} + " | " + $F{region} + " | " + $F{amount} + " | " + new java.text.SimpleDateFormat("yyyy-MM-dd").format($F{day})',
      binding: {}, bounds: { x: 10, y: 2, width: 500, height: 20 },
    },
  });
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=param-prompt]");
  await page.click("text=Generate Preview");
  await page.waitForSelector("[data-testid=pdf-view][data-drawn='1']", { timeout: 90000 }).catch(async (e) => {
    const s = await page.evaluate(() => {
      const st = window.orvaneStore.getState();
      return JSON.stringify({ status: st.status, error: st.reportPreviewError }).slice(0, 1500);
    });
    assert.fail(e.message + "\n" + s);
  });
  const bytes = await page.evaluate(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  const file = resolve(run.home, "sales.pdf");
  writeFileSync(file, Buffer.from(bytes));
  const rows = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" })
    .split("\n").map((l) => l.trim()).filter((l) => l.startsWith("row "));
  assert.deepEqual(rows, ["row 1 | North, East | 250.5 | 2024-01-05", "row 2 | south | 120.0 | 2024-01-06"]);
});

test("Preview Data on a 150-row file shows 100 rows and says it was cut", async () => {
  await reportOver(page, { name: "Many", connection: { ...many, name: many.name }, sql: "SELECT n, label FROM many", fields: ["n", "label"] });
  await page.click(".toolbar button:text-is('Preview Data')");
  const footer = "[data-testid=data-preview-footer]";
  await page.waitForFunction((f) => /^\d+ rows/.test(document.querySelector(f)?.textContent ?? ""), footer, { timeout: 60000 });
  assert.match(await page.textContent(footer), /^100 rows \(truncated at 100\)/);
});

test("every request of the page went to the host", () => {
  assert.deepEqual(foreign(), []);
});

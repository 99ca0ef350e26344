// A preview over more rows than it reads says so: a CSV file of 16,049 payments previews its
// first 5,000, the Preview view and the status line say that the totals cover those rows only,
// and the PDF prints the figures of the rows it read: the Sum, Count and Average of their money,
// added as the Total dialog adds them, exact to the cent.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, reportOver, statusText } from "./harness.js";

let run, browser, page, call, payments;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
  const file = resolve(run.home, "payments.csv");
  writeFileSync(file, "id,amount\n" + Array.from({ length: 16049 }, (_, i) => `${i + 1},${(cents(i + 1) / 100).toFixed(2)}\n`).join(""));
  const saved = await call("SaveConnection", { name: "Payments", provider: "csv", database: file });
  assert.ok(saved.ok?.id, JSON.stringify(saved));
  payments = saved.ok;
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

// The payment of row i in cents: 1.00 to 9.96. The first 5,000 average 5.475496, printed 5.4755.
const cents = (i) => 100 + ((i * 37) % 897);

// What the database says of the first 5,000 rows: the sum at the money's scale, the average
// rounded half-up at two more places (the places past the money's own printed only when not 0).
function firstRows() {
  let sum = 0;
  for (let i = 1; i <= 5000; i++) sum += cents(i);
  const money = (n, places) => `${Math.floor(n / 10 ** places)}.${String(n % 10 ** places).padStart(places, "0")}`;
  const average = money(Math.floor((sum + 25) / 50), 4).replace(/(\.\d\d\d*?)0+$/, "$1");
  return [money(sum, 2), "5000", average];
}

const NOTICE = "Preview shows the first 5,000 of 16,049 rows; totals cover those rows only";

test("a preview of 16,049 CSV rows says it shows the first 5,000 and prints their figures", async () => {
  await reportOver(page, {
    name: "Payments", connection: { ...payments, name: payments.name }, sql: "SELECT id, amount FROM payments",
    fields: [{ name: "id", class: "java.lang.Long" }, { name: "amount", class: "java.lang.Double" }],
    more: async () => {
      // Applied as the query pane applies it: the fields as the source reads them.
      const applied = await call("UpdateQuery", (await call("GetReport")).ok.query);
      assert.deepEqual(applied.ok?.fields?.map((f) => [f.name, f.class, f.scale]),
        [["id", "java.lang.Long", undefined], ["amount", "java.lang.Double", 2]], JSON.stringify(applied).slice(0, 800));
      const report = (await call("GetReport")).ok;
      const summary = report.bands.find((b) => b.type === "summary");
      const placed = (await call("CreateElement", "field", summary.id, 10, 2, 300, 20)).ok;
      const [id, el] = Object.entries(placed.elements).find(([, e]) => e.bandId === summary.id && e.type === "field");
      assert.ok((await call("UpdateElement", { ...el, id, binding: {}, expression: '"Rows read: " + $V{REPORT_COUNT}' })).ok);
      for (const calculation of ["Sum", "Count", "Average"]) {
        const label = `${calculation}(amount)`;
        const total = await call("AddTotal", { fieldName: "amount", calculation, scope: "Report", groupId: "", label });
        assert.ok(total.ok, JSON.stringify(total));
      }
    },
  });
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=pdf-view][data-drawn='1']", { timeout: 120000 }).catch(async (e) => {
    const s = await page.evaluate(() => JSON.stringify(window.orvaneStore.getState().reportPreviewError).slice(0, 1500));
    assert.fail(e.message + "\n" + s);
  });
  assert.equal(await page.textContent("[data-testid=preview-notice]"), NOTICE);
  assert.ok((await statusText(page)).includes(NOTICE), await statusText(page));
  assert.ok((await page.textContent(".preview-footer")).includes(NOTICE));

  const bytes = await page.evaluate(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  const file = resolve(run.home, "payments.pdf");
  writeFileSync(file, Buffer.from(bytes));
  const text = execFileSync("pdftotext", ["-raw", file, "-"], { encoding: "utf8", maxBuffer: 64 << 20 });
  assert.match(text, /Rows read: 5000\b/);
  const flat = text.split(/\s+/).join(" ");
  const printed = [...flat.matchAll(/(?:Sum|Count|Average)\(amount\) (\S+)/g)].map((m) => m[1]);
  assert.deepEqual(printed, firstRows(), flat.slice(-600));
  assert.doesNotMatch(text, /16,?049/);
});

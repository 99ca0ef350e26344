// JSON and XML files as report data sources, end to end: a saved connection per document, a
// report over one of its record collections, the preview printed by the real runtime; and a
// JSON connection on a loopback address is refused when saved.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, reportOver } from "./harness.js";

let run, browser, page, call;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

async function previewRows(connection, sql, fields) {
  await reportOver(page, {
    name: connection.name, connection, sql, fields,
    patch: { expression: '"row " + $F{' + fields[0] + '} + " " + $F{' + fields[1] + "}", binding: {} },
  });
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=pdf-view][data-drawn='1']", { timeout: 90000 }).catch(async (e) => {
    const s = await page.evaluate(() => JSON.stringify({ error: window.orvaneStore.getState().reportPreviewError }));
    assert.fail(e.message + "\n" + s);
  });
  const bytes = await page.evaluate(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  const file = resolve(run.home, "doc.pdf");
  writeFileSync(file, Buffer.from(bytes));
  await page.click("[data-tab=design]");
  return execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" })
    .split("\n").map((l) => l.trim()).filter((l) => l.startsWith("row "));
}

const save = async (name, provider, file, options = {}) => {
  const saved = await call("SaveConnection", { name, provider, database: file, options });
  assert.ok(saved.ok?.id, JSON.stringify(saved));
  return saved.ok;
};

test("a report over a JSON collection previews its rows", async () => {
  const file = resolve(run.home, "orders.json");
  writeFileSync(file, JSON.stringify({ orders: [{ id: 1, city: "Lima" }, { id: 2, city: "Quito" }, { id: 3, city: "Cusco" }], count: 3 }));
  const conn = await save("Orders JSON", "json", file, { collection: "orders" });
  const tested = await call("TestConnection", conn);
  assert.deepEqual(tested.ok?.collections, ["orders", "root"], JSON.stringify(tested));
  const rows = await previewRows(conn, "SELECT id, city FROM orders WHERE id >= 2 ORDER BY city", ["id", "city"]);
  assert.deepEqual(rows, ["row 3 Cusco", "row 2 Quito"]);
});

test("a report over an XML collection previews its rows", async () => {
  const file = resolve(run.home, "towns.xml");
  writeFileSync(file, "<towns><town code='A'><name>Maipu</name></town><town code='B'><name>Vina</name></town></towns>");
  const conn = await save("Towns XML", "xml", file);
  const rows = await previewRows(conn, 'SELECT "@code", name FROM "data"."/towns/town" ORDER BY name DESC', ["@code", "name"]);
  assert.deepEqual(rows, ["row B Vina", "row A Maipu"]);
});

// A minimal workbook written with Python's zipfile: sheet Data with a header row and two rows.
const xlsx = (file) => execFileSync("python3", ["-c", `import zipfile,sys
z=zipfile.ZipFile(sys.argv[1],"w",zipfile.ZIP_DEFLATED)
z.writestr("xl/workbook.xml",'<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
z.writestr("xl/_rels/workbook.xml.rels",'<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
c=lambda r,t: '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>'%(r,t)
z.writestr("xl/worksheets/sheet1.xml",'<worksheet><sheetData><row r="1">'+c("A1","id")+c("B1","town")+'</row><row r="2"><c r="A2"><v>1</v></c>'+c("B2","Maipu")+'</row><row r="3"><c r="A3"><v>2</v></c>'+c("B3","Vina")+'</row></sheetData></worksheet>')
z.close()`, file]);

test("a report over an Excel worksheet previews its rows", async () => {
  const file = resolve(run.home, "towns.xlsx");
  xlsx(file);
  const conn = await save("Towns Excel", "excel", file);
  const tested = await call("TestConnection", conn);
  assert.equal(tested.ok?.message, "Read 2 columns from Data", JSON.stringify(tested));
  const rows = await previewRows(conn, 'SELECT id, town FROM "data"."Data" ORDER BY id DESC', ["id", "town"]);
  assert.deepEqual(rows, ["row 2 Vina", "row 1 Maipu"]);
});

test("a JSON connection on a loopback address is refused and not saved", async () => {
  const before = (await call("ListConnections")).ok.length;
  const saved = await call("SaveConnection", { name: "Local", provider: "json", options: { source: "url", jsonUrl: "http://127.0.0.1:8080/x.json" } });
  assert.equal(saved.error, "JSON URL is not allowed");
  assert.equal((await call("ListConnections")).ok.length, before);
});

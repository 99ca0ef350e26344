// The page against the real program: a view that throws leaves the rest of the page working and
// the report intact; a narrowed table prints its columns inside its box; a typed Y past the band
// is refused in Preview's words; file connections to files of one name get names of their own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, reportOver as reportOverIn, statusText } from "./harness.js";

let run, browser, page, call, conn;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
  const db = resolve(run.home, "towns.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table towns (country text, town text, region text)")
c.executemany("insert into towns values (?,?,?)", [("Chile","Maipu","RM"),("Peru","Miraflores","LI")])
c.commit()`, db]);
  conn = (await call("SaveConnection", { name: "Towns", provider: "sqlite", database: db })).ok;
  assert.ok(conn?.id);
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

const SQL = "SELECT country, town, region FROM towns ORDER BY town";
const FIELDS = ["country", "town", "region"];
const reportOver = (patch = {}) => reportOverIn(page, { name: "Towns", connection: { ...conn, provider: "sqlite", name: "" }, sql: SQL, fields: FIELDS, patch });
const st = (fn, arg) => page.evaluate(fn, arg);

// The PDF the Preview tab holds, as pdftotext's word boxes.
async function previewWords() {
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=pdf-view][data-drawn='1'], [data-testid=preview-error]", { timeout: 120000 });
  const bytes = await page.evaluate(() => [...(window.orvaneStore.getState().reportPreviewPDF ?? [])]);
  assert.ok(bytes.length, "a PDF: " + (await page.evaluate(() => window.orvaneStore.getState().reportPreviewError?.message)));
  const file = resolve(run.home, "shown.pdf");
  writeFileSync(file, Buffer.from(bytes));
  const html = execFileSync("pdftotext", ["-bbox", file, "-"], { encoding: "utf8" });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map((m) => ({ x0: Number(m[1]), y0: Number(m[2]), x1: Number(m[3]), y1: Number(m[4]), text: m[5] }));
}

test("a view that throws shows what failed in its place; the rest of the page works and the report is intact", async () => {
  const id = await reportOver();
  await page.click("[data-tab=data]");
  await page.click(".panebar button:text-is('Data Preview')");
  await page.waitForSelector("[data-testid=data-preview-pane] td:text-is('Maipu')", { timeout: 60000 });
  // A result the pane cannot draw: its rows are no list.
  await st(() => window.orvaneStore.setState({ preview: { columns: ["country"], rows: 7 } }));
  const failed = page.locator("[data-testid=view-failed]");
  await failed.waitFor();
  assert.match(await failed.innerText(), /Data Preview pane failed/);
  assert.equal(await page.locator("[data-testid=data-preview-pane]").count(), 0);

  // The explorer, the other panes and the other tabs still work, and the report is all there.
  assert.ok(await page.isVisible("[data-testid=explorer]"));
  await page.click(".panebar button:text-is('Parameters')");
  await page.waitForSelector("[data-testid=view-failed]", { state: "detached" });
  await page.click("[data-tab=design]");
  await page.waitForSelector(`[data-testid=design-tab] [data-element-id='${id}']`);
  const kept = (await call("GetReport")).ok;
  assert.ok(kept.elements[id], "the program still holds the element");
  assert.equal((await page.evaluate(() => window.orvaneStore.getState().report?.name)), "Towns");

  // The pane fails again while what it reads stays unsound; Try Again draws it once it is sound.
  await page.click("[data-tab=data]");
  await page.click(".panebar button:text-is('Data Preview')");
  await failed.waitFor();
  await st(() => window.orvaneStore.setState({ preview: { columns: ["country"], rows: [["Chile"]] } }));
  await page.click("[data-testid=view-failed] button:text-is('Try Again')");
  await page.waitForSelector("[data-testid=data-preview-pane] td:text-is('Chile')");
});

test("a table narrowed to 150 points prints every column inside its box, as the canvas shows it", async () => {
  await reportOver();
  const detail = await st(() => window.orvaneStore.getState().report.bands.find((b) => b.type === "detail").id);
  const tableId = await st(async (band) => {
    const s = window.orvaneStore.getState();
    await s.updateBand({ ...s.report.bands.find((b) => b.id === band), height: 70 });
    const id = await s.createElementAt("table", band, 0, 0, 300, 40);
    const el = window.orvaneStore.getState().report.elements[id];
    const columns = ["country", "town", "region"].map((f, i) => ({ id: "c" + i, header: "C" + "abc"[i], fieldName: f, expression: "$F{" + f + "}", width: 100 }));
    await window.orvaneStore.getState().updateElement({ ...el, id, columns, headerHeight: 20, rowHeight: 18, bounds: { ...el.bounds, x: 0, y: 0, width: 300, height: 40 } });
    window.orvaneStore.getState().setSelectedElementId(id);
    return id;
  }, detail);
  // The text field the report started with stands below the table.
  await st(async (table) => {
    const s = window.orvaneStore.getState();
    const field = Object.values(s.report.elements).find((e) => e.type === "field");
    await s.updateElement({ ...field, bounds: { ...field.bounds, y: 42 } });
    s.setSelectedElementId(table);
  }, tableId);
  await page.locator("[data-testid=bounds-width]").fill("150");
  await page.waitForFunction((id) => window.orvaneStore.getState().report.elements[id].bounds.width === 150, tableId);

  // The canvas draws the columns inside the table's box.
  const box = await page.locator(`[data-testid=design-tab] [data-element-id='${tableId}']`).boundingBox();
  const cells = await page.$$eval("[data-column-cell]", (cs) => cs.map((c) => c.getBoundingClientRect().toJSON()));
  assert.equal(cells.length, 3);
  // (The box draws a 1 px border inside its edge.)
  for (const c of cells) assert.ok(c.right <= box.x + box.width + 2.5, `a column cell ends at ${c.right}, the table at ${box.x + box.width}`);

  // The PDF: the page's left margin is 20, so the table spans 20…170 and its columns start at
  // 20, 70 and 120.
  const words = await previewWords();
  const inTable = words.filter((w) => ["Ca", "Cb", "Cc", "Chile", "Maipu", "RM"].includes(w.text));
  assert.ok(inTable.length >= 6, "the table's words: " + JSON.stringify(words.map((w) => w.text)));
  for (const w of inTable) assert.ok(w.x1 <= 170.5, `${w.text} ends at ${w.x1}, past the table's right edge at 170`);
  const left = (t) => words.find((w) => w.text === t)?.x0;
  assert.ok(left("Ca") >= 20 && left("Cb") >= 70 && left("Cc") >= 120, JSON.stringify([left("Ca"), left("Cb"), left("Cc")]));
  await page.click("[data-tab=design]");
});

test("a typed Y past the band is refused with Preview's message and the old Y stays", async () => {
  const id = await reportOver();
  await st((el) => window.orvaneStore.getState().setSelectedElementId(el), id);
  const y = page.locator("[data-testid=bounds-y]");
  await y.waitFor();
  const band = await st(() => window.orvaneStore.getState().report.bands.find((b) => b.type === "detail").height);
  await y.fill("500");
  await page.waitForFunction(() => /passes its band's height/.test(document.querySelector("[data-testid=status]")?.textContent ?? ""));
  const refusal = await statusText(page);
  assert.match(refusal, new RegExp(`^Text field( "\\w+")? in the Detail band: its bottom 520 passes its band's height ${band}$`));
  assert.equal((await call("GetReport")).ok.elements[id].bounds.y, 2);
  await y.blur();
  assert.equal(await y.inputValue(), "2");

  // Preview says the same of the element placed there behind the inspector's back.
  const el = (await call("GetReport")).ok.elements[id];
  assert.ok((await call("UpdateElement", { ...el, bounds: { ...el.bounds, y: 500 } })).ok !== undefined);
  await st((r) => window.orvaneStore.getState().setReport(r), (await call("GetReport")).ok);
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=preview-error]", { timeout: 120000 });
  assert.ok((await page.innerText("[data-testid=preview-error]")).includes(refusal), await page.innerText("[data-testid=preview-error]"));
  await page.click("[data-tab=design]");
});

test("five file connections to files named orders get five different names", async () => {
  const dir = resolve(run.home);
  const files = {
    csv: resolve(dir, "orders.csv"), excel: resolve(dir, "orders.xlsx"), json: resolve(dir, "orders.json"),
    xml: resolve(dir, "orders.xml"), sqlite: resolve(dir, "orders.sqlite"),
  };
  writeFileSync(files.csv, "id,total\n1,10\n");
  writeFileSync(files.json, '[{"id":1,"total":10}]');
  writeFileSync(files.xml, "<orders><order><id>1</id></order></orders>");
  execFileSync("python3", ["-c", `import zipfile,sys
z=zipfile.ZipFile(sys.argv[1],"w")
z.writestr("xl/workbook.xml",'<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
z.writestr("xl/_rels/workbook.xml.rels",'<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
z.writestr("xl/worksheets/sheet1.xml",'<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>id</t></is></c></row></sheetData></worksheet>')
z.close()
import sqlite3
c=sqlite3.connect(sys.argv[2]); c.execute("create table orders (id integer)"); c.commit()`, files.excel, files.sqlite]);

  const dialog = "[data-testid=connection-manager]";
  await st(() => window.orvaneStore.getState().setShowConnectionManager(true));
  await page.waitForSelector(dialog);
  const names = [];
  for (const [kind, label] of [["csv", "CSV"], ["excel", "Excel"], ["json", "JSON"], ["xml", "XML"], ["sqlite", "SQLite / GeoPackage"]]) {
    await page.locator(dialog).getByRole("button", { name: "New Connection", exact: true }).click();
    await page.click("[data-testid=type-picker]");
    await page.locator("[data-testid=type-list]").getByRole("option", { name: label, exact: true }).click();
    page.once("dialog", (d) => d.accept(files[kind]));
    await page.locator(`${dialog} .cm-browse`).first().click();
    const name = page.locator(dialog).getByLabel("Name", { exact: true });
    await page.waitForFunction((d) => [...document.querySelectorAll(`${d} input`)].some((i) => i.value.includes("orders")), dialog);
    names.push(await name.inputValue());
    await page.locator(dialog).getByRole("button", { name: "Save", exact: true }).click();
    // Saved, and the page holds the saved list the next default name is made against.
    await page.waitForFunction((n) => window.orvaneStore.getState().connections.some((c) => c.name === n), names[names.length - 1], { timeout: 60000 })
      .catch(async () => assert.fail("not saved: " + (await page.locator(`${dialog} .cm-banner`).innerText().catch(() => ""))));
    assert.equal(await page.innerText(`${dialog} [data-testid=cm-success]`), "Connection saved.");
  }
  assert.deepEqual(names, ["orders", "orders (Excel)", "orders (JSON)", "orders (XML)", "orders (SQLite / GeoPackage)"]);
  const saved = (await call("ListConnections")).ok.filter((c) => String(c.name).startsWith("orders")).map((c) => c.name);
  assert.equal(new Set(saved).size, 5, JSON.stringify(saved));
  await st(() => window.orvaneStore.getState().setShowConnectionManager(false));
});

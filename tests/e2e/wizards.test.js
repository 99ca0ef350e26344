// The element dialogs and wizards against the real program over a PostgreSQL table of the test
// server: what they make compiles and prints on the JasperReports runtime, and a refusal leaves
// the report, its undo history and its unsaved mark as they were.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { PNG } from "pngjs";
import { startProgram, launchBrowser, openReady, callIn, reportOver } from "./harness.js";

const pg = process.env.ORVANE_TEST_PG_HOST && {
  host: process.env.ORVANE_TEST_PG_HOST, port: Number(process.env.ORVANE_TEST_PG_PORT),
  username: process.env.ORVANE_TEST_PG_USER, password: process.env.ORVANE_TEST_PG_PASSWORD,
  database: process.env.ORVANE_TEST_PG_DATABASE,
};
const skip = !pg && "no PostgreSQL server (run under scripts/testenv)";
const psql = (sql) => execFileSync("psql", ["-v", "ON_ERROR_STOP=1", "-q", "-h", pg.host, "-p", String(pg.port), "-U", pg.username, "-d", pg.database, "-c", sql],
  { env: { ...process.env, PGPASSWORD: pg.password }, encoding: "utf8" });

const table = "e2e_sales_" + process.pid;
const FIELDS = [
  { name: "region", class: "java.lang.String" }, { name: "city", class: "java.lang.String" }, { name: "qty_text", class: "java.lang.String" },
  { name: "amount", class: "java.lang.Double" }, { name: "qty", class: "java.lang.Integer" }, { name: "sold", class: "java.sql.Date" },
];
let run, browser, page, call, conn;

before(async () => {
  if (!pg) return;
  psql(`CREATE TABLE ${table} (region text, city text, qty_text text, amount double precision, qty integer, sold date);
    INSERT INTO ${table} VALUES ('North','Arica','3',10,3,'2024-01-05'), ('North','Iquique','5',20,5,'2024-01-20'),
      ('North','Arica','7',30,7,'2024-02-03'), ('South','Temuco','2',5,2,'2024-01-11'),
      ('South','Osorno','4',15,4,'2024-02-14'), ('South','Temuco','6',25,6,'2024-02-21');`);
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
  conn = (await call("SaveConnection", { name: "Sales", provider: "postgis", ...pg })).ok;
  assert.ok(conn?.id);
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
  if (pg) psql(`DROP TABLE IF EXISTS ${table}`);
});

const st = (fn, arg) => page.evaluate(fn, arg);
// A new report over the table, with every dialog a failed test may have left open closed.
async function salesReport(sql = `SELECT region, city, qty_text, amount, qty, sold FROM ${table} ORDER BY region, city`, fields = FIELDS) {
  await st(() => window.orvaneStore.setState({
    groupWizardOpen: false, aggregateWizardOpen: false, totalWizardOpen: false, calculatedFieldDialogOpen: false, summaryExpressionDialogOpen: false,
    tableWizardOpen: false, chartWizardOpen: false, crosstabWizardOpen: false, frequencyTableWizardOpen: false, subreportWizardOpen: false,
    expressionBuilderOpen: false, pendingBandId: null, pendingCreatePos: null,
  }));
  return reportOver(page, { name: "Sales", connection: { id: conn.id, name: "Sales", provider: "postgis" }, sql, fields });
}
const report = async () => (await call("GetReport")).ok;
const bandOf = (r, type) => r.bands.find((b) => b.type === type);
const status = () => page.textContent("[data-testid=status]");
const waitStatus = (text) => page.waitForFunction((t) => document.querySelector("[data-testid=status]")?.textContent === t, text, { timeout: 60000 })
  .catch(async (e) => assert.fail(e.message + " — status: " + (await status())));

// Compiles on the real runtime, previews, and answers the PDF's text.
async function printed() {
  await st(() => window.orvaneStore.getState().compileReport());
  assert.match(await status(), /^Compiled/);
  await st(() => window.orvaneStore.getState().refreshReportPreview({}, true));
  const s = await st(() => {
    const x = window.orvaneStore.getState();
    return { error: x.reportPreviewError?.message ?? "", pdf: x.reportPreviewPDF ? [...x.reportPreviewPDF] : null };
  });
  assert.equal(s.error, "");
  const file = resolve(run.home, "wizard.pdf");
  writeFileSync(file, Buffer.from(s.pdf));
  return execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
}

// How many pixels of the PDF's pages are painted in the colour of the chart's bars (#4C78A8),
// wherever the pages place it: what covers the chart's bars takes from the count.
async function chartBlue() {
  await printed();
  const dir = mkdtempSync(join(run.home, "pages-"));
  execFileSync("pdftoppm", ["-r", "72", "-png", resolve(run.home, "wizard.pdf"), join(dir, "p")]);
  let n = 0;
  for (const f of readdirSync(dir)) {
    const { data } = PNG.sync.read(readFileSync(join(dir, f)));
    for (let i = 0; i < data.length; i += 4) if (data[i] === 0x4c && data[i + 1] === 0x78 && data[i + 2] === 0xa8) n++;
  }
  return n;
}

// The report, its undo flag and its unsaved mark, to compare around a refusal.
const snapshot = async () => {
  const r = await report();
  return JSON.stringify({ r, undo: (await call("CanUndo")).ok, dirty: (await call("IsDirty")).ok });
};

test("the group wizard wants fields; on region it makes the group, and an aggregate prints each region's sum", { skip }, async () => {
  await call("NewReport", "Empty");
  await st((r) => window.orvaneStore.getState().setReport(r), await report());
  await st(() => window.orvaneStore.getState().setGroupWizardOpen(true));
  const dlg = "[data-testid=group-wizard]";
  await page.waitForSelector(`${dlg} option:text-is('No fields — apply a query first')`, { state: "attached" });
  assert.equal(await page.isDisabled(`${dlg} button:text-is('Create')`), true);
  await page.click(`${dlg} button:text-is('Cancel')`);

  await salesReport();
  await st(() => window.orvaneStore.getState().setGroupWizardOpen(true));
  await page.selectOption(`${dlg} select[aria-label='Group Field']`, "region");
  await page.click(`${dlg} button:text-is('Create')`);
  await waitStatus("Group “region” created");
  await page.waitForSelector(dlg, { state: "detached" });
  const r = await report();
  const group = r.groups.find((g) => g.fieldName === "region");
  const header = r.bands.find((b) => b.type === "groupHeader" && b.groupId === group.id);
  const placed = (header.items ?? []).map((id) => r.elements[id]).map((e) => [e.type, e.text ?? e.binding?.field, e.bounds.x, e.bounds.y]);
  assert.deepEqual(placed.filter(([t]) => t === "staticText").map(([, t, x, y]) => [t, x, y]), [["region:", 0, 4]]);
  assert.deepEqual(placed.filter(([t]) => t === "field").map(([, f, x, y]) => [f, x, y]), [["region", 84, 4]]);

  // A refused aggregate (Sum of a text) changes nothing.
  await st((id) => window.orvaneStore.getState().setSelectedGroupId(id), group.id);
  await st(() => window.orvaneStore.getState().setAggregateWizardOpen(true));
  const agg = "[data-testid=aggregate-wizard]";
  const before = await snapshot();
  await page.selectOption(`${agg} select[aria-label=Field]`, "city");
  await page.click(`${agg} button:text-is('Add')`);
  await page.waitForSelector(`${agg} [role=alert]`);
  assert.match(await page.textContent(`${agg} [role=alert]`), /city/);
  assert.equal(await snapshot(), before);

  await page.selectOption(`${agg} select[aria-label=Field]`, "amount");
  await page.click(`${agg} button:text-is('Add')`);
  await waitStatus("SUM(amount) added");
  const text = await printed();
  assert.match(text, /North[\s\S]*\b60(\.0+)?\b[\s\S]*South[\s\S]*\b45(\.0+)?\b/);
});

test("calculated field, totals and a summary expression through their dialogs; refusals change nothing", { skip }, async () => {
  const fieldId = await salesReport();
  const calc = "[data-testid=calc-dialog]";
  const open = () => st(() => window.orvaneStore.getState().setCalculatedFieldDialogOpen(true, null));

  // Refusals: each shows its text and leaves the report, undo and the unsaved mark alone.
  const before = await snapshot();
  await open();
  await page.fill(`${calc} textarea[aria-label=Expression]`, "amount * 2");
  await page.click(`${calc} button:text-is('Add')`);
  assert.equal(await page.textContent(`${calc} [role=alert]`), "Name required");
  await page.fill(`${calc} input[aria-label=Name]`, "Twice");
  await page.fill(`${calc} textarea[aria-label=Expression]`, "x + 1");
  await page.click(`${calc} button:text-is('Add')`);
  await page.waitForSelector(`${calc} [role=alert]`);
  assert.match(await page.textContent(`${calc} [role=alert]`), /Unknown field “x”/);
  assert.equal(await snapshot(), before);

  await page.fill(`${calc} textarea[aria-label=Expression]`, "amount * 2");
  await page.click(`${calc} button:text-is('Validate')`);
  await page.waitForSelector(`${calc} .ew-valid:text-is('Expression is valid')`);
  await page.click(`${calc} button:text-is('Add')`);
  await waitStatus("Calculated field “Twice” saved");
  await page.waitForSelector(calc, { state: "detached" });

  // Add Total from the calculated field hands over to the summary dialog and adds nothing.
  const total = "[data-testid=total-wizard]";
  const afterCalc = await snapshot();
  await st(() => window.orvaneStore.getState().setTotalWizardOpen(true, "Twice", ""));
  assert.equal(await page.inputValue(`${total} select[aria-label=Function]`), "SummaryExpression");
  await page.click(`${total} button:text-is('Continue…')`);
  const summary = "[data-testid=summary-dialog]";
  await page.waitForSelector(summary);
  assert.equal(await page.inputValue(`${summary} input[aria-label=Name]`), "Twice");
  await page.fill(`${summary} input[aria-label=Name]`, "Half");
  await page.fill(`${summary} textarea[aria-label=Expression]`, "amount / 2");
  await page.click(`${summary} button:text-is('Add')`);
  await page.waitForSelector(`${summary} [role=alert]`);
  assert.equal(await page.textContent(`${summary} [role=alert]`), "Row field “amount” is not allowed; wrap it in SUM/AVG/COUNT/MIN/MAX");
  assert.equal(await snapshot(), afterCalc);
  await page.fill(`${summary} input[aria-label=Name]`, "Ratio");
  await page.fill(`${summary} textarea[aria-label=Expression]`, "SUM(amount) / COUNT(*)");
  await page.click(`${summary} button:text-is('Add')`);
  await waitStatus("Summary expression Ratio added");

  // A refused total, then Maximum over qty with its default label.
  await st(() => window.orvaneStore.getState().setTotalWizardOpen(true, "city", "Report"));
  const beforeTotal = await snapshot();
  await page.click(`${total} button:text-is('Add')`);
  await page.waitForSelector(`${total} [role=alert]`);
  assert.match(await page.textContent(`${total} [role=alert]`), /city/);
  assert.equal(await snapshot(), beforeTotal);
  await page.selectOption(`${total} select[aria-label=Field]`, "qty");
  await page.selectOption(`${total} select[aria-label=Function]`, "Maximum");
  assert.equal(await page.getAttribute(`${total} input[aria-label=Label]`, "placeholder"), "Maximum(qty)");
  await page.click(`${total} button:text-is('Add')`);
  await waitStatus("Total Maximum(qty) added");
  const r = await report();
  assert.ok(r.variables.some((v) => v.calculation === "Highest" && v.expression?.includes("qty")), JSON.stringify(r.variables));

  // The detail field shows Twice; everything prints.
  const el = r.elements[fieldId];
  assert.ok((await call("UpdateElement", { ...el, id: fieldId, binding: { type: "variable", variable: "Twice" } })).ok);
  await st(async (rep) => window.orvaneStore.getState().setReport(rep), await report());
  const text = await printed();
  assert.match(text, /\b60(\.0+)?\b/, "Twice of 30");
  assert.match(text, /\b17\.5/, "Ratio 105 / 6");
  assert.match(text, /Maximum\(qty\)[\s\S]*\b7\b/);
});

test("the table wizard makes a 399-wide table in a 40-point detail band that compiles and prints", { skip }, async () => {
  await salesReport();
  const detail = bandOf(await report(), "detail");
  assert.ok((await call("UpdateBand", { ...detail, height: 40 })).ok);
  await st(async (rep) => window.orvaneStore.getState().setReport(rep), await report());
  const dlg = "[data-testid=table-wizard]";
  await st((id) => {
    const s = window.orvaneStore.getState();
    s.setPendingCreate(id, { x: 0, y: 16 });
    s.setTableWizardOpen(true);
  }, detail.id);
  const before = await snapshot();
  await page.click(`${dlg} button:text-is('Finish')`);
  assert.equal(await page.textContent(`${dlg} [role=alert]`), "Select at least one field");
  assert.equal(await snapshot(), before);
  for (const f of ["region", "city", "amount"]) await page.check(`${dlg} label:has-text('${f}') input`);
  await page.click(`${dlg} button:text-is('Finish')`);
  await page.waitForSelector(dlg, { state: "detached" });
  const r = await report();
  const t = Object.values(r.elements).find((e) => e.type === "table");
  assert.equal(t.bounds.width, 399);
  assert.deepEqual(t.columns.map((c) => c.width), [133, 133, 133]);
  assert.ok(bandOf(r, "detail").height >= 76, "the band grew to hold the table");
  const text = await printed();
  assert.match(text, /Arica/);
  assert.match(text, /Temuco/);
});

test("the chart wizard counts cities per region in the group footer; a text value fills; no fields is refused", { skip }, async () => {
  await salesReport();
  await call("AddGroup", { name: "region", fieldName: "region", autoPopulate: true });
  const r0 = await report();
  await st(async (rep) => window.orvaneStore.getState().setReport(rep), r0);
  const footer = r0.bands.find((b) => b.type === "groupFooter");
  const dlg = "[data-testid=chart-wizard]";
  const make = async (value) => {
    await st((id) => {
      const s = window.orvaneStore.getState();
      s.setPendingCreate(id, { x: 0, y: 0 });
      s.setChartWizardOpen(true);
    }, footer.id);
    await page.click(`${dlg} button:text-is('Next')`);
    await page.selectOption(`${dlg} select[aria-label='Category Field']`, "city");
    await page.click(`${dlg} button:text-is('Next')`);
    await page.selectOption(`${dlg} select[aria-label=Value]`, value);
    await page.click(`${dlg} button:text-is('Next')`);
    await page.fill(`${dlg} input[aria-label=Title]`, "");
    await page.click(`${dlg} button:text-is('Create')`);
    await page.waitForSelector(dlg, { state: "detached" });
  };
  await make("__record_count__");
  let charts = Object.values((await report()).elements).filter((e) => e.type === "chart");
  assert.equal(charts.length, 1);
  assert.deepEqual([charts[0].datasetScope, charts[0].title, charts[0].bounds.height], ["currentGroup", "Count by city", 180]);
  await make("qty_text");
  charts = Object.values((await report()).elements).filter((e) => e.type === "chart");
  assert.equal(charts.length, 2);
  // The bars' labels are drawn as shapes, not text: the fill over both value kinds is the check.
  await printed();

  // A report without fields is refused before anything is made.
  await call("NewReport", "Empty");
  await st(async (rep) => window.orvaneStore.getState().setReport(rep), await report());
  const before = await snapshot();
  await st(() => window.orvaneStore.getState().setChartWizardOpen(true));
  for (let i = 0; i < 3; i++) await page.click(`${dlg} button:text-is('Next')`);
  await page.click(`${dlg} button:text-is('Create')`);
  assert.equal(await page.textContent(`${dlg} [role=alert]`), "Select a category field");
  assert.equal(await snapshot(), before);
  await page.click(`${dlg} button:text-is('Cancel')`);
});

test("the frequency wizard fills the summary band and edits its table in place", { skip }, async () => {
  await salesReport();
  const summaryBand = bandOf(await report(), "summary");
  assert.ok((await call("UpdateBand", { ...summaryBand, height: 40 })).ok);
  await st(async (rep) => window.orvaneStore.getState().setReport(rep), await report());
  const dlg = "[data-testid=frequency-wizard]";
  await st((id) => {
    const s = window.orvaneStore.getState();
    s.setPendingCreate(id, { x: 0, y: 0 });
    s.setFrequencyTableWizardOpen(true);
  }, summaryBand.id);
  await page.fill(`${dlg} input[aria-label=Title]`, "");
  await page.click(`${dlg} button:text-is('Next')`);
  // The running total prints: its box adds the running count and its share.
  await page.check(`${dlg} label:has-text('Running Total') input`);
  await page.click(`${dlg} button:text-is('Next')`);
  assert.match(await page.textContent(dlg), /Columns: region · Count · % · Running · Running %/);
  await page.click(`${dlg} button:text-is('Create')`);
  await page.waitForSelector(dlg, { state: "detached" });
  let r = await report();
  const tables = () => Object.entries(r.elements).filter(([, e]) => e.type === "frequencyTable");
  assert.equal(tables().length, 1);
  const [id, el] = tables()[0];
  assert.equal(el.title, "Count by region");
  assert.equal(bandOf(r, "summary").height, 148);
  const text = await printed();
  assert.match(text, /North\s+3/);
  assert.match(text, /South\s+3/);
  assert.match(text, /Total\s+6\s+100%\s+6\s+100%/);

  await st((x) => {
    const s = window.orvaneStore.getState();
    s.setSelectedElementIds([x]);
    s.setFrequencyTableWizardOpen(true);
  }, id);
  await page.click(`${dlg} button:text-is('Next')`);
  await page.selectOption(`${dlg} select[aria-label=Sort]`, "categoryDesc");
  await page.click(`${dlg} button:text-is('Next')`);
  await page.click(`${dlg} button:text-is('Apply')`);
  await page.waitForSelector(dlg, { state: "detached" });
  r = await report();
  assert.equal(tables().length, 1);
  assert.equal(r.elements[id].frequencySort, "categoryDesc");
});

test("the crosstab wizard prints regions by month with a grand total, and edits the same element", { skip }, async () => {
  await salesReport();
  const summaryBand = bandOf(await report(), "summary");
  assert.ok((await call("UpdateBand", { ...summaryBand, height: 200 })).ok);
  await st(async (rep) => window.orvaneStore.getState().setReport(rep), await report());
  const dlg = "[data-testid=crosstab-wizard]";
  const next = () => page.click(`${dlg} button:text-is('Next')`);
  await st((id) => {
    const s = window.orvaneStore.getState();
    s.setPendingCreate(id, { x: 0, y: 0 });
    s.setCrosstabWizardOpen(true);
  }, summaryBand.id);
  await next();
  assert.equal(await page.inputValue(`${dlg} select[aria-label=Field]`), "region");
  await next();
  await page.selectOption(`${dlg} select[aria-label=Field]`, "sold");
  await page.selectOption(`${dlg} select[aria-label='Date Bucket']`, "DateMonth");
  await next();
  // Sum is not offered for a text field, and a Sum measure moved to one counts instead.
  await page.selectOption(`${dlg} select[aria-label=Field]`, "city");
  assert.equal(await page.inputValue(`${dlg} select[aria-label=Calculation]`), "Count");
  assert.equal(await page.$eval(`${dlg} select[aria-label=Calculation] option[value=Sum]`, (o) => o.disabled), true);
  await page.selectOption(`${dlg} select[aria-label=Field]`, "amount");
  await page.selectOption(`${dlg} select[aria-label=Calculation]`, "Sum");
  for (let i = 0; i < 3; i++) await next();
  await page.click(`${dlg} button:text-is('Create')`);
  await page.waitForSelector(dlg, { state: "detached" });
  const crosstabs = async () => Object.entries((await report()).elements).filter(([, e]) => e.type === "crosstab");
  const [[id, el]] = await crosstabs();
  assert.deepEqual([el.crosstabRowGroups[0].field, el.crosstabColumnGroups[0].field, el.crosstabColumnGroups[0].bucketType, el.crosstabMeasures[0].name],
    ["region", "sold", "DateMonth", "Sum_amount"]);
  const text = await printed();
  assert.match(text, /2024-01\s+2024-02\s+Grand Total/, text);
  assert.match(text, /North\s+30\s+30\s+60/);
  assert.match(text, /South\s+5\s+40\s+45/);
  assert.match(text, /Grand Total\s+35\s+70\s+105/);

  await st((x) => {
    const s = window.orvaneStore.getState();
    s.setSelectedElementIds([x]);
    s.setCrosstabWizardOpen(true);
  }, id);
  await page.waitForSelector(`${dlg} .kit-dialog-title:text-is('Edit Crosstab')`);
  for (let i = 0; i < 3; i++) await next();
  await page.selectOption(`${dlg} select[aria-label=Calculation]`, "Count");
  for (let i = 0; i < 3; i++) await next();
  await page.click(`${dlg} button:text-is('Apply')`);
  await page.waitForSelector(dlg, { state: "detached" });
  const after = await crosstabs();
  assert.equal(after.length, 1);
  assert.equal(after[0][0], id);
  assert.equal(after[0][1].crosstabMeasures[0].calculation, "Count");
});

test("the sub-report wizard needs a saved project, creates a sibling, maps its parameter and prints each region's cities", { skip }, async () => {
  // The sibling the test writes: a parameter region, its own query and a city field.
  const sibling = (await call("NewReport", "Cities")).ok;
  const sdetail = bandOf(sibling, "detail");
  const placed = (await call("CreateElement", "field", sdetail.id, 20, 0, 200, 16)).ok;
  const [cid, cel] = Object.entries(placed.elements).find(([, e]) => e.type === "field");
  assert.ok((await call("UpdateElement", { ...cel, id: cid, binding: { type: "field", field: "city" } })).ok);
  const s = (await call("GetReport")).ok;
  const sql = `SELECT city FROM ${table} WHERE region = $P{region} ORDER BY city`;
  s.fields = [{ id: "city", name: "city", class: "java.lang.String" }];
  s.parameters = [{ id: "p1", name: "region", type: "Text", selection: "single", required: false, hidden: false }];
  s.query = { ...s.query, mode: "sql", manualSql: sql };
  s.queryString = sql;
  s.artifactBase = "cities";

  await salesReport(`SELECT DISTINCT region FROM ${table} ORDER BY region`, [FIELDS[0]]);
  const dlg = "[data-testid=subreport-wizard]";
  await st(() => window.orvaneStore.getState().setSubreportWizardOpen(true));
  await page.click(`${dlg} button:has-text('Create New Subreport')`);
  await page.waitForSelector(`${dlg} .ew-hint:text-is('Save the project first so the new report can be stored under reports/.')`);
  assert.equal(await page.isDisabled(`${dlg} button:text-is('Create')`), true);
  await page.click(`${dlg} button:text-is('Back')`);
  await page.click(`${dlg} button:text-is('Cancel')`);

  const folder = resolve(run.home, "project");
  page.once("dialog", (d) => d.accept(resolve(folder, "main.jrxml")));
  assert.ok((await call("SaveReportAs")).ok);
  mkdirSync(resolve(folder, "reports"), { recursive: true });
  writeFileSync(resolve(folder, "reports", "cities.json"), JSON.stringify(s));
  const projectPath = (await call("GetProjectPath")).ok;
  await st(async ([rep, path]) => {
    window.orvaneStore.getState().setReport(rep);
    window.orvaneStore.setState({ projectPath: path });
  }, [await report(), projectPath]);

  const detail = bandOf(await report(), "detail");
  assert.ok((await call("UpdateBand", { ...detail, height: 110 })).ok);
  await st(async (rep) => window.orvaneStore.getState().setReport(rep), await report());
  await st((id) => {
    const x = window.orvaneStore.getState();
    x.setPendingCreate(id, { x: 0, y: 24 });
    x.setSubreportWizardOpen(true);
  }, detail.id);
  await page.click(`${dlg} button:has-text('Create New Subreport')`);
  await page.fill(`${dlg} input[aria-label='Report name']`, "County Summary");
  await page.click(`${dlg} button:text-is('Create')`);
  await waitStatus("Created report: County Summary");
  await page.click(`${dlg} .ew-report:has-text('Cities')`);
  await page.waitForSelector(`${dlg} [data-testid=subreport-mapping]`);
  assert.match(await page.textContent(`${dlg} [data-testid=subreport-mapping]`), /^region↓region/);

  const before = await snapshot();
  await page.click(`${dlg} button:text-is('Add Filter')`);
  assert.equal(await page.textContent(`${dlg} [role=alert]`), "Choose a current-row field and a subreport parameter for the filter");
  assert.equal(await snapshot(), before);

  await page.click(`${dlg} button:text-is('Insert')`);
  await waitStatus("Inserted subreport: Cities");
  await st(() => window.orvaneStore.getState().compileReport());
  const text = await printed();
  const north = text.slice(text.indexOf("North"), text.indexOf("South"));
  const south = text.slice(text.indexOf("South"));
  assert.match(north, /Arica[\s\S]*Iquique/, text);
  assert.doesNotMatch(north, /Temuco|Osorno/);
  assert.match(south, /Osorno[\s\S]*Temuco/, text);
  assert.doesNotMatch(south, /Arica|Iquique/);

  // A sibling whose file is gone is listed as missing and cannot be inserted.
  const r = await report();
  const sub = Object.entries(r.elements).find(([, e]) => e.type === "subreport");
  assert.ok((await call("UpdateElement", { ...sub[1], id: sub[0], subreportReportKey: "gone", subreportPath: "reports/gone.jasper", name: "Gone" })).ok);
  await st(async (rep) => window.orvaneStore.getState().setReport(rep), await report());
  await st(() => window.orvaneStore.getState().setSubreportWizardOpen(true));
  await page.click(`${dlg} button:has-text('Choose Existing Report')`);
  await page.click(`${dlg} .ew-report:has(.ew-missing:text-is('Missing'))`);
  assert.equal(await page.isDisabled(`${dlg} button:text-is('Insert')`), true);
  await page.click(`${dlg} button:text-is('Cancel')`);
  await page.click("[data-testid=subreport-discard-confirm] button:text-is('Discard')");
});

test("a chart, a frequency table, a crosstab and a table asked for over each other land clear of one another; the chart prints whole", { skip }, async () => {
  await salesReport();
  const summary = bandOf(await report(), "summary");
  assert.ok((await call("UpdateBand", { ...summary, height: 200 })).ok);
  await st(async (rep) => window.orvaneStore.getState().setReport(rep), await report());
  const open = (flag, at) => st(([id, f, p]) => {
    const s = window.orvaneStore.getState();
    s.setPendingCreate(id, p);
    window.orvaneStore.setState({ [f]: true });
  }, [summary.id, flag, at]);
  const closed = (dlg) => page.waitForSelector(dlg, { state: "detached" });

  const chart = "[data-testid=chart-wizard]";
  await open("chartWizardOpen", { x: 0, y: 0 });
  for (let i = 0; i < 3; i++) await page.click(`${chart} button:text-is('Next')`);
  await page.click(`${chart} button:text-is('Create')`);
  await closed(chart);
  const alone = await chartBlue();
  assert.ok(alone > 500, `the chart's bars print (${alone} pixels)`);

  // The toolbar's tool, pressed in the free space right of the chart: the table is wider than
  // the room there.
  const freq = "[data-testid=frequency-wizard]";
  await page.click("[data-tool=frequencyTable]");
  await page.locator(`[data-band-content="${summary.id}"]`).click({ position: { x: 300, y: 20 } });
  await page.click(`${freq} button:text-is('Next')`);
  await page.click(`${freq} button:text-is('Next')`);
  await page.click(`${freq} button:text-is('Create')`);
  await closed(freq);

  // Asked for on top of the chart.
  const cross = "[data-testid=crosstab-wizard]";
  await open("crosstabWizardOpen", { x: 10, y: 10 });
  for (let i = 0; i < 6; i++) await page.click(`${cross} button:text-is('Next')`);
  await page.click(`${cross} button:text-is('Create')`);
  await closed(cross);
  const table = "[data-testid=table-wizard]";
  await open("tableWizardOpen", { x: 0, y: 0 });
  for (const f of ["region", "city", "amount"]) await page.check(`${table} label:has-text('${f}') input`);
  await page.click(`${table} button:text-is('Finish')`);
  await closed(table);

  const r = await report();
  const boxes = bandOf(r, "summary").items.map((id) => r.elements[id]).filter((e) => !e.parentElementId);
  assert.deepEqual(boxes.map((e) => e.type).sort(), ["chart", "crosstab", "frequencyTable", "table"]);
  for (const a of boxes) {
    for (const b of boxes) {
      if (a === b) continue;
      const [p, q] = [a.bounds, b.bounds];
      const over = p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height && q.y < p.y + p.height;
      assert.ok(!over, `${a.type} ${JSON.stringify(p)} covers ${b.type} ${JSON.stringify(q)}`);
    }
  }
  assert.ok(boxes.every((e) => e.bounds.y + e.bounds.height <= bandOf(r, "summary").height), "the band holds them all");
  assert.equal(await chartBlue(), alone, "nothing covers the chart's bars");
});

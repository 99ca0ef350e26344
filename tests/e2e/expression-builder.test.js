// The expression builder against the real program: what it builds is stored, compiles on the
// JasperReports runtime and prints; Test reads the Data Preview's first row.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { startProgram, launchBrowser, openReady, callIn, reportOver } from "./harness.js";

let run, browser, page, call, conn, fieldId;

const dialog = "[data-testid=expression-builder]";
const editor = `${dialog} [data-testid=expr-editor]`;
const builderButton = (label) => `.fld-expr-head:has(.fld-label:text-is('${label}')) button:text-is('Expression Builder…')`;
const store = (fn, arg) => page.evaluate(fn, arg);

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
  const db = resolve(run.home, "items.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table items (name text, price real, amount real, qty integer)")
c.execute("insert into items values ('Widget', 42.5, 21, 3)")
c.commit()`, db]);
  conn = (await call("SaveConnection", { name: "Items", provider: "sqlite", database: db })).ok;
  assert.ok(conn?.id);
  await store(() => window.orvaneStore.getState().refreshConnections());
  fieldId = await reportOver(page, {
    name: "Items", connection: { ...conn, provider: "sqlite", name: "" }, sql: "SELECT name, price, amount, qty FROM items",
    fields: [{ name: "name", class: "java.lang.String" }, { name: "price", class: "java.lang.Double" },
      { name: "amount", class: "java.lang.Double" }, { name: "qty", class: "java.lang.Integer" }],
    more: async () => {
      assert.ok((await call("UpsertCalculatedField", { id: "", name: "Total", expression: "price * qty", type: "Decimal", language: "calc" })).ok);
    },
  });
  await page.evaluate((rep) => window.orvaneStore.getState().setReport(rep), (await call("GetReport")).ok);
  // Data → Preview Data: Test reads its first row.
  await page.click(".toolbar button:text-is('Preview Data')");
  await page.waitForFunction(() => window.orvaneStore.getState().preview?.rows?.length === 1, null, { timeout: 60000 });
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

async function openFromAdvancedExpression() {
  await page.click("[data-tab=design]");
  await store((id) => window.orvaneStore.getState().selectElement(id), fieldId);
  await page.click(builderButton("Advanced Expression"));
  await page.waitForSelector(`${dialog} .kit-dialog-title:text-is('Expression Builder')`);
}

async function typeFresh(text) {
  await page.click(editor);
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.type(text);
}

const message = () => page.textContent(`${dialog} [data-testid=expr-message]`);

test("building Math.min over a field: completion, placeholder, live check; OK stores it and the report prints it", async () => {
  await openFromAdvancedExpression();
  await typeFresh("$F{pr");
  await page.waitForSelector(`${dialog} [data-testid=expr-completion] [role=option]:has-text('price')`);
  await page.keyboard.press("Enter");
  assert.equal(await page.inputValue(editor), "$F{price}");

  await page.keyboard.press("Control+A");
  await page.dblclick(`${dialog} [data-testid=expr-toolbox] .eb-item:has(.eb-name:text-is('Math.Min()'))`);
  assert.equal(await page.inputValue(editor), "Math.min($F{price}, ${b})");
  await page.keyboard.type("100");
  assert.equal(await page.inputValue(editor), "Math.min($F{price}, 100)");
  assert.equal(await message(), "✓ Valid Expression");
  assert.equal(await page.textContent(`${dialog} [data-testid=expr-return-type]`), "java.lang.Double");

  await page.click(`${dialog} button:text-is('OK')`);
  await page.waitForSelector(dialog, { state: "detached" });
  await page.waitForFunction((id) => window.orvaneStore.getState().report.elements[id].expression === "Math.min($F{price}, 100)", fieldId);
  const stored = (await call("GetReport")).ok.elements[fieldId];
  assert.equal(stored.expression, "Math.min($F{price}, 100)");

  await store(() => window.orvaneStore.getState().compileReport());
  assert.match(await page.textContent("[data-testid=status]"), /^Compiled/);
  await page.click("[data-tab=preview]");
  await page.waitForFunction(() => {
    const s = window.orvaneStore.getState();
    return !s.reportPreviewLoading && (s.reportPreviewPDF || s.reportPreviewError);
  }, null, { timeout: 120000 });
  const bytes = await store(() => [...(window.orvaneStore.getState().reportPreviewPDF ?? [])]);
  assert.ok(bytes.length, "no PDF");
  const file = resolve(run.home, "shown.pdf");
  writeFileSync(file, Buffer.from(bytes));
  assert.match(execFileSync("pdftotext", [file, "-"], { encoding: "utf8" }), /\b42\.5\b/);
});

test("Test evaluates over the preview row; a calculated field inserts as a variable; Escape applies nothing; Recent survives a reload", async () => {
  await openFromAdvancedExpression();
  await typeFresh("$F{amount} * 2");
  await page.click(`${dialog} button:text-is('Test')`);
  const out = await page.textContent(`${dialog} [data-testid=expr-test-output]`);
  assert.match(out, /^Current Record\n\nname\n"Widget"/);
  assert.ok(out.endsWith("Result\n\n42"), out);

  await page.click(editor);
  await page.keyboard.press("Control+A");
  await page.dblclick(`${dialog} [data-testid=expr-toolbox] .eb-item:has(.eb-name:has-text('Total'))`);
  assert.equal(await page.inputValue(editor), "$V{Total}");
  assert.equal(await message(), "✓ Valid Expression");
  // The edited expression is asked about; letting it go applies nothing.
  await page.keyboard.press("Escape");
  await page.click("[data-testid=expression-discard-confirm] button:text-is('Discard')");
  await page.waitForSelector(dialog, { state: "detached" });
  assert.equal((await call("GetReport")).ok.elements[fieldId].expression, "Math.min($F{price}, 100)");

  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  await openFromAdvancedExpression();
  await page.click(`${dialog} .eb-section-head:has-text('Recent')`);
  await page.waitForSelector(`${dialog} .eb-section-body .eb-name:text-is('Math.Min()')`);
  await page.click(`${dialog} button:text-is('Cancel')`);
});

test("the calculated-field panel in calc mode hides parameters and disables Test", async () => {
  await page.click("[data-tab=design]");
  await store(() => {
    const s = window.orvaneStore.getState();
    s.setSelectedCalculatedFieldId(s.report.calculatedFields.find((c) => c.name === "Total").id);
  });
  await page.click(builderButton("Expression"));
  await page.waitForSelector(dialog);
  assert.match(await page.textContent(`${dialog} .kit-dialog-subtitle`), /^Calculated Field · Total · Calculated field mode · /);
  await page.waitForSelector(`${dialog} .eb-note:text-is('Parameters use Jasper mode ($P{…}).')`);
  const test = `${dialog} button:text-is('Test')`;
  assert.equal(await page.isDisabled(test), true);
  assert.equal(await page.getAttribute(test, "title"), "Test is available for Jasper expressions");
  // The field being edited is not offered.
  assert.equal(await page.isVisible(`${dialog} [data-testid=expr-toolbox] .eb-name:has-text('Total')`), false);
  await page.click(`${dialog} button:text-is('Cancel')`);
});

test("the parameter editor's Default Value opens the builder, which fills the entry; Escape closes only the builder", async () => {
  await page.click("[data-tab=data]");
  await page.click(".panebar button:text-is('Parameters')");
  const params = "[data-testid=param-editor]";
  await page.click("button:text-is('Add Parameter')");
  await page.click(`${params} [role=tab]:text-is('Default')`);
  await page.click(`${params} ${builderButton("Default Value")}`);
  await page.waitForSelector(dialog);
  assert.match(await page.textContent(`${dialog} .kit-dialog-subtitle`), /^Parameter Default Value Expression · /);
  await page.keyboard.press("Escape");
  await page.waitForSelector(dialog, { state: "detached" });
  assert.equal(await page.isVisible(params), true);

  await page.click(`${params} ${builderButton("Default Value")}`);
  await typeFresh('"north"');
  await page.click(`${dialog} button:text-is('OK')`);
  await page.waitForSelector(dialog, { state: "detached" });
  assert.equal(await page.inputValue(`${params} input[aria-label='Default Value']`), '"north"');
  // The default given is typed work: Cancel asks first.
  await page.click(`${params} button:text-is('Cancel')`);
  await page.click("[data-testid=param-discard-confirm] button:text-is('Discard')");
});

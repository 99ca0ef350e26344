// The page by keys only: the main job (a connection, the wizard's report over its table, the
// preview, the save), each dialog and wizard opened by keys (it takes the focus, keeps Tab inside,
// gives the focus back, and asks before Escape or Cancel lose typed work), the menu bar, the
// Explorer's context menu, and the accessibility check of the main page and of each dialog.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, openReady, seriousViolations, until } from "./harness.js";

let run, browser, page, call, db;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  await page.setViewportSize({ width: 1280, height: 720 });
  call = callIn(page);
  db = join(run.home, "towns.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table towns (id integer primary key, city text, population integer)")
c.executemany("insert into towns values (?,?,?)", [(1,"Lima",100),(2,"Cusco",50),(3,"Puno",20)])
c.commit()`, db]);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

const key = (k) => page.keyboard.press(k);
// What has the focus: its text, label, role and the test id of the nearest part that has one.
const focused = () => page.evaluate(() => {
  const a = document.activeElement;
  return {
    text: (a?.textContent ?? "").trim(), label: a?.getAttribute("aria-label") ?? "", role: a?.getAttribute("role") ?? "",
    tag: a?.tagName ?? "", part: a?.closest("[data-testid]")?.getAttribute("data-testid") ?? "", body: a === document.body,
  };
});
// Waits until the focused element shows the text (what moves the focus may draw first).
const focusOn = (text, what = "") => until(async () => (await focused()).text === text, (what ? what + ": " : "") + "the focus on " + text);
const focusInside = (sel) => page.evaluate((s) => !!document.querySelector(s)?.contains(document.activeElement), sel);
// Presses Tab (or Shift+Tab) until the focused element a satisfies the expression.
async function tabTo(expr, what, shift = false) {
  for (let i = 0; i < 60; i++) {
    if (await page.evaluate((src) => !!new Function("a", "return (" + src + ")")(document.activeElement), expr)) return;
    await key(shift ? "Shift+Tab" : "Tab");
  }
  assert.fail("Tab never reached " + what);
}
const isText = (t) => `(a.textContent ?? "").trim() === ${JSON.stringify(t)}`;
// A menu of the menu bar by keys: the bar's Tab stop, then arrows to the title, then the item.
async function menuByKeys(title, item) {
  await tabTo(`a.closest(".menubar")`, "the menu bar");
  await key("Home");
  for (let i = 0; i < 6 && (await focused()).text !== title; i++) await key("ArrowRight");
  assert.equal((await focused()).text, title);
  await key("Enter");
  for (let i = 0; i < 12 && (await focused()).text !== item; i++) await key("ArrowDown");
  assert.equal((await focused()).text, item);
  await key("Enter");
}
const ready = () => page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
// The accessibility faults found, by the part checked; each test asserts at its end that there are none.
let faults = [];
const noViolations = async (selector, what) => {
  for (const v of await seriousViolations(page, selector)) faults.push(what + ": " + v);
};
const noFaults = () => {
  const found = faults;
  faults = [];
  assert.deepEqual(found, []);
};

// Opened by keys: the dialog holds the focus, Tab and Shift+Tab go round inside it, Escape
// closes it (nothing typed) and the focus is back on what opened it.
async function dialogByKeys(sel, open, what) {
  await open();
  await page.waitForSelector(sel);
  await until(() => focusInside(sel), what + " takes the focus");
  const opener = await page.evaluate(() => window.__opener);
  for (const k of ["Tab", "Shift+Tab"]) {
    for (let i = 0; i < 25; i++) {
      await key(k);
      assert.ok(await focusInside(sel), `${what}: ${k} ${i + 1} stays inside`);
    }
  }
  await noViolations(sel, what);
  await key("Escape");
  await page.waitForSelector(sel, { state: "detached" });
  if (opener) await until(async () => (await focused()).text === opener, what + " gives the focus back to " + opener);
}
// The report wizard opened by keys over the towns table, its first step done, the focus on Next.
const WIZARD = "[data-testid=report-wizard]";
async function wizardOverTowns() {
  await tabTo(isText("New Report Wizard"), "the wizard button");
  await key("Enter");
  await page.waitForSelector(WIZARD);
  await until(async () => (await focused()).label === "Data source", "the wizard's first field has the focus");
  await key("ArrowDown");
  await page.waitForSelector(`${WIZARD} [data-testid=wz-table-towns]`);
  await tabTo(`a.getAttribute("data-testid") === "wz-table-towns"`, "the table list");
  await key("Enter");
  await page.waitForFunction(() => /Rows\s*3/.test(document.querySelector("[data-testid=wz-info]")?.textContent ?? ""));
  await tabTo(isText("Next >"), "Next");
}
// Finish: the report the page had is replaced, its unsaved changes asked about, by keys too.
async function finishWizard() {
  await tabTo(isText("Finish"), "Finish");
  await key("Enter");
  const asked = await Promise.race([
    page.waitForSelector("[data-testid=discard-dialog]").then(() => true),
    page.waitForSelector(WIZARD, { state: "detached", timeout: 120000 }).then(() => false),
  ]);
  if (asked) {
    await focusOn("Cancel");
    await key("Shift+Tab");
    await key("Shift+Tab");
    await focusOn("Discard");
    await key("Enter");
  }
  await page.waitForSelector(WIZARD, { state: "detached", timeout: 120000 });
}
// Notes what has the focus as the opener, then presses the key that opens.
const opening = (k = "Enter") => async () => {
  await page.evaluate(() => (window.__opener = (document.activeElement?.textContent ?? "").trim()));
  await key(k);
};

test("the menu bar is one Tab stop; menus open by Enter or an arrow, not by the focus; Escape closes", async () => {
  await ready();
  // The pointer away from the menus: only the keys open them here.
  await page.mouse.move(640, 700);
  await page.evaluate(() => document.activeElement?.blur?.());
  await key("Tab");
  assert.deepEqual([(await focused()).text, (await focused()).role], ["File", "menuitem"]);
  assert.equal(await page.isVisible(".menu.open .menu-items"), false, "the focus alone opens nothing");
  await key("Tab");
  await focusOn("New", "the next Tab leaves the menu bar for the toolbar");
  await key("Shift+Tab");
  await focusOn("File");
  await key("ArrowRight");
  await focusOn("Edit");
  await key("ArrowLeft");
  await key("ArrowLeft");
  await focusOn("Help", "the arrows go round");
  await key("ArrowRight");
  await focusOn("File");
  await key("ArrowDown");
  assert.ok(await page.isVisible(".menu.open .menu-items"));
  await focusOn("New Report…");
  await key("ArrowUp");
  await focusOn("Exit", "the arrows go round the items");
  await key("ArrowLeft");
  await focusOn("About Orvane Report Designer", "ArrowLeft opens the menu beside");
  await key("Escape");
  assert.equal(await page.locator(".menu-items:visible").count(), 0, "Escape closes the menu");
  await focusOn("Help", "Escape gives the focus back to the title");
  await noViolations(null, "the main page");
  noFaults();
});

test("the main job by keys only: a connection, the wizard's report, its preview and its save", async () => {
  // The connection manager from the Data menu.
  await menuByKeys("Data", "Connection Manager…");
  const cm = "[data-testid=connection-manager]";
  await page.waitForSelector(cm);
  await until(() => focusInside(cm), "the manager takes the focus");
  await tabTo(`a.classList.contains("cm-picker-button")`, "the type picker", true);
  await key("Enter");
  for (let i = 0; i < 40; i++) {
    if ((await page.getAttribute("[data-testid=type-list]", "aria-activedescendant")) === "cm-kind-sqlite") break;
    await key("ArrowDown");
  }
  await key("Enter");
  await page.waitForSelector("[data-testid=type-list]", { state: "detached" });
  await tabTo(`a.closest("label")?.textContent.startsWith("Name")`, "the name");
  await page.keyboard.type("Towns");
  await tabTo(`a.getAttribute("placeholder")?.includes("cities.sqlite")`, "the database file");
  await page.keyboard.type(db);
  await tabTo(isText("Save"), "Save");
  await key("Enter");
  await page.waitForSelector(`${cm} [data-testid=cm-success]`);
  // Saved: nothing is left to lose, Escape closes at once and the focus is back on the menu.
  await key("Escape");
  await page.waitForSelector(cm, { state: "detached" });
  await until(async () => (await focused()).text === "Data", "the focus back on the Data menu");

  // The report wizard from the toolbar, finished by keys.
  await wizardOverTowns();
  for (let step = 2; step <= 4; step++) {
    await key("Enter");
    await page.waitForFunction((n) => document.querySelector("[data-testid=report-wizard] .kit-dialog-subtitle")?.textContent.startsWith(`Step ${n} of 4`), step);
  }
  await finishWizard();
  const report = (await call("GetReport")).ok;
  const names = report.fields.map((f) => f.name);
  assert.ok(names.includes("city") && names.includes("population"), "the report reads the towns: " + names);

  // The preview from the View menu, then the save from the File menu.
  await menuByKeys("View", "Preview");
  await page.waitForFunction(() => /^Page 1 \/ [1-9]/.test(document.querySelector("[data-testid=page-of]")?.textContent ?? ""), null, { timeout: 180000 });
  const folder = join(run.home, "saved");
  page.once("dialog", (d) => d.accept(join(folder, "Towns.jrxml")));
  await menuByKeys("File", "Save");
  await until(() => existsSync(join(folder, "project.json")), "the saved project");
  await until(async () => (await call("IsDirty")).ok === false, "saved");
});

test("each dialog and wizard opened by keys takes the focus, keeps Tab inside and gives it back; none has a serious accessibility fault", async () => {
  // A report over the towns with a field, a group and the Design tab.
  await menuByKeys("View", "Design");
  await page.waitForSelector("[data-testid=design-explorer]");
  const tb = (label) => tabTo(`a.closest("[data-testid=design-toolbar]") && ${isText(label)}`, label);
  const explorerButton = (title) => tabTo(`a.getAttribute("title") === ${JSON.stringify(title)}`, title);

  await menuByKeys("Help", "About Orvane Report Designer");
  await page.waitForSelector("[data-testid=about-dialog]");
  await until(() => focusInside("[data-testid=about-dialog]"), "About takes the focus");
  await noViolations("[data-testid=about-dialog]", "About");
  await key("Escape");

  const cases = [
    ["[data-testid=report-wizard]", () => tabTo(isText("New Report Wizard"), "the wizard button"), "the report wizard"],
    ["[data-testid=connection-manager]", () => tabTo(isText("Connections"), "Connections"), "the connection manager"],
    ["[data-testid=table-wizard]", () => tb("Table"), "the table wizard"],
    ["[data-testid=chart-wizard]", () => tb("Chart"), "the chart wizard"],
    ["[data-testid=crosstab-wizard]", () => tb("Crosstab"), "the crosstab wizard"],
    ["[data-testid=frequency-wizard]", () => tb("Frequency Table"), "the frequency table wizard"],
    ["[data-testid=map-wizard]", () => tb("Map"), "the map wizard"],
    ["[data-testid=subreport-wizard]", () => tb("Subreport"), "the sub-report wizard"],
    ["[data-testid=group-wizard]", () => explorerButton("Add Group"), "the group wizard"],
    ["[data-testid=calc-dialog]", () => explorerButton("Add Calculated Field"), "the calculated-field dialog"],
    ["[data-testid=total-wizard]", () => explorerButton("Add Total…"), "the total dialog"],
    ["[data-testid=theme-drawer]", () => tabTo(isText("Theme"), "Theme"), "the theme drawer"],
  ];
  for (const [sel, reach, what] of cases) {
    await reach();
    await dialogByKeys(sel, opening(), what);
  }

  // The summary expression from the total dialog's Function, the expression builder from it.
  await explorerButton("Add Total…");
  await key("Enter");
  await page.waitForSelector("[data-testid=total-wizard]");
  await page.selectOption("[data-testid=total-wizard] select[aria-label=Function]", "SummaryExpression");
  await tabTo(isText("Continue…"), "Continue");
  await key("Enter");
  await page.waitForSelector("[data-testid=summary-dialog]");
  await until(async () => (await focused()).label === "Name", "the summary dialog's first field");
  await noViolations("[data-testid=summary-dialog]", "the summary expression dialog");
  await key("Escape");
  await page.waitForSelector("[data-testid=summary-dialog]", { state: "detached" });
  await until(async () => (await focused()).text === "Total…", "the focus back on the opener of the total dialog");

  // The expression builder over the calculated-field dialog: closing it leaves the dialog below.
  await explorerButton("Add Calculated Field");
  await key("Enter");
  await page.waitForSelector("[data-testid=calc-dialog]");
  await tabTo(isText("Expression Builder…"), "Expression Builder…");
  await dialogByKeys("[data-testid=expression-builder]", opening(), "the expression builder");
  assert.ok(await focusInside("[data-testid=calc-dialog]"));
  await key("Escape");
  await page.waitForSelector("[data-testid=calc-dialog]", { state: "detached" });

  // The report summary from the design toolbar's Report menu.
  await tabTo(`a.getAttribute("title") === "Report actions"`, "the Report menu");
  await key("Enter");
  for (let i = 0; i < 5 && (await focused()).text !== "Summary…"; i++) await key("ArrowDown");
  // A chosen item gives the focus back to its menu's title, and the dialog gives it back there.
  await page.evaluate(() => (window.__opener = "Report ▾"));
  await dialogByKeys("[data-testid=summary-dialog]", () => key("Enter"), "the report summary");

  // The welcome dialog from File › New Report… (after the unsaved-changes question, when there is
  // one), the template dialog from its link; the focus goes back to the File menu.
  await menuByKeys("File", "New Report…");
  const asked = await Promise.race([
    page.waitForSelector("[data-testid=discard-dialog]").then(() => true),
    page.waitForSelector("[data-testid=welcome-dialog]").then(() => false),
  ]);
  if (asked) {
    await until(() => focusInside("[data-testid=discard-dialog]"), "the question takes the focus");
    await noViolations("[data-testid=discard-dialog]", "the unsaved-changes question");
    await key("Shift+Tab");
    await key("Shift+Tab");
    await key("Enter");
  }
  await page.waitForSelector("[data-testid=welcome-dialog]");
  await until(() => focusInside("[data-testid=welcome-dialog]"), "the welcome dialog takes the focus");
  await noViolations("[data-testid=welcome-dialog]", "the welcome dialog");
  await tabTo(isText("Start from template…"), "Start from template…");
  await page.evaluate(() => (window.__opener = "File"));
  await dialogByKeys("[data-testid=template-dialog]", () => key("Enter"), "the template dialog");

  // The parameter editor from the Parameters pane.
  await menuByKeys("Data", "Parameter Manager");
  await tabTo(isText("Add Parameter"), "Add Parameter");
  await dialogByKeys("[data-testid=param-editor]", opening(), "the parameter editor");
  noFaults();
});

test("Escape and Cancel close at once with nothing typed and ask with typed work: the parameter editor and the crosstab wizard", async () => {
  const editor = "[data-testid=param-editor]";
  const question = "[data-testid=param-discard-confirm]";
  await menuByKeys("Data", "Parameter Manager");
  await tabTo(isText("Add Parameter"), "Add Parameter");
  await key("Enter");
  await page.waitForSelector(editor);
  await until(async () => (await focused()).label === "Name", "the name field first");
  await page.keyboard.type("p_region");
  await key("Tab");
  await page.keyboard.type("Region");
  await key("Escape");
  await page.waitForSelector(question);
  assert.match(await page.textContent(question), /Discard unsaved changes to the parameter\?/);
  await focusOn("Cancel", "the question's Cancel holds the focus");
  await key("Escape");
  await page.waitForSelector(question, { state: "detached" });
  assert.equal(await page.inputValue(`${editor} input[aria-label=Prompt]`), "Region", "the typed work is kept");
  await until(() => focusInside(editor), "the focus back in the editor");
  // Cancel asks as Escape does; Discard closes.
  await tabTo(`a.closest("[data-testid=param-editor] .kit-dialog-footer") && ${isText("Cancel")}`, "Cancel");
  await key("Enter");
  await page.waitForSelector(question);
  await key("Shift+Tab");
  await focusOn("Discard");
  await key("Enter");
  await page.waitForSelector(editor, { state: "detached" });
  assert.equal(((await call("GetReport")).ok.parameters ?? []).some((p) => p.name === "p_region"), false);

  // The crosstab wizard: closes at once when nothing was done, asks once a row group was added.
  await menuByKeys("View", "Design");
  const wizard = "[data-testid=crosstab-wizard]";
  await tabTo(`a.closest("[data-testid=design-toolbar]") && ${isText("Crosstab")}`, "Crosstab");
  await key("Enter");
  await page.waitForSelector(wizard);
  await key("Escape");
  await page.waitForSelector(wizard, { state: "detached" });
  await until(async () => (await focused()).text === "Crosstab", "the focus back on the Crosstab tool");
  await key("Enter");
  await page.waitForSelector(wizard);
  await tabTo(isText("Next"), "Next");
  await key("Enter");
  await tabTo(isText("+ Add Row Group"), "+ Add Row Group");
  await key("Enter");
  await key("Escape");
  await page.waitForSelector("[data-testid=crosstab-discard-confirm]");
  await key("Enter");
  await page.waitForSelector("[data-testid=crosstab-discard-confirm]", { state: "detached" });
  assert.equal(await page.locator(`${wizard} .ew-card`).count(), 2, "Cancel of the question keeps the added row group");
  await key("Escape");
  await page.waitForSelector("[data-testid=crosstab-discard-confirm]");
  await key("Shift+Tab");
  await key("Enter");
  await page.waitForSelector(wizard, { state: "detached" });
});

test("the Explorer's context menu by keys: opens on the menu key, arrows move, Escape and a press outside close it", async () => {
  await page.waitForSelector("[data-testid=design-explorer]");
  const menu = "[data-testid=explorer-menu]";
  await tabTo(`a.getAttribute("data-field") === "city"`, "the city field");
  await key("Shift+F10");
  await page.waitForSelector(menu);
  await focusOn("Add Total…", "the menu takes the focus");
  await noViolations(menu, "the Explorer's context menu");
  await key("ArrowDown");
  await focusOn("Insert into Detail");
  await key("Escape");
  await page.waitForSelector(menu, { state: "detached" });
  await until(async () => (await page.evaluate(() => document.activeElement?.getAttribute("data-field"))) === "city",
    "the focus back on the row");
  // A press on the canvas closes it too.
  await page.click("[data-field=city]", { button: "right" });
  await page.waitForSelector(menu);
  await page.mouse.click(900, 400);
  await page.waitForSelector(menu, { state: "detached" });
  // Enter picks an item.
  const before = Object.keys((await call("GetReport")).ok.elements).length;
  await page.focus("[data-field=city]");
  await key("Shift+F10");
  await page.waitForSelector(menu);
  await key("ArrowDown");
  await key("Enter");
  await until(async () => Object.keys((await call("GetReport")).ok.elements).length > before, "the field inserted");
  noFaults();
});

// The PDF the Preview tab holds: its text and its page count.
async function previewText(file) {
  const bytes = await page.evaluate(() => [...(window.orvaneStore.getState().reportPreviewPDF ?? [])]);
  assert.ok(bytes.length, "a PDF: " + (await page.evaluate(() => window.orvaneStore.getState().reportPreviewError?.message)));
  writeFileSync(file, Buffer.from(bytes));
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [file], { encoding: "utf8" }))?.[1]);
  return { text: execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" }), pages };
}

test("the design step by keys only: bands and elements chosen on the canvas, inserts in the chosen band, a rule, a move and a resize; it prints as made", async () => {
  const report = async () => (await call("GetReport")).ok;
  const bandOf = (r, type) => r.bands.find((b) => b.type === type);
  const inBand = (r, band) => Object.values(r.elements).filter((e) => e.bandId === band.id);
  const state = (fn) => page.evaluate(fn);
  const said = () => page.textContent("[data-testid=canvas-selection]");
  const canvas = `a.id === "report-canvas-scroll"`;
  const tool = (label) => `a.closest("[data-testid=design-toolbar]") && ${isText(label)}`;
  // Alt+arrows on the canvas until what is said of the selection matches.
  async function choose(k, pattern, what) {
    for (let i = 0; i < 20 && !pattern.test(await said()); i++) await key(k);
    assert.match(await said(), pattern, what);
  }
  // Every key and no pointer: a pointer event sent from here on fails the test.
  await page.evaluate(() => {
    window.__pointer = [];
    for (const t of ["mousedown", "mouseup", "click", "pointerdown", "dblclick", "contextmenu"]) {
      window.addEventListener(t, (e) => { if (e.isTrusted && e.detail !== 0) window.__pointer.push(t); }, true);
    }
  });

  // A grouped report over the towns from the wizard.
  const wz = WIZARD;
  await wizardOverTowns();
  await key("Enter");
  await page.waitForSelector(`${wz} [data-testid=wz-fields-step]`);
  await key("Enter");
  await page.waitForSelector(`${wz} [data-testid=wz-layout-step]`);
  await tabTo(`a.getAttribute("data-testid") === "wz-layout-grouped"`, "the grouped layout");
  await key("Enter");
  await tabTo(`a.getAttribute("aria-label") === "Group By"`, "Group By");
  for (let i = 0; i < 6 && !(await page.inputValue(`${wz} select[aria-label="Group By"]`)).endsWith("city"); i++) await key("ArrowDown");
  assert.match(await page.inputValue(`${wz} select[aria-label="Group By"]`), /city$/);
  await tabTo(isText("Next >"), "Next");
  await key("Enter");
  await finishWizard();
  let r = await report();
  const footer = bandOf(r, "groupFooter");
  const summary = bandOf(r, "summary");
  const detail = bandOf(r, "detail");
  assert.ok(footer && summary && detail && (r.groups ?? []).length === 1, "a grouped report: " + r.bands.map((b) => b.type));
  const city = inBand(r, detail).find((e) => e.type === "field" && e.binding?.field === "city");
  assert.ok(city, "the wizard's city field");
  // Saved first: a sub-report is made in the project's folder.
  page.once("dialog", (d) => d.accept(join(run.home, "made", "Made.jrxml")));
  await menuByKeys("File", "Save");
  await until(() => existsSync(join(run.home, "made", "project.json")), "the saved project");
  await menuByKeys("View", "Design");
  await page.waitForSelector("[data-testid=design-explorer]");

  // The canvas is one Tab stop with a visible focus; Alt+Down goes to the group footer.
  await tabTo(canvas, "the canvas");
  assert.equal(await state(() => getComputedStyle(document.activeElement).outlineStyle), "solid", "the canvas shows its focus");
  await choose("Alt+ArrowDown", new RegExp("^Band " + footer.name + "$"), "the group footer chosen");
  assert.equal(await state(() => window.orvaneStore.getState().selectedBandId), footer.id);
  await noViolations("[data-testid=canvas]", "the canvas");
  await noViolations("[data-testid=design-toolbar]", "the design toolbar");

  // A chart from the toolbar goes to the group footer.
  await tabTo(tool("Chart"), "the Chart tool", true);
  await key("Enter");
  const chartWizard = "[data-testid=chart-wizard]";
  await page.waitForSelector(chartWizard);
  for (let step = 2; step <= 4; step++) {
    await tabTo(isText("Next"), "Next");
    await key("Enter");
    await page.waitForFunction((n) => document.querySelector("[data-testid=chart-wizard] .kit-dialog-subtitle")?.textContent.startsWith(`Step ${n} of 4`), step);
  }
  await tabTo(isText("Create"), "Create");
  await key("Enter");
  await page.waitForSelector(chartWizard, { state: "detached", timeout: 60000 });
  await focusOn("Chart", "the focus back on the Chart tool");
  r = await report();
  assert.equal(inBand(r, footer).filter((e) => e.type === "chart").length, 1, "the chart in the group footer");
  assert.match(await said(), new RegExp("^Chart .* in " + footer.name), "the new chart is selected and said");

  // A new sub-report, inserted beside the chart: the selection names the group footer still.
  await tabTo(tool("Subreport"), "the Subreport tool");
  await key("Enter");
  const sub = "[data-testid=subreport-wizard]";
  await page.waitForSelector(sub);
  await tabTo(`(a.textContent ?? "").startsWith("Create New Subreport")`, "Create New Subreport");
  await key("Enter");
  await until(async () => (await focused()).label === "Report name", "the name field");
  await page.keyboard.type("Town Notes");
  await tabTo(isText("Create"), "Create");
  await key("Enter");
  await tabTo(`${isText("Insert")} && !a.disabled`, "Insert");
  await key("Enter");
  await page.waitForSelector(sub, { state: "detached", timeout: 60000 });
  r = await report();
  assert.equal(inBand(r, footer).filter((e) => e.type === "subreport").length, 1, "the sub-report in the group footer");

  // A label in the summary: the band chosen on the canvas, then the Label tool.
  await tabTo(canvas, "the canvas");
  await choose("Alt+ArrowDown", /^Band Summary$/, "the summary chosen");
  await tabTo(tool("Label"), "the Label tool", true);
  await key("Enter");
  await until(async () => inBand(await report(), summary).some((e) => e.type === "staticText"), "the label in the summary");
  r = await report();
  const label = inBand(r, summary).find((e) => e.type === "staticText");

  // Moved and resized by keys, one undo step per press.
  await tabTo(canvas, "the canvas");
  assert.match(await said(), /^Label .* in Summary/);
  const grid = await state(() => (window.orvaneStore.getState().snapToGrid ? window.orvaneStore.getState().gridSize : 1));
  await key("ArrowRight");
  await key("ArrowRight");
  await key("ArrowDown");
  await key("Shift+ArrowRight");
  const was = label.bounds;
  const want = { x: was.x + 2 * grid, y: was.y + grid, width: was.width + grid, height: was.height };
  await until(async () => isDeepStrictEqual((await report()).elements[label.id].bounds, want), "the label moved and widened");
  // Keys on a control that is not the canvas leave the selection alone.
  await tabTo(tool("Pointer"), "the Pointer tool", true);
  await key("ArrowLeft");
  await key("Delete");
  assert.deepEqual((await report()).elements[label.id]?.bounds, want, "keys on a toolbar button move nothing");
  // Nor do the arrows on the Explorer (its Reports heading moved a selected sub-report once).
  await tabTo(canvas, "the canvas");
  await tabTo(`a.closest("[data-testid=design-explorer]")`, "the Explorer", true);
  await key("ArrowUp");
  await key("ArrowLeft");
  assert.deepEqual((await report()).elements[label.id]?.bounds, want, "arrows on the Explorer move nothing");

  // The wizard's city field chosen on the canvas, a conditional format given in the inspector.
  await tabTo(canvas, "the canvas");
  await choose("Alt+ArrowUp", /^Band Detail$/, "the detail chosen");
  await choose("Alt+ArrowRight", /^Text Field city in Detail/, "the city field chosen");
  await key("Enter");
  await until(() => focusInside("[data-testid=inspector]"), "Enter puts the focus in the inspector");
  await tabTo(isText("Add Rule"), "Add Rule");
  await key("Enter");
  const rule = "[data-testid=rule-dialog]";
  await page.waitForSelector(rule);
  await tabTo(`a.getAttribute("aria-label") === "Field"`, "the rule's field");
  for (let i = 0; i < 8 && (await page.inputValue(`${rule} select[aria-label=Field]`)) !== "city"; i++) await key("ArrowDown");
  await tabTo(`a.getAttribute("aria-label") === "Operator"`, "the operator");
  for (let i = 0; i < 8 && (await page.inputValue(`${rule} select[aria-label=Operator]`)) !== "="; i++) await key("ArrowUp");
  await tabTo(`a.getAttribute("aria-label") === "Value"`, "the value");
  await page.keyboard.type("Lima");
  await tabTo(`a.type === "checkbox" && a.parentElement.textContent.trim() === "Bold"`, "Bold");
  await key("Space");
  await tabTo(isText("Save"), "Save");
  await key("Enter");
  await page.waitForSelector(rule, { state: "detached" });
  await until(async () => ((await report()).elements[city.id].conditionalFormatting ?? []).length === 1, "the rule stored");
  assert.deepEqual((await report()).elements[city.id].conditionalFormatting[0].conditions.map((c) => [c.field, c.operator, c.value]), [["city", "=", "Lima"]]);

  // Printed as made: the title, one chart per group footer, the moved label in the summary.
  r = await report();
  const title = inBand(r, bandOf(r, "title")).find((e) => e.type === "staticText");
  assert.ok(title, "the wizard's title");
  await menuByKeys("View", "Preview");
  await page.waitForFunction(() => /^Page 1 \/ [1-9]/.test(document.querySelector("[data-testid=page-of]")?.textContent ?? ""), null, { timeout: 180000 });
  const { text, pages } = await previewText(join(run.home, "made.pdf"));
  for (const town of ["Lima", "Cusco", "Puno"]) assert.ok(text.includes(town), town + " printed");
  assert.ok(text.includes(title.text), "the title printed: " + title.text);
  assert.equal(text.split(label.text).length - 1, 1, "the summary's label printed once: " + label.text);
  assert.ok(pages >= 1 && pages <= 3, "three groups on a few pages, not one chart per record: " + pages);
  assert.deepEqual(await state(() => window.__pointer), [], "no pointer event");
  noFaults();
});

// The accessibility check of axe-core over every tab and every dialog, at 1280×720 and with the
// browser at 200 % (a 640×360 CSS-pixel window drawn at a device scale of 2, which is what 200 %
// zoom of a 1280×720 window lays out), with the layouts that must hold there; and where the focus
// goes after the actions that redraw or replace what had it (never to the page's body).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, openReady, reportOver, seriousViolations, until } from "./harness.js";

let run, browser, db, towns;
const pages = {};

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  db = join(run.home, "towns.sqlite");
  execFileSync("python3", ["-c", `import sqlite3,sys
c=sqlite3.connect(sys.argv[1])
c.execute("create table towns (id integer primary key, city text, region text, population integer)")
c.execute("create table regions (region text primary key, country text)")
c.executemany("insert into towns values (?,?,?,?)", [(i, "Town %d" % i, "R%d" % (i % 3), i * 10) for i in range(1, 40)])
c.executemany("insert into regions values (?,?)", [("R0","Peru"),("R1","Chile"),("R2","Bolivia")])
c.commit()`, db]);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

// The page at a zoom, in its own browser context (the device scale is the context's), made once.
async function pageAt(zoom) {
  if (pages[zoom]) return pages[zoom];
  const context = await browser.newContext({ viewport: { width: 1280 / zoom, height: 720 / zoom }, deviceScaleFactor: zoom });
  const page = await openReady(context, run.address);
  const call = callIn(page);
  if (!towns) towns = (await call("SaveConnection", { name: "Towns", provider: "sqlite", database: db })).ok;
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
  pages[zoom] = { page, call };
  return pages[zoom];
}

const st = (page, fn, arg) => page.evaluate(fn, arg);
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return { text: (a?.textContent ?? "").trim(), label: a?.getAttribute("aria-label") ?? "", title: a?.getAttribute("title") ?? "",
    body: !a || a === document.body, testid: a?.closest("[data-testid]")?.getAttribute("data-testid") ?? "" };
});
// Waits until the focus satisfies holds(focused); the failure says where the focus is instead.
async function focusWhere(page, holds, what) {
  try {
    await until(async () => holds(await focused(page)), what, 30000);
  } catch (e) {
    e.message += "; the focus is on " + JSON.stringify(await focused(page));
    throw e;
  }
}
const focusInside = (page, sel) => page.evaluate((s) => !!document.querySelector(s)?.contains(document.activeElement), sel);

// The report every check runs over: the towns with a group, a calculated field, a total, a Date
// parameter and the query as SQL.
async function townsReport(page, call) {
  return reportOver(page, {
    name: "Towns", connection: towns, sql: "SELECT id, city, region, population FROM towns ORDER BY region, id",
    fields: [{ name: "id", class: "java.lang.Integer" }, "city", "region", { name: "population", class: "java.lang.Integer" }],
    parameters: [{ id: "p1", name: "asOf", type: "Date", selection: "single", required: false, hidden: false, prompt: "As of" }],
    more: async () => {
      assert.ok((await call("AddGroup", { name: "region", expression: "$F{region}" })).ok);
      assert.ok((await call("UpsertCalculatedField", { name: "twice", type: "Integer", expression: "$F{population} * 2" })).ok);
    },
  });
}

// The serious and critical violations on the page or the part named, noted by what was checked.
async function check(page, faults, what, selector) {
  for (const v of await seriousViolations(page, selector)) faults.push(what + ": " + v);
}

// Opens a dialog through the store, checks it and closes it by Escape.
async function dialog(page, faults, sel, open, what, zoomText) {
  await st(page, open);
  await page.waitForSelector(sel);
  await until(() => focusInside(page, sel), what + " takes the focus");
  await check(page, faults, what + zoomText, sel);
  await page.keyboard.press("Escape");
  await page.waitForSelector(sel, { state: "detached" });
}

const DIALOGS = [
  ["[data-testid=about-dialog]", () => window.orvaneStore.getState().setAboutOpen(true), "About"],
  ["[data-testid=welcome-dialog]", () => window.orvaneStore.getState().setWelcomeDialogOpen(true), "the welcome dialog"],
  ["[data-testid=template-dialog]", () => window.orvaneStore.getState().setNewReportDialogOpen(true), "the template dialog"],
  ["[data-testid=connection-manager]", () => window.orvaneStore.getState().setShowConnectionManager(true), "the connection manager"],
  ["[data-testid=table-wizard]", () => window.orvaneStore.getState().setTableWizardOpen(true), "the table wizard"],
  ["[data-testid=chart-wizard]", () => window.orvaneStore.getState().setChartWizardOpen(true), "the chart wizard"],
  ["[data-testid=crosstab-wizard]", () => window.orvaneStore.getState().setCrosstabWizardOpen(true), "the crosstab wizard"],
  ["[data-testid=frequency-wizard]", () => window.orvaneStore.getState().setFrequencyTableWizardOpen(true), "the frequency table wizard"],
  ["[data-testid=map-wizard]", () => window.orvaneStore.getState().setMapWizardOpen(true), "the map wizard"],
  ["[data-testid=subreport-wizard]", () => window.orvaneStore.getState().setSubreportWizardOpen(true), "the sub-report wizard"],
  ["[data-testid=group-wizard]", () => window.orvaneStore.getState().setGroupWizardOpen(true), "the group wizard"],
  ["[data-testid=aggregate-wizard]", () => window.orvaneStore.getState().setAggregateWizardOpen(true), "the aggregate dialog"],
  ["[data-testid=total-wizard]", () => window.orvaneStore.getState().setTotalWizardOpen(true), "the total dialog"],
  ["[data-testid=calc-dialog]", () => window.orvaneStore.getState().setCalculatedFieldDialogOpen(true, null), "the calculated-field dialog"],
  ["[data-testid=summary-dialog]", () => window.orvaneStore.getState().setSummaryExpressionDialogOpen(true), "the summary expression dialog"],
  ["[data-testid=summary-dialog]", () => window.orvaneStore.getState().setSummaryOpen(true), "the report summary"],
  ["[data-testid=theme-drawer]", () => window.orvaneStore.getState().openThemeBrowser(), "the theme drawer"],
];

for (const zoom of [1, 2]) {
  const zoomText = zoom === 1 ? " at 1280×720" : " at 200 %";
  test("no serious accessibility fault on any tab or dialog" + zoomText, async () => {
    const { page, call } = await pageAt(zoom);
    const faults = [];
    await townsReport(page, call);

    // The Data tab's panes, the query as SQL and then built visually over two tables.
    await page.click("[data-tab=data]");
    for (const pane of ["query", "analysis", "datasets", "parameters", "preview"]) {
      await st(page, (p) => window.orvaneStore.getState().setDataPane(p), pane);
      await page.waitForSelector(`.pane[data-pane=${pane}]`);
      if (pane === "preview") await page.waitForSelector("[data-testid=data-preview-pane] table");
      await check(page, faults, "the Data tab's " + pane + " pane" + zoomText);
    }
    await st(page, () => window.orvaneStore.getState().setDataPane("query"));
    await page.click("[data-testid=query-pane] button:text-is('Visual Mode')");
    if (await page.waitForSelector("[data-testid=visual-mode-confirm]", { timeout: 3000 }).catch(() => null)) {
      await page.click("[data-testid=visual-mode-confirm] button:text-is('Discard')");
    }
    await page.selectOption("select[aria-label=Connection]", towns.id);
    await page.waitForSelector("[data-testid=explorer-tree] [data-schema]");
    if (!(await page.$("[data-table=towns]"))) await page.click("[data-testid=explorer-tree] [data-schema]");
    await page.click("[data-table=towns] .dx-add");
    await page.waitForSelector("[data-testid=query-pane] [data-table-id]");
    await page.click("[data-table=regions] .dx-add");
    await until(async () => (await page.locator("[data-testid=query-pane] [data-table-id]").count()) === 2, "two tables in the query");
    await page.click("[data-testid=query-pane] button:text-is('+ Add Filter')");
    await page.click("[data-testid=query-pane] button:text-is('+ Add Order By')");
    await page.click("[data-testid=query-pane] button:text-is('+ Add Group By')");
    await check(page, faults, "the visual query builder" + zoomText);
    await st(page, () => window.orvaneStore.getState().setDataPane("parameters"));
    await page.click("[data-testid=parameters-pane] button:text-is('Add Parameter')");
    await page.waitForSelector("[data-testid=param-editor]");
    await check(page, faults, "the parameter editor" + zoomText, "[data-testid=param-editor]");
    await page.keyboard.press("Escape");
    await page.waitForSelector("[data-testid=param-editor]", { state: "detached" });

    // The Design tab with the Explorer's lists, the validation panel and each dialog over it.
    const field = await townsReport(page, call);
    await page.click("[data-tab=design]");
    await page.waitForSelector("[data-testid=design-explorer] [data-field=city]");
    // The inspector of a text field and of a band.
    await st(page, (id) => window.orvaneStore.getState().selectElement(id), field);
    await page.waitForSelector("[data-testid=field-text], [data-testid=binding-mode]");
    await check(page, faults, "the inspector of a text field" + zoomText);
    await st(page, () => {
      const s = window.orvaneStore.getState();
      s.setSelectedBandId(s.report.bands.find((b) => b.type === "detail").id);
    });
    await page.waitForSelector("[data-testid=band-height]");
    await check(page, faults, "the inspector of a band" + zoomText);
    await st(page, () => window.orvaneStore.getState().setSelectedElementId(null));
    await st(page, () => window.orvaneStore.getState().runValidation());
    await page.waitForSelector("[data-testid=validation-panel]");
    await check(page, faults, "the Design tab" + zoomText);
    await st(page, () => window.orvaneStore.getState().setValidationOpen(false));
    for (const [sel, open, what] of DIALOGS) await dialog(page, faults, sel, open, what, zoomText);
    // The expression builder over the calculated-field dialog.
    await st(page, () => window.orvaneStore.getState().setCalculatedFieldDialogOpen(true, null));
    await page.click("[data-testid=calc-dialog] button:text-is('Expression Builder…')");
    await page.waitForSelector("[data-testid=expression-builder]");
    await check(page, faults, "the expression builder" + zoomText, "[data-testid=expression-builder]");
    await page.keyboard.press("Escape");
    await page.waitForSelector("[data-testid=expression-builder]", { state: "detached" });
    await page.keyboard.press("Escape");
    await page.waitForSelector("[data-testid=calc-dialog]", { state: "detached" });
    // The Explorer's context menu.
    await page.focus("[data-testid=design-explorer] [data-field=city]");
    await page.keyboard.press("Shift+F10");
    await page.waitForSelector("[data-testid=explorer-menu]");
    await check(page, faults, "the Explorer's menu" + zoomText, "[data-testid=explorer-menu]");
    await page.keyboard.press("Escape");

    // The report wizard's data step with two tables, its relationship dialog, and its other steps.
    await st(page, () => window.orvaneStore.getState().setReportWizardOpen(true));
    const wz = "[data-testid=report-wizard]";
    await page.waitForSelector(wz);
    await page.selectOption(`${wz} select[aria-label='Data source']`, towns.id);
    await page.click(`${wz} [data-testid=wz-table-towns]`);
    await page.waitForSelector(`${wz} [data-testid=wz-info]`);
    await check(page, faults, "the report wizard's data step" + zoomText, wz);
    // The lists keep a usable width after the first pick.
    for (const list of await page.locator(`${wz} [role=listbox]`).all()) {
      const box = await list.boundingBox();
      assert.ok(box && box.width >= 100, "a table list of the wizard is " + (box?.width ?? 0) + " px wide" + zoomText);
    }
    await page.click(`${wz} button:text-is('+ Add Table / View')`);
    await page.click(`${wz} [data-testid=wz-table-regions]`);
    await page.waitForSelector("[data-testid=wz-relationship]");
    await check(page, faults, "the relationship dialog" + zoomText, "[data-testid=wz-relationship]");
    await page.click("[data-testid=wz-relationship] button:text-is('Save')");
    await page.waitForSelector("[data-testid=wz-relationship]", { state: "detached" });
    for (let step = 2; step <= 4; step++) {
      await page.click(`${wz} button:text-is('Next >')`);
      await page.waitForFunction((n) => document.querySelector("[data-testid=report-wizard] .kit-dialog-subtitle")?.textContent.startsWith(`Step ${n} of 4`), step);
      if (step === 2) await page.click(`${wz} [role=option] >> nth=0`);
      await check(page, faults, "the report wizard's step " + step + zoomText, wz);
    }
    // Everything needed is within reach: the wizard's footer buttons are inside the window.
    const vp = page.viewportSize();
    for (const b of await page.locator(`${wz} .kit-dialog-footer button`).all()) {
      const box = await b.boundingBox();
      assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= vp.width && box.y + box.height <= vp.height,
        "the wizard's footer button is out of the window" + zoomText);
    }
    // Escape asks before the choices made are lost.
    await page.keyboard.press("Escape");
    await page.waitForSelector("[data-testid=wizard-discard-confirm]");
    await check(page, faults, "the wizard's question" + zoomText, "[data-testid=wizard-discard-confirm]");
    await page.click("[data-testid=wizard-discard-confirm] button:text-is('Discard')");
    await page.waitForSelector(wz, { state: "detached" });

    // The Preview tab: the prompt for the parameter, then the printed pages.
    await page.click("[data-tab=preview]");
    await page.waitForSelector("[data-testid=param-prompt]");
    await check(page, faults, "the run-time parameter prompt" + zoomText, "[data-testid=param-prompt]");
    await page.click("[data-testid=param-prompt] button:text-is('Generate Preview')");
    await page.waitForFunction(() => /^Page 1 \/ [1-9]/.test(document.querySelector("[data-testid=page-of]")?.textContent ?? ""), null, { timeout: 180000 });
    await page.waitForSelector(".preview-content canvas");
    // The pages pane becomes a Tab stop once the page drawn into it overflows it.
    await until(() => page.evaluate(() => {
      const pane = document.querySelector(".preview-content");
      return pane.scrollHeight <= pane.clientHeight + 1 && pane.scrollWidth <= pane.clientWidth + 1 || pane.tabIndex === 0;
    }), "the pages pane overflowing is a Tab stop" + zoomText);
    await check(page, faults, "the Preview tab" + zoomText);
    assert.deepEqual(faults, []);
  });
}

test("the focus stays on the control that acted or on its result, and dialogs give it back to their opener", async () => {
  const { page, call } = await pageAt(1);
  const key = (k) => page.keyboard.press(k);
  const notBody = async (what) => assert.equal((await focused(page)).body, false, what + ": the focus is on the page's body");
  await townsReport(page, call);

  // Apply in the query pane: the focus stays on Apply while the query runs and after.
  await page.click("[data-tab=data]");
  await st(page, () => window.orvaneStore.getState().setDataPane("query"));
  await page.focus("[data-testid=query-pane] button:text-is('Apply')");
  await key("Enter");
  await notBody("Apply running");
  await until(async () => !(await page.$("[data-testid=query-pane] button[aria-disabled=true]")), "the query applied");
  assert.equal((await focused(page)).text, "Apply");

  // The run-time prompt from Refresh: Escape gives the focus back to Refresh, and so does
  // Generate Preview, while the preview is made and after.
  // Entering the tab asks for the parameter when no preview is held for the report as it is.
  await page.click("[data-tab=preview]");
  await page.waitForSelector("[data-testid=preview-tab]");
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  if (await page.$("[data-testid=param-prompt]")) {
    await key("Escape");
    await page.waitForSelector("[data-testid=param-prompt]", { state: "detached" });
  }
  await page.focus("[data-testid=preview-tab] button[title=Refresh]");
  await key("Enter");
  await page.waitForSelector("[data-testid=param-prompt]");
  await until(() => focusInside(page, "[data-testid=param-prompt]"), "the prompt takes the focus");
  await key("Escape");
  await page.waitForSelector("[data-testid=param-prompt]", { state: "detached" });
  await focusWhere(page, (f) => f.title === "Refresh", "Escape gives the focus back to Refresh");
  await key("Enter");
  await page.waitForSelector("[data-testid=param-prompt]");
  await page.focus("[data-testid=param-prompt] button:text-is('Generate Preview')");
  await key("Enter");
  await page.waitForSelector("[data-testid=param-prompt]", { state: "detached" });
  await focusWhere(page, (f) => f.title === "Refresh", "Generate Preview gives the focus back to Refresh");
  await page.waitForFunction(() => /^Page 1 \/ [1-9]/.test(document.querySelector("[data-testid=page-of]")?.textContent ?? ""), null, { timeout: 180000 });
  assert.equal((await focused(page)).title, "Refresh", "the focus stays on Refresh once the preview is shown");

  // The report wizard: a pick in the table list keeps the focus on the table; a step keeps it on
  // Next; the relationship dialog gives it back to what opened it.
  await page.click("[data-tab=design]");
  await st(page, () => window.orvaneStore.getState().setReportWizardOpen(true));
  const wz = "[data-testid=report-wizard]";
  await page.waitForSelector(wz);
  await page.selectOption(`${wz} select[aria-label='Data source']`, towns.id);
  await page.waitForSelector(`${wz} [data-testid=wz-table-towns]`);
  await page.focus(`${wz} [data-testid=wz-table-towns]`);
  await key("Enter");
  await page.waitForSelector(`${wz} [data-testid=wz-info]`);
  await focusWhere(page, (f) => f.text.startsWith("towns"), "the focus stays on the table picked");
  await page.focus(`${wz} button:text-is('+ Add Table / View')`);
  await key("Enter");
  await page.focus(`${wz} [data-testid=wz-table-regions]`);
  await key("Enter");
  await page.waitForSelector("[data-testid=wz-relationship]");
  await until(() => focusInside(page, "[data-testid=wz-relationship]"), "the relationship dialog takes the focus");
  await page.focus("[data-testid=wz-relationship] button:text-is('Save')");
  await key("Enter");
  await page.waitForSelector("[data-testid=wz-relationship]", { state: "detached" });
  await focusWhere(page, (f) => f.text.startsWith("regions"), "the relationship dialog gives the focus back to the table that opened it");
  await page.focus(`${wz} [data-testid=wz-joined-regions] button:text-is('Edit Relationship')`);
  await key("Enter");
  await page.waitForSelector("[data-testid=wz-relationship]");
  await key("Escape");
  await page.waitForSelector("[data-testid=wz-relationship]", { state: "detached" });
  await focusWhere(page, (f) => f.text === "Edit Relationship", "Escape gives the focus back to Edit Relationship");
  await page.focus(`${wz} button:text-is('Next >')`);
  await key("Enter");
  await page.waitForFunction(() => document.querySelector("[data-testid=report-wizard] .kit-dialog-subtitle")?.textContent.startsWith("Step 2 of 4"));
  assert.equal((await focused(page)).text, "Next >", "a step keeps the focus on Next");
  await page.focus(`${wz} [aria-label='Available fields'] [role=option]`);
  await key("Enter");
  await notBody("a field moved to the chosen ones");
  // The list is drawn again; on a loaded machine the focus reaches the redrawn list a moment later.
  await until(() => focusInside(page, `${wz} [aria-label='Available fields']`), "the focus stays in the list of fields");
  await key("Escape");
  await page.waitForSelector("[data-testid=wizard-discard-confirm]");
  await page.click("[data-testid=wizard-discard-confirm] button:text-is('Discard')");
  await page.waitForSelector(wz, { state: "detached" });

  // A sub-report of the project opened from its Explorer entry by keys; Back to Main Report
  // leaves the focus on the main report's entry.
  const folder = join(run.home, "focus-project");
  mkdirSync(folder, { recursive: true });
  // The host asks for the path on the page that connected last.
  const answer = (d) => d.accept(join(folder, "towns"));
  for (const p of Object.values(pages)) p.page.on("dialog", answer);
  await st(page, () => window.orvaneStore.getState().saveReportAs());
  await page.waitForFunction(() => window.orvaneStore.getState().projectPath);
  for (const p of Object.values(pages)) p.page.off("dialog", answer);
  const sub = (await call("CreateProjectReport", "Regions")).ok;
  // The Explorer asks for the project's reports when it is drawn.
  await page.click("[data-tab=data]");
  await page.click("[data-tab=design]");
  const entry = `[data-testid=design-explorer] [data-report-key='${sub.key}']`;
  await page.waitForSelector(entry);
  await page.focus("[data-testid=design-explorer] [aria-label=Reports] [role=option][tabindex='0']");
  for (let i = 0; i < 5 && !(await page.evaluate((s) => document.activeElement === document.querySelector(s), entry)); i++) await key("ArrowDown");
  assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), entry), true, "the arrows reach the sub-report's entry");
  await key("Enter");
  const asked = await Promise.race([
    page.waitForSelector("[data-testid=discard-dialog]").then(() => true),
    page.waitForSelector("[data-testid=subreport-bar]").then(() => false),
  ]);
  if (asked) await page.click("[data-testid=discard-dialog] button:text-is('Discard')");
  await page.waitForSelector("[data-testid=subreport-bar]");
  await notBody("the sub-report opened");
  await page.focus("[data-testid=subreport-bar] button");
  await key("Enter");
  await page.waitForSelector("[data-testid=subreport-bar]", { state: "detached" });
  await until(async () => (await page.evaluate(() => document.activeElement?.getAttribute("data-report-key") ?? "")) !== "",
    "Back to Main Report leaves the focus on the main report's entry");
  const main = await page.evaluate(() => document.activeElement.closest(".ex-row")?.classList.contains("current"));
  assert.ok(main, "the entry focused is the main report's, now open");

  // Over a report with a map selected, the crosstab wizard takes the focus and gives it back.
  const r = (await call("GetReport")).ok;
  const title = r.bands.find((b) => b.type === "title") ?? r.bands[0];
  const placed = (await call("CreateElement", "map", title.id, 10, 2, 300, 120)).ok;
  const mapId = Object.entries(placed.elements).find(([, e]) => e.type === "map")[0];
  await st(page, ([rep, id]) => {
    window.orvaneStore.getState().setReport(rep);
    window.orvaneStore.getState().selectElement(id);
  }, [(await call("GetReport")).ok, mapId]);
  await page.focus("[data-testid=design-toolbar] button:text-is('Crosstab')");
  await key("Enter");
  await page.waitForSelector("[data-testid=crosstab-wizard]");
  await until(() => focusInside(page, "[data-testid=crosstab-wizard]"), "the crosstab wizard takes the focus");
  await key("Escape");
  await page.waitForSelector("[data-testid=crosstab-wizard]", { state: "detached" });
  await focusWhere(page, (f) => f.text === "Crosstab", "the crosstab wizard gives the focus back to the Crosstab tool");
});

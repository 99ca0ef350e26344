// What a new user meets in the first minutes, against the real program under a fresh HOME: every
// mark of the explorers, a dialog header and the completion lists draws without an emoji font;
// elements created at the page's right edge land inside the printable width; a map that the
// page has no room for is refused; an empty connection form is refused naming its fields.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, openReady } from "./harness.js";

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

const st = (fn, arg) => page.evaluate(fn, arg);
const report = async () => (await call("GetReport")).ok;
const bandOf = (r, type) => r.bands.find((b) => b.type === type);

async function freshReport(patch = {}) {
  // A test that failed half-way may have left a dialog open.
  await st(() => {
    const s = window.orvaneStore.getState();
    s.closeExpressionBuilder();
    s.setShowConnectionManager(false);
  });
  const r = (await call("NewReport", "First Minutes")).ok;
  if (Object.keys(patch).length) assert.ok((await call("SetReport", { ...r, ...patch })).ok);
  await st((rep) => window.orvaneStore.getState().setReport(rep), await report());
  await page.click("[data-tab=design]");
  await page.waitForSelector("[data-band-content]");
  return report();
}

// Whether fontconfig knows a font that draws the character: what the browser falls back to.
const covered = new Map();
function fontCovers(cp) {
  if (!covered.has(cp)) {
    const out = execFileSync("fc-list", [`:charset=${cp.toString(16)}`, "family"], { encoding: "utf8" });
    covered.set(cp, out.trim() !== "");
  }
  return covered.get(cp);
}

// Every character the region shows, in its text nodes and its generated content, that is an
// emoji or that no installed font draws (a "no glyph" box).
async function missingGlyphs(selector) {
  const chars = await page.evaluate((sel) => {
    const out = new Set();
    for (const root of document.querySelectorAll(sel)) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (n.parentElement?.closest("style, script, title")) continue;
        for (const c of n.textContent) out.add(c);
      }
      for (const el of [root, ...root.querySelectorAll("*")]) {
        for (const pseudo of ["::before", "::after"]) {
          const content = getComputedStyle(el, pseudo).content;
          if (content && content !== "none" && content !== "normal") for (const c of content.replace(/^"|"$/g, "")) out.add(c);
        }
      }
    }
    return [...out];
  }, selector);
  assert.ok(chars.length > 0, "nothing drawn in " + selector);
  return chars.filter((c) => /\p{Extended_Pictographic}|\p{Emoji_Presentation}/u.test(c) ||
    (c.codePointAt(0) > 0x7e && !/\s/.test(c) && !fontCovers(c.codePointAt(0))));
}

test("the explorers, a dialog header and the completion lists hold no emoji and no glyph without a font", async () => {
  // Fields of every type and a SQLite connection whose columns the data explorer lists.
  const db = join(run.home, "towns.sqlite");
  execFileSync("python3", ["-c", `import sqlite3; c = sqlite3.connect(${JSON.stringify(db)}); c.execute("create table towns (id integer, name text, founded date, area real, big boolean)"); c.commit()`]);
  const saved = (await call("SaveConnection", { id: "", name: "Towns", provider: "sqlite", database: db, options: {} })).ok;
  assert.ok(saved?.id, "the SQLite connection is saved");
  const types = ["text", "integer", "double", "boolean", "date", "geometry", "unknown"];
  await freshReport();
  await st((id) => {
    const s = window.orvaneStore.getState();
    return s.refreshConnections().then(() => s.setSelectedConnectionId(id));
  }, saved.id);
  await page.waitForFunction(() => window.orvaneStore.getState().report?.query?.connectionId);
  await st((fields) => {
    const s = window.orvaneStore.getState();
    s.setReport({ ...s.report, fields });
  }, types.map((t) => ({ id: "f-" + t, name: "f_" + t, dataType: t })));
  await page.waitForSelector("[data-testid=design-explorer] [data-field=f_text]");
  assert.deepEqual(await missingGlyphs("[data-testid=design-explorer]"), []);

  await page.click("[data-tab=data]");
  await page.locator("[data-testid=explorer-tree] [data-schema]").first().click();
  await page.locator("[data-testid=explorer-tree] [data-table=towns] .dx-name").click();
  await page.waitForSelector("[data-testid=explorer-tree] [data-column=area]");
  assert.deepEqual(await missingGlyphs(".data-explorer"), []);

  // The SQL editor's completion list after WHERE offers the table's bare columns.
  await page.click(".query-pane button:text-is('Edit SQL')");
  await page.waitForSelector(".cm-content[aria-label='SQL editor']");
  await page.click(".cm-content");
  await page.keyboard.press("Control+a");
  await page.keyboard.type("SELECT * FROM towns WHERE ar");
  const labels = () => page.$$eval(".cm-tooltip-autocomplete li .cm-completionLabel", (ls) => ls.map((l) => l.textContent));
  await page.waitForFunction(() => [...document.querySelectorAll(".cm-tooltip-autocomplete li")].some((x) => x.textContent.includes("area")))
    .catch(async () => assert.fail("offered: " + (await labels()).join(", ")));
  assert.deepEqual(await missingGlyphs(".cm-tooltip-autocomplete"), []);
  // Every option carries one of the page's own glyphs, drawn (not an empty box).
  const marks = await page.$$eval(".cm-tooltip-autocomplete li", (ls) => ls.map((l) => {
    const svg = l.querySelector("svg.cm-completionMark");
    return [l.querySelector(".cm-completionLabel")?.textContent, svg?.getAttribute("data-glyph") ?? "", svg?.querySelectorAll("path, rect, ellipse, circle").length ?? 0];
  }));
  assert.ok(marks.length > 0);
  for (const [label, glyph, shapes] of marks) assert.ok(glyph && shapes > 0, `${label}: ${glyph} with ${shapes} shapes`);
  assert.equal(marks.find(([l]) => l === "area")?.[1], "text");
  await page.keyboard.press("Escape");
  await page.click(".query-pane button:text-is('Visual Mode')");
  await page.click("[data-testid=visual-mode-confirm] button:text-is('Discard')");

  // The Connection Manager's header and its list.
  await st(() => window.orvaneStore.getState().setShowConnectionManager(true));
  await page.waitForSelector("[data-testid=connection-manager]");
  assert.deepEqual(await missingGlyphs("[data-testid=connection-manager] .kit-dialog-header, [data-testid=connection-manager] .kit-list-item"), []);
  await st(() => window.orvaneStore.getState().setShowConnectionManager(false));

  // The expression builder's explorer and its completion list.
  await page.click("[data-tab=design]");
  await st((fields) => window.orvaneStore.getState().openExpressionBuilder({ value: "", title: "Check", fields, onApply: () => {} }),
    types.map((t) => ({ name: "f_" + t, dataType: t, className: "" })));
  const builder = "[data-testid=expression-builder]";
  await page.waitForSelector(builder);
  await page.click(`${builder} [data-testid=expr-editor]`);
  await page.keyboard.type("$F{f_");
  await page.waitForSelector(`${builder} [data-testid=expr-completion] [role=option]`);
  assert.deepEqual(await missingGlyphs(`${builder} .eb-explorer, ${builder} .kit-dialog-header, ${builder} [data-testid=expr-completion]`), []);
  await st(() => window.orvaneStore.getState().closeExpressionBuilder());
});

test("a crosstab, a barcode and a sub-report created at the right edge land inside the printable width", async () => {
  const r = await freshReport();
  const detail = bandOf(r, "detail");
  const width = r.page.width - r.page.marginLeft - r.page.marginRight;
  await call("UpdateBand", { ...detail, height: 200 });
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  await page.click("[data-tab=design]");

  // The barcode with its tool, clicked near the right edge of the detail band.
  const box = await page.locator(`[data-band-content="${detail.id}"]`).boundingBox();
  await st(() => window.orvaneStore.getState().setDesignTool("barcode"));
  await page.mouse.click(box.x + box.width - 6, box.y + 20);
  // The crosstab and the sub-report as their wizards create them, at the right edge.
  for (const [type, w, h] of [["crosstab", 420, 160], ["subreport", 400, 80]]) {
    await st(([type, band, x, w, h]) => window.orvaneStore.getState().createElementAt(type, band, x, 40, w, h), [type, detail.id, width - 4, w, h]);
  }
  const after = await report();
  for (const type of ["barcode", "crosstab", "subreport"]) {
    const el = Object.values(after.elements).find((e) => e.type === type);
    assert.ok(el, type + " created");
    assert.ok(el.bounds.x >= 0 && el.bounds.x + el.bounds.width <= width + 0.5,
      `${type} at ${el.bounds.x} + ${el.bounds.width} runs past ${width}`);
  }
  const issues = (await call("ValidateReport")).ok ?? [];
  assert.deepEqual(issues.filter((i) => i.code === "outside_page" || i.code === "boundary_overlap"), []);

  // Two Insert menu fields land side by side in the page footer, and Page X of Y reads as it prints.
  const footer = bandOf(after, "pageFooter");
  const ids = [];
  for (const preset of ["pageXofY", "dateTime"]) ids.push(await st((p) => window.orvaneStore.getState().insertPresetTextField(p), preset));
  const placed = await report();
  const [a, b] = ids.map((id) => placed.elements[id].bounds);
  assert.ok(a.x + a.width <= b.x || b.y >= a.y + a.height, `the inserts overlap: ${JSON.stringify([a, b])}`);
  assert.ok(bandOf(placed, "pageFooter").height >= Math.max(a.y + a.height, b.y + b.height), "the footer holds both");
  assert.equal(footer.id, placed.elements[ids[0]].bandId);
  await page.waitForFunction((id) => document.querySelector(`[data-element-id="${id}"]`)?.textContent.includes("Page 1 of 1"), ids[0])
    .catch(async () => assert.fail("the canvas shows " + await page.textContent(`[data-element-id="${ids[0]}"]`)));
});

test("a map inserted into a full Summary band is refused with the page's message; the band stays within the page", async () => {
  const fields = [{ id: "lat", name: "lat", dataType: "double", class: "java.lang.Double" }, { id: "lon", name: "lon", dataType: "double", class: "java.lang.Double" }];
  const r = await freshReport({ fields });
  const summary = bandOf(r, "summary");
  const room = r.page.height - r.page.marginTop - r.page.marginBottom;
  await call("UpdateBand", { ...summary, height: room - 40 });
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  await page.click("[data-tab=design]");
  const before = Object.keys((await report()).elements).length;

  // A click near the foot of the band: the map's 300 points would take the band past the page.
  await st(([band, y]) => {
    const s = window.orvaneStore.getState();
    s.setPendingCreate(band, { x: 0, y });
    s.setFlag("mapWizardOpen", true);
  }, [summary.id, room - 60]);
  const dialog = "[data-testid=map-wizard]";
  await page.waitForSelector(dialog);
  await page.check(`${dialog} input[type=radio][value=reportDataset]`);
  await page.selectOption(`${dialog} select[aria-label='Location Source']`, "coordinates");
  await page.selectOption(`${dialog} select[aria-label='Latitude Field']`, "lat");
  await page.selectOption(`${dialog} select[aria-label='Longitude Field']`, "lon");
  await page.click(`${dialog} button:text-is('Insert Map')`);
  await page.waitForFunction((d) => document.querySelector(d)?.textContent.includes("the page has no room below the Summary band"), dialog)
    .catch(async () => assert.fail("the dialog reads: " + await page.textContent(dialog)));

  const after = await report();
  assert.equal(Object.keys(after.elements).length, before, "no map was added");
  assert.equal(bandOf(after, "summary").height, room - 40);
  await page.click(`${dialog} button:text-is('Cancel')`);
});

test("an empty connection form is refused naming its fields; the SQLite help line is one paragraph", async () => {
  await st(() => window.orvaneStore.getState().setShowConnectionManager(true));
  const dialog = "[data-testid=connection-manager]";
  await page.waitForSelector(dialog);
  const listed = (await call("ListConnections")).ok.length;
  const dirty = await st(() => window.orvaneStore.getState().dirty);
  await page.locator(dialog).getByRole("button", { name: "New Connection", exact: true }).first().click();
  await page.locator(dialog).getByRole("button", { name: "Save", exact: true }).click();
  await page.waitForSelector(`${dialog} [data-testid=cm-error]`);
  assert.equal(await page.locator(`${dialog} [data-testid=cm-error]`).innerText(), "Database and Username are required.");
  assert.equal((await call("ListConnections")).ok.length, listed, "nothing was saved");
  assert.equal(await st(() => window.orvaneStore.getState().dirty), dirty, "the report's Modified mark is untouched");

  await page.click("[data-testid=type-picker]");
  await page.locator("[data-testid=type-list]").getByRole("option", { name: "SQLite / GeoPackage", exact: true }).click();
  const note = page.locator(`${dialog} .cm-hint`).filter({ hasText: ".gpkg files" });
  const lines = await note.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  });
  assert.ok(lines <= 2, `the help line runs over ${lines} lines`);
  await st(() => window.orvaneStore.getState().setShowConnectionManager(false));
});

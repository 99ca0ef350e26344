// The Design tab against the real program: gestures are one undo step each, drops insert bound
// fields, frames adopt what is dropped in them, shortcuts leave form controls alone, themes
// preview and apply, and pictures are never fetched by the page itself.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { isDeepStrictEqual } from "node:util";
import { startProgram, launchBrowser, callIn, openReady, statusText, opId, until } from "./harness.js";

let run, browser, page, call;
const calls = [];

const idOf = (name) => String(opId(name));
const sent = (name) => calls.filter((id) => id === idOf(name)).length;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  page.on("request", (r) => {
    const m = /\/__orvane\/call\/(\d+)$/.exec(r.url());
    if (m) calls.push(m[1]);
  });
  call = callIn(page);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

// A fresh report in the service, then the page reloads it and shows the Design tab.
async function freshReport() {
  const r = (await call("NewReport", "Design E2E")).ok;
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready", null, { timeout: 60000 });
  await page.click("[data-tab=design]");
  await page.waitForSelector("[data-band-content]");
  return r;
}
const report = async () => (await call("GetReport")).ok;
const bandOf = (r, type) => r.bands.find((b) => b.type === type);
async function contentBox(bandId) {
  return page.locator(`[data-band-content="${bandId}"]`).boundingBox();
}
// A pause in which a call that should not be made would have been: for what must not happen.
const settle = () => page.waitForTimeout(300);

test("a drawn rectangle dragged over 200 moves is one gesture and one undo step", async () => {
  const r = await freshReport();
  const detail = bandOf(r, "detail");
  await call("UpdateBand", { ...detail, height: 200 });
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready");
  await page.click("[data-tab=design]");
  const box = await contentBox(detail.id);
  await page.hover("text=Shapes ▾");
  await page.click(".tb-drop-list >> text=Rectangle");
  await page.mouse.move(box.x + 40, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + 140, box.y + 80, { steps: 5 });
  await page.mouse.up();
  await page.waitForSelector("[data-type=rectangle]");
  const drawn = Object.values((await report()).elements).find((e) => e.type === "rectangle");
  assert.ok(drawn, "the rectangle was created");

  const el = await page.locator("[data-type=rectangle]").boundingBox();
  const cx = el.x + el.width / 2;
  const cy = el.y + el.height / 2;
  // Press and release without movement: nothing is sent.
  calls.length = 0;
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  await page.mouse.up();
  await settle();
  assert.equal(sent("BeginGesture") + sent("UpdateElementsSilent") + sent("UpdateElement"), 0);

  calls.length = 0;
  await page.mouse.down();
  await page.mouse.move(cx + 100, cy + 40, { steps: 200 });
  await page.mouse.up();
  await until(async () => !isDeepStrictEqual((await report()).elements[drawn.id].bounds, drawn.bounds), "the drag reached the program");
  await settle();
  assert.equal(sent("BeginGesture"), 1);
  assert.equal(sent("UpdateElementsSilent"), 1);
  const moved = (await report()).elements[drawn.id];
  assert.notDeepEqual(moved.bounds, drawn.bounds);

  await page.click("button[title='Undo (Ctrl+Z)']");
  await until(async () => isDeepStrictEqual((await report()).elements[drawn.id].bounds, drawn.bounds), "the undo");

  // Delete or an arrow key with the focus on the Snap check box changes no element.
  await page.locator("[data-type=rectangle]").click();
  const before = (await report()).elements[drawn.id];
  await page.locator("label:has-text('Snap') input").focus();
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Delete");
  await settle();
  assert.deepEqual((await report()).elements[drawn.id], before);
});

// A synthetic drag and drop at a point of the band, with the given data.
async function drop(bandId, dx, dy, data) {
  return page.evaluate(([id, x, y, d]) => {
    const node = document.querySelector(`[data-band-content="${id}"]`);
    const r = node.getBoundingClientRect();
    const dt = new DataTransfer();
    for (const [k, v] of Object.entries(d)) dt.setData(k, v);
    const at = { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + x, clientY: r.top + y };
    const over = new DragEvent("dragover", at);
    node.dispatchEvent(over);
    if (!over.defaultPrevented) return false;
    node.dispatchEvent(new DragEvent("drop", at));
    return true;
  }, [bandId, dx, dy, data]);
}
const FIELD = "application/x-orvane-report-field";

test("fields dropped on bands become bound text fields; plain text is refused", async () => {
  const r = await freshReport();
  const detail = bandOf(r, "detail");
  const summary = bandOf(r, "summary");
  const zoom = 1;
  assert.equal(await drop(detail.id, 64, 8, { [FIELD]: JSON.stringify({ name: "city", kind: "field" }), "text/plain": "x" }), true);
  await until(async () => Object.values((await report()).elements).some((e) => e.name === "city"), "the dropped field");
  let els = Object.values((await report()).elements);
  const city = els.find((e) => e.name === "city");
  assert.deepEqual(city.binding, { type: "field", field: "city" });
  assert.deepEqual([city.bandId, city.bounds.x, city.bounds.y], [detail.id, 64 / zoom, 8 / zoom]);

  await drop(detail.id, 200, 8, { [FIELD]: JSON.stringify({ name: "total", kind: "variable" }) });
  await until(async () => Object.values((await report()).elements).some((e) => e.name === "total"), "the dropped variable");
  els = Object.values((await report()).elements);
  assert.deepEqual(els.find((e) => e.name === "total").binding, { type: "variable", variable: "total" });

  calls.length = 0;
  assert.ok(summary, "a new report has a summary band");
  {
    await drop(summary.id, 10, 4, { [FIELD]: JSON.stringify({ name: "margin", kind: "calculated" }) });
    await settle();
    assert.equal(sent("AddElement"), 0, "a calculated field on Summary opens the total wizard instead");
    const wizard = await page.evaluate(() => {
      const st = window.orvaneStore.getState();
      return [st.totalWizardOpen, st.totalWizardFieldName, st.totalWizardPreferredScope];
    });
    assert.deepEqual(wizard, [true, "margin", "Report"]);
  }
  assert.equal(await drop(detail.id, 10, 10, { "text/plain": JSON.stringify({ name: "x", kind: "field" }) }), false);
});

test("an element whose centre is in a visible frame becomes its child, and leaves it again", async () => {
  const r = await freshReport();
  const detail = bandOf(r, "detail");
  await call("UpdateBand", { ...detail, height: 200 });
  const withFrame = (await call("CreateElement", "frame", detail.id, 200, 16, 160, 120)).ok;
  const frameId = Object.keys(withFrame.elements)[0];
  const withText = (await call("CreateElement", "staticText", detail.id, 16, 16, 64, 24)).ok;
  const textId = Object.keys(withText.elements).find((id) => id !== frameId);
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready");
  await page.click("[data-tab=design]");
  const el = await page.locator(`[data-element-id="${textId}"]`).boundingBox();
  await page.mouse.move(el.x + 10, el.y + 10);
  await page.mouse.down();
  await page.mouse.move(el.x + 10 + 240, el.y + 10 + 32, { steps: 10 });
  await page.mouse.up();
  await until(async () => (await report()).elements[textId].parentElementId === frameId, "the text in the frame");
  let t = (await report()).elements[textId];
  assert.equal(t.parentElementId, frameId);
  assert.deepEqual([t.bounds.x, t.bounds.y], [256 - 200, 48 - 16]);

  const inside = await page.locator(`[data-element-id="${textId}"]`).boundingBox();
  await page.mouse.move(inside.x + 10, inside.y + 10);
  await page.mouse.down();
  await page.mouse.move(inside.x + 10 + 200, inside.y + 10, { steps: 10 });
  await page.mouse.up();
  await until(async () => ((await report()).elements[textId].parentElementId ?? "") === "", "the text out of the frame");
  t = (await report()).elements[textId];
  assert.equal(t.parentElementId ?? "", "");
  assert.deepEqual([t.bounds.x, t.bounds.y], [456, 48]);
});

test("previewing a theme colours the bands; Cancel restores them; Apply is one undo step", async () => {
  const r = await freshReport();
  const detail = bandOf(r, "detail");
  const bg = () => page.locator(`[data-band-content="${detail.id}"]`).evaluate((n) => getComputedStyle(n).backgroundColor);
  const own = await bg();
  await page.click(".toolbar >> text=Theme");
  await page.click("[data-theme=dark]");
  await page.waitForFunction((id) => getComputedStyle(document.querySelector(`[data-band-content="${id}"]`)).backgroundColor === "rgb(30, 30, 30)", detail.id);
  await page.click(".td-foot >> text=Cancel");
  assert.equal(await bg(), own);
  assert.equal((await call("IsDirty")).ok, false);

  await page.click(".toolbar >> text=Theme");
  await page.click("[data-theme=dark]");
  await page.click(".td-foot >> text=Apply");
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Applied theme: dark");
  await page.waitForSelector("[data-testid=styles-panel]");
  assert.equal((await report()).themeName, "dark");
  await page.click("button[title='Undo (Ctrl+Z)']");
  await until(async () => (await report()).themeName !== "dark", "the theme undone");
});

test("an image naming a loopback web address is never fetched by the page", async () => {
  const hits = [];
  const server = createServer((req, res) => {
    hits.push(req.headers["user-agent"] || "");
    res.writeHead(404).end();
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const url = `http://127.0.0.1:${server.address().port}/logo.png`;
  const pageHits = [];
  const onRequest = (req) => req.url().startsWith(url) && pageHits.push(req.url());
  page.on("request", onRequest);
  try {
    const r = await freshReport();
    const detail = bandOf(r, "detail");
    const created = (await call("CreateElement", "image", detail.id, 8, 8, 120, 60)).ok;
    const id = Object.keys(created.elements)[0];
    await call("UpdateElement", { ...created.elements[id], onErrorType: "Icon", imageSource: "URL", binding: { type: "literal", literal: url }, expression: "" });
    await page.reload();
    await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready");
    await page.click("[data-tab=design]");
    await page.waitForFunction((eid) => document.querySelector(`[data-element-id="${eid}"]`)?.textContent.includes("▢"), id);
    const text = await page.locator(`[data-element-id="${id}"]`).textContent();
    assert.ok(text.includes(url), text);
    assert.deepEqual(pageHits, []);
    assert.ok(hits.every((ua) => !/Chrome|HeadlessChrome/.test(ua)), hits.join());
  } finally {
    page.off("request", onRequest);
    server.close();
  }
  assert.ok((await statusText(page)) !== null);
});

test("two validation findings read 2 warnings; a row with an element selects it, one without changes nothing", async () => {
  const r = await freshReport();
  const detail = bandOf(r, "detail");
  // An element wholly right of the page, and a query naming a parameter the report lacks.
  // A new element is kept inside the page, so it is moved out afterwards.
  const made = (await call("CreateElement", "staticText", detail.id, 0, 2, 40, 16)).ok;
  const id = Object.keys(made.elements)[0];
  const created = (await call("UpdateElement", { ...made.elements[id], bounds: { ...made.elements[id].bounds, x: 4000 } })).ok;
  await call("SetReport", { ...created, queryString: "select * from towns where region = $P{Region}" });
  const found = (await call("ValidateReport")).ok;
  assert.equal(found.length, 2, JSON.stringify(found));
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready");
  await page.click("[data-tab=design]");
  await page.hover(".design-toolbar >> text=Report ▾");
  await page.click(".tb-drop-list >> text=Validate");
  await page.waitForSelector("[data-testid=validation-panel]");
  assert.equal(await page.textContent("[data-testid=validation-count]"), "2 warnings");
  const selected = () => page.evaluate(() => window.orvaneStore.getState().selectedElementIds);
  const rows = page.locator("[data-testid=validation-panel] .vp-row");
  const withElement = found.findIndex((f) => f.elementId === id);
  assert.ok(withElement >= 0, JSON.stringify(found));
  await rows.nth(withElement).click();
  assert.deepEqual(await selected(), [id]);
  await rows.nth(1 - withElement).click();
  await settle();
  assert.deepEqual(await selected(), [id]);
});

test("the summary dialog shows the service's report summary", async () => {
  await freshReport();
  const summary = (await call("ReportSummary")).ok;
  await page.hover(".design-toolbar >> text=Report ▾");
  await page.click(".tb-drop-list >> text=Summary…");
  const dialog = page.locator("[data-testid=summary-dialog]");
  await dialog.locator(".summary-row").first().waitFor();
  const rows = await dialog.locator(".summary-row").evaluateAll((ns) => ns.map((n) => [n.querySelector("dt").textContent, n.querySelector("dd").textContent]));
  const want = Object.fromEntries(rows);
  assert.equal(want["Report Name"], summary.reportName);
  assert.equal(want["Page Size"], `${Math.round(summary.pageWidth)} × ${Math.round(summary.pageHeight)} px`);
  assert.equal(want["Bands"], String(summary.bandCount));
  assert.equal(want["Objects"], String(summary.objectCount));
  assert.equal(want["Orientation"], summary.orientation || "—");
  await dialog.locator("text=Close").last().click();
});

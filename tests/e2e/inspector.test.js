// The property inspector against the real program: every control's change is one call on the
// application service, read back with GetReport.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, callsInFlight, openReady } from "./harness.js";

let run, browser, page, call, inFlight;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  inFlight = callsInFlight(page);
  // Tall enough for a whole element panel, whatever the layout of the Design tab around it.
  await page.setViewportSize({ width: 1440, height: 4000 });
  call = callIn(page);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

// The store of the page: a fresh report, the Design tab, and a selection.
const fresh = async (name) => {
  const r = (await call("NewReport", name)).ok;
  await page.evaluate((rep) => {
    const s = window.orvaneStore;
    s.getState().setReport(rep);
    s.setState({ mainTab: "design" });
  }, r);
  return r;
};
const select = (patch) => page.evaluate((p) => window.orvaneStore.setState({
  selectedElementId: null, selectedElementIds: [], selectedGroupId: null, selectedBandId: null,
  selectedCalculatedFieldId: null, selectedVariableId: null, ...p,
}), patch);
// Selection the way a user makes it: a click on the element's box or on the band's name beside
// the canvas, then the inspector shows that object.
const clickElement = async (id) => {
  const box = page.locator(`[data-element-id="${id}"]`);
  await box.waitFor();
  await box.click({ position: { x: 4, y: 4 } });
  await page.waitForFunction((eid) => window.orvaneStore.getState().selectedElementId === eid, id);
};
const clickBand = async (id) => {
  await page.locator(`[data-band-name="${id}"]`).click();
  await page.waitForFunction((bid) => window.orvaneStore.getState().selectedBandId === bid, id);
};
const useAnswer = (report) => page.evaluate((r) => window.orvaneStore.getState().setReport(r), report);
const stored = async () => (await call("GetReport")).ok;
const detailOf = (r) => r.bands.find((b) => b.type === "detail");
// Save As through the page's path prompt; answers the project folder the service chose.
const saveAs = async (name) => {
  const folder = join(run.home, name);
  mkdirSync(folder, { recursive: true });
  page.once("dialog", (d) => d.accept(join(folder, name)));
  const saved = await call("SaveReportAs");
  assert.ok(saved.ok, JSON.stringify(saved).slice(0, 300));
  return (await call("GetProjectPath")).ok;
};
// Waits until the page's queue has drained: no call of the page unanswered and the stored report
// unchanged for 600 ms (commits queue one after another, each sent once the one before is
// answered; a slow answer is in flight meanwhile, not a pause).
const settle = async () => {
  let last = "";
  let same = 0;
  for (let i = 0; i < 400 && same < 4; i++) {
    const now = JSON.stringify(await stored());
    same = now === last && inFlight() === 0 ? same + 1 : 0;
    last = now;
    await page.waitForTimeout(150);
  }
};

// Polls the stored report until `pick` gives `want`, for up to a minute; answers the last value.
const storedUntil = async (pick, want) => {
  let value;
  for (let i = 0; i < 600; i++) {
    value = pick(await stored());
    if (value === want) break;
    await page.waitForTimeout(100);
  }
  return value;
};

test("band height, theme background and summary flags", async () => {
  const r = await fresh("Bands");
  const detail = detailOf(r);
  await clickBand(detail.id);
  const height = page.locator("[data-testid=band-height]");
  await height.fill("0");
  await settle();
  assert.equal(detailOf(await stored()).height, 1);

  await page.evaluate(() => window.orvaneStore.getState().applyTheme("dark"));
  await page.evaluate(() => window.orvaneStore.setState({ rightInspectorTab: "properties" }));
  await clickBand(detail.id);
  const theme = page.locator("[data-testid=band-use-theme]");
  if (await theme.isChecked()) {
    await theme.click();
    await settle();
  }
  await theme.click();
  await settle();
  const band = detailOf(await stored());
  assert.equal(band.backgroundColor, "#1E1E1E");
  assert.equal(band.borderColor ?? "", "");
  assert.equal(band.borderWidth ?? 0, 0);
  assert.equal(band.useThemeBackground, true);
});

test("typing and clicking at once keep every change, and a toggle is one undo step", async () => {
  const r = await fresh("Text");
  const answer = (await call("CreateElement", "staticText", detailOf(r).id, 10, 5, 200, 20)).ok;
  await useAnswer(answer);
  const id = Object.keys(answer.elements)[0];
  await clickElement(id);
  await page.locator("[data-testid=static-text]").fill("");
  await page.locator("[data-testid=static-text]").pressSequentially("Quarterly revenue", { delay: 0 });
  await page.locator("[data-testid=font-bold]").click();
  await settle();
  const el = (await stored()).elements[id];
  assert.equal(el.text, "Quarterly revenue");
  assert.equal(el.font.bold, true);

  await page.locator("[data-testid=font-italic]").click();
  await settle();
  assert.equal((await stored()).elements[id].font.italic, true);
  const undone = (await call("Undo")).ok.elements[id];
  assert.equal(undone.font.italic, false);
  assert.equal(undone.font.bold, true);
  assert.equal(undone.text, "Quarterly revenue");
});

test("a group name typed without delay is stored whole", async () => {
  await fresh("Groups");
  const withGroup = (await call("AddGroup", { name: "G", fieldName: "", expression: "$F{region}" })).ok;
  await useAnswer(withGroup);
  const group = withGroup.groups[0];
  await select({ selectedGroupId: group.id });
  const name = page.locator("[data-testid=group-name]");
  await name.fill("");
  await name.pressSequentially("RegionGroup", { delay: 0 });
  assert.equal(await storedUntil((r) => r.groups[0].name, "RegionGroup"), "RegionGroup");
});

test("a field bound to a total keeps its variable binding when Bound is clicked, and the report compiles", async () => {
  const r = await fresh("Totals");
  const withField = (await call("SetReport", { ...r, fields: [{ name: "amount", class: "java.math.BigDecimal" }] })).ok;
  await useAnswer(withField);
  const placed = await call("AddTotal", { fieldName: "amount", calculation: "Sum", scope: "Report", groupId: "", label: "Total" });
  assert.ok(placed.ok, JSON.stringify(placed).slice(0, 300));
  await useAnswer(placed.ok);
  const variable = placed.ok.variables.find((v) => v.calculation && v.calculation !== "Nothing");
  const [id] = Object.entries(placed.ok.elements).find(([, e]) => e.type === "field" && e.binding?.variable === variable.name);
  await clickElement(id);
  await page.locator("[data-testid=binding-mode] >> text=Bound").click();
  await settle();
  assert.deepEqual((await stored()).elements[id].binding, { type: "variable", variable: variable.name });

  await saveAs("totals-project");
  const compiled = (await call("CompileReport")).ok;
  assert.equal(compiled.ok, true, JSON.stringify(compiled).slice(0, 500));
});

test("the calculated-field panel applies only a changed field and shows the service's refusal", async () => {
  const r = await fresh("Calc");
  const withField = (await call("SetReport", { ...r, fields: [{ name: "amount", class: "java.math.BigDecimal" }] })).ok;
  const withCalc = (await call("UpsertCalculatedField", { id: "", name: "Double", expression: "amount * 2", type: "Decimal", language: "calc" })).ok;
  assert.ok(withCalc && withField);
  await useAnswer(withCalc);
  const calc = withCalc.calculatedFields[0];
  await select({ selectedCalculatedFieldId: calc.id });
  const apply = page.locator("[data-testid=calc-apply]");
  assert.equal(await apply.isDisabled(), true);
  await page.locator("[data-testid=calc-expression]").fill("nosuchfield * 2");
  assert.equal(await apply.isDisabled(), false);
  await apply.click();
  await page.waitForSelector("[data-testid=calc-error]");
  assert.ok((await page.textContent("[data-testid=calc-error]")).length > 0);
  assert.equal((await stored()).calculatedFields[0].expression, "amount * 2");
});

test("the subreport editor lists sibling reports, maps parameters and leaves a report that compiles", async () => {
  const r = await fresh("Main");
  const withField = (await call("SetReport", { ...r, fields: [{ name: "region", class: "java.lang.String" }] })).ok;
  await useAnswer(withField);
  const folder = await saveAs("sub-project");
  const live = (await call("CreateProjectReport", "Live Detail")).ok;
  const old = (await call("CreateProjectReport", "Old Detail")).ok;
  const liveFile = join(folder, "reports", live.key + ".json");
  const sibling = JSON.parse(readFileSync(liveFile, "utf8"));
  sibling.parameters = [...(sibling.parameters ?? []), { id: "p1", name: "RegionParam", type: "Text" }, { id: "p2", name: "YearParam", type: "Text" }];
  writeFileSync(liveFile, JSON.stringify(sibling));
  const created = (await call("CreateElement", "subreport", detailOf(withField).id, 10, 5, 300, 60)).ok;
  const [id, element] = Object.entries(created.elements).find(([, e]) => e.type === "subreport");
  const bound = (await call("UpdateElement", { ...element, subreportReportKey: old.key, subreportPath: old.relativePath })).ok;
  rmSync(join(folder, "reports", old.key + ".json"));
  await useAnswer(bound);
  await clickElement(id);

  const picker = page.locator("[data-testid=subreport-report]");
  await page.waitForFunction((k) => [...document.querySelectorAll("[data-testid=subreport-report] option")].some((o) => o.value === k), live.key);
  const options = await picker.evaluate((s) => [...s.options].map((o) => [o.value, o.textContent, o.disabled]));
  assert.deepEqual(options.find(([v]) => v === live.key), [live.key, "Live Detail", false]);
  assert.ok(options.some(([v, t]) => v === old.key && t.endsWith(" (missing)")), JSON.stringify(options));
  assert.ok(!options.some(([v]) => v === (withField.artifactBase || "main") && v !== old.key && v !== live.key && v !== ""), "the main report is left out");

  await picker.selectOption(live.key);
  await settle();
  const chosen = (await stored()).elements[id];
  assert.equal(chosen.subreportReportKey, live.key);
  assert.equal(chosen.subreportPath, "reports/" + live.key + ".jasper");
  assert.equal(chosen.name, "Live Detail");

  await page.waitForFunction(() => [...document.querySelectorAll("[data-testid=mapping-target] option")].some((o) => o.value === "RegionParam"));
  for (const target of ["RegionParam", "YearParam", "RegionParam"]) {
    await page.locator("[data-testid=mapping-main]").selectOption("region");
    await page.locator("[data-testid=mapping-target]").selectOption(target);
    await page.locator("[data-testid=mapping-add]").click();
    await settle();
  }
  const mappings = (await stored()).elements[id].subreportParameters;
  assert.deepEqual(mappings.map((m) => m.subreportParameter), ["YearParam", "RegionParam"]);
  assert.deepEqual(mappings[1].source, { type: "field", field: "region" });

  assert.ok((await call("SaveReport")).ok);
  const compiled = (await call("CompileReport")).ok;
  assert.equal(compiled.ok, true, JSON.stringify(compiled).slice(0, 500));
});

test("Browse… in the image editor stores the project-relative picture", async () => {
  const r = await fresh("Pictures");
  const folder = await saveAs("image-project");
  mkdirSync(join(folder, "images"), { recursive: true });
  // A one-pixel PNG.
  writeFileSync(join(folder, "images", "logo.png"), Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64"));
  const created = (await call("CreateElement", "image", detailOf(r).id, 10, 5, 80, 40)).ok;
  const [id] = Object.entries(created.elements).find(([, e]) => e.type === "image");
  await useAnswer(created);
  await clickElement(id);
  await page.locator("[data-testid=image-source]").selectOption("Static");
  await settle();
  page.once("dialog", (d) => d.accept(join(folder, "images", "logo.png")));
  await page.locator("[data-testid=image-browse]").click();
  await settle();
  const el = (await stored()).elements[id];
  assert.deepEqual(el.binding, { type: "literal", literal: "images/logo.png" });
  assert.equal(el.imageSource, "Static");
  assert.match((await call("LoadImagePreview", "images/logo.png")).ok, /^data:image\/png;base64,/);
  // The canvas draws the stored picture itself, as a data: address inside the element's box.
  const picture = page.locator(`[data-element-id="${id}"] img`);
  await picture.waitFor();
  assert.match(await picture.getAttribute("src"), /^data:image\/png;base64,/);
  assert.equal(await picture.evaluate((img) => img.complete && img.naturalWidth), 1);
});

test("a rule the report refuses is refused in the rule dialog with the report's message", async () => {
  const r = await fresh("Rules");
  const withField = (await call("SetReport", { ...r, fields: [{ name: "amount", class: "java.lang.Double" }] })).ok;
  const created = (await call("CreateElement", "field", detailOf(withField).id, 10, 10, 120, 20)).ok;
  await useAnswer(created);
  const [id] = Object.entries(created.elements).find(([, e]) => e.type === "field");
  await clickElement(id);
  await page.locator("[data-testid=rule-list] >> text=Add Rule").click();
  const dialog = page.locator("[data-testid=rule-dialog]");
  await dialog.locator("select[aria-label=Field]").selectOption("amount");
  await dialog.locator("select[aria-label=Operator]").selectOption(">");
  await dialog.locator("input[aria-label=Value]").fill("abc");
  await dialog.locator("label.fld-check:has-text('Bold') input").check();
  await dialog.locator("button:has-text('Save')").click();
  await page.waitForSelector("[data-testid=rule-error]");
  const shown = await page.textContent("[data-testid=rule-error]");
  const rule = { id: "r", conditions: [{ field: "amount", operator: ">", value: "abc" }], bold: true };
  const message = (await call("CheckConditionalFormatRule", rule)).ok;
  assert.ok(message.length > 0);
  assert.equal(shown, message);
  // The dialog stays open and the element keeps no rule.
  assert.equal(await dialog.isVisible(), true);
  assert.deepEqual((await stored()).elements[id].conditionalFormatting ?? [], []);
});

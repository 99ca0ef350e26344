// The template dialog against the real program: the built-in templates in the catalogue's order
// with "GIS Report" preselected, Create opening the Design tab, then File → Save As through the
// host's path prompt.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, openReady } from "./harness.js";

let run, browser, page;

before(async () => {
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});

test("a report from the GIS template is created and saved from the menus", async () => {
  const catalogue = (await callIn(page)("ListTemplatesWithPreviews")).ok;
  assert.ok(catalogue.length >= 15, `${catalogue.length} templates`);

  await page.click(".menu-title:text-is('File')");
  await page.click("text=New Report…");
  await page.click("text=Start from template…");
  await page.waitForSelector("[data-testid=template-dialog] [role=option]");
  const listed = await page.$$eval("[data-testid=template-dialog] [role=option]", (items) =>
    items.map((i) => ({ text: i.textContent, selected: i.getAttribute("aria-selected") === "true" })));
  // The well-known templates lead, the rest follow in the catalogue's order.
  const first = ["blank", "gis-report", "executive-summary", "dashboard", "grouped-report", "invoice", "atlas",
    "cross-tab", "statistics"];
  const expected = [
    ...first.map((id) => catalogue.find((t) => t.id === id)).filter(Boolean),
    ...catalogue.filter((t) => !first.includes(t.id)),
  ];
  assert.deepEqual(listed.map((l) => l.text), expected.map((t) => t.name + t.category));
  assert.deepEqual(listed.filter((l) => l.selected).map((l) => l.text), ["GIS ReportGIS"]);
  assert.equal(await page.textContent("[data-testid=template-name]"), "GIS Report");

  await page.click("[data-testid=template-dialog] button:text-is('Create')");
  await page.waitForSelector("[data-testid=template-dialog]", { state: "detached" });
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "New report from gis-report");
  assert.equal(await page.getAttribute("[data-tab=design]", "class"), "current");
  assert.equal(await page.title(), "Untitled Report — Orvane Report Designer");

  const target = join(run.home, "saved", "Parcels.jrxml");
  page.once("dialog", (d) => d.accept(target));
  await page.click(".menu-title:text-is('File')");
  await page.click("text=Save As…");
  await page.waitForFunction(() => document.title.startsWith("Parcels — "), null, { timeout: 60000 });
  assert.equal(await page.title(), "Parcels — Orvane Report Designer", "no unsaved mark");
  // The template declares the fields its table names, so the new report builds at once.
  await page.waitForFunction(() => window.orvaneStore.getState().status.startsWith("Saved"), null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => window.orvaneStore.getState().status), "Saved · parcels.jasper ready");
  for (const file of ["project.json", "parcels.jrxml", "parcels.jasper"]) {
    assert.ok(existsSync(join(run.home, "saved", file)), file);
  }
});

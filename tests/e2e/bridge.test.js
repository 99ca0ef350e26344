// The real program over the browser host, driven by Debian's chromium: the start-up handshake,
// bound calls from the page, the page's path prompt for dialogs, and the host's refusals.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { startProgram, launchBrowser, callIn, noteHostEvents, exposeStore } from "./harness.js";

let run, browser, address, home;

before(async () => {
  run = await startProgram();
  ({ address, home } = run);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
});


test("the splash hands over to the main page, which calls the service", async () => {
  const page = await browser.newPage();
  const requests = [];
  const emitted = [];
  page.on("request", (r) => {
    requests.push(r.url());
    if (r.url().endsWith("/__orvane/emit")) emitted.push(JSON.parse(r.postData()).event);
  });
  // The fade lasts 250 ms: the splash notes it where the next page of the tab can read it. Each
  // page also notes the events it sends and hears through the host runtime.
  await page.addInitScript(() => {
    new MutationObserver(() => {
      if (document.querySelector(".splash.fading")) sessionStorage.setItem("fadeSeen", String(Date.now()));
    }).observe(document, { subtree: true, attributes: true, childList: true });
  });
  await page.addInitScript(noteHostEvents);
  await page.addInitScript(exposeStore);
  const handshake = ["sent app:frontend-waiting", "heard app:backend-ready", "sent app:frontend-ready"];
  const appEvents = () => page.evaluate(() => window.__hostEvents.filter((e) => e.event.startsWith("app:")).map((e) => e.dir + " " + e.event));
  const lazyChunk = /\/assets\/(PdfViewer|SqlEditor|pdfjs)-[^/]*\.js$/;
  const started = Date.now();
  await page.goto(address.href);
  // The splash shows the start-up progress, fades, then the main page loads.
  await page.waitForFunction(() => {
    const t = document.querySelector("[data-testid=splash-status]")?.textContent;
    return t && t !== "Loading..." && t.endsWith("...");
  }, null, { timeout: 60000 });
  await page.waitForURL((u) => u.pathname === "/", { timeout: 60000 });
  assert.ok(await page.evaluate(() => sessionStorage.getItem("fadeSeen")), "the splash faded");
  const elapsed = Date.now() - started;
  assert.ok(elapsed >= 1500, `splash dismissed after ${elapsed} ms`);
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready");
  assert.equal(await page.textContent("#report-name"), "Untitled Report");
  for (let i = 0; i < 600 && !emitted.includes("app:frontend-ready"); i++) await page.waitForTimeout(100);
  assert.ok(emitted.indexOf("splash:fade-complete") > emitted.indexOf("splash:ui-ready"), emitted.join());
  const mainEvents = emitted.slice(emitted.indexOf("splash:fade-complete") + 1);
  assert.deepEqual(mainEvents.filter((e) => e.startsWith("app:")), ["app:frontend-waiting", "app:frontend-ready"]);
  assert.deepEqual(await appEvents(), handshake);
  // The views not on screen (PDF viewer, SQL editor) are not loaded yet.
  assert.deepEqual(requests.filter((u) => lazyChunk.test(u)), []);

  const log = readFileSync(join(home, ".config/Orvane Report Studio/logs/startup.log"), "utf8");
  assert.match(log, /Loading preferences\.\.\.\n[\s\S]*Starting UI\.\.\.\n$/);

  const call = callIn(page);
  const created = await call("NewReport", "E2E Report");
  assert.equal(created.ok.name, "E2E Report");
  assert.equal((await call("IsDirty")).ok, false);
  const band = created.ok.bands.find((b) => b.type === "detail") || created.ok.bands[0];
  const withText = await call("CreateElement", "staticText", band.id, 10, 5, 120, 20);
  const ids = Object.keys(withText.ok.elements);
  assert.equal(ids.length, 1);
  const element = withText.ok.elements[ids[0]];
  element.bounds.x = 40;
  const moved = await call("UpdateElement", element);
  assert.ok(moved.ok, JSON.stringify(moved).slice(0, 300));
  assert.equal(moved.ok.elements[ids[0]].bounds.x, 40);
  assert.equal((await call("IsDirty")).ok, true);
  const undone = await call("Undo");
  assert.equal(undone.ok.elements[ids[0]].bounds.x, 10);

  assert.deepEqual((await call("AppInfo")).ok,
    { name: "Orvane Report Designer", vendor: "Orvane", version: "0.2.2" });
  const themes = (await call("ListThemes")).ok;
  assert.ok(themes.length >= 1 && themes.every((t) => t.previewDataUrl.startsWith("data:image/png;base64,")));
  assert.equal((await call("ApplyTheme", "no-such")).error, 'theme "no-such" not found');
  assert.match((await call("LoadImagePreview", "../../etc/passwd")).error, /invalid resource path/);

  // A native dialog becomes the page's path prompt.
  const json = join(home, "rows.json");
  writeFileSync(json, "[]");
  page.once("dialog", (d) => d.accept(json));
  assert.equal((await call("PickJSONFile")).ok, json);
  page.once("dialog", (d) => d.dismiss());
  assert.equal((await call("PickJSONFile")).ok, "");
  mkdirSync(join(home, "x"), { recursive: true });
  writeFileSync(join(home, "x", "data.csv.txt.bak"), "a");
  page.once("dialog", (d) => d.accept(join(home, "x", "data.csv.txt.bak")));
  assert.equal((await call("PickCSVFile")).error, "CSV files use a .csv, .tsv, or .txt file");

  // Saved connections go through the data service.
  const saved = await call("SaveConnection", { name: "Local", provider: "sqlite", database: json });
  assert.ok(saved.ok && saved.ok.id, JSON.stringify(saved));
  const listed = (await call("ListConnections")).ok;
  assert.deepEqual(listed.map((c) => c.name), ["Local"]);
  assert.equal((await call("DeleteConnection", saved.ok.id)).ok, null);
  assert.deepEqual((await call("ListConnections")).ok, []);

  // A reloaded main page is told again that the back end is ready, and starts again.
  page.on("dialog", (d) => d.accept());
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Ready");
  assert.equal(await page.textContent("#report-name"), "E2E Report");
  await page.waitForFunction(() => window.__hostEvents.some((e) => e.event === "app:frontend-ready"));
  assert.deepEqual(await appEvents(), handshake);

  // The SQL editor's code arrives when the query pane first shows it.
  assert.deepEqual(requests.filter((u) => lazyChunk.test(u)), []);
  await page.evaluate(() => {
    const s = window.orvaneStore.getState();
    s.setMainTab?.("data");
    return s.setLocalQuery({ ...s.report.query, mode: "sql" });
  });
  await page.waitForFunction(() => performance.getEntriesByType("resource").some((e) => /\/assets\/SqlEditor-/.test(e.name)));
  assert.deepEqual(requests.filter((u) => lazyChunk.test(u)).map((u) => /(\w+)-[^/]*$/.exec(u)[1]), ["SqlEditor"]);

  // File → New Report… opens the welcome dialog; its link opens the template dialog.
  await page.click(".menu-title:text-is('File')");
  await page.click("text=New Report…");
  // The edits above left unsaved changes: New asks first.
  await page.waitForSelector("[data-testid=discard-dialog]");
  await page.click("[data-testid=discard-dialog] button:text-is('Discard')");
  await page.waitForSelector("[data-testid=welcome-dialog]");
  await page.click("text=Start from template…");
  await page.waitForSelector("[data-testid=template-dialog]");
  await page.keyboard.press("Escape");
  await page.waitForSelector("[data-testid=template-dialog]", { state: "detached" });

  // Help → About shows what the service answers.
  await page.click(".menu-title:text-is('Help')");
  await page.click("text=About Orvane Report Designer");
  await page.waitForSelector("[data-testid=about-dialog] >> text=Version 0.2.2");
  await page.click("[data-testid=about-dialog] >> button:text-is('Close')");

  // A failing bound call reaches the status bar.
  await page.click(".menu-title:text-is('File')");
  await page.click("text=Export JRXML + Jasper…");
  await page.waitForFunction(() => /^Export /.test(document.querySelector("[data-testid=status]")?.textContent));

  // Everything the page asked for came from the host.
  const foreign = requests.filter((u) => new URL(u).origin !== address.origin && !u.startsWith("data:"));
  assert.deepEqual(foreign, []);
  // The frame's text font is the bundled one.
  assert.ok(requests.some((u) => /\/assets\/inter-latin-400-normal-[^/]*\.woff2$/.test(u)), "Inter from the host");
  await page.close();
});

test("requests without the token or from another origin get 403", async () => {
  const origin = address.origin;
  const token = address.searchParams.get("token");
  const id = 1151741137; // GetReport
  const cases = [
    ["no token", {}],
    ["wrong token", { "X-Orvane-Token": "0".repeat(64) }],
    ["foreign origin", { "X-Orvane-Token": token, Origin: "http://evil.example" }],
  ];
  for (const [why, headers] of cases) {
    const r = await fetch(`${origin}/__orvane/call/${id}`, { method: "POST", headers, body: "[]" });
    assert.equal(r.status, 403, why);
    assert.equal(r.headers.get("access-control-allow-origin"), null, why);
  }
  const page = await browser.newPage();
  const r = await page.goto(`${origin}/`);
  assert.equal(r.status(), 403, "a page opened without the start address");
  await page.close();
  const ok = await fetch(`${origin}/__orvane/call/${id}`, {
    method: "POST", headers: { "X-Orvane-Token": token }, body: "[]",
  });
  assert.equal(ok.status, 200);
  assert.equal((await ok.json()).result.name, "E2E Report");
});

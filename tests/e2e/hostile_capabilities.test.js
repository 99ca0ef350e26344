// A map element naming a WMS whose capabilities nest 100,000 layers: selecting it shows the
// reader's message under the catalogue, and the program goes on answering.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { startProgram, launchBrowser, callIn, openReady } from "./harness.js";

let run, browser, page, call, server, base;
let asked = 0;

const levels = 100000;
const capabilities = '<?xml version="1.0"?><WMS_Capabilities version="1.3.0"><Capability>' +
  "<Layer><Name>x</Name>".repeat(levels) + "</Layer>".repeat(levels) + "</Capability></WMS_Capabilities>";

before(async () => {
  server = createServer((req, res) => {
    asked++;
    res.writeHead(200, { "Content-Type": "text/xml" });
    res.end(capabilities);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  base = `http://127.0.0.1:${server.address().port}/wms`;
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
  if (server) server.close();
});

test("the catalogue shows the reader's message for 100,000 nested layers", async () => {
  const conn = (await call("SaveConnection", { name: "Deep", provider: "wms", host: base })).ok;
  assert.ok(conn?.id);
  const r0 = (await call("GetReport")).ok;
  const detail = r0.bands.find((b) => b.type === "detail");
  const made = (await call("CreateElement", "map", detail.id, 0, 0, 200, 100)).ok;
  const id = Object.keys(made.elements).find((k) => made.elements[k].type === "map");
  const updated = await call("UpdateElement", { ...made.elements[id], source: "wms", connectionId: conn.id });
  assert.ok(updated.ok, JSON.stringify(updated));
  await page.evaluate((rep) => window.orvaneStore.getState().setReport(rep), updated.ok);
  await page.click("[data-tab=design]");
  await page.evaluate((id) => window.orvaneStore.setState({ selectedElementId: id, selectedElementIds: [id], rightInspectorTab: "properties" }), id);
  const message = "WMS capabilities nest layers deeper than 64 levels";
  await page.waitForSelector(`[data-testid=map-inspector] .map-error:has-text("${message}")`, { timeout: 60000 });
  assert.ok(asked > 0);
  // Still answering, and still holding the report.
  const after = await call("GetReport");
  assert.ok(after.ok?.elements?.[id], JSON.stringify(after).slice(0, 200));
  const direct = await call("DiscoverMapCatalog", { source: "wms", connectionId: conn.id });
  assert.equal(direct.error, message);
  assert.equal(run.program.exitCode, null);
});

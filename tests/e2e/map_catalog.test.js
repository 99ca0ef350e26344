// The map catalogue and the ArcGIS layer browse through the program: the page's bound calls
// answer a PostGIS catalogue and a Koop service's layers.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startProgram, launchBrowser, callIn, openReady } from "./harness.js";

let run, browser, page, call, koop, koopBase, data;

// Koop over one GeoJSON file; resolves to the base of its services.
function startKoop(folder) {
  return new Promise((ok, fail) => {
    koop = spawn("node", [resolve(import.meta.dirname, "../peers/koop/serve.js"), folder], { stdio: ["pipe", "pipe", "inherit"] });
    let out = "";
    const timer = setTimeout(() => fail(new Error("koop did not start: " + out)), 60000);
    koop.stdout.on("data", (c) => {
      out += c;
      const m = /listening (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        ok(`http://127.0.0.1:${m[1]}/file-geojson/rest/services/`);
      }
    });
  });
}

before(async () => {
  data = mkdtempSync(join(tmpdir(), "orvane-e2e-koop-"));
  writeFileSync(join(data, "towns.geojson"), JSON.stringify({
    type: "FeatureCollection",
    metadata: { name: "towns", idField: "OBJECTID" },
    features: [{ type: "Feature", properties: { OBJECTID: 1, name: "Maipu" }, geometry: { type: "Point", coordinates: [0, 0] } }],
  }));
  koopBase = await startKoop(data);
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  call = callIn(page);
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
  if (koop) koop.kill();
  if (data) rmSync(data, { recursive: true, force: true });
});

test("BrowseArcGISLayers answers the saved service's layers", async () => {
  const saved = await call("SaveConnection", { name: "Towns", provider: "arcgis", host: koopBase + "towns/FeatureServer/0/query" });
  assert.ok(saved.ok, JSON.stringify(saved));
  const info = await call("BrowseArcGISLayers", saved.ok);
  assert.ok(info.ok, JSON.stringify(info));
  assert.equal(info.ok.serviceType, "FeatureServer");
  assert.equal(info.ok.layers[0].layerUrl, koopBase + "towns/FeatureServer/0");
  const catalog = await call("DiscoverMapCatalog", { source: "arcgis", connectionId: saved.ok.id });
  assert.ok(catalog.ok, JSON.stringify(catalog));
  assert.equal(catalog.ok.layers[0].id, "0");
  assert.deepEqual(catalog.ok.projections, ["EPSG:4326", "EPSG:3857"]);
});

test("DiscoverMapCatalog answers a PostGIS catalogue, and the advisory messages", async (t) => {
  const empty = await call("DiscoverMapCatalog", {});
  assert.deepEqual(empty.ok.layers, []);
  assert.equal(empty.ok.extentModes.length, 7);
  assert.equal((await call("DiscoverMapCatalog", { source: "WMS" })).error, "unsupported map source: WMS");
  const env = (k) => process.env["ORVANE_TEST_PG_" + k];
  if (!env("HOST")) {
    if (process.env.CI === "true") assert.fail("PostgreSQL not set up");
    t.skip("run under scripts/testenv");
    return;
  }
  const saved = await call("SaveConnection", {
    name: "pg", provider: "postgis", host: env("HOST"), port: Number(env("PORT")), database: env("DATABASE"),
    username: env("USER"), password: env("PASSWORD"), sslMode: "disable",
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const catalog = await call("DiscoverMapCatalog", { source: "postgis", connectionId: saved.ok.id });
  assert.ok(catalog.ok, JSON.stringify(catalog));
  assert.equal(catalog.ok.extentModes.length, 7);
  assert.ok(Array.isArray(catalog.ok.layers));
});

// Map elements edited in the page against the real program: the "Map Properties" dialog over a
// PostGIS table and a MapServer WMS behind the loopback CGI host, the "Map" section's symbology,
// labels and layer check boxes, each read back with GetReport and drawn through the preview.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startProgram, launchBrowser, callIn, callsInFlight, openReady, recordRequests, reportOver, until } from "./harness.js";

const pg = process.env.ORVANE_TEST_PG_HOST && {
  host: process.env.ORVANE_TEST_PG_HOST, port: Number(process.env.ORVANE_TEST_PG_PORT), database: process.env.ORVANE_TEST_PG_DATABASE,
  username: process.env.ORVANE_TEST_PG_USER, password: process.env.ORVANE_TEST_PG_PASSWORD,
};
const skip = !pg && (process.env.CI === "true" ? false : "run under scripts/testenv");

let run, browser, page, call, foreign, conn, cgi, cgiBase, folder, inherited, inheritedBase, inFlight;
const dialog = "[data-testid=map-wizard]";
const inspector = "[data-testid=map-inspector]";

// MapServer over one red polygon, the layer "box", at (0,0)–(1,1) inside an extent of (-1,-1)–(2,2).
function startMapServer() {
  folder = mkdtempSync(join(tmpdir(), "orvane-e2e-ms-"));
  writeFileSync(join(folder, "box.map"), `MAP
  NAME "boxes"
  EXTENT -1 -1 2 2
  SIZE 400 300
  PROJECTION "init=epsg:4326" END
  WEB METADATA "ows_title" "Boxes" "ows_enable_request" "*" "ows_srs" "EPSG:4326" "ows_onlineresource" "http://127.0.0.1/" END END
  OUTPUTFORMAT NAME "png" DRIVER "AGG/PNG" MIMETYPE "image/png" IMAGEMODE RGBA TRANSPARENT ON EXTENSION "png" END
  LAYER
    NAME "box"
    TYPE POLYGON
    STATUS ON
    EXTENT -1 -1 2 2
    METADATA "ows_title" "box" "wms_extent" "-1 -1 2 2" END
    FEATURE POINTS 0 0 0 1 1 1 1 0 0 0 END END
    CLASS STYLE COLOR 255 0 0 END END
  END
END
`);
  writeFileSync(join(folder, "ms.conf"), `CONFIG\n  ENV\n    MS_MAP_PATTERN "^${folder}/"\n  END\nEND\n`);
  // Layers that list neither codes nor extent: they take the map's (tests/peers/cgi/inherit.map).
  copyFileSync(resolve(import.meta.dirname, "../peers/cgi/inherit.map"), join(folder, "inherit.map"));
  cgi = spawnMapServer("box.map", (base) => { cgiBase = base; });
  inherited = spawnMapServer("inherit.map", (base) => { inheritedBase = base; });
  return Promise.all([cgi.started, inherited.started]);
}

// mapserv over one map file of the folder behind the loopback CGI host.
function spawnMapServer(mapFile, listening) {
  const child = spawn("node", [resolve(import.meta.dirname, "../peers/cgi/serve.js"), "/usr/lib/cgi-bin/mapserv",
    `MS_MAPFILE=${folder}/${mapFile}`, `MAPSERVER_CONFIG_FILE=${folder}/ms.conf`, `CGI_DIR=${folder}`], { stdio: ["pipe", "pipe", "inherit"] });
  child.started = new Promise((ok, fail) => {
    let out = "", done = false;
    const timer = setTimeout(() => fail(new Error("CGI host did not start: " + out)), 60000);
    child.stdout.on("data", (c) => {
      out += c;
      const m = /listening (\d+)/.exec(out);
      if (m && !done) {
        done = true;
        clearTimeout(timer);
        listening(`http://127.0.0.1:${m[1]}`);
        ok();
      }
    });
  });
  return child;
}

before(async () => {
  if (skip) return;
  const env = { ...process.env, PGPASSWORD: pg.password };
  execFileSync("psql", ["-h", pg.host, "-p", String(pg.port), "-U", pg.username, "-d", pg.database, "-v", "ON_ERROR_STOP=1", "-q", "-c", `
    CREATE EXTENSION IF NOT EXISTS postgis;
    DROP SCHEMA IF EXISTS map_edit CASCADE;
    CREATE SCHEMA map_edit;
    CREATE TABLE map_edit.parcels (name text, geom geometry(Polygon, 4326));
    INSERT INTO map_edit.parcels VALUES ('Lot A', ST_MakeEnvelope(0, 0, 1, 1, 4326));
    CREATE TABLE map_edit."Parcels" (name text, geom geometry(Polygon, 4326));
    INSERT INTO map_edit."Parcels" VALUES ('Lot B', ST_MakeEnvelope(0, 0, 1, 1, 4326));
    CREATE TABLE map_edit.zones (zone text, region text, pop integer, geom geometry(Polygon, 4326));
    INSERT INTO map_edit.zones VALUES ('Z1', 'North', 10, ST_MakeEnvelope(0, 1, 1, 2, 4326)),
      ('Z2', 'North', 20, ST_MakeEnvelope(1, 1, 2, 2, 4326)), ('Z3', 'South', 30, ST_MakeEnvelope(0, 0, 1, 1, 4326)),
      ('Z4', 'South', 40, ST_MakeEnvelope(1, 0, 2, 1, 4326));
    CREATE TABLE map_edit.stations (name text, geom geometry(Point, 32632));
    INSERT INTO map_edit.stations VALUES ('S1', ST_SetSRID(ST_MakePoint(500000, 4649776), 32632)),
      ('S2', ST_SetSRID(ST_MakePoint(501000, 4650776), 32632));`], { env });
  await startMapServer();
  run = await startProgram();
  browser = await launchBrowser();
  page = await openReady(browser, run.address);
  inFlight = callsInFlight(page);
  foreign = recordRequests(page, run.address);
  call = callIn(page);
  conn = (await call("SaveConnection", { name: "Parcels PG", provider: "postgis", ...pg, sslMode: "disable" })).ok;
  assert.ok(conn?.id);
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
});

after(async () => {
  if (browser) await browser.close();
  if (run) run.stop();
  if (cgi) cgi.kill();
  if (inherited) inherited.kill();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const report = async () => (await call("GetReport")).ok;
const st = (fn, arg) => page.evaluate(fn, arg);

// A report over the parcels with one field in its detail band.
const parcelsReport = () =>
  reportOver(page, { name: "Parcels", connection: { ...conn, provider: "postgis", name: "Parcels PG" }, sql: "SELECT name FROM map_edit.parcels", fields: ["name"] });

// Places the Map tool on the detail band, left of the field.
async function openDialog() {
  await page.click("[data-tab=design]");
  await st(() => window.orvaneStore.getState().setDesignTool("map"));
  await page.click("[data-testid=band-detail]", { position: { x: 4, y: 4 } });
  await page.waitForSelector(dialog);
}

// The new map element, read back from the program.
async function newMap(before) {
  const r = await report();
  const id = Object.keys(r.elements).find((k) => r.elements[k].type === "map" && !before.includes(k));
  assert.ok(id, "a map was inserted");
  return { r, el: r.elements[id], id };
}


// Previews the report and answers the first page as { width, height, rgb }.
async function previewPage(name) {
  // Previewed before the tab is entered: entering it would start a preview of its own, and the
  // program ends the one of two that reaches it first, whichever the page started last.
  await st(() => window.orvaneStore.getState().refreshReportPreview({}, true));
  await page.click("[data-tab=preview]");
  await page.waitForFunction(() => {
    const s = window.orvaneStore.getState();
    return s.reportPreviewPDF || s.reportPreviewError;
  }, null, { timeout: 120000 });
  const error = await st(() => window.orvaneStore.getState().reportPreviewError);
  assert.ok(!error, JSON.stringify(error));
  const bytes = await st(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  const pdf = join(run.home, name + ".pdf");
  writeFileSync(pdf, Buffer.from(bytes));
  execFileSync("pdftoppm", ["-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, join(run.home, name)]);
  const ppm = readFileSync(join(run.home, name + ".ppm"));
  const [, w, h] = ppm.toString("latin1", 0, 20).split(/\s+/).map(Number);
  await page.click("[data-tab=design]");
  return { width: w, height: h, rgb: ppm.subarray(ppm.length - w * h * 3) };
}

const isRed = (p, i) => p.rgb[i] > 200 && p.rgb[i + 1] < 80 && p.rgb[i + 2] < 80;
const isDark = (p, i) => Math.max(p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]) < 90;

// The box of the pixels that pass, and their count.
function box(p, pass) {
  let n = 0, x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let y = 0; y < p.height; y++) {
    for (let x = 0; x < p.width; x++) {
      if (!pass(p, (y * p.width + x) * 3)) continue;
      n++;
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
    }
  }
  return { n, x0, y0, x1, y1 };
}

// Red only in a part of the map's 400-point width: the polygon, not the whole map or beyond it.
function assertRedPolygon(p, r, el) {
  const red = box(p, isRed);
  assert.ok(red.n > 1500, `${red.n} red pixels`);
  const left = Number(r.page?.marginLeft ?? 0) + el.bounds.x;
  assert.ok(red.x0 >= left && red.x1 <= left + 400, `red ${JSON.stringify(red)} outside the map from ${left}`);
  assert.ok(red.x1 - red.x0 < 300 && red.y1 - red.y0 < 280, `red ${JSON.stringify(red)} fills the map`);
  return red;
}

async function setSelected(id) {
  await st((id) => window.orvaneStore.setState({ selectedElementId: id, selectedElementIds: [id], rightInspectorTab: "properties" }), id);
  await page.waitForSelector(inspector);
}

// Waits until the program holds the element in the given shape.
const stored = (id, test) => page.waitForFunction(([id, src]) => {
  const el = window.orvaneStore.getState().report?.elements?.[id];
  return el && new Function("el", "return " + src)(el);
}, [id, test], { timeout: 60000 });

async function fixedExtent() {
  await page.selectOption(`${dialog} select[aria-label='Extent']`, "fixed");
  for (const [k, v] of [["minX", "-1"], ["minY", "-1"], ["maxX", "2"], ["maxY", "2"]]) {
    await page.fill(`${dialog} input[aria-label='${k}']`, v);
  }
}

// Ticks the dialog's layer whose label starts with `label` and unticks every other, until a pass
// finds every tick as wanted with no catalogue request pending: a catalogue answer that lands
// after a click re-renders the list. Callers tick again before inserting, after the other
// changes they made. Each row is found again by its text: a click re-renders the list, and a
// handle taken before may then stand for another layer's row.
async function tickOnly(label) {
  await until(async () => {
    await page.waitForFunction((d) => !document.querySelector(d)?.textContent.includes("loading…"), dialog);
    if (inFlight() > 0) return false;
    const texts = await page.$$eval(`${dialog} .map-layers label.fld-check`, (ls) => ls.map((l) => l.textContent ?? ""));
    let clicked = false;
    for (const text of texts) {
      const escaped = text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
      const input = page.locator(`${dialog} .map-layers label.fld-check`).filter({ hasText: new RegExp("^" + escaped + "$") }).first().locator("input");
      if ((await input.isChecked()) !== text.startsWith(label)) {
        await input.click();
        clicked = true;
      }
    }
    return !clicked && inFlight() === 0;
  }, "only " + label + " ticked");
}

test("the dialog inserts a PostGIS map, the Map section colours and labels it, and the preview draws it", { skip }, async () => {
  await parcelsReport();
  const before = Object.keys((await report()).elements);
  const detailBefore = (await report()).bands.find((b) => b.type === "detail").height;
  await openDialog();
  assert.equal(await page.textContent(`${dialog} .kit-dialog-title`), "Map Properties");
  await page.check(`${dialog} input[type=radio][value=postgis]`);
  assert.equal(await page.inputValue(`${dialog} select[aria-label='Connection']`), conn.id);
  const want = `${dialog} .map-layers label:has-text('map_edit.parcels (geom)') input`;
  await page.waitForSelector(want);
  const tickParcels = () => tickOnly("map_edit.parcels (geom)");
  await tickParcels();
  await fixedExtent();
  if (await page.$(`${dialog} select[aria-label='Projection'] option[value='EPSG:4326']`)) {
    await page.selectOption(`${dialog} select[aria-label='Projection']`, "EPSG:4326");
  }
  await tickParcels();
  await page.click(`${dialog} button:text-is('Insert Map')`);
  await page.waitForSelector(dialog, { state: "detached" });

  const { r, el, id } = await newMap(before);
  assert.deepEqual([el.bounds.width, el.bounds.height, el.source, el.connectionId], [400, 300, "postgis", conn.id]);
  const enabled = el.layers.filter((l) => l.enabled);
  assert.deepEqual(enabled.map((l) => [l.schema, l.table, l.geometryColumn]), [["map_edit", "parcels", "geom"]]);
  assert.deepEqual([el.schema, el.table, el.geometryColumn], ["map_edit", "parcels", "geom"]);
  const detail = r.bands.find((b) => b.type === "detail");
  assert.ok(detailBefore < el.bounds.y + 308);
  assert.equal(detail.height, el.bounds.y + 300 + 8);

  await setSelected(id);
  await page.fill(`${inspector} textarea[aria-label='Map SQL']`, "SELECT geom, name FROM map_edit.parcels");
  await page.check(`${inspector} input[type=radio][value=single]`);
  await page.fill(`${inspector} input[aria-label='Fill Color']`, "#ff0000");
  await page.fill(`${inspector} input[aria-label='Opacity']`, "1");
  await stored(id, "el.symbology?.singleSymbol?.fillColor === '#FF0000' && el.symbology.singleSymbol.opacity === 1 && el.mapSql.includes('name')");
  const plain = await previewPage("plain");
  const red = assertRedPolygon(plain, r, el);

  await setSelected(id);
  await page.click(`${inspector} label:has-text('Enable Labels') input`);
  await stored(id, "el.labels?.enabled === true");
  await page.selectOption(`${inspector} select[aria-label='Label Field']`, "name");
  await stored(id, "el.labels?.enabled === true && el.labels.field === 'name' && el.symbology.singleSymbol.fillColor === '#FF0000'");
  const labelled = await previewPage("labelled");
  // Dark text on and beside the polygon, where the plain map has none.
  const beside = (p) => box({ ...p }, (q, i) => {
    const x = (i / 3) % q.width, y = Math.floor(i / 3 / q.width);
    return x >= red.x0 && x < red.x1 + 120 && y >= red.y0 - 20 && y <= red.y1 + 20 && isDark(q, i);
  }).n;
  assert.ok(beside(labelled) > beside(plain) + 10, `${beside(labelled)} dark pixels beside the polygon, ${beside(plain)} without labels`);
});

// Whatever the database's first layer is in, the map takes the system and extent of the layer
// picked for it.
test("picking a UTM layer in the dialog makes its CRS the map's projection", { skip }, async () => {
  await parcelsReport();
  const before = Object.keys((await report()).elements);
  await openDialog();
  await page.check(`${dialog} input[type=radio][value=postgis]`);
  await page.waitForSelector(`${dialog} .map-layers label:has-text('map_edit.stations (geom)') input`);
  await page.selectOption(`${dialog} select[aria-label='Extent']`, "fixed");
  const projection = () => page.inputValue(`${dialog} select[aria-label='Projection']`);
  await tickOnly("map_edit.parcels (geom)");
  assert.equal(await projection(), "EPSG:4326");
  await tickOnly("map_edit.stations (geom)");
  assert.equal(await projection(), "EPSG:32632");
  const corners = [];
  for (const k of ["minX", "minY", "maxX", "maxY"]) corners.push(Number(await page.inputValue(`${dialog} input[aria-label='${k}']`)));
  assert.deepEqual(corners, [500000, 4649776, 501000, 4650776]);
  await tickOnly("map_edit.stations (geom)");
  await page.click(`${dialog} button:text-is('Insert Map')`);
  await page.waitForSelector(dialog, { state: "detached" });
  const { el } = await newMap(before);
  assert.deepEqual([el.projection, el.table, el.extent], ["EPSG:32632", "stations", { minX: 500000, minY: 4649776, maxX: 501000, maxY: 4650776 }]);
});

// Opens the dialog over the parcels report on the WMS connection; answers the elements before.
async function openWmsDialog(connectionId) {
  await page.evaluate(() => window.orvaneStore.getState().refreshConnections());
  await parcelsReport();
  const before = Object.keys((await report()).elements);
  await openDialog();
  await page.check(`${dialog} input[type=radio][value=wms]`);
  await page.selectOption(`${dialog} select[aria-label='Connection']`, connectionId);
  await page.waitForSelector(`${dialog} input[name=map-wizard-layer]`, { timeout: 60000 })
    .catch(async (e) => assert.fail(e.message + "\n" + (await page.textContent(dialog))));
  return before;
}

test("a WMS map of MapServer's layer box previews red inside the box only", { skip }, async () => {
  const wms = (await call("SaveConnection", { name: "Boxes", provider: "wms", host: cgiBase + "/" })).ok;
  assert.ok(wms?.id);
  const before = await openWmsDialog(wms.id);
  await page.click(`${dialog} label.fld-check:has-text('box') input[name=map-wizard-layer]`);
  await page.selectOption(`${dialog} select[aria-label='Image Format']`, "image/png");
  await fixedExtent();
  await page.click(`${dialog} button:text-is('Insert Map')`);
  await page.waitForSelector(dialog, { state: "detached" });
  const { r, el } = await newMap(before);
  assert.deepEqual([el.source, el.connectionId, el.wmsLayers, el.wmsImageFormat], ["wms", wms.id, "box", "image/png"]);
  assertRedPolygon(await previewPage("wms"), r, el);
});

test("a WMS layer that takes the map's codes and extent is picked in EPSG:4326 and previews red", { skip }, async () => {
  const wms = (await call("SaveConnection", { name: "Region", provider: "wms", host: inheritedBase + "/" })).ok;
  assert.ok(wms?.id);
  const catalog = (await call("DiscoverMapCatalog", { source: "wms", connectionId: wms.id })).ok;
  const plots = catalog?.layers.find((l) => l.nativeName === "plots");
  // The map's codes are held once, as the list the layers inherit.
  const inherited = catalog?.inheritedCrs?.[plots?.inheritsCrs]?.codes;
  assert.deepEqual([inherited, plots?.crs, plots?.extent], [["EPSG:3857", "EPSG:4326"], undefined, { minX: -1, minY: -1, maxX: 2, maxY: 2 }],
    JSON.stringify(catalog));
  const before = await openWmsDialog(wms.id);
  await page.click(`${dialog} label.fld-check:has-text('Plots') input[name=map-wizard-layer]`);
  await page.waitForSelector(`${dialog} .map-info:has-text('Layer · plots')`);
  const shown = await page.textContent(dialog);
  for (const text of ["CRS · EPSG:4326", "Bounding Box · -1, -1, 2, 2", "CRS (automatic): EPSG:4326"]) {
    assert.ok(shown.includes(text), `${text} in ${shown}`);
  }
  // The fixed extent starts from the layer's, which is the map's.
  await page.selectOption(`${dialog} select[aria-label='Extent']`, "fixed");
  const corners = [];
  for (const k of ["minX", "minY", "maxX", "maxY"]) corners.push(Number(await page.inputValue(`${dialog} input[aria-label='${k}']`)));
  assert.deepEqual(corners, [-1, -1, 2, 2]);
  await page.click(`${dialog} button:text-is('Insert Map')`);
  await page.waitForSelector(dialog, { state: "detached" });
  const { r, el } = await newMap(before);
  assert.deepEqual([el.source, el.wmsLayers, el.projection, el.extent], ["wms", "plots", "EPSG:4326", { minX: -1, minY: -1, maxX: 2, maxY: 2 }]);
  assertRedPolygon(await previewPage("inherited"), r, el);
});

test("checking a layer of the table Parcels in the Map section quotes its name and previews it", { skip }, async () => {
  const id = await parcelsReport();
  const r0 = await report();
  const detail = r0.bands.find((b) => b.type === "detail");
  const made = (await call("CreateElement", "map", detail.id, 0, 24, 400, 300)).ok;
  const mapId = detail.id && Object.keys(made.elements).find((k) => made.elements[k].type === "map");
  const layer = { id: "l1", name: "map_edit.Parcels (geom)", title: "map_edit.Parcels (geom)", enabled: false, nativeName: "Parcels",
    schema: "map_edit", table: "Parcels", geometryColumn: "geom", styleName: "" };
  assert.ok((await call("UpdateElement", {
    ...made.elements[mapId], bounds: { x: 0, y: 24, width: 400, height: 300 }, source: "postgis", connectionId: conn.id, layers: [layer], extentMode: "fixed",
    extent: { minX: -1, minY: -1, maxX: 2, maxY: 2 }, projection: "EPSG:4326",
    symbology: { renderer: "single", singleSymbol: { fillColor: "#FF0000", opacity: 1 } },
  })).ok);
  const band = (await report()).bands.find((b) => b.id === detail.id);
  assert.ok((await call("UpdateBand", { ...band, height: 340 })).ok);
  await page.evaluate((rep) => window.orvaneStore.getState().setReport(rep), await report());
  assert.ok(id);
  await setSelected(mapId);
  await page.click(`${inspector} [data-testid=map-layers] label:has-text('map_edit.Parcels (geom)') input`);
  await stored(mapId, "el.layers.find((l) => l.table === 'Parcels')?.enabled === true");
  const { elements } = await report();
  assert.equal(elements[mapId].mapSql, 'SELECT geom FROM map_edit."Parcels"');
  assertRedPolygon(await previewPage("quoted"), await report(), elements[mapId]);
  assert.deepEqual(foreign(), []);
});

test("a map over a second table classifies and labels by that table's columns and draws only the rows its parameter keeps", { skip }, async () => {
  await parcelsReport();
  const detail = (await report()).bands.find((b) => b.type === "detail");
  const made = (await call("CreateElement", "map", detail.id, 0, 24, 400, 300)).ok;
  const mapId = Object.keys(made.elements).find((k) => made.elements[k].type === "map");
  assert.ok((await call("UpdateElement", {
    ...made.elements[mapId], bounds: { x: 0, y: 24, width: 400, height: 300 }, source: "postgis", connectionId: conn.id,
    schema: "map_edit", table: "zones", geometryColumn: "geom", extentMode: "fixed", extent: { minX: -0.5, minY: -0.5, maxX: 2.5, maxY: 2.5 },
    projection: "EPSG:4326", showLegend: false, showScaleBar: false, showNorthArrow: false,
    symbology: { renderer: "single", singleSymbol: { fillColor: "#FF0000", opacity: 1, outlineWidth: 0 } },
  })).ok);
  const band = (await report()).bands.find((b) => b.id === detail.id);
  assert.ok((await call("UpdateBand", { ...band, height: 340 })).ok);
  await page.evaluate((rep) => window.orvaneStore.getState().setReport(rep), await report());
  await setSelected(mapId);

  await page.click(`${inspector} input[type=radio][value=graduated]`);
  await stored(mapId, "el.symbology?.renderer === 'graduated'");
  const fieldSelect = `${inspector} [data-testid=map-symbology] select[aria-label='Field']`;
  await page.waitForFunction((s) => [...(document.querySelector(s)?.options ?? [])].some((o) => o.value === "pop"), fieldSelect, { timeout: 60000 });
  const offered = await page.$$eval(`${fieldSelect} option`, (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(offered.map(([v]) => v).filter((v) => v), ["zone", "region", "pop"], JSON.stringify(offered));
  assert.ok(offered.some(([v, t]) => v === "pop" && /integer/.test(t)), JSON.stringify(offered));
  await page.selectOption(fieldSelect, "pop");
  await page.fill(`${inspector} input[aria-label='Number of classes']`, "4");
  await stored(mapId, "el.symbology?.renderer === 'graduated' && el.symbology.field === 'pop' && el.symbology.classes === 4");
  await page.click(`${inspector} label:has-text('Enable Labels') input`);
  await stored(mapId, "el.labels?.enabled === true");
  const labels = await page.$$eval(`${inspector} select[aria-label='Label Field'] option`, (os) => os.map((o) => o.value).filter((v) => v));
  assert.deepEqual(labels, ["zone", "region", "pop"]);
  await page.selectOption(`${inspector} select[aria-label='Label Field']`, "zone");
  await stored(mapId, "el.labels?.field === 'zone'");

  // Where a point of the ground prints: the map shows its rows' extent with a 5 % margin,
  // grown to the map's 4:3 shape.
  const r = await report();
  const left = Number(r.page.marginLeft);
  const mapTop = Number(r.page.marginTop) + r.bands.filter((b) => ["title", "pageHeader", "columnHeader"].includes(b.type))
    .reduce((h, b) => h + Number(b.height), 0) + 24;
  const view = (x0, y0, x1, y1) => {
    const pad = Math.max(x1 - x0, y1 - y0) * 0.05;
    let [w, h] = [x1 - x0 + 2 * pad, y1 - y0 + 2 * pad];
    if (w / h > 4 / 3) h = w * 3 / 4; else w = h * 4 / 3;
    return { minX: (x0 + x1) / 2 - w / 2, maxY: (y0 + y1) / 2 + h / 2, perDegree: 400 / w };
  };
  const colourAt = (p, v, lon, lat) => {
    const x = Math.round(left + (lon - v.minX) * v.perDegree), y = Math.round(mapTop + (v.maxY - lat) * v.perDegree);
    const i = (y * p.width + x) * 3;
    return `${p.rgb[i]},${p.rgb[i + 1]},${p.rgb[i + 2]}`;
  };
  // Inside each zone, off its centre where the label sits: Z1, Z2 (North), Z3, Z4 (South).
  const zoneColours = (p, v, lat) => [[0.25, 1 + lat], [1.25, 1 + lat], [0.25, lat], [1.25, lat]].map(([lon, y]) => colourAt(p, v, lon, y));
  const first = await previewPage("zones");
  const all = zoneColours(first, view(0, 0, 2, 2), 0.25);
  assert.equal(new Set(all).size, 4, `graduated by pop: ${all}`);
  assert.ok(!all.includes("255,255,255"), String(all));

  // A report parameter mapped to the zones' region column: the inspector names it, and the
  // preview with "South" draws the South zones only.
  assert.ok((await call("SetReport", { ...(await report()), parameters: [{ name: "Region", type: "string", defaultValue: "" }] })).ok);
  const el = (await report()).elements[mapId];
  assert.ok((await call("UpdateElement", { ...el, filterMappings: [{ reportParameter: "Region", geoserverField: "region", operator: "=" }] })).ok);
  await page.evaluate((rep) => window.orvaneStore.getState().setReport(rep), await report());
  await setSelected(mapId);
  await page.waitForFunction((s) => document.querySelector(s)?.textContent.includes("Parameters reaching the map: Region"),
    `${inspector} [data-testid=map-parameters]`);
  const before = await st(() => window.orvaneStore.getState().reportPreviewPDF?.length ?? 0);
  await st(() => window.orvaneStore.getState().refreshReportPreview({ Region: "South" }, true));
  await page.waitForFunction(() => {
    const s = window.orvaneStore.getState();
    return s.reportPreviewPDF || s.reportPreviewError;
  }, null, { timeout: 120000 });
  const error = await st(() => window.orvaneStore.getState().reportPreviewError);
  assert.ok(!error, JSON.stringify(error));
  const bytes = await st(() => [...window.orvaneStore.getState().reportPreviewPDF]);
  assert.ok(bytes.length > 0 && before > 0);
  const pdf = join(run.home, "south.pdf");
  writeFileSync(pdf, Buffer.from(bytes));
  execFileSync("pdftoppm", ["-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, join(run.home, "south")]);
  const ppm = readFileSync(join(run.home, "south.ppm"));
  const [, w, h] = ppm.toString("latin1", 0, 20).split(/\s+/).map(Number);
  const south = { width: w, height: h, rgb: ppm.subarray(ppm.length - w * h * 3) };
  // Only the South zones remain, so the map shows their extent; the North zones' lower edge
  // is inside it.
  const filtered = zoneColours(south, view(0, 0, 2, 1), 0.15);
  assert.deepEqual(filtered.slice(0, 2), ["255,255,255", "255,255,255"], `the North zones are background: ${filtered}`);
  assert.ok(!filtered.slice(2).includes("255,255,255"), `the South zones are drawn: ${filtered}`);
});

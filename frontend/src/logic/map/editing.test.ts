import { describe, expect, it } from "vitest";
import {
  answerPatch, datasetMapProblem, extentCoordinatePatch, inspectorRequestPlan, layerTogglePatch, legacyUrlMode, locationPatch, ownTable,
  parametersReachingMap, quoteName, sourceChangePatch, sourceFields, type FullCatalog,
} from "./inspector";
import {
  addCategory, builderValue, classesEntry, editorsShown, fieldFromExpression, labelFieldOptions, shownSymbology, symbologyPatch,
} from "./editors";
import {
  grownBandHeight, initialWizardState, insertCheck, insertEnabled, insertedElement, openingExtentMode, pickGeoserverLayer, pickQgisLayer,
  pickWmsLayer, projectionChoices, reopenedState, toggleLayer, wizardAnswer, wizardRequestPlan, type WizardState,
} from "./wizard";

const report = {
  dataSource: { connectionId: "pg" },
  query: { geometryColumn: "geom", tables: [{ schema: "public", name: "parcels" }] },
  bands: [{ id: "d", type: "detail", height: 100, items: ["m", "t"] }],
  elements: { m: { id: "m", bounds: { y: 20, height: 300 } }, t: { id: "t", bounds: { y: 0, height: 10 } } },
};
const connections = [
  { id: "pg", name: "Local PG", provider: "postgis" },
  { id: "gs1", name: "Geo One", provider: "geoserver" },
  { id: "gs2", name: "Geo Two", provider: "geoserver" },
  { id: "w", name: "Maps", provider: "wms", options: {} },
];
const catalog = (over: Partial<FullCatalog> = {}): FullCatalog => ({ layers: [], styles: [], projections: [], extentModes: [], ...over });
const layer = (name: string, enabled: boolean, extra = {}) => ({
  id: "id-" + name, name, title: name, enabled, nativeName: name, schema: "public", table: name, geometryColumn: "geom", styleName: "", ...extra,
});

// A spatial catalogue of a lon/lat layer a and a UTM layer u, with their extents.
const ea = { minX: 0, minY: 0, maxX: 1, maxY: 1 }, eu = { minX: 500000, minY: 4649000, maxX: 501000, maxY: 4651000 };
const lonLatAndUtm = (over: Partial<FullCatalog> = {}) => catalog({
  layers: [
    { id: "public.a.geom", name: "a", schema: "public", table: "a", geometryColumn: "geom", crs: ["EPSG:4326"], extent: ea },
    { id: "public.u.geom", name: "u", schema: "public", table: "u", geometryColumn: "geom", crs: ["EPSG:32632"], extent: eu },
  ],
  projections: ["EPSG:4326", "EPSG:32632"], ...over,
});

describe("map section: source changes", () => {
  it("keeps a set connection for another database, and takes the first of a service's own", () => {
    const el = { source: "postgis", connectionId: "pg", layers: [layer("a", true)], serviceUrl: "http://x", filterMappings: [{ reportParameter: "" }] };
    expect(sourceChangePatch("oracle_spatial", el, report, connections).connectionId).toBe("pg");
    const gs = sourceChangePatch("geoserver", { source: "postgis" }, report, connections);
    expect([gs.connectionId, gs.connectionName, gs.zoomToFiltered, gs.filterMappings]).toEqual(["gs1", "Geo One", true, []]);
  });

  it("clears exactly the source-bound fields", () => {
    const el = { source: "postgis", connectionId: "pg", serviceUrl: "http://x", mapSql: "SELECT 1", projection: "EPSG:3857", symbology: {} };
    const p = sourceChangePatch("wms", el, report, connections);
    expect(p).toEqual({
      source: "wms", connectionId: "pg", layers: [], style: "", wmsLayers: "", schema: "", table: "", geoserverWorkspace: "",
      geoserverLayer: "", geoserverStyle: "", qgisLayer: "", qgisStyle: "", serviceUrl: "", connectionName: "Local PG",
      wmsVersion: "auto", wmsImageFormat: "image/png", geometryColumn: "", qgisProject: "", zoomToFiltered: undefined,
      filterMappings: undefined, qgisFilterLayer: undefined,
    });
    expect(sourceChangePatch("xyz", el, report, connections)).toMatchObject({ connectionId: "", serviceUrl: "http://x", connectionName: undefined });
    expect(sourceChangePatch("reportDataset", el, report, connections)).toMatchObject({ connectionId: "pg", geometryColumn: "geom" });
  });
});

describe("map section: location mode", () => {
  it("switches to EPSG:4326 and back to the remembered projection", () => {
    expect(locationPatch("coordinates", "EPSG:3857")).toEqual({ locationSource: "coordinates", projection: "EPSG:4326" });
    expect(locationPatch("geometry", "EPSG:3857")).toEqual({ locationSource: "geometry", projection: "EPSG:3857" });
  });
});

describe("map section: catalogue requests", () => {
  it.each([
    ["report dataset at once", { source: "reportDataset" }, report, 0],
    ["xyz without URL", { source: "xyz" }, report, null],
    ["xyz with URL after the timer", { source: "xyz", serviceUrl: "http://t/{z}" }, report, 400],
    ["GeoServer with only a stored URL", { source: "geoserver", serviceUrl: "http://gs/wms" }, report, 400],
    ["GeoServer with nothing", { source: "geoserver" }, report, null],
    ["QGIS without connection", { source: "qgisServer", serviceUrl: "http://q" }, report, null],
    ["report dataset without connection", { source: "reportDataset" }, {}, null],
  ])("%s", (_, el, r, delay) => {
    const plan = inspectorRequestPlan(el, r);
    expect(plan.send ? plan.delay : null).toBe(delay);
  });

  it("sends the legacy URL and the query tables only where they belong", () => {
    const legacy = { source: "geoserver", serviceUrl: "http://gs/wms" };
    expect(legacyUrlMode(legacy, report)).toBe(true);
    const plan = inspectorRequestPlan(legacy, report);
    expect(plan.send && plan.request).toMatchObject({ connectionId: "", serviceUrl: "http://gs/wms", tables: [], geometryColumn: "" });
    const ds = inspectorRequestPlan({ source: "reportDataset" }, report);
    expect(ds.send && ds.request).toMatchObject({ connectionId: "pg", schema: "public", table: "parcels", geometryColumn: "geom" });
  });
});

describe("map section: answers", () => {
  it("leaves currentGroup alone but replaces sql by the first mode", () => {
    const c = catalog({ extentModes: ["entireDataset", "fixed"] });
    expect(answerPatch(c, { source: "postgis", extentMode: "currentGroup" }).extentMode).toBeUndefined();
    expect(answerPatch(c, { source: "postgis", extentMode: "sql" }).extentMode).toBe("entireDataset");
  });

  it("fills the image format only when the element has none", () => {
    const c = catalog({ imageFormats: ["image/jpeg"], wmsVersion: "1.3.0" });
    expect(answerPatch(c, { source: "wms" })).toMatchObject({ wmsImageFormat: "image/jpeg", wmsVersion: "1.3.0" });
    expect(answerPatch(c, { source: "wms", wmsImageFormat: "image/png", wmsVersion: "1.1.1" })).not.toHaveProperty("wmsImageFormat");
  });

  it("keeps enabled flags and styles on reload, and enables the first layer of a map without any", () => {
    const c = catalog({ layers: [{ id: "a", name: "a", nativeName: "a" }, { id: "b", name: "b", nativeName: "b" }] });
    const fresh = answerPatch(c, { source: "postgis" }).layers as any[];
    expect(fresh.map((l) => l.enabled)).toEqual([true, false]);
    const el = { source: "postgis", layers: [{ ...fresh[0], enabled: false, styleName: "s" }, { ...fresh[1], enabled: true }] };
    expect(answerPatch(c, el)).not.toHaveProperty("layers");
    expect(answerPatch(catalog(), el).layers).toEqual([]);
  });

  // A spatial catalogue lists its layers' systems in layer order; the map takes its own layer's.
  it("gives a new map the system of its leading layer, not the catalogue's first", () => {
    const c = lonLatAndUtm();
    const el = { source: "postgis", layers: [layer("a", false), layer("u", true)] };
    expect(answerPatch(c, el).projection).toBe("EPSG:32632");
    expect(answerPatch(c, { ...el, projection: "EPSG:4326" })).not.toHaveProperty("projection");
    expect(answerPatch(c, { source: "postgis" }).projection).toBe("EPSG:4326");  // its first layer, enabled
  });

  it("gives a coordinates map EPSG:4326 and replaces a projection the source does not list", () => {
    expect(answerPatch(catalog({ projections: ["EPSG:3857"] }), { locationSource: "coordinates" }).projection).toBe("EPSG:4326");
    expect(answerPatch(catalog({ projections: ["EPSG:3857"] }), { source: "postgis", projection: "EPSG:2056" }).projection).toBe("EPSG:3857");
    expect(answerPatch(catalog({ projections: ["EPSG:3857"] }), { source: "postgis", projection: "EPSG:3857" })).not.toHaveProperty("projection");
  });

  it("takes the default extent only for a fixed map without one", () => {
    const e = { minX: 1, minY: 2, maxX: 3, maxY: 4 };
    expect(answerPatch(catalog({ defaultExtent: e }), { source: "postgis", extentMode: "fixed" }).extent).toEqual(e);
    expect(answerPatch(catalog({ defaultExtent: e }), { source: "postgis", extentMode: "entireDataset" })).not.toHaveProperty("extent");
  });
});

describe("map section: layer check box and map SQL", () => {
  it.each([
    ["postgis", "public", "parcels", "geom", "SELECT geom FROM public.parcels"],
    ["postgis", "public", "Parcels", "geom", 'SELECT geom FROM public."Parcels"'],
    ["postgis", "", 'a"b', "Geom", 'SELECT "Geom" FROM "a""b"'],
    ["mysql_spatial", "gis", "My`T", "geom", "SELECT geom FROM gis.`My``T`"],
  ])("%s %s.%s", (source, schema, table, geom, sql) => {
    const el = { source, layers: [layer(table, false, { schema, geometryColumn: geom })] };
    const p = layerTogglePatch("id-" + table, el);
    expect(p).toMatchObject({ mapSql: sql, schema, table, geometryColumn: geom, wmsLayers: table });
  });

  it("moves the projection and extent the old leading layer gave to the new one, and keeps the user's", () => {
    const c = lonLatAndUtm({ projections: ["EPSG:4326", "EPSG:32632", "EPSG:3857"] });
    const el = { source: "postgis", projection: "EPSG:4326", extentMode: "fixed", extent: ea, layers: [layer("a", true), layer("u", false)] };
    // Off with the only one leaves the first leading; on with another makes that one lead.
    const off = { ...el, ...layerTogglePatch("id-a", el, c) };
    expect(off).toMatchObject({ projection: "EPSG:4326", extent: ea });
    expect(layerTogglePatch("id-u", off, c)).toMatchObject({ projection: "EPSG:32632", extent: eu });
    const chosen = { ...off, projection: "EPSG:3857", extent: { minX: 5, minY: 5, maxX: 6, maxY: 6 } };
    const kept = layerTogglePatch("id-u", chosen, c);
    expect([kept.projection, kept.extent]).toEqual([undefined, undefined]);
  });

  it("keeps a map SQL the user wrote", () => {
    const el = { source: "postgis", mapSql: "SELECT x FROM y", layers: [layer("a", false)] };
    expect(layerTogglePatch("id-a", el).mapSql).toBe("SELECT x FROM y");
    expect(quoteName("postgis", "snake_case_1")).toBe("snake_case_1");
  });

  it("rebuilds the extent from the latest record", () => {
    const latest = { extent: { minX: 1, minY: 2, maxX: 3, maxY: 4 } };
    expect(extentCoordinatePatch("maxY", 9, latest).extent).toEqual({ minX: 1, minY: 2, maxX: 3, maxY: 9 });
    expect(extentCoordinatePatch("minX", NaN, {}).extent).toEqual({ minX: 0, minY: 0, maxX: 0, maxY: 0 });
  });
});

describe("symbology and labels", () => {
  it("shows and stores the defaults", () => {
    expect(shownSymbology({}).renderer).toBe("single");
    expect(symbologyPatch({ renderer: "graduated" }, {}).symbology).toEqual({
      renderer: "graduated", classification: "quantile", classes: 5, colorRamp: "Blues", categories: [],
      singleSymbol: { fillColor: "#26a69a", outlineColor: "#00796b", outlineWidth: 1.5, opacity: 0.35, shape: "circle" },
    });
  });

  it("merges symbol edits over the latest record", () => {
    const afterFill = { symbology: (symbologyPatch({ singleSymbol: { fillColor: "#FF0000" } }, {}).symbology) };
    const s = symbologyPatch({ singleSymbol: { opacity: 1 } }, afterFill).symbology as any;
    expect([s.singleSymbol.fillColor, s.singleSymbol.opacity]).toEqual(["#FF0000", 1]);
  });

  it.each([["1", 2], ["20", 12], ["", 5], ["0", 5], ["7", 7]])("classes %s → %d", (raw, n) => expect(classesEntry(raw)).toBe(n));

  it("colours the ninth category like the first and keeps categories across renderers", () => {
    let el: any = {};
    for (let i = 0; i < 9; i++) el = { symbology: symbologyPatch({ categories: addCategory(el) }, el).symbology };
    expect(el.symbology.categories[8]).toEqual({ value: "", label: "", fillColor: "#2171b5", outlineColor: "#00796b" });
    expect(addCategory({})[0].outlineColor).toBe("#424242");
    expect((symbologyPatch({ renderer: "single" }, el).symbology as any).categories).toHaveLength(9);
  });

  it("wraps and unwraps label fields for the builder", () => {
    expect(builderValue("name")).toBe("$F{name}");
    expect(builderValue("$F{a} + $F{b}")).toBe("$F{a} + $F{b}");
    expect(builderValue("")).toBe("");
    expect(fieldFromExpression("$F{name}")).toBe("name");
    expect(fieldFromExpression('$F{a} + " " + $F{b}')).toBe('$F{a} + " " + $F{b}');
    expect(labelFieldOptions(["name", "GEOM", "id"], " geom ")).toEqual(["name", "id"]);
  });

  it.each([["reportDataset", true], ["", true], ["sqlite_spatial", true], ["arcgis", false], ["xyz", false], ["vectorTiles", false], ["wms", false]])(
    "editors for %s: %s", (source, shown) => expect(editorsShown({ source })).toBe(shown));
});

describe("map dialog", () => {
  const opened = (band: any, r: any = report): WizardState => reopenedState(null, r, band);

  it("opens a group footer band with currentGroup", () => {
    expect(openingExtentMode({ type: "groupFooter" })).toBe("currentGroup");
    expect(opened({ type: "detail" }).extentMode).toBe("entireDataset");
  });

  it("asks for a URL, waits 400 ms for one, and requests for a report without connection", () => {
    const xyz = { ...opened(null), source: "xyz" };
    expect(wizardRequestPlan(xyz, report)).toMatchObject({ send: false, message: "Enter a service URL to load layers and styles." });
    expect(wizardRequestPlan({ ...xyz, serviceUrl: "http://t" }, report)).toMatchObject({ send: true, delay: 400 });
    const none = opened(null, {});
    expect(wizardRequestPlan(none, {})).toMatchObject({ send: true, delay: 0, request: { source: "reportDataset", connectionId: "" } });
  });

  it("the current report dataset's geometry: the query's column, else the first geometry field", () => {
    const sql = { dataSource: { connectionId: "pg" }, query: { mode: "sql", manualSql: "SELECT * FROM okresy" },
      fields: [{ name: "name", dataType: "text" }, { name: "geom", dataType: "geometry" }] };
    expect(wizardRequestPlan(opened(null, sql), sql)).toMatchObject({ send: true, request: { source: "reportDataset", connectionId: "pg", geometryColumn: "geom" } });
    expect(wizardRequestPlan(opened(null, report), report)).toMatchObject({ request: { geometryColumn: "geom", table: "parcels" } });
    const plain = { ...sql, fields: [{ name: "name", dataType: "text" }] };
    expect(wizardRequestPlan(opened(null, plain), plain)).toMatchObject({ request: { geometryColumn: "" } });
  });

  it("inserts a coordinates map without layers once both fields are chosen", () => {
    let s: WizardState = { ...opened(null), locationSource: "coordinates", latitudeField: "lat", layers: [layer("a", true)] };
    expect(insertEnabled(s, false, false)).toBe(false);
    expect(insertCheck(s)).toBe("Select latitude and longitude fields");
    s = { ...s, longitudeField: "lon" };
    expect(insertEnabled(s, false, false)).toBe(true);
    expect(insertedElement({ id: "m" }, s, report, connections)).toMatchObject({
      layers: [], projection: "EPSG:4326", schema: "", table: "", geometryColumn: "", latitudeField: "lat", longitudeField: "lon",
    });
  });

  it("grows the band to the lowest bottom edge plus 8, counting every element", () => {
    expect(grownBandHeight(report, "d")).toBe(328);
    // The session fits a new element into its band; the map keeps its size.
    expect(insertedElement({ id: "m", bounds: { x: 8, y: 16, width: 400, height: 34 } }, opened(null), report, connections).bounds)
      .toEqual({ x: 8, y: 16, width: 400, height: 300 });
    const taller = { ...report, elements: { ...report.elements, t: { bounds: { y: 100, height: 300 } } } };
    expect(grownBandHeight(taller, "d")).toBe(408);
    expect(grownBandHeight({ ...report, bands: [{ ...report.bands[0], height: 500 }] }, "d")).toBeNull();
  });

  it("gives a GeoServer map the dialog's extent only in fixed mode", () => {
    const e = { minX: 0, minY: 0, maxX: 5, maxY: 5 };
    const c = catalog({ layers: [{ id: "topp:states", name: "topp:states", nativeName: "topp:states", schema: "topp", extent: e }], workspaces: ["topp"] });
    const s = wizardAnswer({ ...opened(null), source: "geoserver", connectionId: "gs1" }, c);
    expect(s.geoserverLayer).toBe("topp:states");
    expect(insertedElement({ id: "m" }, s, report, connections).extent).toBeUndefined();
    expect(insertedElement({ id: "m" }, { ...s, extentMode: "fixed" }, report, connections)).toMatchObject({
      extent: e, geoserverWorkspace: "topp", connectionName: "Geo One", layers: [{ table: "states" }],
    });
  });

  it("takes wmsVersion auto when nobody names one", () => {
    const c = catalog({ layers: [{ id: "box", name: "box", nativeName: "box" }] });
    const s = wizardAnswer({ ...opened(null), source: "wms", connectionId: "w" }, c);
    expect(insertedElement({ id: "m" }, s, report, connections)).toMatchObject({ wmsVersion: "auto", wmsLayers: "box", wmsImageFormat: "image/png" });
  });

  // The catalogue lists every layer's codes: a layer's own list decides its map's projection.
  it("takes a picked service layer's projection from the codes the service lists for it", () => {
    const c = catalog({
      layers: [
        { id: "utm", name: "utm", nativeName: "utm", crs: ["EPSG:32719"] },
        { id: "towns", name: "towns", nativeName: "towns", crs: ["EPSG:3857", "EPSG:32719", "EPSG:4326"] },
      ],
      projections: ["EPSG:32719", "EPSG:3857", "EPSG:4326"], preferredCrs: "EPSG:4326",
    });
    for (const source of ["wms", "qgisServer", "geoserver"]) {
      const answered = wizardAnswer({ ...opened(null), source, connectionId: "w" }, c);
      expect(answered.projection, source).toBe("EPSG:32719");
      const pick = source === "wms" ? pickWmsLayer : source === "qgisServer" ? pickQgisLayer : pickGeoserverLayer;
      const picked = pick(answered, "towns");
      expect(picked.projection, source).toBe(source === "geoserver" ? "EPSG:32719" : "EPSG:4326");
      expect(pick({ ...picked, projection: "EPSG:3857" }, "utm").projection, source).toBe("EPSG:32719");
    }
    const qgis = pickQgisLayer(wizardAnswer({ ...opened(null), source: "qgisServer" }, c), "towns");
    expect(projectionChoices(qgis)).toEqual(["EPSG:3857", "EPSG:32719", "EPSG:4326"]);
    expect(projectionChoices({ ...qgis, source: "postgis" })).toEqual(c.projections);
  });

  it("takes the leading layer's system and extent for a spatial map, following the layer ticked", () => {
    const c = lonLatAndUtm({ defaultExtent: ea });
    let s = wizardAnswer({ ...opened(null), source: "postgis", connectionId: "pg" }, c);
    expect([s.projection, s.extent]).toEqual(["EPSG:4326", ea]);
    const [a, u] = s.layers;
    s = toggleLayer(toggleLayer(s, a.id), u.id);
    expect([s.projection, s.extent]).toEqual(["EPSG:32632", eu]);
    expect(insertedElement({ id: "m" }, s, report, connections)).toMatchObject({ projection: "EPSG:32632", table: "u" });
    // A catalogue whose first layer is in UTM starts the map in UTM.
    const utmFirst = wizardAnswer({ ...opened(null), source: "postgis", connectionId: "pg" },
      { ...c, layers: [c.layers[1], c.layers[0]], projections: ["EPSG:32632", "EPSG:4326"] });
    expect(utmFirst.projection).toBe("EPSG:32632");
  });

  it("picks a WMS layer's projection from the codes it inherits", () => {
    const c = catalog({
      layers: [{ id: "plots", name: "plots", nativeName: "plots", inheritsCrs: 0, crs: ["EPSG:32719"] }],
      inheritedCrs: [{ codes: ["EPSG:3857", "EPSG:4326"] }], projections: ["EPSG:3857", "EPSG:4326", "EPSG:32719"],
    });
    const s = wizardAnswer({ ...opened(null), source: "wms", connectionId: "w" }, c);
    expect(s.projection).toBe("EPSG:4326");
    expect(pickWmsLayer(s, "plots").projection).toBe("EPSG:4326");
    expect(answerPatch(c, { source: "wms", wmsLayers: "plots" }).projection).toBe("EPSG:4326");
  });

  it("switches currentGroup to the first listed mode on answer", () => {
    const s = wizardAnswer({ ...initialWizardState(report), extentMode: "currentGroup" }, catalog({ extentModes: ["entireDataset"] }));
    expect(s.extentMode).toBe("entireDataset");
  });
});

describe("map section: the map's own fields and the parameters that reach it", () => {
  it("lists the columns of another table, typed and without geometry, and the report's fields otherwise", () => {
    expect(ownTable({ source: "postgis", table: "regions", schema: "gis" }, report)).toEqual({ connectionId: "pg", schema: "gis", table: "regions" });
    expect(ownTable({ source: "postgis", layers: [layer("off", false), layer("zones", true)] }, report)).toEqual({
      connectionId: "pg", schema: "public", table: "zones",
    });
    for (const el of [{ source: "reportDataset", table: "t" }, { source: "postgis", table: "t", mapSql: "SELECT geom FROM t" },
      { source: "geoserver", table: "t" }, { source: "postgis" }]) {
      expect(ownTable(el, report)).toBeNull();
    }
    expect(sourceFields([{ name: "geom", dataType: "geometry", isGeometry: true }, { name: "pop", dataType: "integer" },
      { name: "name", dataType: "text" }, { name: "pop", dataType: "integer" }, { name: "code" }])).toEqual({
      names: ["pop", "name", "code"], labels: { pop: "pop (integer)", name: "name (text)", code: "code" },
    });
  });

  it("names the parameters each kind of map receives", () => {
    const r = {
      ...report,
      parameters: [{ name: "Region" }, { name: "Zone", lookup: { enabled: true, dependsOn: ["Region"] } }, { name: "Min" }, { name: "Box" }],
      query: { ...report.query, filters: [{ column: "region", isParam: true, paramName: "Region" }, { column: "zone", isParam: true, value: ":Zone" },
        { column: "x", isParam: true, paramName: "Gone" }] },
    };
    expect(parametersReachingMap({ source: "reportDataset" }, r)).toEqual(["Region", "Zone"]);
    expect(parametersReachingMap({ source: "postgis", table: "t", filterMappings: [{ reportParameter: "Min", geoserverField: "a" }] }, r))
      .toEqual(["Zone", "Min"]);
    expect(parametersReachingMap({ source: "postgis", mapSql: "SELECT geom FROM t WHERE a > $P{Min} AND $X{IN, b, Region}",
      extentMode: "parameter", extentParameter: "Box" }, r)).toEqual(["Min", "Region", "Zone", "Box"]);
    expect(parametersReachingMap({ source: "wms" }, r)).toEqual([]);
  });

  it("keeps the filter mappings when the map moves to another database table", () => {
    const el = { source: "geoserver", filterMappings: [{ reportParameter: "Min", geoserverField: "a", operator: ">=" }] };
    expect(sourceChangePatch("postgis", el, report, []).filterMappings).toEqual(el.filterMappings);
    expect(sourceChangePatch("postgis", el, report, []).zoomToFiltered).toBeUndefined();
  });
});

describe("map on the report's dataset: what it cannot draw", () => {
  const fields = [{ name: "name" }, { name: "geom", dataType: "geometry" }, { name: "rate" }];
  const pg = { ...report, dataSource: { connectionId: "pg", provider: "postgis" }, fields };
  it.each([
    ["the query gives the geometry", {}, pg, ""],
    ["a quoted geometry of the query", { geometryColumn: "\"geom\"" }, pg, ""],
    ["a table column the query leaves out", { geometryColumn: "shape" }, pg,
      "The report's query does not give the geometry column \"shape\": the map reads its table instead, without the query's computed columns and parameters."],
    ["the first enabled layer's column", { layers: [layer("a", false, { geometryColumn: "geom" }), layer("b", true, { geometryColumn: "outline" })] }, pg,
      "The report's query does not give the geometry column \"outline\": the map reads its table instead, without the query's computed columns and parameters."],
    ["its own SQL", { geometryColumn: "shape", mapSql: "SELECT shape FROM t" }, pg, ""],
    ["fields not read yet", { geometryColumn: "shape" }, { ...pg, fields: [] }, ""],
    ["a CSV report", {}, { ...pg, dataSource: { provider: "csv" } }, "A map cannot query the report's CSV source: choose a spatial database as the map's source."],
    ["a CSV report, coordinates", { locationSource: "coordinates" }, { ...pg, dataSource: { provider: " Excel " } },
      "A map cannot query the report's Excel source: choose a spatial database as the map's source."],
    ["another source", { source: "postgis", geometryColumn: "shape" }, { ...pg, dataSource: { provider: "csv" } }, ""],
  ])("%s", (_what, el, r, want) => {
    expect(datasetMapProblem({ source: "reportDataset", ...el }, r)).toBe(want);
  });
});

import { describe, expect, it } from "vitest";
import {
  connectionsForSource, extentModeLabel, geoServerLayerPatch, imageFormatOptions, layerCrs, layerPreferredCrs, layerProjections,
  locationFieldOptions, locationReady, mapSourceOf, mapSources, mergeCatalogLayers, normalizeBasemap, pickPreferredCrs, qgisFilterLeaf,
  stylesForLayer, layersInWorkspace, type Catalog,
} from "./catalog";
import choices from "../../../../src/model/testdata/map_choices.json";


const shared = choices as unknown as { basemap: [string, string][]; preferredCrs: [string[], string][] };

describe("choices shared with the program", () => {
  it.each(shared.basemap)("basemap %j", (text, want) => expect(normalizeBasemap(text)).toBe(want));
  it.each(shared.preferredCrs)("preferred CRS of %j", (names, want) => expect(pickPreferredCrs(names)).toBe(want));
  it("has no CRS list at all", () => expect(pickPreferredCrs(undefined)).toBe("EPSG:4326"));
});

const catalog: Catalog = {
  layers: [
    { id: "city", name: "city", nativeName: "city", childLayers: ["roads", "rivers"], styles: [] },
    { id: "roads", name: "roads", nativeName: "roads", styles: [{ name: "thin", title: "Thin" }] },
    { id: "topp:states", name: "States", nativeName: "topp:states", schema: "topp" },
    { id: "lakes", name: "lakes", nativeName: "nested:lakes" },
  ],
  styles: [{ name: "", title: "Plain" }],
  projections: [],
  imageFormats: ["image/jpeg;mode=8bit"],
};

describe("catalogue helpers", () => {
  it("offers the sources and their connections", () => {
    expect(mapSources).toHaveLength(14);
    expect(mapSourceOf("nonsense").value).toBe("reportDataset");
    const saved = [{ id: "a", provider: "" }, { id: "b", provider: "postgis" }, { id: "c", provider: "qgis" }];
    expect(connectionsForSource("postgis", saved).map((c) => c.id)).toEqual(["a", "b"]);
    expect(connectionsForSource("qgisServer", saved).map((c) => c.id)).toEqual(["c"]);
    expect(extentModeLabel("entireDataset")).toBe("Full Layer Extent");
    expect(extentModeLabel("odd")).toBe("odd");
  });

  it("normalises image formats", () => {
    expect(imageFormatOptions(catalog)).toEqual(["image/jpeg", "image/png"]);
    expect(imageFormatOptions({ ...catalog, imageFormats: ["image/gif"] })).toEqual(["image/png", "image/jpeg"]);
  });

  it("finds the filter leaf of a QGIS group", () => {
    expect(qgisFilterLeaf(catalog, "city", "")).toBe("");
    expect(qgisFilterLeaf(catalog, "city", " rivers ")).toBe("rivers");
    expect(qgisFilterLeaf(catalog, "roads", "")).toBe("roads");
    expect(qgisFilterLeaf(catalog, "  ", "x")).toBe("");
  });

  it("patches a GeoServer layer with its bare table name", () => {
    expect(geoServerLayerPatch("topp", "topp:states", "", undefined, undefined).layers[0].table).toBe("states");
    const plain = geoServerLayerPatch("topp", "states", "s", "States", undefined, "keep");
    expect(plain.layers[0]).toMatchObject({ table: "states", id: "keep", title: "States", styleName: "s" });
  });

  it("lists styles and workspaces", () => {
    expect(stylesForLayer(catalog, "roads")).toEqual([{ name: "thin", title: "Thin" }]);
    expect(stylesForLayer(catalog, "city")).toEqual([{ name: "", title: "Plain" }]);
    expect(stylesForLayer({ ...catalog, styles: [] }, "city")).toEqual([{ name: "", title: "Default" }]);
    expect(layersInWorkspace(catalog, "topp").map((l) => l.id)).toEqual(["topp:states"]);
    expect(layersInWorkspace(catalog, "nested").map((l) => l.id)).toEqual(["lakes"]);
  });

  it("keeps the user's choices across a reload", () => {
    const first = mergeCatalogLayers([], catalog.layers.slice(0, 3));
    expect(first.map((l) => l.enabled)).toEqual([true, false, false]);
    const edited = first.map((l, i) => (i === 2 ? { ...l, enabled: true, styleName: "bold" } : l));
    const again = mergeCatalogLayers(edited, catalog.layers.slice(0, 3));
    expect(again.map((l) => [l.id, l.enabled, l.styleName])).toEqual(edited.map((l) => [l.id, l.enabled, l.styleName]));
  });

  it("keeps two schemas' tables of one name apart across a reload", () => {
    const twins = [
      { id: "public.parcels.geom", name: "parcels", title: "public.parcels (geom)", schema: "public", table: "parcels", geometryColumn: "geom" },
      { id: "map_edit.parcels.geom", name: "parcels", title: "map_edit.parcels (geom)", schema: "map_edit", table: "parcels", geometryColumn: "geom" },
    ] as any[];
    const first = mergeCatalogLayers([], twins).map((l, i) => ({ ...l, enabled: i === 1 }));
    const again = mergeCatalogLayers(first, twins);
    expect(new Set(again.map((l) => l.id)).size).toBe(2);
    expect(again.map((l) => [l.schema, l.enabled])).toEqual([["public", false], ["map_edit", true]]);
  });

  // A service's codes held once: a layer's list is what it inherits, outermost first, then its own.
  it("resolves a layer's codes from the lists it inherits", () => {
    const wms: Catalog = {
      layers: [
        { id: "region", name: "region", inheritsCrs: 1 },
        { id: "roads", name: "roads", inheritsCrs: 1, crs: ["EPSG:5361"] },
        { id: "towns", name: "towns", inheritsCrs: 0 },
        { id: "loop", name: "loop", inheritsCrs: 2 },
        { id: "plain", name: "plain" },
      ],
      styles: [],
      projections: ["EPSG:3857", "EPSG:32719", "EPSG:4326", "EPSG:5361"],
      inheritedCrs: [{ codes: ["EPSG:3857"] }, { codes: ["EPSG:32719", "EPSG:4326"], parent: 0 }, { codes: ["EPSG:2"], parent: 2 }],
      preferredCrs: "EPSG:3857",
    };
    const byName = (n: string) => wms.layers.find((l) => l.name === n);
    expect(layerCrs(wms, byName("roads"))).toEqual(["EPSG:3857", "EPSG:32719", "EPSG:4326", "EPSG:5361"]);
    expect(layerCrs(wms, byName("towns"))).toEqual(["EPSG:3857"]);
    expect(layerCrs(wms, byName("loop"))).toEqual(["EPSG:2"]);  // an entry naming itself as parent ends the walk
    expect(layerProjections(wms, byName("plain"))).toEqual(wms.projections);
    expect(layerPreferredCrs(wms, byName("region"))).toBe("EPSG:4326");
    expect(layerPreferredCrs(wms, byName("plain"))).toBe("EPSG:3857");  // the catalogue's preferred
    expect(layerPreferredCrs({ ...wms, preferredCrs: undefined }, byName("plain"))).toBe("EPSG:4326");
    expect(layerPreferredCrs({ ...wms, projections: [], preferredCrs: undefined }, byName("plain"))).toBe("");
  });

  it("offers numeric fields for locations", () => {
    const fields = [
      { name: "lat", class: "java.lang.Double" }, { name: "geom", dataType: "geometry", class: "java.lang.Double" },
      { name: "code", class: "java.lang.String" }, { name: "n", class: " int " },
    ];
    expect(locationFieldOptions(fields)).toEqual(["lat", "n"]);
    expect(locationFieldOptions(fields, "gone")).toEqual(["gone", "lat", "n"]);
    expect(locationReady(" Coordinates ", 0, "lat", "")).toBe(false);
    expect(locationReady("geometry", 1, "", "")).toBe(true);
  });
});

import { describe, expect, it } from "vitest";
import {
  plainDecimal, previewCell,
  buildInsert, buildSpec, changeClearsName, clampBins, columnHeader, datasetFieldChoices, datasetFields, groupChoices, newForm,
  offeredGeometryTypes, targetBand, togglePercentile, usableDatasets, withFieldDefaults, insertBands, analysisPlacement,
} from ".";

const report = {
  fields: [
    { name: "region", class: "java.lang.String", dataType: "text" },
    { name: "price", class: "java.math.BigDecimal" },
    { name: "qty", dataType: "integer" },
    { name: "geom", dataType: "geometry", class: "java.lang.Object" },
  ],
  groups: [{ id: "g", name: "Regions", fieldName: "", expression: "$F{region}", headerBandId: "gh", footerBandId: "gf" }, { name: "n", expression: "$F{a} + 1" }],
  bands: [{ id: "d", type: "detail", items: ["e1"] }, { id: "s", type: "summary", items: ["e2"] }, { id: "gf", type: "groupFooter", groupId: "g", items: [] }],
  elements: { e2: { bounds: { x: 0, y: 20, width: 10, height: 30 } } },
  query: {},
};

describe("form rules", () => {
  it.each([["500", 100], ["1", 2], ["0", 10], ["", 10], ["37", 37], ["-4", 2]])("bins %s → %d", (entry, want) => {
    expect(clampBins(entry)).toBe(want);
  });

  it("percentiles stay ascending; defaults fill empty fields", () => {
    expect(togglePercentile(togglePercentile([50, 95], 99, true), 25, true)).toEqual([25, 50, 95, 99]);
    const form = withFieldDefaults({ ...newForm(report, "frequency"), field: "", xField: "", yField: "" }, report);
    expect([form.field, form.xField, form.yField]).toEqual(["region", "price", "qty"]);
    expect(newForm(report).field).toBe("price");
  });

  it("the name flag is cleared by the X field and kept by the bins, the sort and the group-by", () => {
    expect(["xField", "type", "field", "stats"].map((k) => changeClearsName(k as any))).toEqual([true, true, true, true]);
    expect(["bins", "frequencySort", "groupBy"].map((k) => changeClearsName(k as any))).toEqual([false, false, false]);
  });

  it("geometry types follow the geometry's kind; groups name their field", () => {
    expect(offeredGeometryTypes("point")).toEqual(["geometrySummary", "pointDistribution", "nearestNeighbor"]);
    expect(offeredGeometryTypes("MULTIPOLYGON")).toEqual(["geometrySummary", "areaStats"]);
    expect(offeredGeometryTypes("")).toHaveLength(5);
    expect(groupChoices(report)).toEqual([{ value: "region", label: "region (Regions)" }]);
  });

  it("the spec holds only the type's inputs", () => {
    const form = { ...newForm(report), scope: "currentGroup", groupField: "region" };
    expect(buildSpec(form, null)).toEqual({ type: "summaryStats", scope: "currentGroup", groupField: "region", field: "price", stats: ["count", "mean", "median", "stddev", "min", "max"] });
    expect(buildSpec({ ...form, type: "areaStats", scope: "entireDataset" }, null, "geom")).toEqual({ type: "areaStats", scope: "entireDataset", geometryColumn: "geom", geometryType: "", srid: 0 });
  });
});

describe("inserting", () => {
  const dataset = (n: number, extra: object = {}) => ({ name: "Stats", fields: Array.from({ length: n }, (_, i) => ({ name: "f" + i })), analysis: { type: "summaryStats" }, ...extra });

  it.each([[6, 80, 480], [8, 64, 512], [1, 90, 180]])("a table of %d fields has columns %d wide, %d in all", (n, col, width) => {
    const el = buildInsert("table", dataset(n))!;
    expect([el.settings.columns[0].width, el.width, el.height]).toEqual([col, width, 82]);
  });

  it("headers, and presentations the dataset cannot give", () => {
    expect(["p90", "total_area", "", "mean value"].map(columnHeader)).toEqual(["P90", "Total Area", "Field", "Mean Value"]);
    expect(buildInsert("chart", dataset(2, { fields: [{ name: "value" }] }))).toBeNull();
    expect(buildInsert("table", dataset(0))).toBeNull();
    expect(buildInsert("chart", dataset(0, { fields: [{ name: "value" }, { name: "count" }] }))!.settings.valueExpression).toBe("$F{count}");
  });

  it("the band: summary for the entire dataset, the group's footer for the current group", () => {
    expect(targetBand(report, {}).band.id).toBe("s");
    expect(targetBand(report, { scope: "currentGroup", groupField: "region" }).band.id).toBe("gf");
    expect(targetBand(report, { scope: "currentGroup", groupField: "city" }).error).toMatch(/^Current Group analysis requires a matching Jasper group/);
  });

  it("an insert goes where there is room: beside, below, then into another band; else the page's refusal", () => {
    const page = { width: 595, height: 842, margins: { top: 20, bottom: 20, left: 20, right: 20 } };
    const g = { snap: false, size: 0 };
    const bands = [{ id: "t", type: "title", height: 40, items: [] }, { id: "s", type: "summary", height: 720, items: ["a"] }];
    const r = { page, bands, groups: [], elements: { a: { bandId: "s", bounds: { x: 16, y: 16, width: 200, height: 700 } } } };
    expect(insertBands(r, {}).map((b) => b.id)).toEqual(["s", "t"]);
    // Beside the element when the row has room, without growing the band.
    expect(analysisPlacement(r, insertBands(r, {}), "", 180, 82, g)).toMatchObject({ band: { id: "s" }, x: 224, y: 16, grown: null });
    // Too wide to stand beside it and no room below: the title band, grown.
    const wide = analysisPlacement(r, insertBands(r, {}), "", 480, 82, g) as any;
    expect([wide.band.id, wide.x, wide.y, wide.grown.height]).toEqual(["t", 16, 16, 106]);
    // The band the user picks comes first.
    expect((analysisPlacement(r, insertBands(r, {}), "t", 180, 82, g) as any).band.id).toBe("t");
    const full = { ...r, bands: [bands[1]] };
    expect((analysisPlacement(full, insertBands(full, {}), "", 480, 300, g) as any).error)
      .toMatch(/^No band has room for it: the page has no room below the Summary band: it can be at most 802 points high/);
    expect(insertBands(report, { scope: "currentGroup", groupField: "region" }).map((b) => b.id)).toEqual(["gf"]);
  });
});

describe("dataset lookups", () => {
  const r = { fields: [{ name: "a" }], datasets: [{ name: "D", query: "", fields: [{ name: "x" }, { name: " " }] }, { name: "E", query: "" }, { name: " ", query: "q" }] };
  it("fields by dataset name, usable datasets and field choices", () => {
    expect(datasetFields(r, " ")).toEqual({ missing: false, fields: [{ name: "a" }] });
    expect(datasetFields(r, "Z")).toEqual({ missing: true, fields: [] });
    expect(usableDatasets(r).map((d) => d.name)).toEqual(["D"]);
    expect(datasetFieldChoices(r, "D")).toEqual([{ name: "x", dataType: "", class: "java.lang.String" }]);
    expect(datasetFieldChoices(r, "")).toBeNull();
  });
});

describe("preview figures", () => {
  it.each([
    ["2.8829999999999996e+10", "28829999999.999996"],
    ["1e+21", "1000000000000000000000"],
    ["-1.5e+06", "-1500000"],
    ["2.5e-05", "0.000025"],
    ["1e-7", "0.0000001"],
    ["-0e+00", "0"],
    ["123.45", "123.45"],
    ["MULTIPOLYGON", "MULTIPOLYGON"],
    ["", ""],
  ])("%s reads %s", (text, want) => expect(plainDecimal(text)).toBe(want));
  it("turns only numeric fields' figures", () => {
    expect(previewCell("2e+10", { name: "total_area", class: "java.lang.Double", dataType: "double" })).toBe("20000000000");
    expect(previewCell("2e+10", { name: "code", class: "java.lang.String", dataType: "text" })).toBe("2e+10");
    expect(previewCell("2e+10", undefined)).toBe("2e+10");
    expect(previewCell(null, { dataType: "double" })).toBe("");
  });
});

import { describe, expect, it } from "vitest";
import {
  calculationAllowed, chartCategory, chartPatch, crosstabChanges, crosstabOpening, defaultTotalLabel, frequencyColumns, frequencyInitial, frequencyPatch,
  functionSent, grownBand, measureFieldChosen, RECORD_COUNT, scopeForBand, suggestedMappings, summaryInserts, tableColumnWidth, tablePatch, totalAction,
  totalFieldChosen, totalOpening, wizardFields,
} from "./wizards";

const report = {
  fields: [
    { name: "region", class: "java.lang.String" },
    { name: "amount", class: "java.lang.Double" },
    { name: "geom", class: "org.locationtech.jts.geom.Geometry" },
    { name: "_hidden", class: "java.lang.Integer" },
  ],
  calculatedFields: [{ id: "c1", name: "Margin", type: "Decimal" }],
  groups: [] as any[],
  parameters: [{ name: "region" }],
};
const fields = wizardFields(report);
const field = (name: string) => fields.find((f) => f.name === name)!;

describe("table wizard", () => {
  it.each([[3, 133, 399], [10, 60, 600], [1, 400, 400]])("%i columns are %i wide, %i in all", (n, w, all) => {
    expect(tableColumnWidth(n)).toBe(w);
    expect(n * tableColumnWidth(n)).toBe(all);
  });
  it("writes a calculated field's column as a variable, without geometry fields", () => {
    expect(fields.map((f) => f.name)).toEqual(["region", "amount", "_hidden", "Margin"]);
    const p = tablePatch([field("region"), field("Margin")], { bounds: { x: 0, y: 16, width: 50, height: 60 } });
    expect(p.columns.map((c) => [c.expression, c.fieldName, c.width])).toEqual([["$F{region}", "region", 200], ["$V{Margin}", "Margin", 200]]);
    expect(p.bounds).toEqual({ x: 0, y: 16, width: 400, height: 60 });
    const wide = tablePatch(Array.from({ length: 12 }, () => field("region")), { bounds: { x: 0, y: 0, width: 555, height: 60 } }, 555);
    expect([wide.columns[0].width, wide.bounds.width]).toEqual([46, 552]);
  });
  it("grows a band that is too low for the element first", () => {
    expect(grownBand({ id: "d", height: 40 }, 16, 60)).toEqual({ id: "d", height: 76 });
    expect(grownBand({ id: "d", height: 200 }, 16, 60)).toBeNull();
  });
});

describe("total dialog", () => {
  const groups = (n: number) => ({ ...report, groups: Array.from({ length: n }, (_, i) => ({ id: "g" + i, name: "G" + i, order: i })) });
  it.each([
    ["two groups, none selected", groups(2), "", null, "Report", ""],
    ["two groups, opener asks for Group", groups(2), "Group", null, "Group", "g1"],
    ["two groups, one selected", groups(2), "", "g0", "Group", "g0"],
    ["one group", groups(1), "", null, "Group", "g0"],
    ["opener asks for Report", groups(1), "Report", null, "Report", ""],
    ["no groups", groups(0), "Group", null, "Report", ""],
  ])("%s", (_name, r, preferred, selected, scope, groupId) => {
    expect(totalOpening(r, "amount", preferred, selected)).toMatchObject({ field: "amount", fn: "Sum", scope, groupId });
  });
  it("hands a calculated field over to the summary dialog and labels totals by display name", () => {
    const opened = totalOpening(report, "Margin", "", null);
    expect(opened.fn).toBe("SummaryExpression");
    expect(totalAction(opened, report, "", "")).toEqual({ seed: { name: "Margin", scope: "Report", groupId: "" } });
    expect(totalFieldChosen(opened, report, "amount").fn).toBe("Sum");
    const max = totalAction({ field: "qty", fn: "Maximum", scope: "Report", groupId: "" }, report, " ", "#,##0");
    expect(max).toEqual({ options: { fieldName: "qty", calculation: "Maximum", scope: "Report", groupId: "", label: "Maximum(qty)", pattern: "#,##0" } });
    expect(functionSent("Maximum")).toBe("Highest");
    expect(defaultTotalLabel("lowest", "price")).toBe("Minimum(price)");
    expect(totalAction({ field: "amount", fn: "Sum", scope: "Group", groupId: "" }, report, "", "")).toEqual({ error: "Create a group first, or choose Report scope" });
  });
  it("offers aggregates of numeric fields in the summary dialog", () => {
    expect(summaryInserts(report)).toEqual([
      "COUNT(*)", "SUM(amount)", "AVG(amount)", "MAX(amount)", "MIN(amount)", "COUNT(amount)",
      "SUM(_hidden)", "AVG(_hidden)", "MAX(_hidden)", "MIN(_hidden)", "COUNT(_hidden)",
      "SUM(Margin)", "AVG(Margin)", "MAX(Margin)", "MIN(Margin)", "COUNT(Margin)",
    ]);
  });
});

describe("crosstab wizard", () => {
  it("puts a single field on both axes", () => {
    const s = crosstabOpening([field("region")], null);
    expect([s.rows[0].field, s.columns[0].field, s.measures[0].calculation, s.measures[0].name]).toEqual(["region", "region", "Count", "Count_region"]);
  });
  it("sends totals off as showTotal false and position None, and a cleared name as the label", () => {
    const s = crosstabOpening(fields, null);
    s.rowTotals = false;
    s.measures[0] = { ...s.measures[0], name: "" };
    const r = crosstabChanges(s) as { changes: any };
    expect(r.changes.crosstabRowGroups[0]).toMatchObject({ showTotal: false, totalPosition: "None" });
    expect(r.changes.crosstabColumnGroups[0]).toMatchObject({ showTotal: true, totalPosition: "End" });
    expect(r.changes.crosstabMeasures[0].name).toBe("Sum of amount");
    expect(crosstabChanges({ ...s, rows: [], columns: [] })).toEqual({ error: "Add at least one row or column group" });
    expect(crosstabChanges({ ...s, measures: [] })).toEqual({ error: "Add at least one measure" });
  });
  it("refuses Sum for a text field and turns a Sum measure on one into Count", () => {
    expect(calculationAllowed("Sum", field("region"))).toBe(false);
    expect(calculationAllowed("First", field("region"))).toBe(true);
    const m = measureFieldChosen({ calculation: "Sum", field: "amount" }, field("region"));
    expect(m).toMatchObject({ calculation: "Count", name: "Count_region", displayLabel: "Count of region" });
  });
  it("loads an edited crosstab with its blanks filled", () => {
    const s = crosstabOpening(fields, { crosstabRowGroups: [{ field: "region", sortOrder: "Descending" }], crosstabMeasures: [{ field: "amount" }] });
    expect(s.rows[0]).toMatchObject({ name: "region", sortOrder: "Descending", headerWidth: 90, totalLabel: "region Total", bucketType: "None" });
    expect(s.measures[0]).toMatchObject({ name: "amount", calculation: "Sum", displayLabel: "amount" });
    expect([s.name, s.grandTotalLabel, s.layout]).toEqual(["Crosstab", "Grand Total", "columns"]);
  });
});

describe("frequency and chart wizards", () => {
  it("names a table without title after its category and shows the printed columns", () => {
    const s = { ...frequencyInitial(), title: " ", showRunningTotal: true, showBar: true };
    expect(frequencyPatch(s, "Region", "entireReport")).toMatchObject({ title: "Count by Region", name: "Count by Region", frequencyShowRunningTotal: true });
    expect(frequencyColumns(s, "Region")).toEqual(["Region", "Count", "%", "Running", "Running %", "Bar"]);
    expect(frequencyColumns({ ...s, showPercentage: false }, "Region")).toEqual(["Region", "Count", "Running", "Bar"]);
    expect(scopeForBand({ type: "groupFooter" })).toBe("currentGroup");
    expect(scopeForBand({ type: "summary" })).toBe("entireReport");
  });
  it("takes the first field as category when all are numeric and keeps the record count", () => {
    const numeric = wizardFields({ fields: [{ name: "qty", class: "java.lang.Integer" }, { name: "amount", class: "java.lang.Double" }] });
    expect(chartCategory(numeric, "")).toBe("qty");
    expect(chartCategory(fields, "")).toBe("region");
    const p = chartPatch("horizontalBar", "", "city", RECORD_COUNT, "currentGroup");
    expect(p).toMatchObject({ title: "Count by city", valueExpression: RECORD_COUNT, showLabels: true, orientation: "Horizontal", datasetScope: "currentGroup" });
    expect(p.series[0]).toMatchObject({ name: "Count of city", valueExpression: RECORD_COUNT });
  });
});

describe("sub-report wizard", () => {
  it("suggests same-named parameters, then fields, once; a second selection keeps them", () => {
    const first = suggestedMappings(report, [{ name: "region" }, { name: "amount" }, { name: "other" }], []);
    expect(first.map((m) => [m.subreportParameter, m.source])).toEqual([
      ["region", { type: "parameter", parameter: "region" }], ["amount", { type: "field", field: "amount" }],
    ]);
    expect(suggestedMappings(report, [{ name: "Margin" }], first)).toBe(first);
  });
});

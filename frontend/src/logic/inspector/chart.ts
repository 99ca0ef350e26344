// Chart and table sections: series, type changes, dataset scope and the value names offered.
import { fieldRef, fieldList } from "./binding";
import { usableDatasets } from "../analysis";

export const RECORD_COUNT = "__record_count__";

export const CHART_TYPES: [string, string][] = [
  ["bar", "Bar"],
  ["horizontalBar", "Horizontal Bar"],
  ["line", "Line"],
  ["area", "Area"],
  ["pie", "Pie"],
  ["scatter", "Scatter"],
  ["stackedBar", "Stacked Bar"],
];

// Item labels exist on the library's bar and pie plots only.
export const chartTakesLabels = (type: string | undefined) => ["bar", "horizontalBar", "stackedBar", "pie"].includes(type || "bar");

export const PALETTES: [string, string][] = [
  ["default", "Default"],
  ["theme", "Theme"],
  ["material", "Material"],
  ["pastel", "Pastel"],
  ["bright", "Bright"],
  ["monochrome", "Monochrome"],
];

export function seriesShown(chart: any): any[] {
  if (Array.isArray(chart?.series) && chart.series.length) return chart.series;
  if (chart?.valueExpression) return [{ id: "legacy", name: "Series", valueExpression: chart.valueExpression }];
  return [];
}

// Every change to the series sends the whole list and keeps the legacy value equal to the first.
export const seriesPatch = (series: any[]) => ({ series, valueExpression: series[0]?.valueExpression ?? "" });

export function chartTypePatch(chart: any, type: string): Record<string, unknown> {
  const out: Record<string, unknown> = { chartType: type };
  if (type === "horizontalBar") out.orientation = "Horizontal";
  else if (chart?.chartType === "horizontalBar") out.orientation = "Vertical";
  if (type === "pie") Object.assign(out, seriesPatch(seriesShown(chart).slice(0, 1)));
  return out;
}

export const isRecordCount = (value: unknown) => {
  const v = String(value ?? "");
  return v === RECORD_COUNT || v.startsWith("$V{Count_All_") || v.startsWith("$V{Count_") || v.startsWith("$V{ChartCount_");
};

// What the builder starts with for a stored value, and what its result stores.
export const builderStart = (value: unknown) => {
  const v = String(value ?? "");
  if (v.startsWith("$")) return v;
  return v ? "$F{" + v + "}" : "";
};
export const builderStored = (expr: string) => fieldRef(expr.trim()) ?? expr;

export const seriesName = (s: any, value: string, n: number) => s?.name || value || "Series " + n;

export function setSeriesValue(series: any[], index: number, value: string): any[] {
  return series.map((s, i) => (i === index ? { ...s, valueExpression: value, name: seriesName(s, value, i + 1) } : s));
}

// "Count of records": refused (with the alert text) when the chart has no category.
export function chooseRecordCount(chart: any, series: any[], index: number): { alert: string } | { series: any[] } {
  const category = String(chart?.categoryExpression ?? "").trim();
  if (!category) return { alert: "Set the Category field first, then choose Count of records." };
  return { series: series.map((s, i) => (i === index ? { ...s, valueExpression: RECORD_COUNT, name: s.name || "Count of " + category } : s)) };
}

export function newSeries(series: any[]): any {
  return { id: crypto.randomUUID(), name: "Series " + (series.length + 1), valueExpression: "" };
}

// Datasets a chart or list may use: named, with a query or at least one field.
export const datasetsOffered = (report: any): any[] => usableDatasets(report);

const GROUP_BANDS = new Set(["groupHeader", "groupColumnHeader", "groupFooter"]);

export const bandOf = (report: any, el: any) =>
  (report?.bands ?? []).find((b: any) => b.id === el?.bandId || (b.items ?? []).includes(el?.id));

// The scope an element shows when it stores none.
export function scopeOf(report: any, el: any): string {
  if (el?.datasetScope) return el.datasetScope;
  return GROUP_BANDS.has(bandOf(report, el)?.type) ? "currentGroup" : "entireReport";
}

// The group whose band holds the element.
export function enclosingGroup(report: any, el: any): any {
  const band = bandOf(report, el);
  if (!band) return undefined;
  return (report?.groups ?? []).find(
    (g: any) => g.id === band.groupId || g.headerBandId === band.id || g.footerBandId === band.id || g.columnHeaderBandId === band.id,
  );
}

export const groupLabel = (g: any) => (g ? String(g.fieldName ?? "").trim() || g.name : "(no enclosing group)");

export const analysisScope = (d: any) => (d?.analysis?.scope === "currentGroup" ? "currentGroup" : "entireReport");

export function chartData(report: any, chart: any): { kind: "report" } | { kind: "dataset"; dataset: any } | { kind: "missing"; name: string } {
  const name = String(chart?.datasetName ?? "").trim();
  if (!name) return { kind: "report" };
  const dataset = (report?.datasets ?? []).find((d: any) => d.name === chart.datasetName);
  return dataset ? { kind: "dataset", dataset } : { kind: "missing", name: chart.datasetName };
}

export function customDatasetPatch(report: any, chart: any): Record<string, unknown> {
  const offered = datasetsOffered(report);
  const own = (report?.datasets ?? []).find((d: any) => d.name === chart?.datasetName);
  const name = chart?.datasetName || offered[0]?.name || "";
  return { datasetName: name, datasetScope: analysisScope(own ?? offered[0]) };
}

export const chooseDataset = (report: any, name: string) => ({
  datasetName: name,
  datasetScope: analysisScope((report?.datasets ?? []).find((d: any) => d.name === name)),
});

export const valueNames = (report: any, chart: any): string[] => {
  const data = chartData(report, chart);
  if (data.kind === "dataset") return (data.dataset.fields ?? []).map((f: any) => f.name).filter(Boolean);
  return data.kind === "report" ? fieldList(report) : [];
};

// Geometry fields are never offered as columns or categories.
export function isGeometryField(f: any): boolean {
  if (f?.dataType) return f.dataType === "geometry";
  const c = String(f?.class ?? "");
  return c.includes("Geometry") || c.includes("geom");
}

export const newColumn = (name: string) => ({
  id: crypto.randomUUID(),
  header: name,
  fieldName: name,
  expression: "$F{" + name + "}",
  width: 90,
  total: false,
  totalCalc: "Sum",
});

export const columnWidth = (v: number) => Math.max(20, v);

export const CHART_BACKGROUNDS: [string, string][] = [
  ["#FFFFFF", "White"],
  ["#F5F5F5", "Light Gray"],
  ["#FFFFFF00", "Transparent"],
];

export function backgroundChoice(bg: unknown): string {
  const v = String(bg ?? "") || "#FFFFFF00";
  return CHART_BACKGROUNDS.some(([c]) => c === v.toUpperCase()) ? v.toUpperCase() : "custom";
}

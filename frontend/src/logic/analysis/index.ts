// The analysis builder's form rules and the report elements it inserts.
import { newId } from "../newId";
import { bandBoxes, freePlace } from "../canvas/place";
import { pageMetrics, type Grid } from "../canvas/geometry";
import { bandLabel, bandGrownTo } from "../canvas/room";

export const ANALYSIS_TYPES: [string, string, string][] = [
  ["summaryStats", "Summary Statistics", "Statistics"],
  ["percentiles", "Percentiles", "Statistics"],
  ["frequency", "Frequency", "Distribution"],
  ["numericDistribution", "Numeric Distribution", "Distribution"],
  ["correlation", "Correlation", "Relationship"],
  ["regression", "Linear Regression", "Relationship"],
  ["geometrySummary", "Geometry Summary", "Geometry"],
  ["pointDistribution", "Point Distribution", "Geometry"],
  ["nearestNeighbor", "Nearest Neighbor", "Geometry"],
  ["areaStats", "Area Statistics", "Geometry"],
  ["lengthStats", "Length Statistics", "Geometry"],
];
export const GROUPS = ["Statistics", "Distribution", "Relationship", "Geometry"];
export const GEOMETRY_TYPES = ["geometrySummary", "pointDistribution", "nearestNeighbor", "areaStats", "lengthStats"];
export const STATS: [string, string][] = [
  ["count", "Count"], ["mean", "Mean"], ["median", "Median"], ["stddev", "Standard Deviation"],
  ["min", "Minimum"], ["max", "Maximum"], ["sum", "Sum"], ["variance", "Variance"],
];
export const DEFAULT_STATS = STATS.slice(0, 6).map(([v]) => v);
export const PERCENTILES: [number, string][] = [[25, "P25"], [50, "P50 / Median"], [75, "P75"], [90, "P90"], [95, "P95"], [99, "P99"]];
export const DEFAULT_PERCENTILES = [50, 95];
export const SORTS: [string, string][] = [
  ["count_desc", "Count Descending"], ["count_asc", "Count Ascending"], ["value_asc", "Value Ascending"], ["value_desc", "Value Descending"],
];

export function isSupportedProvider(provider: string): boolean {
  return ["", "postgis", "postgresql", "postgres"].includes(String(provider ?? "").trim().toLowerCase());
}

// The pane's provider: the data source's, else the query connection's, else postgis.
export function analysisProvider(report: any, connections: any[]): string {
  const ds = String(report?.dataSource?.provider ?? "").trim();
  if (ds) return ds;
  return String(connections.find((c) => c.id === report?.query?.connectionId)?.provider ?? "").trim() || "postgis";
}

const NUMERIC_CLASSES = ["java.lang.Integer", "java.lang.Long", "java.lang.Double", "java.lang.Float", "java.math.BigDecimal"];
export const isNumericField = (f: any) => f?.dataType === "integer" || f?.dataType === "double" || NUMERIC_CLASSES.includes(f?.class);
export const numericFields = (report: any): any[] => (report?.fields ?? []).filter(isNumericField);
export const plainFields = (report: any): any[] => (report?.fields ?? []).filter((f: any) => f.dataType !== "geometry");
export function geometryField(report: any): any | null {
  const fields: any[] = report?.fields ?? [];
  const named = report?.query?.geometryColumn;
  return (named && fields.find((f) => f.name === named)) || fields.find((f) => f.dataType === "geometry") || null;
}

// The geometry types a geometry of that kind offers; an unknown kind offers them all.
export function offeredGeometryTypes(geometryType: string): string[] {
  const t = String(geometryType ?? "").toUpperCase();
  const any = t === "";
  return GEOMETRY_TYPES.filter((type) => {
    if (type === "geometrySummary") return true;
    if (type === "pointDistribution" || type === "nearestNeighbor") return any || t === "POINT" || t === "MULTIPOINT";
    if (type === "areaStats") return any || t === "POLYGON" || t === "MULTIPOLYGON";
    return any || t === "LINESTRING" || t === "MULTILINESTRING";
  });
}

export function clampBins(entry: string | number): number {
  const n = Math.trunc(Number(entry));
  if (!Number.isFinite(n) || n === 0 || String(entry).trim() === "") return 10;
  return Math.min(100, Math.max(2, n));
}

export function togglePercentile(list: number[], p: number, on: boolean): number[] {
  const next = on ? [...new Set([...list, p])] : list.filter((x) => x !== p);
  return next.sort((a, b) => a - b);
}

export function toggleStat(list: string[], stat: string, on: boolean): string[] {
  const next = on ? [...new Set([...list, stat])] : list.filter((x) => x !== stat);
  return STATS.map(([v]) => v).filter((v) => next.includes(v));
}

export interface GroupChoice { value: string; label: string }

export function groupChoices(report: any): GroupChoice[] {
  const out: GroupChoice[] = [];
  for (const g of report?.groups ?? []) {
    let field = String(g.fieldName ?? "").trim();
    if (!field) field = /^\$F\{([^}]+)\}$/.exec(String(g.expression ?? ""))?.[1] ?? "";
    if (!field) continue;
    const name = String(g.name ?? "");
    out.push({ value: field, label: name && name !== field ? field + " (" + name + ")" : field });
  }
  return out;
}

export interface AnalysisForm {
  type: string;
  scope: string;
  groupField: string;
  field: string;
  groupBy: string;
  stats: string[];
  percentiles: number[];
  frequencySort: string;
  bins: number;
  xField: string;
  yField: string;
}

export interface GeometryMeta { column: string; geometryType: string; srid: number }

export function newForm(report: any, type = "summaryStats"): AnalysisForm {
  const numeric = numericFields(report), plain = plainFields(report);
  return {
    type, scope: "entireDataset", groupField: groupChoices(report)[0]?.value ?? "",
    field: numeric[0]?.name ?? plain[0]?.name ?? "", groupBy: "", stats: [...DEFAULT_STATS], percentiles: [...DEFAULT_PERCENTILES],
    frequencySort: "count_desc", bins: 10, xField: numeric[0]?.name ?? "", yField: (numeric[1] ?? numeric[0])?.name ?? "",
  };
}

// Empty field choices take their defaults for the type.
export function withFieldDefaults(form: AnalysisForm, report: any): AnalysisForm {
  const numeric = numericFields(report), plain = plainFields(report);
  const out = { ...form };
  if (!out.field) out.field = (form.type === "frequency" ? plain[0]?.name : ["summaryStats", "percentiles", "numericDistribution"].includes(form.type) ? numeric[0]?.name : "") ?? "";
  if (!out.xField) out.xField = numeric[0]?.name ?? "";
  if (!out.yField) out.yField = (numeric[1] ?? numeric[0])?.name ?? "";
  return out;
}

// Changes to these keep the name the user gave; any other clears its flag.
const KEEPS_NAME = new Set(["frequencySort", "groupBy", "bins"]);
export const changeClearsName = (key: keyof AnalysisForm) => !KEEPS_NAME.has(key);

export function buildSpec(form: AnalysisForm, geometry: GeometryMeta | null, geometryFieldName = ""): any {
  const spec: any = { type: form.type };
  if (form.scope === "currentGroup") {
    spec.scope = "currentGroup";
    if (form.groupField) spec.groupField = form.groupField;
  } else spec.scope = "entireDataset";
  switch (form.type) {
    case "summaryStats":
      Object.assign(spec, { field: form.field, stats: form.stats });
      if (form.groupBy) spec.groupBy = form.groupBy;
      break;
    case "percentiles":
      Object.assign(spec, { field: form.field, percentiles: form.percentiles });
      if (form.groupBy) spec.groupBy = form.groupBy;
      break;
    case "frequency":
      Object.assign(spec, { field: form.field, frequencySort: form.frequencySort });
      break;
    case "numericDistribution":
      Object.assign(spec, { field: form.field, bins: form.bins });
      break;
    case "correlation":
    case "regression":
      Object.assign(spec, { xField: form.xField, yField: form.yField });
      break;
    default:
      if (GEOMETRY_TYPES.includes(form.type)) {
        Object.assign(spec, { geometryColumn: geometry?.column || geometryFieldName || "", geometryType: geometry?.geometryType || "", srid: geometry?.srid || 0 });
      }
  }
  return spec;
}

export function formFromSpec(spec: any, report: any): AnalysisForm {
  const base = newForm(report, spec?.type || "summaryStats");
  return {
    ...base,
    scope: spec?.scope === "currentGroup" ? "currentGroup" : "entireDataset",
    groupField: spec?.groupField ?? "",
    field: spec?.field ?? "",
    groupBy: spec?.groupBy ?? "",
    stats: spec?.stats?.length ? [...spec.stats] : [...DEFAULT_STATS],
    percentiles: spec?.percentiles?.length ? [...spec.percentiles] : [...DEFAULT_PERCENTILES],
    frequencySort: spec?.frequencySort || "count_desc",
    bins: spec?.bins || 10,
    xField: spec?.xField ?? "",
    yField: spec?.yField ?? "",
  };
}

export type Presentation = "table" | "summary" | "chart" | "histogram" | "scatter";

export function presentations(type: string, spec: any): [Presentation, string][] {
  switch (type) {
    case "summaryStats": case "percentiles": return [["table", "Insert as Table"]];
    case "frequency": return [["table", "Insert as Table"], ["chart", "Insert as Chart"]];
    case "numericDistribution": return [["histogram", "Insert as Histogram"], ["table", "Insert as Table"]];
    case "correlation": case "regression":
      return spec?.xField && spec?.yField ? [["summary", "Insert as Summary"], ["scatter", "Insert as Scatter Plot"]] : [["summary", "Insert as Summary"]];
    case "geometrySummary": case "pointDistribution": case "nearestNeighbor": return [["summary", "Insert as Summary"]];
    case "areaStats": case "lengthStats": return [["summary", "Insert as Summary"], ["table", "Insert as Table"]];
    default: return [["table", "Insert as Table"]];
  }
}

// A figure as a plain decimal, digit for digit: the data preview writes large and small numbers
// with an exponent (2.8829999999999996e+10), which reads as no amount. Other texts stay.
export function plainDecimal(text: string): string {
  const m = /^([-+]?)(\d+)(?:\.(\d*))?[eE]([-+]?\d+)$/.exec(text.trim());
  if (!m) return text;
  const [, sign, whole, fraction = "", exponent] = m;
  const digits = whole + fraction;
  const point = whole.length + Number(exponent);
  let out = point <= 0 ? "0." + "0".repeat(-point) + digits
    : point >= digits.length ? digits + "0".repeat(point - digits.length)
    : digits.slice(0, point) + "." + digits.slice(point);
  out = out.replace(/^0+(?=\d)/, "");
  if (out.includes(".")) out = out.replace(/0+$/, "").replace(/\.$/, "");
  return (sign === "-" && /[1-9]/.test(out) ? "-" : "") + out;
}

// A cell of the analysis preview: numeric fields' figures as plain decimals.
export function previewCell(value: unknown, field?: any): string {
  if (value == null) return "";
  const text = String(value);
  return field && isNumericField(field) ? plainDecimal(text) : text;
}

export function columnHeader(name: string): string {
  const n = String(name ?? "");
  if (!n.trim()) return "Field";
  if (/^[pP]\d+$/.test(n)) return n.toUpperCase();
  return n.replace(/_/g, " ").replace(/(^|\s)(\S)/g, (_m, a, b) => a + b.toUpperCase());
}

export interface InsertElement { type: "list" | "chart"; width: number; height: number; settings: any }

// The element a presentation of the dataset becomes; null when the dataset cannot give one.
export function buildInsert(presentation: Presentation, dataset: any): InsertElement | null {
  const spec = dataset?.analysis ?? {};
  const base = String(dataset?.name ?? "") || "Analysis";
  const scope = spec.scope === "currentGroup" ? "currentGroup" : "entireReport";
  const fields = (dataset?.fields ?? []).filter((f: any) => f?.name && f.dataType !== "geometry");
  const has = (n: string) => (dataset?.fields ?? []).some((f: any) => f?.name === n);
  if (presentation === "table" || presentation === "summary") {
    const n = fields.length;
    if (n === 0) return null;
    const columnWidth = Math.max(64, Math.trunc(Math.min(480, n * 90) / n));
    const table = presentation === "table";
    return {
      type: "list",
      width: Math.max(180, n * columnWidth),
      height: table ? 20 + 3 * 18 + 8 : 20 + 18 + 4,
      settings: {
        name: base + (table ? " Table" : " Summary"),
        datasetName: dataset.name, datasetScope: scope,
        columns: fields.map((f: any) => ({ id: newId(), header: columnHeader(f.name), fieldName: f.name, expression: "$F{" + f.name + "}", width: columnWidth, total: false, totalCalc: "Sum" })),
        headerHeight: 20, rowHeight: 18, showGrid: true, alternatingRows: table, ...(table ? { alternateColor: "#F5F7FA" } : {}),
      },
    };
  }
  const chart = (name: string, extra: any) => ({
    name, title: base, chartType: "bar", categoryExpression: "value", valueExpression: "$F{count}", datasetName: dataset.name, datasetScope: scope,
    series: [{ id: newId(), name: "Count", valueExpression: "$F{count}", color: "" }],
    showLegend: true, showGrid: true, showLabels: true, orientation: "Vertical", palette: "default", ...extra,
  });
  if (presentation === "chart") {
    if (!has("value") || !has("count")) return null;
    return { type: "chart", width: 320, height: 200, settings: chart(base + " Chart", {}) };
  }
  if (presentation === "histogram") {
    if (!has("bin_start") || !has("count")) return null;
    return { type: "chart", width: 340, height: 200, settings: chart(base + " Histogram", { categoryExpression: "bin_start", showLegend: false, showLabels: false }) };
  }
  const x = spec.xField, y = spec.yField;
  if (!x || !y) return null;
  return {
    type: "chart", width: 320, height: 220,
    settings: {
      name: base + " Scatter", title: y + " vs " + x, chartType: "scatter", categoryExpression: x, valueExpression: y, datasetName: "", datasetScope: scope,
      series: [{ id: newId(), name: y, valueExpression: y, color: "" }], showLegend: true, showGrid: true, showLabels: false, orientation: "Vertical", palette: "default",
    },
  };
}

// The band an analysis element goes to, or the reason there is none.
export function targetBand(report: any, spec: any): { band?: any; error?: string } {
  const bands: any[] = report?.bands ?? [];
  if (spec?.scope === "currentGroup") {
    const group = (report?.groups ?? []).find((g: any) => {
      const f = String(g.fieldName ?? "").trim() || /^\$F\{([^}]+)\}$/.exec(String(g.expression ?? ""))?.[1] || "";
      return f && f === spec.groupField;
    });
    if (!group) return { error: "Current Group analysis requires a matching Jasper group. Add a group on the Design tab first." };
    const band = bands.find((b) => b.id === group.footerBandId) ?? bands.find((b) => b.id === group.headerBandId);
    if (!band) return { error: "No group Header or Footer band available for this analysis" };
    const own = [group.headerBandId, group.footerBandId, group.columnHeaderBandId].filter(Boolean);
    if (!own.includes(band.id) && !(band.groupId === group.id && /group(Header|Footer|ColumnHeader)/i.test(band.type)))
      return { error: "Current Group analysis can only be inserted into that group's Header or Footer" };
    return { band };
  }
  const band = bands.find((b) => b.type === "summary") ?? bands.find((b) => b.type === "title") ?? bands.find((b) => b.type === "detail") ?? bands[0];
  return band ? { band } : { error: "No report band available" };
}

// The bands an analysis element may go into, the one the rule above picks first: for a Current
// Group analysis that group's footer and header, else the summary and the title (each prints
// once; the detail band only when the report has neither).
export function insertBands(report: any, spec: any): any[] {
  const target = targetBand(report, spec).band;
  if (!target) return [];
  const bands: any[] = report?.bands ?? [];
  let others: any[];
  if (spec?.scope === "currentGroup") {
    const group = (report?.groups ?? []).find((g: any) => g.footerBandId === target.id || g.headerBandId === target.id);
    others = [group?.footerBandId, group?.headerBandId].map((id) => bands.find((b) => b.id === id));
  } else {
    others = ["summary", "title"].map((t) => bands.find((b) => b.type === t));
  }
  return [target, ...others.filter((b) => b && b.id !== target.id)];
}

// Where an analysis element of that size goes: in the chosen band (else the first of `bands`),
// beside or below what the band holds, the band grown to hold it; when the page leaves that band
// no room, in the first other band that has. Without room anywhere: the page's refusal.
export function analysisPlacement(report: any, bands: any[], chosenId: string, width: number, height: number, g: Grid):
  { band: any; x: number; y: number; grown: any | null } | { error: string } {
  const first = bands.find((b) => b.id === chosenId) ?? bands[0];
  if (!first) return { error: "No report band available" };
  const order = [first, ...bands.filter((b) => b.id !== first.id)];
  const room = pageMetrics(report?.page).contentWidth;
  let refusal = "";
  for (const band of order) {
    const p = freePlace(bandBoxes(report, band.id), { x: 16, y: 16 }, Math.min(width, room), height, room, g);
    try {
      return { band, x: p.x, y: p.y, grown: bandGrownTo(report, band.id, p.y + height + 8) };
    } catch (e) {
      refusal ||= String((e as Error)?.message ?? e);
    }
  }
  return { error: "No band has room for it: " + refusal + ". Make room in the " + bandLabel(first) + " band or pick another band." };
}

// Dataset lookups for the chart and table editors.
export function datasetFields(report: any, name: string): { missing: boolean; fields: any[] } {
  if (!String(name ?? "").trim()) return { missing: false, fields: report?.fields ?? [] };
  const d = (report?.datasets ?? []).find((x: any) => x.name === name);
  return d ? { missing: false, fields: d.fields ?? [] } : { missing: true, fields: [] };
}

export function usableDatasets(report: any): any[] {
  return (report?.datasets ?? []).filter((d: any) => String(d.name ?? "").trim() && (String(d.query ?? "").trim() || (d.fields ?? []).length));
}

export function datasetFieldChoices(report: any, name: string): { name: string; dataType: string; class: string }[] | null {
  if (!String(name ?? "").trim()) return null;
  const d = (report?.datasets ?? []).find((x: any) => x.name === name);
  return (d?.fields ?? []).filter((f: any) => String(f.name ?? "").trim()).map((f: any) => ({ name: f.name, dataType: f.dataType ?? "", class: f.class || "java.lang.String" }));
}

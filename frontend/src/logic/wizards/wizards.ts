// The rules of the element dialogs and wizards: field lists, opening states, default labels,
// sizes and the records they send. No DOM.
import { expressionFieldList, isNumericFieldEntry, javaClassForCalcResult, type FieldEntry } from "../expressions/check";
import { functionSent, groupsInOrder } from "../inspector/panels";
import { RECORD_COUNT } from "../inspector/chart";
import { addMapping } from "../inspector/editors";

export { functionSent, groupsInOrder, RECORD_COUNT };

export const fieldLabel = (f: FieldEntry) => f.name + (f.kind === "calculated" ? " (calc)" : "");
export const withoutGeometry = (list: FieldEntry[]) => list.filter((f) => f.dataType !== "geometry");
export const wizardFields = (report: any) => withoutGeometry(expressionFieldList(report)).filter((f) => f.name);
export const isNumeric = (f: FieldEntry | undefined) => f?.dataType === "integer" || f?.dataType === "double";
export const isDateLike = (f: FieldEntry | undefined) => !!f && (f.dataType === "date" || /Date|Timestamp/.test(f.className));
const uuid = () => crypto.randomUUID();

export const lastGroup = (report: any) => {
  const g = groupsInOrder(report);
  return g[g.length - 1];
};

// ---- total dialog ---------------------------------------------------------------------------

export function totalFieldList(report: any): FieldEntry[] {
  return expressionFieldList(report).filter((f) => f.name && !(f.kind === "field" && f.name.startsWith("_")));
}

export function totalDisplayName(fn: string): string {
  const u = fn.toUpperCase();
  if (!u || u === "SUM") return "Sum";
  if (u === "AVG" || u === "AVERAGE") return "Average";
  if (u === "COUNT") return "Count";
  if (u === "MIN" || u === "MINIMUM" || u === "LOWEST") return "Minimum";
  if (u === "MAX" || u === "MAXIMUM" || u === "HIGHEST") return "Maximum";
  return fn;
}
export const defaultTotalLabel = (fn: string, field: string) => totalDisplayName(fn) + "(" + field + ")";

export interface TotalState {
  field: string;
  fn: string;
  scope: "Group" | "Report";
  groupId: string;
}

export function totalOpening(report: any, fieldName: string, preferredScope: string, selectedGroupId: string | null): TotalState {
  const list = totalFieldList(report);
  const field = fieldName || list[0]?.name || "";
  const calc = list.find((f) => f.name === field)?.kind === "calculated";
  const groups = groupsInOrder(report);
  const fn = calc ? "SummaryExpression" : "Sum";
  if (preferredScope === "Report" || !groups.length) return { field, fn, scope: "Report", groupId: "" };
  const selected = groups.find((g) => g.id === selectedGroupId);
  if (preferredScope === "Group" || selected || groups.length === 1) {
    return { field, fn, scope: "Group", groupId: (selected ?? groups[groups.length - 1]).id };
  }
  return { field, fn, scope: "Report", groupId: "" };
}

// Choosing a field: a calculated field asks for a summary expression; a dataset field turns one back.
export function totalFieldChosen(state: TotalState, report: any, field: string): TotalState {
  const calc = totalFieldList(report).find((f) => f.name === field)?.kind === "calculated";
  return { ...state, field, fn: calc ? "SummaryExpression" : state.fn === "SummaryExpression" ? "Sum" : state.fn };
}

// What the primary button does: hand over to the summary dialog, refuse, or send the total.
export function totalAction(state: TotalState, report: any, label: string, pattern: string):
  | { seed: any }
  | { error: string }
  | { options: any } {
  const groupId = state.scope === "Group" ? state.groupId || lastGroup(report)?.id || "" : "";
  if (state.fn === "SummaryExpression") return { seed: { name: state.field, scope: state.scope, groupId } };
  if (!state.field) return { error: "Select a field" };
  if (state.scope === "Group" && !groupsInOrder(report).length) return { error: "Create a group first, or choose Report scope" };
  return {
    options: {
      fieldName: state.field, calculation: state.fn, scope: state.scope, groupId,
      label: label.trim() || defaultTotalLabel(state.fn, state.field), pattern,
    },
  };
}

// ---- summary-expression dialog ---------------------------------------------------------------

export function summaryOpening(report: any, seed: any) {
  const groups = groupsInOrder(report);
  const group = seed?.scope === "Group" && groups.length;
  return {
    name: String(seed?.name ?? ""),
    expression: String(seed?.expression ?? ""),
    type: String(seed?.type ?? "") || "Decimal",
    scope: group ? "Group" : "Report",
    groupId: group ? (groups.find((g) => g.id === seed?.groupId) ?? groups[groups.length - 1]).id : "",
  };
}

export function summaryInserts(report: any): string[] {
  const named = expressionFieldList(report).filter((f) => f.name);
  let numeric = named.filter(isNumericFieldEntry);
  if (!numeric.length) numeric = named.filter((f) => !(f.kind === "field" && f.name.startsWith("_")));
  return ["COUNT(*)", ...numeric.flatMap((f) => ["SUM", "AVG", "MAX", "MIN", "COUNT"].map((a) => a + "(" + f.name + ")"))];
}

// Text put in at the cursor, replacing a selection; the cursor then moves by the entry's offset.
export function insertAtCursor(text: string, start: number, end: number, insert: string, offset = 0) {
  const next = text.slice(0, start) + insert + text.slice(end);
  return { text: next, caret: start + insert.length + offset };
}

export const fallbackClassFor = javaClassForCalcResult;

// ---- table wizard -----------------------------------------------------------------------------

export const tableColumnWidth = (n: number) => Math.max(60, Math.floor(400 / Math.max(1, n)));
export const TABLE_HEIGHT = 60;

// Columns of a table wider than `maxWidth` (the printable width) share that width instead.
export function tablePatch(fields: FieldEntry[], el: any, maxWidth = Infinity) {
  const w = Math.min(tableColumnWidth(fields.length), Math.floor(maxWidth / Math.max(1, fields.length)));
  return {
    columns: fields.map((f) => ({
      id: uuid(), header: f.name, fieldName: f.name, expression: (f.kind === "calculated" ? "$V{" : "$F{") + f.name + "}",
      width: w, total: false, totalCalc: "Sum",
    })),
    name: "Table", headerHeight: 20, rowHeight: 18, showGrid: true, alternatingRows: true, alternateColor: "#F5F7FA", showFooter: false,
    bounds: { ...(el?.bounds ?? {}), width: fields.length * w },
  };
}

// A table reads its band's record: outside the detail band it prints one row, and says so.
export function tableBandNote(band: any): string {
  if (!band || band.type === "detail") return "";
  return "a table in the " + (band.name || band.type) + " band prints one record; put it in the detail band to list every row";
}

// The band a creating wizard uses: the pending one, else the first of the fallbacks that exists.
export function creationBand(report: any, pendingBandId: string | null, ...types: string[]) {
  const bands: any[] = report?.bands ?? [];
  if (pendingBandId) {
    const b = bands.find((x) => x.id === pendingBandId);
    if (b) return b;
  }
  for (const t of types) {
    const b = bands.find((x) => x.type === t);
    if (b) return b;
  }
  return undefined;
}

// A band too low for the element is grown first: the service would cut the element to the band.
export const grownBand = (band: any, y: number, height: number) => (Number(band?.height ?? 0) < y + height ? { ...band, height: y + height } : null);

export const GROUP_BANDS = ["groupHeader", "groupColumnHeader", "groupFooter"];
export const scopeForBand = (band: any) => (GROUP_BANDS.includes(band?.type) ? "currentGroup" : "entireReport");

// ---- crosstab wizard --------------------------------------------------------------------------

export const CROSSTAB_STEPS = ["Data", "Rows", "Columns", "Measures", "Totals", "Style", "Finish"];
export const CALCULATIONS = ["Sum", "Count", "DistinctCount", "Average", "Minimum", "Maximum", "First", "Nothing", "StandardDeviation", "Variance"];
export const BUCKETS: [string, string][] = [["None", "Exact Value"], ["DateYear", "Year"], ["DateQuarter", "Quarter"], ["DateMonth", "Month"], ["DateWeek", "Week"], ["DateDay", "Day"]];
const NUMERIC_ONLY = new Set(["Sum", "Average", "StandardDeviation", "Variance"]);
export const calculationAllowed = (calc: string, f: FieldEntry | undefined) => !NUMERIC_ONLY.has(calc) || isNumeric(f);

export function newCrosstabGroup(fields: FieldEntry[], name?: string) {
  const n = name ?? fields[0]?.name ?? "";
  return {
    id: uuid(), name: n || "Group", field: n, sortOrder: "Ascending", headerWidth: 90, headerHeight: 24,
    showTotal: true, totalPosition: "End", totalLabel: n ? n + " Total" : "Total", bucketType: "None",
  };
}

export function measureNames(calc: string, field: string) {
  return field ? { name: calc + "_" + field, displayLabel: calc + " of " + field } : { name: "Measure", displayLabel: "Measure" };
}

export function newMeasure(fields: FieldEntry[]) {
  const numeric = fields.find(isNumeric);
  const f = (numeric ?? fields[0])?.name ?? "";
  const calc = numeric ? "Sum" : "Count";
  return { id: uuid(), calculation: calc, field: f, formatPattern: numeric ? "#,##0.##" : "", countRows: false, ...measureNames(calc, f) };
}

// Choosing a group's field names the group; a field that is no date drops the bucket.
export function groupFieldChosen(g: any, f: FieldEntry | undefined) {
  const name = f?.name ?? "";
  return { ...g, field: name, name, totalLabel: name + " Total", bucketType: isDateLike(f) ? g.bucketType : "None" };
}

export function measureFieldChosen(m: any, f: FieldEntry | undefined) {
  const calc = calculationAllowed(m.calculation, f) ? m.calculation : "Count";
  return { ...m, field: f?.name ?? "", calculation: calc, ...measureNames(calc, f?.name ?? "") };
}

export interface CrosstabState {
  rows: any[];
  columns: any[];
  measures: any[];
  name: string;
  rowTotals: boolean;
  columnTotals: boolean;
  grandTotal: boolean;
  grandTotalLabel: string;
  layout: "rows" | "columns";
}

const loadGroup = (g: any) => {
  const base = String(g?.field ?? "") || "Group";
  return {
    ...g,
    id: g?.id || uuid(),
    name: g?.name || g?.field || "Group",
    sortOrder: g?.sortOrder === "Descending" ? "Descending" : "Ascending",
    headerWidth: Number(g?.headerWidth) || 90,
    headerHeight: Number(g?.headerHeight) || 24,
    showTotal: !!g?.showTotal,
    totalPosition: g?.totalPosition === "Start" ? "Start" : "End",
    totalLabel: g?.totalLabel || base + " Total",
    bucketType: g?.bucketType || "None",
  };
};

export function crosstabOpening(fields: FieldEntry[], el: any | null): CrosstabState {
  if (el) {
    return {
      rows: (el.crosstabRowGroups ?? []).map(loadGroup),
      columns: (el.crosstabColumnGroups ?? []).map(loadGroup),
      measures: (el.crosstabMeasures ?? []).map((m: any) => {
        const name = m?.name || m?.field || "Measure";
        return { ...m, id: m?.id || uuid(), name, calculation: m?.calculation || "Sum", displayLabel: m?.displayLabel || name };
      }),
      name: el.name || "Crosstab",
      rowTotals: !!el.crosstabShowRowTotals,
      columnTotals: !!el.crosstabShowColumnTotals,
      grandTotal: !!el.crosstabShowGrandTotal,
      grandTotalLabel: el.crosstabGrandTotalLabel || "Grand Total",
      layout: el.crosstabMeasuresLayout === "rows" ? "rows" : "columns",
    };
  }
  return {
    rows: [newCrosstabGroup(fields)],
    columns: [newCrosstabGroup(fields, (fields.length >= 2 ? fields[1] : fields[0])?.name)],
    measures: [newMeasure(fields)],
    name: "Crosstab", rowTotals: true, columnTotals: true, grandTotal: true, grandTotalLabel: "Grand Total", layout: "columns",
  };
}

export function crosstabChanges(s: CrosstabState): { error: string } | { changes: Record<string, unknown> } {
  if (!s.rows.length && !s.columns.length) return { error: "Add at least one row or column group" };
  if (!s.measures.length) return { error: "Add at least one measure" };
  const axis = (groups: any[], on: boolean) =>
    groups.map((g) => {
      const shown = on && !!g.showTotal;
      return { ...g, showTotal: shown, totalPosition: shown ? g.totalPosition : "None" };
    });
  return {
    changes: {
      name: s.name || "Crosstab",
      crosstabDatasetMode: "report",
      crosstabRowGroups: axis(s.rows, s.rowTotals),
      crosstabColumnGroups: axis(s.columns, s.columnTotals),
      crosstabMeasures: s.measures.map((m) => ({ ...m, name: m.name || m.displayLabel || m.field })),
      crosstabShowRowTotals: s.rowTotals,
      crosstabShowColumnTotals: s.columnTotals,
      crosstabShowGrandTotal: s.grandTotal,
      crosstabGrandTotalLabel: s.grandTotalLabel || "Grand Total",
      crosstabMeasuresLayout: s.layout,
      crosstabRepeatRowHeaders: true,
      crosstabRepeatColumnHeaders: true,
    },
  };
}

export const crosstabSummary = (s: CrosstabState) => {
  const list = (xs: string[]) => (xs.length ? xs.join(" → ") : "—");
  return "Rows: " + list(s.rows.map((g) => g.field)) + " · Columns: " + list(s.columns.map((g) => g.field)) +
    " · Measures: " + (s.measures.length ? s.measures.map((m) => m.displayLabel || m.name).join(" → ") : "—");
};

// ---- frequency-table wizard ------------------------------------------------------------------

export const FREQUENCY_STEPS = ["Category", "Options", "Preview"];
export const FREQUENCY_SORTS: [string, string][] = [
  ["categoryAsc", "Category Ascending"], ["categoryDesc", "Category Descending"], ["countAsc", "Count Ascending"], ["countDesc", "Count Descending"],
];
export const FREQUENCY_HEIGHT = 148;

export interface FrequencyState {
  category: string;
  aggregation: string;
  sort: string;
  showCount: boolean;
  showPercentage: boolean;
  showRunningTotal: boolean;
  showBar: boolean;
  showGrandTotal: boolean;
  title: string;
}

export const frequencyInitial = (): FrequencyState => ({
  category: "", aggregation: "Count", sort: "countDesc", showCount: true, showPercentage: true,
  showRunningTotal: false, showBar: false, showGrandTotal: true, title: "Frequency Table",
});

export function frequencyFromElement(el: any): FrequencyState {
  return {
    category: String(el?.categoryExpression ?? "").replace(/^\$F\{(.*)\}$/, "$1"),
    aggregation: el?.frequencyAggregation === "DistinctCount" ? "DistinctCount" : "Count",
    sort: FREQUENCY_SORTS.some(([v]) => v === el?.frequencySort) ? el.frequencySort : "countDesc",
    showCount: el?.frequencyShowCount !== false,
    showPercentage: el?.frequencyShowPercent !== false,
    showRunningTotal: !!el?.frequencyShowRunningTotal,
    showBar: !!el?.frequencyShowBar,
    showGrandTotal: el?.frequencyShowGrandTotal !== false,
    title: String(el?.title ?? ""),
  };
}

// The columns the preview shows, as the written table prints them: the running count's share
// stands beside it where shares are shown.
export const frequencyColumns = (s: FrequencyState, category: string) =>
  [category || "Category", ...(s.showCount ? ["Count"] : []), ...(s.showPercentage ? ["%"] : []),
    ...(s.showRunningTotal ? ["Running", ...(s.showPercentage ? ["Running %"] : [])] : []), ...(s.showBar ? ["Bar"] : [])];

export function frequencyPatch(s: FrequencyState, category: string, scope: string) {
  const title = s.title.trim() || "Count by " + category;
  return {
    title, name: title, categoryExpression: category, datasetScope: scope, frequencyAggregation: s.aggregation, frequencySort: s.sort,
    frequencyShowCount: s.showCount, frequencyShowPercent: s.showPercentage, frequencyShowRunningTotal: s.showRunningTotal,
    frequencyShowBar: s.showBar, frequencyShowGrandTotal: s.showGrandTotal, frequencyGrandTotalLabel: "Total",
  };
}

// ---- chart wizard -----------------------------------------------------------------------------

export const CHART_STEPS = ["Chart Type", "Category", "Value", "Preview"];
export const CHART_WIZARD_TYPES: [string, string][] = [
  ["bar", "Bar"], ["horizontalBar", "Horizontal Bar"], ["line", "Line"], ["area", "Area"], ["pie", "Pie"], ["scatter", "Scatter"], ["stackedBar", "Stacked Bar"],
];
export const CHART_HEIGHT = 180;

export function chartCategory(fields: FieldEntry[], chosen: string): string {
  if (chosen && fields.some((f) => f.name === chosen)) return chosen;
  return (fields.find((f) => f.dataType === "text" || f.dataType === "unknown") ?? fields[0])?.name ?? "";
}

export const chartTitle = (typed: string, value: string, category: string) =>
  typed.trim() || (value === RECORD_COUNT ? "Count by " + category : "Chart");

export function chartPatch(type: string, typedTitle: string, category: string, value: string, scope: string) {
  const count = value === RECORD_COUNT;
  const title = chartTitle(typedTitle, value, category);
  return {
    chartType: type, title, name: title, categoryExpression: category, valueExpression: value, datasetScope: scope,
    series: [{ id: uuid(), name: count ? "Count of " + category : value, valueExpression: value, color: "" }],
    showLegend: true, showGrid: true, showLabels: count, orientation: type === "horizontalBar" ? "Horizontal" : "Vertical", palette: "default",
  };
}

// ---- sub-report wizard -----------------------------------------------------------------------

// Same-named parameters (else fields) of the main report are suggested once; earlier mappings stay.
export function suggestedMappings(report: any, params: { name: string }[], current: any[]): any[] {
  if (current.length) return current;
  let out: any[] = [];
  const own = new Set((report?.parameters ?? []).map((p: any) => p.name));
  const fields = new Set((report?.fields ?? []).map((f: any) => f.name));
  for (const p of params) {
    if (own.has(p.name)) out = addMapping(out, p.name, "parameter", p.name);
    else if (fields.has(p.name)) out = addMapping(out, p.name, "field", p.name);
  }
  return out;
}

export function filterMapping(current: any[], field: string, parameter: string): { error: string } | { mappings: any[] } {
  if (!field || !parameter) return { error: "Choose a current-row field and a subreport parameter for the filter" };
  return { mappings: addMapping(current, parameter, "field", field) };
}

// The sub-report parameter a current-row field is passed to when the sub-report has none for it.
export function filterParameterName(field: string): string {
  const stem = String(field ?? "").trim().toLowerCase().replace(/[^a-z0-9_]+/g, "_").replace(/^_+|_+$/g, "");
  return stem ? "p_" + stem : "";
}

export function matchingParameterMappings(report: any, params: { name: string }[], current: any[]): any[] {
  const own = new Set((report?.parameters ?? []).map((p: any) => p.name));
  let out = current;
  for (const p of params) {
    if (own.has(p.name) && !out.some((m) => m.subreportParameter === p.name)) out = addMapping(out, p.name, "parameter", p.name);
  }
  return out;
}

export function subreportPatch(entry: { key: string; name?: string; relativePath?: string }, mappings: any[]) {
  return {
    name: entry.name || entry.key, subreportReportKey: entry.key, subreportPath: entry.relativePath || "reports/" + entry.key + ".jasper",
    subreportDataSource: "same", subreportConnection: "main", subreportParameters: mappings,
    stretchWithOverflow: true, removeLineWhenBlank: true, printRepeatedValues: true,
  };
}

// The report wizard's state, its rules and the spec it sends. DOM-free.
import {
  emptyVisualQuery, selectByFieldKeys, unlinkedTables, type ColumnInfo, type VisualQuery,
} from "../query";

export type StepId = "dataSource" | "fields" | "layout" | "theme";
export const STEPS: { id: StepId; label: string }[] = [
  { id: "dataSource", label: "Data Source" },
  { id: "fields", label: "Fields" },
  { id: "layout", label: "Layout" },
  { id: "theme", label: "Theme" },
];

export const LAYOUTS = [
  { id: "tabular", label: "Tabular", description: "Title, columns, rows, footer", needsGeometry: false },
  { id: "grouped", label: "Grouped", description: "Group headers, detail, totals", needsGeometry: false },
  { id: "masterDetail", label: "Master/Detail", description: "Parent with child rows", needsGeometry: false },
  { id: "labels", label: "Labels", description: "Avery or custom label sheets", needsGeometry: false },
  { id: "summary", label: "Summary", description: "Charts, totals, crosstab-ready", needsGeometry: false },
  { id: "mapReport", label: "Map Report", description: "Map, legend, scale, feature table", needsGeometry: true },
] as const;

export const NOT_CONNECTED = "This table is not connected to the report data. Define a relationship or remove the table.";

export interface FieldEntry {
  key: string;
  tableId: string;
  name: string;
  sourceLabel: string;
  dataType: string;
  class: string;
  isGeometry: boolean;
  geometryType?: string;
  isPrimaryKey: boolean;
}

export interface PageState {
  size: string;
  orientation: string;
  marginTop: number;
  marginBottom: number;
  marginLeft: number;
  marginRight: number;
}

export interface WizardState {
  name: string;
  connectionId: string;
  provider: string;
  schema: string;
  table: string;
  tableType: string;
  geometryColumn: string;
  primaryKey: string;
  query: VisualQuery;
  allFields: FieldEntry[];
  selectedFields: string[];
  autoCreateLabels: boolean;
  showNullValues: boolean;
  formatNumbers: boolean;
  formatDates: boolean;
  includeMap: boolean;
  layout: string;
  groupBy: string;
  repeatHeaders: boolean;
  groupTotals: boolean;
  pageBreakPerGroup: boolean;
  mapPerGroup: boolean;
  parentSchema: string;
  parentTable: string;
  childSchema: string;
  childTable: string;
  parentKey: string;
  childKey: string;
  labelFormat: string;
  labelRows: number;
  labelColumns: number;
  mapExtent: string;
  themeName: string;
  page: PageState;
  previewRowCount: number;
  previewColumnCount: number;
  previewGeometryType: string;
}

export function initialWizardState(): WizardState {
  return {
    name: "Untitled Report", connectionId: "", provider: "", schema: "", table: "", tableType: "",
    geometryColumn: "", primaryKey: "", query: emptyVisualQuery(), allFields: [], selectedFields: [],
    autoCreateLabels: true, showNullValues: false, formatNumbers: true, formatDates: true, includeMap: true,
    layout: "tabular", groupBy: "", repeatHeaders: true, groupTotals: true, pageBreakPerGroup: false,
    mapPerGroup: false, parentSchema: "", parentTable: "", childSchema: "", childTable: "", parentKey: "",
    childKey: "", labelFormat: "avery5160", labelRows: 10, labelColumns: 3, mapExtent: "fullDataset",
    themeName: "classic",
    page: { size: "Letter", orientation: "Portrait", marginTop: 20, marginBottom: 20, marginLeft: 20, marginRight: 20 },
    previewRowCount: 0, previewColumnCount: 0, previewGeometryType: "",
  };
}

// The data type the view guesses from a column's declared and user-defined type names.
export function guessDataType(dataType = "", udtName = ""): string {
  const t = (dataType + " " + udtName).toLowerCase();
  if (/int|serial|bigint|smallint/.test(t)) return "integer";
  if (/float|double|numeric|decimal|real|money/.test(t)) return "double";
  if (/bool/.test(t)) return "boolean";
  if (/date|time|timestamp/.test(t)) return "date";
  if (/geometry|geography/.test(t)) return "geometry";
  return "text";
}

export function classOfDataType(dataType: string): string {
  switch (dataType) {
    case "integer": return "java.lang.Integer";
    case "double": return "java.lang.Double";
    case "boolean": return "java.lang.Boolean";
    case "date": return "java.sql.Timestamp";
    case "geometry": return "java.lang.Object";
    default: return "java.lang.String";
  }
}

export function fieldEntries(tableId: string, sourceLabel: string, columns: ColumnInfo[]): FieldEntry[] {
  return columns.map((c) => {
    const dataType = c.isGeometry ? "geometry" : guessDataType(c.dataType, c.udtName);
    return {
      key: tableId + "." + c.name, tableId, name: c.name, sourceLabel, dataType,
      class: c.isGeometry ? "java.lang.Object" : classOfDataType(dataType),
      isGeometry: !!c.isGeometry, geometryType: c.geometryType, isPrimaryKey: !!c.isPrimaryKey,
    };
  });
}

export const hasGeometry = (s: WizardState) => !!s.geometryColumn || s.allFields.some((f) => f.isGeometry);
export const isConnected = (s: WizardState) => s.query.tables.length <= 1 || unlinkedTables(s.query).length === 0;

export function canAdvance(s: WizardState, step: StepId): boolean {
  switch (step) {
    case "dataSource": return !!s.connectionId && (s.query.tables.length > 0 || !!s.table) && isConnected(s);
    case "fields": return s.selectedFields.length > 0;
    case "layout":
      if (s.layout === "grouped") return !!s.groupBy;
      if (s.layout === "masterDetail") return !!(s.childTable || s.table);
      return true;
    case "theme": return !!s.themeName;
  }
}

// The first selection of a newly chosen table: its plain fields (all up to eight, else the first
// six), else every non-geometry field.
export function initialTableSelection(fields: FieldEntry[]): string[] {
  const plain = fields.filter((f) => !f.isGeometry && !f.isPrimaryKey);
  const chosen = plain.length <= 8 ? plain : plain.slice(0, 6);
  if (chosen.length) return chosen.map((f) => f.key);
  return fields.filter((f) => !f.isGeometry).map((f) => f.key);
}

// "parcel_owners" -> "Parcel Owners"; the other letters stay as they are.
export function reportNameFromTable(table: string): string {
  return table.replace(/_/g, " ").split(/\s+/).filter(Boolean).map((w) => w[0].toUpperCase() + w.slice(1)).join(" ");
}

const PROVIDER_LABELS: Record<string, string> = {
  postgis: "PostgreSQL", postgresql: "PostgreSQL", mysql: "MySQL", sqlserver: "SQL Server", oracle: "Oracle",
  sqlite: "SQLite", db2: "IBM Db2", geopackage: "GeoPackage", geoserver: "GeoServer", arcgis: "ArcGIS",
  snowflake: "Snowflake", wms: "WMS", cassandra: "Apache Cassandra", bigquery: "Google BigQuery", duckdb: "DuckDB",
};
export const providerLabel = (p: string | undefined) => (p ? PROVIDER_LABELS[p] ?? p : "Unknown");

// A page size resets the margins; the one margin entry sets all four.
export function withPageSize(page: PageState, size: string): PageState {
  return { ...page, size, marginTop: 20, marginBottom: 20, marginLeft: 20, marginRight: 20 };
}
export function withMargins(page: PageState, entry: string): PageState {
  const n = Number(entry);
  const m = entry.trim() !== "" && Number.isFinite(n) ? n : 0;
  return { ...page, marginTop: m, marginBottom: m, marginLeft: m, marginRight: m };
}
export const wholeAtLeastOne = (entry: string) => {
  const n = Math.floor(Number(entry));
  return Number.isFinite(n) && n >= 1 ? n : 1;
};

// The name a field goes under: its selected entry's alias, else its column.
function nameOf(query: VisualQuery, entry: FieldEntry): string {
  const s = query.select.find((x) => x.tableId === entry.tableId && x.column === entry.name);
  return s?.selected && s.alias ? s.alias : entry.name;
}

// The first non-geometry text field: the summary layout's category.
export function summaryCategory(s: WizardState): string {
  const f = s.allFields.find((x) => !x.isGeometry && ["text", "unknown", ""].includes(x.dataType));
  return f?.name ?? "";
}

// What the back end builds from: the query with exactly the chosen entries selected, and every
// field under the name the query gives it.
export function assembleSpec(s: WizardState): Record<string, unknown> {
  const query = selectByFieldKeys({ ...s.query, connectionId: s.connectionId }, s.selectedFields);
  const byKey = new Map(s.allFields.map((f) => [f.key, f]));
  const allFields = s.allFields.map((f) => ({
    name: nameOf(query, f), column: f.name, tableId: f.tableId, dataType: f.dataType, class: f.class,
    isGeometry: f.isGeometry, geometryType: f.geometryType ?? "", isPrimaryKey: f.isPrimaryKey,
  }));
  const selected: string[] = [];
  for (const key of s.selectedFields) {
    const f = byKey.get(key);
    if (!f) continue;
    const n = nameOf(query, f);
    if (!selected.includes(n)) selected.push(n);
  }
  const group = s.groupBy.includes(".") && byKey.has(s.groupBy) ? nameOf(query, byKey.get(s.groupBy)!) : s.groupBy;
  const first = query.tables[0];
  // The parent table shown in the form is the one sent.
  const parentTable = s.parentTable || s.table;
  const parentSchema = s.parentTable ? s.parentSchema : s.parentSchema || s.schema;
  return {
    name: s.name, connectionId: s.connectionId, provider: s.provider,
    schema: first ? first.schema : s.schema, table: first ? first.name : s.table,
    geometryColumn: query.geometryColumn || s.geometryColumn, primaryKey: s.primaryKey,
    allFields, selectedFields: selected, query,
    autoCreateLabels: s.autoCreateLabels, showNullValues: s.showNullValues, formatNumbers: s.formatNumbers,
    formatDates: s.formatDates, includeMap: s.includeMap && hasGeometry(s), layout: s.layout, groupBy: group,
    repeatHeaders: s.repeatHeaders, groupTotals: s.groupTotals, pageBreakPerGroup: s.pageBreakPerGroup,
    mapPerGroup: s.mapPerGroup,
    masterDetail: { parentSchema, parentTable, childSchema: s.childSchema, childTable: s.childTable, parentKey: s.parentKey, childKey: s.childKey },
    labels: { format: s.labelFormat, rows: s.labelRows, columns: s.labelColumns },
    mapExtent: s.mapExtent, themeName: s.themeName, page: { ...s.page },
  };
}

// The message Finish shows before it sends anything, or "" to send.
export function finishBlocker(s: WizardState, step: StepId): string {
  if (!canAdvance(s, step)) return "Complete the current step before finishing";
  if (!isConnected(s)) return NOT_CONNECTED;
  return "";
}

// "100+" for a cut sample, "—" for none.
export const rowsText = (n: number) => (n < 0 ? "100+" : n === 0 ? "—" : String(n));

// Every report from the service is normalised so views can rely on lists and maps being there.
const emptyQuery = () => ({
  mode: "visual",
  connectionId: "",
  tables: [],
  joins: [],
  select: [],
  filters: [],
  groupBy: [],
  orderBy: [],
});

function normaliseParameter(p: any) {
  const out = { ...p };
  if (!out.type || out.type === "String") out.type = "Text";
  else if (out.type === "Double") out.type = "Decimal";
  out.selection = out.selection === "multiple" ? "multiple" : "single";
  // Lists stay lists: a value such as "Smith, John" is one value, never split at its comma.
  if (!Array.isArray(out.defaultValues)) {
    out.defaultValues = out.defaultValues === undefined || out.defaultValues === null || out.defaultValues === "" ? [] : [String(out.defaultValues)];
  }
  if (out.lookup && typeof out.lookup === "object") {
    const l = out.lookup;
    out.lookup = {
      ...l,
      enabled: !!l.enabled,
      datasource: l.datasource || "Current Report Dataset",
      sql: l.sql ?? "",
      displayField: l.displayField ?? "",
      valueField: l.valueField ?? "",
      dependsOn: Array.isArray(l.dependsOn) ? l.dependsOn : [],
    };
  }
  return out;
}

export function normaliseReport(r: any): any {
  if (!r) return null;
  const out = { ...r };
  for (const k of ["bands", "groups", "fields", "calculatedFields", "summaryExpressions", "variables", "datasets", "parameters"]) {
    if (!Array.isArray(out[k])) out[k] = [];
  }
  if (!out.elements || typeof out.elements !== "object") out.elements = {};
  const q = out.query ? { ...out.query } : emptyQuery();
  if (!q.mode) q.mode = "visual";
  for (const k of ["tables", "joins", "select", "filters", "groupBy", "orderBy"]) {
    if (!Array.isArray(q[k])) q[k] = [];
  }
  out.query = q;
  out.parameters = out.parameters.map(normaliseParameter);
  return out;
}

export function defaultReport(): any {
  return normaliseReport({
    version: "1.0",
    name: "Untitled Report",
    uuid: "",
    page: { width: 612, height: 792, orientation: "Portrait", margins: { top: 20, bottom: 20, left: 20, right: 20 } },
    columns: { count: 1, width: 572, spacing: 0 },
    dataSource: { provider: "postgis", connectionId: "" },
    query: emptyQuery(),
    language: "java",
    summaryNewPage: false,
    summaryWithPageHeaderAndFooter: false,
  });
}

export const themeIdOf = (r: any): string => String(r?.themeName ?? r?.theme ?? "").trim() || "classic";

export const firstBandId = (r: any): string | null => r?.bands?.[0]?.id ?? null;

export function reportSQL(r: any): string {
  const q = r?.query;
  if (!q) return "";
  // The record's keys are manualSql and generatedSql; older copies spelled them in capitals.
  const manual = String(q.manualSql ?? q.manualSQL ?? q.sql ?? "").trim();
  if (q.mode === "sql" && manual) return manual;
  return String(q.generatedSql ?? q.generatedSQL ?? "").trim() || String(r.queryString ?? "").trim();
}

export const errorText = (e: unknown): string => String((e as Error)?.message ?? e ?? "");

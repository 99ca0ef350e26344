// Subreport, crosstab, frequency-table and list editors.
import { fieldBinding, parameterBinding } from "./binding";
import { analysisScope } from "./chart";

// The reports a subreport may pick: the main report only when it is the current choice; broken
// ones disabled and marked missing.
export function reportOptions(reports: any[], currentKey: string): { value: string; label: string; disabled: boolean }[] {
  return reports
    .filter((r) => !r.isMain || r.key === currentKey)
    .map((r) => ({ value: r.key, label: (r.name || r.key) + (r.broken ? " (missing)" : ""), disabled: !!r.broken && r.key !== currentKey }));
}

export function chooseReport(reports: any[], el: any, key: string): Record<string, unknown> {
  const r = reports.find((x) => x.key === key);
  return {
    subreportReportKey: key,
    subreportPath: key ? r?.relativePath || "reports/" + key + ".jasper" : "",
    name: r?.name || key || el?.name || "",
  };
}

export function mappingSource(m: any): string {
  const s = m?.source ?? {};
  if (s.type === "field") return s.field ?? "";
  if (s.type === "parameter") return s.parameter ?? "";
  if (s.type === "variable") return s.variable ?? "";
  if (s.type === "literal") return JSON.stringify(s.literal ?? "");
  return "—";
}

// A new mapping replaces any to the same sub-report parameter and comes last.
export function addMapping(list: any[] | undefined, target: string, kind: "field" | "parameter", name: string): any[] {
  const kept = (list ?? []).filter((m) => m.subreportParameter !== target);
  const source = kind === "field" ? fieldBinding(name) : parameterBinding(name);
  return [...kept, { id: crypto.randomUUID(), subreportParameter: target, source }];
}

// Crosstab groups: choosing a field names the group; ticking Show Total keeps or sets a position.
export const groupField = (name: string) => ({ field: name, name });
export const showTotal = (g: any, on: boolean) => ({ showTotal: on, totalPosition: on ? (g.totalPosition && g.totalPosition !== "None" ? g.totalPosition : "End") : "None" });

export const shownOr = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) && v !== 0 ? v : fallback);

// A crosstab cell style's font change: the whole font with the missing parts filled in.
export function crosstabFont(style: any, key: string, value: unknown) {
  return { ...(style ?? {}), font: { family: "SansSerif", size: 10, bold: false, italic: false, underline: false, ...(style?.font ?? {}), [key]: value } };
}

// A list's dataset choice: an analysis dataset of the current-group scope scopes the list to it.
export function listDatasetPatch(report: any, name: string): Record<string, unknown> {
  if (!name) return { datasetName: "" };
  const d = (report?.datasets ?? []).find((x: any) => x.name === name);
  return { datasetName: name, datasetScope: analysisScope(d) };
}

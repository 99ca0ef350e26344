// The run-time prompt's list: which parameters are asked for, in which order, and how lookups load.
import { resolveConnection, reportConnectionRef, type SavedConnection } from "../../bridge/connections";
import { defaultExpression, isMultiple, typeLabel, valueItems, type PromptValue } from "./values";

const pad = (n: number) => String(n).padStart(2, "0");

// What the page can work out of an expression default for its field: the current day (or moment) for
// a default the program marks as one of the current moment.
export function evaluatedDefault(p: any, now = new Date()): string {
  const type = typeLabel(p?.type);
  if (!p?.defaultIsNow || isMultiple(p) || (type !== "Date" && type !== "DateTime")) return "";
  const day = now.getFullYear() + "-" + pad(now.getMonth() + 1) + "-" + pad(now.getDate());
  return type === "Date" ? day : day + "T" + pad(now.getHours()) + ":" + pad(now.getMinutes());
}

// The prompt's starting value of a parameter: a multiple selection's default items, else its single default.
// An expression default starts empty, or with what the page can work out of it.
export function defaultValueOf(p: any): PromptValue {
  if (defaultExpression(p)) return isMultiple(p) ? [] : evaluatedDefault(p);
  if (isMultiple(p) && Array.isArray(p.defaultValues) && p.defaultValues.length) return valueItems(p.defaultValues);
  if (isMultiple(p)) {
    const single = String(p.defaultValue ?? "").trim();
    return single ? [single] : [];
  }
  return String(p.defaultValue ?? "");
}

export const CURRENT_DATASET = "Current Report Dataset";

export interface PromptEntry {
  param: any;
  name: string;
  deps: string[];
  // An entry for a name a lookup refers to that no report parameter has.
  unknown: boolean;
}

export interface Option {
  value: string;
  label: string;
}

const NAME = "[A-Za-z_][A-Za-z0-9_]*";
const P_REF = new RegExp("\\$P\\{(" + NAME + ")\\}", "g");
const X_REF = new RegExp("\\$X\\{\\s*(?:IN|NOTIN)\\s*,[^,}]*,\\s*(" + NAME + ")\\s*\\}", "gi");

export function dependencies(p: any): string[] {
  const lookup = p?.lookup;
  if (!lookup) return [];
  const listed = Array.isArray(lookup.dependsOn) ? lookup.dependsOn : String(lookup.dependsOn ?? "").split(/[,;]/);
  const sql = String(lookup.sql ?? "");
  const found = [...listed.map(String)];
  for (const m of sql.matchAll(P_REF)) found.push(m[1]);
  for (const m of sql.matchAll(X_REF)) found.push(m[1]);
  const out: string[] = [];
  for (const raw of found) {
    const n = raw.trim();
    if (n && n !== p.name && !out.includes(n)) out.push(n);
  }
  return out;
}

export const hasLookup = (p: any) => !!p?.lookup?.enabled && String(p.lookup.sql ?? "").trim() !== "";

export const isFilled = (v: PromptValue | undefined) => (Array.isArray(v) ? v.some((x) => x.trim() !== "") : String(v ?? "").trim() !== "");

const unknownParam = (name: string) => ({
  name, type: "Text", selection: "single", prompt: name, required: true, hidden: false, defaultValue: "", defaultValues: [],
});

export function buildPromptList(parameters: any[]): PromptEntry[] {
  const params = parameters ?? [];
  const listed = new Set<string>(params.filter((p) => !p.hidden).map((p) => p.name));
  const unknown: string[] = [];
  const byName = new Map<string, any>(params.map((p) => [p.name, p]));
  let added = true;
  while (added) {
    added = false;
    for (const name of [...listed]) {
      const p = byName.get(name);
      for (const d of p ? dependencies(p) : []) {
        if (listed.has(d)) continue;
        listed.add(d);
        if (!byName.has(d)) unknown.push(d);
        added = true;
      }
    }
  }
  const entries: PromptEntry[] = [
    ...params.filter((p) => listed.has(p.name)).map((p) => ({ param: p, name: p.name, deps: dependencies(p), unknown: false })),
    ...unknown.map((n) => ({ param: unknownParam(n), name: n, deps: [], unknown: true })),
  ];
  // Take every entry whose listed parents were taken; a cycle leaves the rest in list order.
  const names = new Set(entries.map((e) => e.name));
  const taken = new Set<string>();
  const ordered: PromptEntry[] = [];
  while (ordered.length < entries.length) {
    const ready = entries.filter((e) => !taken.has(e.name) && e.deps.every((d) => !names.has(d) || taken.has(d)));
    if (!ready.length) {
      ordered.push(...entries.filter((e) => !taken.has(e.name)));
      break;
    }
    for (const e of ready) {
      ordered.push(e);
      taken.add(e.name);
    }
  }
  return ordered;
}

export function startingValues(list: PromptEntry[], given: Record<string, PromptValue>): Record<string, PromptValue> {
  const out: Record<string, PromptValue> = { ...given };
  for (const e of list) {
    if (out[e.name] !== undefined) continue;
    out[e.name] = e.deps.length ? (isMultiple(e.param) ? [] : "") : defaultValueOf(e.param);
  }
  return out;
}

export function missingParents(e: PromptEntry, values: Record<string, PromptValue>): string[] {
  return e.deps.filter((d) => !isFilled(values[d]));
}

export function unfilledHint(missing: string[]): string {
  return missing.length ? "Select " + missing.join(", ") + " first" : "";
}

// The hint under a field: the parents still to choose, else the expression an empty field leaves to the report.
export function promptHint(e: PromptEntry, missing: string[], value: PromptValue | undefined): string {
  const expression = defaultExpression(e.param);
  return unfilledHint(missing) || (expression && !isFilled(value) ? "Default: " + expression : "");
}

// Every entry depending on the named one, directly or through others, in list order.
export function descendants(list: PromptEntry[], name: string): string[] {
  const out = new Set<string>();
  let grew = true;
  while (grew) {
    grew = false;
    for (const e of list) {
      if (e.name === name || out.has(e.name)) continue;
      if (e.deps.some((d) => d === name || out.has(d))) {
        out.add(e.name);
        grew = true;
      }
    }
  }
  return list.filter((e) => out.has(e.name)).map((e) => e.name);
}

// The values a lookup query is run with: multiple selections as lists of items.
export function lookupValues(list: PromptEntry[], values: Record<string, PromptValue>): Record<string, string | string[]> {
  const multiple = new Set(list.filter((e) => isMultiple(e.param)).map((e) => e.name));
  const out: Record<string, string | string[]> = {};
  for (const [name, v] of Object.entries(values)) {
    out[name] = multiple.has(name) ? valueItems(v) : Array.isArray(v) ? v.join(", ") : String(v ?? "");
  }
  return out;
}

export function lookupConnection(p: any, report: any, connections: SavedConnection[]): string {
  const ds = String(p?.lookup?.datasource ?? "").trim() || CURRENT_DATASET;
  if (ds === CURRENT_DATASET) return resolveConnection(connections, reportConnectionRef(report)).executionId;
  const saved = connections.find((c) => c.id === ds || c.name === ds);
  if (saved) return saved.id;
  return String(report?.query?.connectionId ?? "").trim();
}

const cellText = (v: unknown) => (v === null || v === undefined ? "" : String(v));

const columnIndex = (columns: string[], field: unknown) => {
  const f = String(field ?? "").toLowerCase();
  return f ? columns.findIndex((c) => String(c).toLowerCase() === f) : -1;
};

// Options of a lookup answer: value and label columns by the lookup's fields, empty and repeated values skipped.
export function optionsOf(answer: any, lookup: any): Option[] {
  const columns: string[] = (answer?.columns ?? []).map(String);
  const rows: any[] = answer?.rows ?? [];
  let display = columnIndex(columns, lookup?.displayField);
  if (display < 0) display = 0;
  let valueCol = columnIndex(columns, lookup?.valueField);
  if (valueCol < 0) valueCol = display;
  const out: Option[] = [];
  const seen = new Set<string>();
  for (const row of rows) {
    const cells = Array.isArray(row) ? row : columns.map((c) => row?.[c]);
    const value = cellText(cells[valueCol]);
    if (!value || seen.has(value)) continue;
    seen.add(value);
    out.push({ value, label: cells[display] === undefined || cells[display] === null ? value : cellText(cells[display]) });
  }
  return out;
}

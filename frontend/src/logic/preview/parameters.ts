// The parameter editor's rules: default splitting, lookup field names, collection tests and the saved form.
import { isMultiple, typeLabel } from "./values";

export const TYPES: [string, string][] = [
  ["Text", "Text"], ["Integer", "Integer"], ["Long", "Long"], ["Decimal", "Decimal"], ["Boolean", "Boolean"],
  ["Date", "Date"], ["DateTime", "Date & Time"],
];

export const JAVA_CLASSES = [
  "java.lang.String", "java.lang.Integer", "java.lang.Long", "java.lang.Double", "java.math.BigDecimal",
  "java.lang.Boolean", "java.util.Date", "java.sql.Date", "java.sql.Timestamp", "java.util.Collection", "java.util.List",
];

export const CURRENT_DATASET = "Current Report Dataset";

export function autoJavaClass(type: string, selection: string): string {
  if (selection === "multiple") return "java.util.Collection";
  const byType: Record<string, string> = {
    Integer: "java.lang.Integer", Long: "java.lang.Long", Decimal: "java.lang.Double", Boolean: "java.lang.Boolean",
    Date: "java.util.Date", DateTime: "java.sql.Timestamp",
  };
  return byType[typeLabel(type)] ?? "java.lang.String";
}

export function newParameter(): any {
  return {
    id: crypto.randomUUID(), name: "p_param", type: "Text", selection: "single", prompt: "", description: "",
    defaultValue: "", defaultValues: [], required: false, hidden: false, overrideJava: false, javaClass: "java.lang.String",
    lookup: { enabled: false, datasource: CURRENT_DATASET, sql: "", dependsOn: [], displayField: "", valueField: "" },
  };
}

export function normaliseLookup(l: any) {
  return {
    enabled: !!l?.enabled,
    datasource: String(l?.datasource ?? "").trim() || CURRENT_DATASET,
    sql: String(l?.sql ?? ""),
    dependsOn: (Array.isArray(l?.dependsOn) ? l.dependsOn : []).map((d: unknown) => String(d).trim()).filter((d: string) => d),
    displayField: String(l?.displayField ?? ""),
    valueField: String(l?.valueField ?? ""),
  };
}

// The editor's working copy of a stored parameter.
export function workingCopy(p: any): any {
  const selection = isMultiple(p) ? "multiple" : "single";
  const type = typeLabel(p.type);
  return {
    ...p,
    type,
    selection,
    prompt: p.prompt ?? "",
    description: p.description ?? "",
    defaultValue: p.defaultValue ?? "",
    defaultValues: Array.isArray(p.defaultValues) ? [...p.defaultValues] : [],
    required: !!p.required,
    hidden: !!p.hidden,
    overrideJava: !!p.overrideJava,
    javaClass: p.javaClass || autoJavaClass(type, selection),
    lookup: normaliseLookup(p.lookup),
  };
}

// Splits one default entry into values. A loaded lookup value that itself holds a comma stays whole.
export function splitDefaultEntry(entry: string, lookupValues: string[] = []): string[] {
  if (!entry.trim()) return [];
  const known = [...new Set(lookupValues.map((v) => v.trim()).filter((v) => v))].sort((a, b) => b.length - a.length);
  if (!known.length) return entry.split(",").map((s) => s.trim()).filter((s) => s);
  const out: string[] = [];
  let i = 0;
  while (i < entry.length) {
    while (i < entry.length && " \t,".includes(entry[i])) i++;
    if (i >= entry.length) break;
    const rest = entry.slice(i);
    const whole = known.find((v) => rest.startsWith(v) && /^[ \t]*(,|$)/.test(rest.slice(v.length)));
    if (whole) {
      out.push(whole);
      i += whole.length;
      continue;
    }
    const comma = entry.indexOf(",", i);
    const end = comma < 0 ? entry.length : comma;
    const item = entry.slice(i, end).trim();
    if (item) out.push(item);
    i = end;
  }
  return out;
}

// The column names a lookup query selects, for the display and value field lists.
export function lookupFieldNames(sql: string): string[] {
  const m = /select\s+(?:distinct\s+)?([\s\S]*?)\bfrom\b/i.exec(sql ?? "");
  if (!m) return [];
  const out: string[] = [];
  for (const raw of m[1].split(",")) {
    const words = raw.replace(/\s+as\s+/gi, " ").trim().split(/\s+/);
    let name = (words[words.length - 1] ?? "").replace(/["`[\]]/g, "");
    name = name.slice(name.lastIndexOf(".") + 1);
    if (!name || name === "*" || /^[0-9]/.test(name)) continue;
    out.push(name);
  }
  return out;
}

const PART = '(?:[A-Za-z_][A-Za-z0-9_$]*|"[^"]+"|`[^`]+`|\\[[^\\]]+\\])';
const COLUMN = PART + "(?:\\." + PART + "){0,2}";
const escapeName = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// Rewrites comparisons of a column with a multiple-selection parameter into collection tests.
export function promoteCollections(sql: string, multiple: string[]): string {
  let out = sql;
  for (const name of multiple) {
    const ref = "\\$P\\{" + escapeName(name) + "\\}";
    const xin = (col: string) => "$X{IN, " + col + ", " + name + "}";
    out = out
      .replace(new RegExp("(" + COLUMN + ")\\s+IN\\s*\\(\\s*" + ref + "\\s*\\)", "gi"), (_m, c) => xin(c))
      .replace(new RegExp("(" + COLUMN + ")\\s*=\\s*" + ref, "gi"), (_m, c) => xin(c))
      .replace(new RegExp(ref + "\\s*=\\s*(" + COLUMN + ")", "gi"), (_m, c) => xin(c));
  }
  return out;
}

export interface EditState {
  defaultsTouched: boolean;
  lookupValues: string[];
}

// The parameter as the editor's Save sends it.
export function savedParameter(work: any, report: any, edit: EditState): any {
  const selection = work.selection === "multiple" ? "multiple" : "single";
  const type = typeLabel(work.type);
  const p: any = { ...work, selection, type };
  if (selection === "multiple") {
    const entries: string[] = (work.defaultValues ?? []).map(String);
    let list = entries.flatMap((e) => splitDefaultEntry(e, edit.lookupValues));
    if (!list.length) list = entries.map((e) => e.trim()).filter((e) => e);
    p.defaultValues = list;
    p.defaultValue = "";
  } else {
    p.defaultValues = [];
    p.defaultValue = String(work.defaultValue ?? "");
  }
  const lookup = normaliseLookup(work.lookup);
  if (lookup.enabled && lookup.sql.trim()) {
    const multiple = (report?.parameters ?? []).filter((x: any) => isMultiple(x)).map((x: any) => x.name);
    lookup.sql = promoteCollections(lookup.sql, multiple);
  }
  p.name = String(work.name ?? "").trim().replace(/\s/g, "_");
  if (lookup.enabled && lookup.dependsOn.length && !edit.defaultsTouched) {
    p.defaultValue = "";
    p.defaultValues = [];
  }
  p.javaClass = work.overrideJava ? work.javaClass || autoJavaClass(type, selection) : "";
  if (lookup.enabled || lookup.sql || lookup.dependsOn.length) p.lookup = lookup;
  else delete p.lookup;
  return p;
}

// Why the editor refuses a name before sending it, or "" when it is acceptable.
export function nameProblem(name: string, id: string, parameters: any[]): string {
  const n = String(name ?? "").trim().replace(/\s/g, "_");
  if (!n) return "The parameter needs a name";
  if ((parameters ?? []).some((p) => p.id !== id && p.name === n)) return "Another parameter is already named " + n;
  return "";
}

// Whether the report SQL mentions the parameter.
export function sqlReferences(sql: string, name: string): boolean {
  if (!name) return false;
  if (sql.includes("$P{" + name + "}")) return true;
  return new RegExp("\\$X\\{\\s*(?:IN|NOTIN)\\s*,[^,}]*,\\s*" + escapeName(name) + "\\s*\\}", "i").test(sql);
}

export interface QueryColumn {
  tableId: string;
  column: string;
  label: string;
}

// The visual query's selected columns a parameter can be bound to, each table and column once.
export function queryColumns(query: any): QueryColumn[] {
  const tables = new Map<string, any>((query?.tables ?? []).map((t: any) => [t.id, t]));
  const out: QueryColumn[] = [];
  for (const s of query?.select ?? []) {
    const column = String(s?.column ?? "");
    const tableId = String(s?.tableId ?? "");
    if (!column || out.some((c) => c.tableId === tableId && c.column === column)) continue;
    const t = tables.get(tableId);
    out.push({ tableId, column, label: (t?.alias || t?.name || "t") + "." + column });
  }
  return out;
}

export function guessColumn(name: string, columns: QueryColumn[]): QueryColumn | null {
  if (!columns.length) return null;
  const want = String(name ?? "").replace(/^p_/i, "").toLowerCase();
  const lc = (c: QueryColumn) => c.column.toLowerCase();
  return (
    columns.find((c) => lc(c) === want) ??
    columns.find((c) => lc(c).includes(want) || want.includes(lc(c))) ??
    columns.find((c) => lc(c) === "sub_region") ??
    columns[0]
  );
}

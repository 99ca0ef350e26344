// What the expression builder is opened with, what it hands back, and the lists it shows.
import { BUILTIN_VARIABLES } from "./catalogue";
import { expressionFieldList, inferExpressionClass, type FieldEntry } from "./check";

export interface BuilderField {
  name: string;
  dataType: string;
  className: string;
}

export interface BuilderResult {
  language: "calc" | "java";
  expression: string;
  returnType: string;
}

export interface ExpressionBuilderTarget {
  value?: string;
  onApply: (result: BuilderResult) => void;
  title?: string;
  expectedType?: "any" | "boolean" | "string" | "number" | "date" | "geometry" | string;
  dialect?: "jasper" | "calc";
  fields?: BuilderField[];
  excludeFieldName?: string;
  fallbackReturnType?: string;
  // Set where the expression passes through the cast-macro expansion (Java calculated fields).
  castMacros?: boolean;
}

export const dialectOf = (t: ExpressionBuilderTarget) => (t.dialect === "calc" ? "calc" : "jasper");

export function builderSubtitle(t: ExpressionBuilderTarget): string {
  return (t.title || "Java / Jasper expression editor") + (dialectOf(t) === "calc" ? " · Calculated field mode" : "") +
    " · Free-form editor — toolbox inserts templates only";
}

export function builderResult(t: ExpressionBuilderTarget, text: string): BuilderResult {
  const expression = text.trim();
  return {
    language: dialectOf(t) === "calc" ? "calc" : "java",
    expression,
    returnType: inferExpressionClass(expression, { expectedType: t.expectedType, fallback: t.fallbackReturnType }),
  };
}

// The fields the builder lists: the target's, or the report's fields and calculated fields.
export function builderFields(t: ExpressionBuilderTarget, report: any): FieldEntry[] {
  const list: FieldEntry[] = t.fields
    ? t.fields.map((f) => ({ name: f.name, kind: "field", dataType: f.dataType || "unknown", className: f.className || "java.lang.String" }))
    : expressionFieldList(report);
  return list.filter((f) => f.name !== t.excludeFieldName);
}

export interface VariableEntry {
  name: string;
  detail: string;
}

export function builderVariables(report: any): VariableEntry[] {
  const own = (report?.variables ?? []).map((v: any) => ({
    name: String(v.name ?? ""),
    detail: String(v.calculation ?? "").trim() || String(v.class ?? "").trim() || "variable",
  }));
  const taken = new Set(own.map((v: VariableEntry) => v.name));
  return [...BUILTIN_VARIABLES.filter((b) => !taken.has(b.name)).map((b) => ({ name: b.name, detail: b.description })), ...own];
}

// Parameters every JasperReports report has; the catalogue's GIS inserts use REPORT_CONNECTION.
export const BUILTIN_PARAMETERS = [
  "REPORT_PARAMETERS_MAP", "REPORT_CONNECTION", "REPORT_DATA_SOURCE", "REPORT_MAX_COUNT", "REPORT_SCRIPTLET", "REPORT_LOCALE",
  "REPORT_RESOURCE_BUNDLE", "REPORT_TIME_ZONE", "REPORT_FORMAT_FACTORY", "REPORT_CLASS_LOADER", "REPORT_TEMPLATES",
  "REPORT_VIRTUALIZER", "IS_IGNORE_PAGINATION", "REPORT_CONTEXT", "SORT_FIELDS", "FILTER", "JASPER_REPORTS_CONTEXT", "JASPER_REPORT",
];

// The names the live check knows in the jasper dialect; the calc dialect checks no names.
export function checkNames(t: ExpressionBuilderTarget, report: any, fields: FieldEntry[], variables: VariableEntry[]) {
  if (dialectOf(t) === "calc") return {};
  return {
    fields: fields.filter((f) => f.kind !== "calculated").map((f) => f.name),
    parameters: [...(report?.parameters ?? []).map((p: any) => String(p.name ?? "")), ...BUILTIN_PARAMETERS],
    variables: [...variables.map((v) => v.name), ...fields.filter((f) => f.kind === "calculated").map((f) => f.name)],
  };
}

// What inserting a field, parameter or variable puts in the editor.
export function referenceText(kind: "field" | "calculated" | "parameter" | "variable", name: string, dialect: string): string {
  if (kind === "parameter") return "$P{" + name + "}";
  if (dialect === "calc") return name;
  if (kind === "field") return "$F{" + name + "}";
  return "$V{" + name + "}";
}

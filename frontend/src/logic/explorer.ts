// Texts of the design explorer: field types, query summary, parameter types.
import { reportSQL } from "../store/report";

export type FieldType = "text" | "integer" | "double" | "boolean" | "date" | "geometry" | "unknown";

export function fieldType(f: any): FieldType {
  if (f?.dataType) return (["text", "integer", "double", "boolean", "date", "geometry"].includes(f.dataType) ? f.dataType : "unknown") as FieldType;
  const c = String(f?.class ?? f?.className ?? "");
  if (/Integer|Long|Short/.test(c)) return "integer";
  if (/Double|Float|BigDecimal/.test(c)) return "double";
  if (/Boolean/.test(c)) return "boolean";
  if (/Date|Timestamp|LocalDate/.test(c)) return "date";
  if (/Geometry|geom/.test(c)) return "geometry";
  if (c === "java.lang.Object") return "unknown";
  return "text";
}

export const FIELD_LABEL: Record<FieldType, string> = {
  text: "text", integer: "integer", double: "number", boolean: "boolean", date: "date", geometry: "geometry", unknown: "unknown",
};

export function calculatedLabel(resultType: unknown): string {
  switch (resultType) {
    case "Integer": case "Long": return "integer";
    case "Decimal": return "number";
    case "Boolean": return "boolean";
    case "Date": case "DateTime": return "date";
    default: return "text";
  }
}

export function querySummary(report: any): string {
  const q = report?.query;
  if (!q) return "No query applied";
  if (q.mode === "sql") {
    const sql = String(q.manualSql ?? q.manualSQL ?? "").trim() || reportSQL(report);
    if (!sql) return "Manual SQL (empty)";
    return sql.length > 80 ? sql.slice(0, 80) + "…" : sql;
  }
  const tables: any[] = q.tables ?? [];
  if (!tables.length) return "No tables in query";
  return tables.map((t) => (t.schema ? t.schema + "." + t.name : t.name ?? t.table)).join(", ");
}

export function parameterType(p: any): string {
  const t = p?.type === "String" ? "Text" : p?.type === "Double" ? "Decimal" : p?.type || "Text";
  return t + (p?.selection === "multiple" ? " · Multi" : "");
}

export const isTotal = (v: any) => !!v?.calculation && v.calculation !== "Nothing";

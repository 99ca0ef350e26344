// The query pane's filter rows and their parameter binding.
import { newId } from "../newId";
import { copyQuery, type FilterClause, type VisualQuery } from "./model";

const isMultiParam = (p: any) => String(p?.selection ?? "") === "multiple";

export function newFilter(query: VisualQuery): FilterClause {
  return {
    id: newId(), logic: "AND", tableId: query.tables[0]?.id ?? "", column: query.select[0]?.column || "id",
    operator: "=", value: "", isParam: false,
  };
}

// The parameter a column suggests: p_ and the column with anything but letters, digits and
// underscores made "_".
export function paramCandidate(column: string): string {
  const base = (column || "param").replace(/[^A-Za-z0-9_]/g, "_");
  return /^p_/i.test(base) ? base : "p_" + base;
}

// Ticking "Param": bind the row to the parameter its column suggests, else the one it names,
// else the report's first.
export function tickParam(filter: FilterClause, parameters: any[]): FilterClause {
  const candidate = paramCandidate(filter.column);
  const chosen =
    parameters.find((p) => p.name === candidate) ??
    parameters.find((p) => filter.paramName && p.name === filter.paramName) ??
    parameters[0];
  const name = chosen?.name || filter.paramName || candidate;
  return { ...filter, isParam: true, paramName: name, value: ":" + name, operator: isMultiParam(chosen) ? "IN" : filter.operator };
}

export const untickParam = (filter: FilterClause): FilterClause => ({ ...filter, isParam: false });

// Choosing a parameter in the row's select: a multiple one compares with IN, a single one
// takes "=" again instead of IN.
export function chooseParam(filter: FilterClause, name: string, parameters: any[]): FilterClause {
  const p = parameters.find((x) => x.name === name);
  let operator = filter.operator;
  if (name && isMultiParam(p)) operator = "IN";
  else if (operator === "IN") operator = "=";
  return { ...filter, paramName: name, value: name ? ":" + name : "", operator };
}

// What the value part of a row shows: a parameter select, one field, two fields or nothing.
export function valueInputs(filter: FilterClause): "param" | "one" | "two" | "none" {
  if (filter.operator === "IS NULL" || filter.operator === "IS NOT NULL") return "none";
  if (filter.isParam) return "param";
  return filter.operator === "BETWEEN" ? "two" : "one";
}

export function updateFilter(query: any, id: string, change: (f: FilterClause) => FilterClause): VisualQuery {
  const q = copyQuery(query);
  q.filters = q.filters.map((f) => (f.id === id ? change(f) : f));
  return q;
}

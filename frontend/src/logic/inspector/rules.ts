// Conditional-formatting rules: their summaries, the checks of the rule dialog and the rule it saves.

export const OPERATORS: [string, string][] = [
  ["=", "="],
  ["!=", "!="],
  [">", ">"],
  ["<", "<"],
  [">=", ">="],
  ["<=", "<="],
  ["Contains", "contains"],
  ["Starts With", "startsWith"],
  ["Ends With", "endsWith"],
  ["Is Null", "isNull"],
  ["Is Not Null", "isNotNull"],
];

export const takesValue = (op: string) => op !== "isNull" && op !== "isNotNull";
const operatorLabel = (op: string) => OPERATORS.find(([, v]) => v === op)?.[0] ?? op;

export function ruleSummary(rule: any): string {
  const conds: any[] = rule?.conditions ?? [];
  let s = "Rule";
  if (conds.length) {
    const c = conds[0];
    s = c.field + " " + operatorLabel(c.operator);
    if (takesValue(c.operator)) s += " " + String(c.value ?? "");
  }
  if (conds.length > 1) s += " (+" + (conds.length - 1) + ")";
  const effects: string[] = [];
  if (rule?.bold) effects.push("Bold");
  if (rule?.italic) effects.push("Italic");
  if (rule?.underline) effects.push("Underline");
  if (rule?.textColor) effects.push(rule.textColor);
  if (rule?.backgroundColor) effects.push("bg " + rule.backgroundColor);
  if (rule?.visible === false) effects.push("Hidden");
  if (rule?.scope === "row") effects.push("Row");
  return effects.length ? s + " → " + effects.join(", ") : s;
}

export interface DraftCondition {
  field: string;
  operator: string;
  value: string;
  join: "AND" | "OR";
}

export interface DraftRule {
  conditions: DraftCondition[];
  bold: boolean;
  italic: boolean;
  underline: boolean;
  textColor: string;
  backgroundColor: string;
  visible: boolean;
  row: boolean;
}

export const newCondition = (names: string[]): DraftCondition => ({ field: names[0] ?? "", operator: ">", value: "", join: "AND" });

export function draftOf(rule: any | null, names: string[]): DraftRule {
  if (!rule) {
    return { conditions: [newCondition(names)], bold: false, italic: false, underline: false, textColor: "", backgroundColor: "", visible: true, row: true };
  }
  const conditions = (rule.conditions ?? []).map((c: any) => ({
    field: String(c.field ?? ""),
    operator: String(c.operator ?? ""),
    value: c.value === undefined || c.value === null ? "" : String(c.value),
    join: String(c.join ?? "").toLowerCase() === "or" ? "OR" : "AND",
  }));
  return {
    conditions: conditions.length ? conditions : [newCondition(names)],
    bold: !!rule.bold,
    italic: !!rule.italic,
    underline: !!rule.underline,
    textColor: rule.textColor ?? "",
    backgroundColor: rule.backgroundColor ?? "",
    visible: rule.visible !== false,
    row: rule.scope === "row" || !rule.scope,
  };
}

export function checkRule(d: DraftRule, styleEffects: boolean): string {
  for (const c of d.conditions) {
    if (!c.field.trim()) return "Each condition needs a field";
    if (!c.operator) return "Each condition needs an operator";
    if (takesValue(c.operator) && !c.value.trim()) return "Enter a value for each comparison";
  }
  if (styleEffects && d.visible && !d.bold && !d.italic && !d.underline && !d.textColor && !d.backgroundColor) {
    return "Choose at least one formatting option";
  }
  if (!styleEffects && d.visible) return "Uncheck Visible to hide when the condition matches";
  return "";
}

const TEXT_OPERATORS = new Set(["contains", "startsWith", "endsWith"]);

// A comparison value: the number for a decimal-looking text, except on text fields and for the
// text operators, which compare the trimmed text as it was typed ("007" stays "007").
export function ruleValue(value: string, operator: string, fieldClass: string): string | number {
  const t = value.trim();
  if (TEXT_OPERATORS.has(operator) || fieldClass === "java.lang.String") return t;
  return /^-?\d+(\.\d+)?$/.test(t) ? Number(t) : t;
}

// The Java class of a name offered for a rule: a field's class, else a calculated field's type.
export function fieldClassOf(report: any, name: string): string {
  const f = (report?.fields ?? []).find((x: any) => x.name === name);
  if (f) return String(f.class ?? "");
  const c = (report?.calculatedFields ?? []).find((x: any) => x.name === name);
  if (c) return c.type === "Text" ? "java.lang.String" : "";
  const v = (report?.variables ?? []).find((x: any) => x.name === name);
  return String(v?.class ?? "");
}

export function newRuleId(): string {
  const c = (globalThis as any).crypto;
  if (c?.randomUUID) return c.randomUUID();
  return "cf_" + Date.now() + "_" + Math.random().toString(36).slice(2, 9).padEnd(7, "0");
}

export function buildRule(d: DraftRule, opts: { id?: string; styleEffects: boolean; rowScope: boolean; classOf: (f: string) => string }): any {
  const last = d.conditions.length - 1;
  const rule: any = {
    id: opts.id || newRuleId(),
    conditions: d.conditions.map((c, i) => {
      const field = c.field.trim();
      const out: any = { field, operator: c.operator };
      if (takesValue(c.operator)) out.value = ruleValue(c.value, c.operator, opts.classOf(field));
      if (i < last) out.join = c.join === "OR" ? "or" : "and";
      return out;
    }),
    visible: d.visible,
  };
  if (opts.rowScope && d.row) rule.scope = "row";
  if (opts.styleEffects) {
    if (d.bold) rule.bold = true;
    if (d.italic) rule.italic = true;
    if (d.underline) rule.underline = true;
    if (d.textColor) rule.textColor = d.textColor;
    if (d.backgroundColor) rule.backgroundColor = d.backgroundColor;
  }
  return rule;
}

// "+ Add Condition": the last condition gets the join "and" if it had none.
export function addCondition(d: DraftRule, names: string[]): DraftRule {
  return { ...d, conditions: [...d.conditions, newCondition(names)] };
}

export function swap<T>(list: T[], i: number, j: number): T[] {
  if (i < 0 || j < 0 || i >= list.length || j >= list.length) return list;
  const out = [...list];
  [out[i], out[j]] = [out[j], out[i]];
  return out;
}

// Checks, type guesses and token colours of report expressions, as the page shows them while
// the user types. The service's own checks stay the authority for calculated fields.

export interface CheckResult {
  ok: boolean;
  message: string;
  resultType?: string;
}

export interface CheckOptions {
  expectedType?: string;
  fields?: string[];
  parameters?: string[];
  variables?: string[];
  fallback?: string;
}

const PLACEHOLDER = /\$\{[A-Za-z_][A-Za-z0-9_]*\}/;

// Parentheses outside double-quoted strings; answers the message of the first fault.
function parenthesisProblem(text: string): string {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === "(") depth++;
    else if (c === ")") {
      if (depth === 0) return 'Unexpected ")"';
      depth--;
    }
  }
  return depth > 0 ? 'Missing closing ")"' : "";
}

function referenceProblem(text: string): string {
  const re = /\$[FPV]\{/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const close = text.indexOf("}", m.index + 3);
    if (close < 0) return "Unclosed $F/$P/$V reference";
    if (!text.slice(m.index + 3, close).trim()) return "Empty $F/$P/$V reference";
  }
  return "";
}

function stringLeftOpen(text: string): boolean {
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
  }
  return inString;
}

const TWO_CHAR_OPS = ["==", "!=", ">=", "<=", "&&", "||"];

function endProblem(text: string): string {
  const t = text.replace(/\s+$/, "");
  const two = t.slice(-2);
  if (TWO_CHAR_OPS.includes(two)) return "Expected expression after " + two;
  const c = t.slice(-1);
  if (c === ".") return "Expected member after .";
  if ("+-*/%<>=?:".includes(c)) return "Expected expression after " + c;
  if (c === "!") return "Expected expression after !";
  return "";
}

// Names are compared exactly: the engine refuses $F{AMOUNT} for a field named amount.
function unknownName(text: string, o: CheckOptions): string {
  const refs = [...text.matchAll(/\$([FPV])\{([^}]*)\}/g)].map((m) => ({ kind: m[1], name: m[2].trim() }));
  const lists: [string, string[] | undefined, string][] = [
    ["F", o.fields, "field"],
    ["P", o.parameters, "parameter"],
    ["V", o.variables, "variable"],
  ];
  for (const [kind, list, word] of lists) {
    if (!list) continue;
    const known = new Set(list);
    const bad = refs.find((r) => r.kind === kind && !known.has(r.name));
    if (bad) return "Unknown " + word + " “" + bad.name + "”";
  }
  return "";
}

export function validateJavaExpression(text: string, o: CheckOptions = {}): CheckResult {
  const fail = (message: string): CheckResult => ({ ok: false, message });
  if (!text.trim()) return fail("Expression is empty");
  const ph = PLACEHOLDER.exec(text);
  if (ph) return fail("Replace placeholder " + ph[0] + " with a field (e.g. $F{geom})");
  const problem = parenthesisProblem(text) || referenceProblem(text) || (stringLeftOpen(text) ? "Unclosed string literal" : "") || endProblem(text);
  if (problem) return fail(problem);
  if (o.fields || o.parameters || o.variables) {
    const unknown = unknownName(text, { fields: o.fields ?? [], parameters: o.parameters ?? [], variables: o.variables ?? [] });
    if (unknown) return fail(unknown);
  }
  const resultType = shortClassName(inferExpressionClass(text, o));
  if (o.expectedType === "boolean" && resultType !== "Boolean" && !looksBoolean(text)) {
    return { ok: true, message: "Valid Expression (expected Boolean; inferred " + resultType + ")", resultType };
  }
  return { ok: true, message: "Valid Expression", resultType };
}

const EXPECTED_CLASS: Record<string, string> = {
  boolean: "java.lang.Boolean",
  string: "java.lang.String",
  number: "java.lang.Double",
  date: "java.util.Date",
  geometry: "org.locationtech.jts.geom.Geometry",
};

const INFER: [RegExp, string][] = [
  [/\bTO_INTEGER\s*\(/i, "java.lang.Integer"],
  [/\bTO_LONG\s*\(/i, "java.lang.Long"],
  [/\bTO_DOUBLE\s*\(/i, "java.lang.Double"],
  [/\bTO_DECIMAL\s*\(/i, "java.math.BigDecimal"],
  [/\bTO_BOOLEAN\s*\(/i, "java.lang.Boolean"],
  [/\bTO_STRING\s*\(/i, "java.lang.String"],
  [/\bTO_DATE\s*\(/i, "java.util.Date"],
  [/\bTO_TIMESTAMP\s*\(/i, "java.sql.Timestamp"],
  [/Integer\.(parseInt|valueOf)\s*\(/, "java.lang.Integer"],
  [/Long\.(parseLong|valueOf)\s*\(/, "java.lang.Long"],
  [/Double\.(parseDouble|valueOf)\s*\(/, "java.lang.Double"],
  [/Float\.(parseFloat|valueOf)\s*\(/, "java.lang.Float"],
  [/Boolean\.(parseBoolean|valueOf)\s*\(/, "java.lang.Boolean"],
  [/String\.valueOf\s*\(/, "java.lang.String"],
  [/Math\.(sqrt|pow|sin|cos|tan|log|exp|floor|ceil|abs|min|max)\s*\(/, "java.lang.Double"],
  [/Math\.round\s*\(/, "java.lang.Long"],
  [/new\s+(java\.math\.)?BigDecimal\s*\(/, "java.math.BigDecimal"],
  [/new\s+(java\.lang\.)?Integer\s*\(/, "java.lang.Integer"],
  [/new\s+(java\.lang\.)?Long\s*\(/, "java.lang.Long"],
  [/new\s+(java\.lang\.)?Double\s*\(/, "java.lang.Double"],
  [/new\s+(java\.lang\.)?Float\s*\(/, "java.lang.Float"],
  [/new\s+(java\.lang\.)?Boolean\s*\(/, "java.lang.Boolean"],
  [/new\s+(java\.lang\.)?String\s*\(/, "java.lang.String"],
  [/LocalDate\.now\s*\(/, "java.time.LocalDate"],
  [/LocalDateTime\.now\s*\(/, "java.time.LocalDateTime"],
  [/new\s+java\.util\.Date\s*\(/, "java.util.Date"],
  [/new\s+java\.sql\.Timestamp\s*\(/, "java.sql.Timestamp"],
  [/OrvaneFunctions\.formatDate\s*\(/, "java.lang.String"],
  [/OrvaneFunctions\.daysBetween\s*\(/, "java.lang.Long"],
  [/\bROUND\s*\([^,]+,/i, "java.lang.Double"],
  [/\bROUND\s*\(/i, "java.lang.Long"],
];

export function inferExpressionClass(text: string, o: { expectedType?: string; fallback?: string } = {}): string {
  const fallback = o.fallback?.trim() || EXPECTED_CLASS[o.expectedType ?? ""] || "java.lang.Object";
  const t = text.trim();
  if (!t) return fallback;
  for (const [re, cls] of INFER) if (re.test(t)) return cls;
  if (looksBoolean(t) || o.expectedType === "boolean") return "java.lang.Boolean";
  if (/\.(toUpperCase|toLowerCase|trim|substring|replace)\(/.test(t)) return "java.lang.String";
  if (/\b(Geometry|getCentroid|getEnvelope)\b|buffer\(/.test(t)) return "org.locationtech.jts.geom.Geometry";
  if (/[+\-*/%]/.test(t)) return "java.lang.Double";
  return fallback;
}

export function looksBoolean(text: string): boolean {
  return /==|!=|>=|<=|&&|\|\||>|<(?!=)|\.(contains|equals)\s*\(|\b(is|true|false)\b/i.test(text);
}

export function shortClassName(cls: string): string {
  const s = cls.replace(/^(java\.lang\.|java\.util\.|java\.sql\.|java\.math\.|java\.time\.|org\.locationtech\.jts\.geom\.)/, "");
  return s || "Object";
}

// A Java class as a calculated field's result type.
export function calcTypeFromJavaClass(cls: string): string {
  const t = cls.trim();
  const table: [string[], string][] = [
    [["java.lang.Integer", "Integer", "int"], "Integer"],
    [["java.lang.Long", "Long", "long"], "Long"],
    [["java.lang.Double", "java.lang.Float", "java.math.BigDecimal", "Double", "Float", "BigDecimal"], "Decimal"],
    [["java.lang.Boolean", "Boolean", "boolean"], "Boolean"],
    [["java.util.Date", "java.time.LocalDate"], "Date"],
    [["java.sql.Timestamp", "java.time.LocalDateTime"], "DateTime"],
    [["java.lang.String", "String"], "Text"],
  ];
  return table.find(([names]) => names.includes(t))?.[1] ?? "Decimal";
}

export const KEYWORDS = new Set([
  "true", "false", "null", "new", "instanceof", "return", "boolean", "int", "long", "double", "float", "String", "Integer",
  "Long", "Double", "Float", "Boolean", "Math", "BigDecimal", "LocalDate", "OrvaneFunctions", "TO_INTEGER", "TO_LONG",
  "TO_DOUBLE", "TO_DECIMAL", "TO_BOOLEAN", "TO_STRING", "TO_DATE", "TO_TIMESTAMP",
]);

export type TokenClass = "field" | "parameter" | "variable" | "string" | "keyword" | "number" | "plain";
export type Token = [string, TokenClass];

export const TOKEN_COLORS: Record<TokenClass, string> = {
  field: "#0b6bcb",
  parameter: "#1a7f37",
  variable: "#8250df",
  string: "#bf4b00",
  keyword: "#656d76",
  number: "#0550ae",
  plain: "#1f2328",
};

const REF_CLASS: Record<string, TokenClass> = { F: "field", P: "parameter", V: "variable" };
const isDigit = (c: string) => c >= "0" && c <= "9";
const isWordStart = (c: string) => (c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || c === "_";
const isWord = (c: string) => isWordStart(c) || isDigit(c);

export function tokenize(text: string): Token[] {
  const out: Token[] = [];
  let plain = "";
  const push = (t: string, cls: TokenClass) => {
    if (cls === "plain") {
      plain += t;
      return;
    }
    if (plain) out.push([plain, "plain"]);
    plain = "";
    out.push([t, cls]);
  };
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text[i];
    if (c === '"') {
      let j = i + 1;
      while (j < n && text[j] !== '"') j += text[j] === "\\" ? 2 : 1;
      j = Math.min(n, j + 1);
      push(text.slice(i, j), "string");
      i = j;
    } else if (c === "$" && (text[i + 1] === "F" || text[i + 1] === "P" || text[i + 1] === "V") && text[i + 2] === "{") {
      const close = text.indexOf("}", i + 3);
      const j = close < 0 ? n : close + 1;
      push(text.slice(i, j), REF_CLASS[text[i + 1]]);
      i = j;
    } else if (isDigit(c)) {
      let j = i + 1;
      while (j < n && (isDigit(text[j]) || text[j] === ".")) j++;
      if (j < n && "Lfd".includes(text[j])) j++;
      push(text.slice(i, j), "number");
      i = j;
    } else if (isWordStart(c)) {
      let j = i + 1;
      while (j < n && (isWord(text[j]) || text[j] === ".")) j++;
      const word = text.slice(i, j);
      const dot = word.indexOf(".");
      const head = dot < 0 ? word : word.slice(0, dot);
      push(word, KEYWORDS.has(head) || KEYWORDS.has(word) ? "keyword" : "plain");
      i = j;
    } else {
      // Each other character is a plain token; neighbouring plain text is merged for drawing.
      push(c, "plain");
      i++;
    }
  }
  if (plain) out.push([plain, "plain"]);
  return out;
}

// Field data types and how the page shows them.
// `icon` names the field type's drawn mark (kit/icons).
export const FIELD_TYPES: Record<string, { label: string; icon: string; draggable: boolean }> = {
  text: { label: "text", icon: "text", draggable: true },
  integer: { label: "integer", icon: "integer", draggable: true },
  double: { label: "number", icon: "double", draggable: true },
  boolean: { label: "boolean", icon: "boolean", draggable: true },
  date: { label: "date", icon: "date", draggable: true },
  geometry: { label: "geometry", icon: "geometry", draggable: false },
  unknown: { label: "unknown", icon: "unknown", draggable: true },
};
export const fieldTypeInfo = (dataType: string) => FIELD_TYPES[dataType] ?? FIELD_TYPES.unknown;

export function fieldDataType(field: any): string {
  if (field?.dataType) return String(field.dataType);
  const c = String(field?.class ?? field?.className ?? "");
  if (/Integer|Long|Short/.test(c)) return "integer";
  if (/Double|Float|BigDecimal/.test(c)) return "double";
  if (/Boolean/.test(c)) return "boolean";
  if (/Date|Timestamp|LocalDate/.test(c)) return "date";
  if (/Geometry|geom/.test(c)) return "geometry";
  if (c === "java.lang.Object") return "unknown";
  return "text";
}

export function fieldTypeForCalcResult(type: string): string {
  switch (type) {
    case "Integer":
    case "Long":
      return "integer";
    case "Decimal":
      return "double";
    case "Boolean":
      return "boolean";
    case "Date":
    case "DateTime":
      return "date";
    default:
      return "text";
  }
}

const CALC_CLASS: Record<string, string> = {
  Integer: "java.lang.Integer",
  Long: "java.lang.Long",
  Decimal: "java.lang.Double",
  Boolean: "java.lang.Boolean",
  Date: "java.util.Date",
  DateTime: "java.sql.Timestamp",
};
export const javaClassForCalcResult = (type: string) => CALC_CLASS[type] ?? "java.lang.String";

export interface FieldEntry {
  name: string;
  kind: "field" | "calculated";
  dataType: string;
  className: string;
  record?: any;
}

export function expressionFieldList(report: any): FieldEntry[] {
  const fields: FieldEntry[] = (report?.fields ?? []).map((f: any) => ({
    name: String(f.name ?? ""),
    kind: "field" as const,
    dataType: fieldDataType(f),
    className: String(f.class ?? "") || "java.lang.String",
  }));
  const calculated: FieldEntry[] = (report?.calculatedFields ?? []).map((c: any) => ({
    name: String(c.name ?? ""),
    kind: "calculated" as const,
    dataType: fieldTypeForCalcResult(c.type),
    className: javaClassForCalcResult(c.type),
    record: c,
  }));
  return [...fields, ...calculated];
}

// A calculated field as the field lists of the dialogs show it.
export const calculatedAsField = (c: any) => ({
  id: c.id,
  name: c.name,
  class: javaClassForCalcResult(c.type),
  dataType: fieldTypeForCalcResult(c.type),
});

export const isNumericFieldEntry = (f: { dataType: string }) => f.dataType === "integer" || f.dataType === "double" || f.dataType === "unknown";

export const CALC_RESULT_TYPES: { value: string; label: string }[] = [
  { value: "Text", label: "Text" },
  { value: "Integer", label: "Integer" },
  { value: "Long", label: "Long" },
  { value: "Decimal", label: "Decimal" },
  { value: "Boolean", label: "Boolean" },
  { value: "Date", label: "Date" },
  { value: "DateTime", label: "Date & Time" },
];

// Quick inserts of the calculated-field dialog; the offset counts back from the insert's end.
export interface CalcInsert {
  name: string;
  insert: string;
  offset: number;
  javaInsert?: string;
  javaOffset?: number;
}
const simple = (name: string, insert = name + "()", offset = -1): CalcInsert => ({ name, insert, offset });
const cast = (name: string): CalcInsert => ({ name, insert: name + "()", offset: -1, javaInsert: name + "($F{})", javaOffset: -2 });
export const CALC_FUNCTION_INSERTS: CalcInsert[] = [
  simple("Upper"), simple("Lower"), simple("Trim"),
  { name: "Round", insert: "Round()", offset: -1, javaInsert: "ROUND($F{})", javaOffset: -2 },
  simple("Abs"), simple("Length"), simple("IfNull", "IfNull(, )", -4), simple("Coalesce", "Coalesce(, )", -4),
  ...["TO_INTEGER", "TO_LONG", "TO_DOUBLE", "TO_DECIMAL", "TO_BOOLEAN", "TO_STRING", "TO_DATE", "TO_TIMESTAMP"].map(cast),
];

export function calcInsertFor(f: CalcInsert, java: boolean): { insert: string; offset: number } {
  return java && f.javaInsert ? { insert: f.javaInsert, offset: f.javaOffset ?? f.offset } : { insert: f.insert, offset: f.offset };
}

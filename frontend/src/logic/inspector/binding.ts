// Bindings of field-like elements: what an element is bound to, the text it shows, and the edits of
// the Binding section. The reading of an expression text is the document model's, so that the page
// and the service agree on what an element shows.

export interface Binding {
  type: "" | "field" | "parameter" | "variable" | "literal";
  field?: string;
  parameter?: string;
  variable?: string;
  literal?: string;
}

export const noBinding = (): Binding => ({ type: "" });
export const fieldBinding = (field: string): Binding => ({ type: "field", field });
export const parameterBinding = (parameter: string): Binding => ({ type: "parameter", parameter });
export const variableBinding = (variable: string): Binding => ({ type: "variable", variable });
export const literalBinding = (literal: string): Binding => ({ type: "literal", literal });

const REF = { F: /^\$F\{([^}]+)\}$/, P: /^\$P\{([^}]+)\}$/, V: /^\$V\{([^}]+)\}$/ };

export const fieldRef = (t: string) => REF.F.exec(t)?.[1];
export const parameterRef = (t: string) => REF.P.exec(t)?.[1];
export const variableRef = (t: string) => REF.V.exec(t)?.[1];

// The body of a Java string literal read back: \\ \" \n \r \t \u0024 and three-digit octal escapes.
export function unquoteJava(body: string): string {
  return body.replace(/\\(\\|"|n|r|t|u0024|[0-3][0-7][0-7])/g, (_, e: string) => {
    switch (e) {
      case "\\":
        return "\\";
      case '"':
        return '"';
      case "n":
        return "\n";
      case "r":
        return "\r";
      case "t":
        return "\t";
      case "u0024":
        return "$";
      default:
        return String.fromCodePoint(parseInt(e, 8));
    }
  });
}

// True when the text is a computation rather than one reference or a plain text.
export function looksComplex(text: string): boolean {
  for (const m of ["$F{", "$P{", "$V{", ".getValue(", "new "]) if (text.includes(m)) return true;
  return /[+*/%<>=!&|?:().]/.test(text);
}

// An expression as the report model reads it back; a computation gives the empty binding.
export function parseExpression(text: unknown): Binding {
  const t = String(text ?? "").trim();
  if (t === "" || t === '""') return noBinding();
  const f = fieldRef(t);
  if (f !== undefined) return fieldBinding(f);
  const p = parameterRef(t);
  if (p !== undefined) return parameterBinding(p);
  const v = variableRef(t);
  if (v !== undefined) return variableBinding(v);
  if (isOneStringLiteral(t)) return literalBinding(unquoteJava(t.slice(1, -1)));
  if (looksComplex(t)) return noBinding();
  return literalBinding(t);
}

// One Java string literal: "a" + "b" begins and ends with a quote but is an expression.
export function isOneStringLiteral(t: string): boolean {
  if (t.length < 2 || !t.startsWith('"') || !t.endsWith('"')) return false;
  for (let i = 1; i < t.length - 1; i++) {
    if (t[i] === "\\") i++;
    else if (t[i] === '"') return false;
  }
  let slashes = 0;
  for (let i = t.length - 1; i > 1 && t[i - 1] === "\\"; i--) slashes++;
  return slashes % 2 === 0;
}

// An expression is complex when it is not empty, not one reference, not a quoted text, and computes.
export function isComplexExpression(text: unknown): boolean {
  const t = String(text ?? "").trim();
  if (!t || fieldRef(t) !== undefined || parameterRef(t) !== undefined || variableRef(t) !== undefined) return false;
  if (isOneStringLiteral(t)) return false;
  return looksComplex(t);
}

const DERIVING = new Set(["field", "image", "barcode", "qrcode"]);

export function effectiveBinding(el: any): Binding {
  const b = el?.binding;
  if (b?.type) return b;
  if (DERIVING.has(el?.type) && String(el?.expression ?? "").trim()) return parseExpression(el.expression);
  return b ?? noBinding();
}

export const bindingName = (b: Binding | undefined): string =>
  b?.type === "field" ? b.field ?? "" : b?.type === "parameter" ? b.parameter ?? "" : b?.type === "variable" ? b.variable ?? "" : "";

export function isBound(el: any): boolean {
  const t = effectiveBinding(el).type;
  return el?.type === "field" && (t === "field" || t === "parameter" || t === "variable");
}

export function displayText(el: any): string {
  if (el?.type === "staticText") return el.text || "Label";
  const b = effectiveBinding(el);
  if ((b.type === "field" || b.type === "parameter" || b.type === "variable") && bindingName(b)) return bindingName(b);
  if (b.type === "literal") return b.literal ?? "";
  const text = String(el?.text ?? "");
  return text && !text.startsWith("$") ? text : "<Field>";
}

// The expression form of a binding: a reference, or the literal as a JSON string.
export function expressionForm(b: Binding | undefined): string {
  switch (b?.type) {
    case "field":
      return "$F{" + (b.field ?? "") + "}";
    case "parameter":
      return "$P{" + (b.parameter ?? "") + "}";
    case "variable":
      return "$V{" + (b.variable ?? "") + "}";
    case "literal":
      return JSON.stringify(b.literal ?? "");
    default:
      return "";
  }
}

// Names offered for fields: fields, calculated fields and variables, without blanks and repeats.
export function fieldList(report: any): string[] {
  const out: string[] = [];
  for (const list of [report?.fields, report?.calculatedFields, report?.variables]) {
    for (const x of list ?? []) {
      const n = String(x?.name ?? "");
      if (n && !out.includes(n)) out.push(n);
    }
  }
  return out;
}

const named = (list: any[] | undefined, name: string) => (list ?? []).some((x) => x?.name === name);

// Calculated fields and report variables are report variables at fill time; everything else is a field.
export function bindingForName(report: any, name: string): Binding {
  if (named(report?.calculatedFields, name) || (!named(report?.fields, name) && named(report?.variables, name))) {
    return variableBinding(name);
  }
  return fieldBinding(name);
}

// "Bound": the bound name, else the first offered one.
export function toBound(report: any, el: any): Record<string, unknown> {
  const b = effectiveBinding(el);
  const current = b.type === "field" || b.type === "variable" ? bindingName(b) : "";
  const name = current || fieldList(report)[0] || "";
  return chooseField(report, el, name);
}

export function chooseField(report: any, el: any, name: string): Record<string, unknown> {
  return {
    binding: name ? bindingForName(report, name) : noBinding(),
    text: name || "<Field>",
    name: name || el?.name || "",
    expression: "",
  };
}

export function toStatic(el: any): Record<string, unknown> {
  const shown = displayText(el);
  const text = shown === "<Field>" ? "Text" : shown;
  return { binding: literalBinding(text), text, expression: "" };
}

export const staticText = (text: string) => ({ binding: literalBinding(text), text, expression: "" });

// What the Advanced Expression input shows.
export function advancedShown(el: any): string {
  if (el?.expression) return el.expression;
  const b = el?.binding;
  return b?.type === "field" || b?.type === "parameter" || b?.type === "variable" ? expressionForm(b) : "";
}

// The keys an Advanced Expression entry changes.
export function advancedExpression(el: any, typed: string): Record<string, unknown> {
  const t = typed.trim();
  if (!t) return { expression: "", binding: noBinding(), text: el?.text || "<Field>" };
  const refs: [string | undefined, (n: string) => Binding][] = [
    [fieldRef(t), fieldBinding],
    [parameterRef(t), parameterBinding],
    [variableRef(t), variableBinding],
  ];
  for (const [name, make] of refs) {
    if (name !== undefined) return { binding: make(name), expression: "", text: name, name };
  }
  return {
    expression: t,
    binding: noBinding(),
    text: isComplexExpression(t) ? "<Expr>" : t,
    name: el?.name || "Expression",
  };
}

// Appends a reference to an expression, as the "Insert Field…" pickers do.
export function appendReference(expression: unknown, ref: string): string {
  const t = String(expression ?? "").trim();
  if (t === "" || t === '""') return ref;
  return String(expression) + " + " + ref;
}

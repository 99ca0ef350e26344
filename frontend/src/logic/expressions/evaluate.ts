// "Test": evaluates an expression over the first preview row. A small interpreter of the subset
// the catalogue produces; the text never runs as code, and references become values, never text.

export type Value = null | boolean | number | string;

class TestError extends Error {}
const unsupported = () => new TestError("Unsupported expression for Test");

type Tok =
  | { t: "value"; v: Value }
  | { t: "name"; v: string }
  | { t: "op"; v: string };

export interface TestContext {
  record: Record<string, string>;
  parameters: any[];
}

// A cell or parameter text as a value.
export function typedValue(text: string | null | undefined): Value {
  if (text == null) return null;
  const t = text.trim();
  if (t === "" || t.toLowerCase() === "null") return null;
  if (t.toLowerCase() === "true") return true;
  if (t.toLowerCase() === "false") return false;
  const n = Number(t);
  if (!Number.isNaN(n) && String(n) === t) return n;
  return text;
}

export function parameterPreviewValue(p: any): string {
  if (p?.selection === "multiple" && Array.isArray(p.defaultValues) && p.defaultValues.length) {
    return p.defaultValues.map((v: unknown) => String(v ?? "").trim()).filter(Boolean).join(", ");
  }
  return String(p?.defaultValue ?? "");
}

function reference(kind: string, raw: string, ctx: TestContext): Value {
  const name = raw.trim();
  if (kind === "F") {
    const key = Object.keys(ctx.record).find((k) => k.toLowerCase() === name.toLowerCase());
    if (key === undefined) throw new TestError("Unknown field “" + name + "” in Preview data");
    return typedValue(ctx.record[key]);
  }
  if (kind === "P") {
    const p = ctx.parameters.find((x) => String(x?.name ?? "").toLowerCase() === name.toLowerCase());
    return typedValue(p ? parameterPreviewValue(p) : "");
  }
  return name === "PAGE_NUMBER" || name === "REPORT_COUNT" ? 1 : 0;
}

const OPS = ["&&", "||", "==", "!=", "<=", ">=", "!", "-", "+", "*", "/", "%", "<", ">", "?", ":", "(", ")", ",", ".", "="];

function lex(text: string, ctx: TestContext): Tok[] {
  const out: Tok[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (/\s/.test(c)) {
      i++;
    } else if (c === '"') {
      let s = "";
      let j = i + 1;
      for (; j < text.length && text[j] !== '"'; j++) {
        if (text[j] !== "\\") {
          s += text[j];
          continue;
        }
        const e = text[++j];
        const esc: Record<string, string> = { n: "\n", t: "\t", r: "\r", b: "\b", f: "\f", '"': '"', "\\": "\\", "'": "'" };
        if (e === "u" && /^[0-9a-fA-F]{4}$/.test(text.slice(j + 1, j + 5))) {
          s += String.fromCharCode(parseInt(text.slice(j + 1, j + 5), 16));
          j += 4;
        } else if (e !== undefined && esc[e] !== undefined) s += esc[e];
        else throw unsupported();
      }
      if (j >= text.length) throw unsupported();
      out.push({ t: "value", v: s });
      i = j + 1;
    } else if (c === "$" && /[FPV]/.test(text[i + 1] ?? "") && text[i + 2] === "{") {
      const close = text.indexOf("}", i + 3);
      if (close < 0) throw unsupported();
      out.push({ t: "value", v: reference(text[i + 1], text.slice(i + 3, close), ctx) });
      i = close + 1;
    } else if (/[0-9]/.test(c)) {
      const m = /^[0-9]+(\.[0-9]+)?/.exec(text.slice(i))!;
      const after = text[i + m[0].length] ?? "";
      // 1000L, 1e3, 2f and the like are Java, not this subset.
      if (/[A-Za-z0-9_.]/.test(after)) throw unsupported();
      out.push({ t: "value", v: Number(m[0]) });
      i += m[0].length;
    } else if (/[A-Za-z_]/.test(c)) {
      const m = /^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*/.exec(text.slice(i))!;
      const w = m[0];
      if (w === "true" || w === "false") out.push({ t: "value", v: w === "true" });
      else if (w === "null") out.push({ t: "value", v: null });
      else out.push({ t: "name", v: w });
      i += w.length;
    } else {
      const op = OPS.find((o) => text.startsWith(o, i));
      if (!op) throw unsupported();
      out.push({ t: "op", v: op });
      i += op.length;
    }
  }
  return out;
}

type Node =
  | { k: "value"; v: Value }
  | { k: "unary"; op: string; a: Node }
  | { k: "binary"; op: string; a: Node; b: Node }
  | { k: "cond"; c: Node; a: Node; b: Node }
  | { k: "method"; target: Node; name: string; args: Node[] }
  | { k: "math"; name: string; args: Node[] }
  | { k: "now" }
  | { k: "format"; arg: Node };

const BINARY: string[][] = [["||"], ["&&"], ["==", "!="], ["<", "<=", ">", ">="], ["+", "-"], ["*", "/", "%"]];
const METHODS: Record<string, number[]> = {
  toUpperCase: [0], toLowerCase: [0], trim: [0], toString: [0], length: [0], contains: [1], equals: [1], substring: [1, 2], replace: [2],
};
const MATH: Record<string, number> = { round: 1, abs: 1, min: 2, max: 2, floor: 1, ceil: 1 };

function parse(tokens: Tok[]): Node {
  let pos = 0;
  const peek = () => tokens[pos];
  const isOp = (v: string) => peek()?.t === "op" && peek().v === v;
  const expect = (v: string) => {
    if (!isOp(v)) throw unsupported();
    pos++;
  };
  const args = (): Node[] => {
    expect("(");
    const list: Node[] = [];
    if (isOp(")")) {
      pos++;
      return list;
    }
    for (;;) {
      list.push(conditional());
      if (isOp(",")) pos++;
      else break;
    }
    expect(")");
    return list;
  };
  const conditional = (): Node => {
    const c = binary(0);
    if (!isOp("?")) return c;
    pos++;
    const a = conditional();
    expect(":");
    return { k: "cond", c, a, b: conditional() };
  };
  const binary = (level: number): Node => {
    if (level === BINARY.length) return unary();
    let a = binary(level + 1);
    while (peek()?.t === "op" && BINARY[level].includes(peek().v as string)) {
      const op = tokens[pos++].v as string;
      a = { k: "binary", op, a, b: binary(level + 1) };
    }
    return a;
  };
  const unary = (): Node => {
    if (isOp("!") || isOp("-") || isOp("+")) {
      const op = tokens[pos++].v as string;
      return { k: "unary", op, a: unary() };
    }
    let node = primary();
    while (isOp(".")) {
      pos++;
      const name = peek();
      if (name?.t !== "name" || !METHODS[name.v]) throw unsupported();
      pos++;
      const list = args();
      if (!METHODS[name.v].includes(list.length)) throw unsupported();
      node = { k: "method", target: node, name: name.v, args: list };
    }
    return node;
  };
  const primary = (): Node => {
    const tok = tokens[pos];
    if (!tok) throw unsupported();
    if (tok.t === "value") {
      pos++;
      return { k: "value", v: tok.v };
    }
    if (tok.t === "op" && tok.v === "(") {
      const next = tokens[pos + 1];
      if (next?.t === "name" && next.v === "org.locationtech.jts.geom.Geometry" && tokens[pos + 2]?.t === "op" && tokens[pos + 2].v === ")") {
        pos += 3;
        return unary();
      }
      pos++;
      const inner = conditional();
      expect(")");
      return inner;
    }
    if (tok.t === "name") {
      const math = /^Math\.([a-z]+)$/.exec(tok.v);
      if (math && MATH[math[1]] !== undefined) {
        pos++;
        const list = args();
        if (list.length !== MATH[math[1]]) throw unsupported();
        return { k: "math", name: math[1], args: list };
      }
      if (tok.v === "new") {
        const cls = tokens[pos + 1];
        if (cls?.t === "name" && cls.v === "java.util.Date") {
          pos += 2;
          if (args().length) throw unsupported();
          return { k: "now" };
        }
        if (cls?.t === "name" && (cls.v === "java.text.DecimalFormat" || cls.v === "java.text.SimpleDateFormat")) {
          pos += 2;
          expect("(");
          const pattern = peek();
          if (pattern?.t !== "value" || typeof pattern.v !== "string") throw unsupported();
          pos++;
          expect(")");
          expect(".");
          const fmt = peek();
          if (fmt?.t !== "name" || fmt.v !== "format") throw unsupported();
          pos++;
          const list = args();
          if (list.length !== 1) throw unsupported();
          return { k: "format", arg: list[0] };
        }
      }
    }
    throw unsupported();
  };
  const root = conditional();
  if (pos !== tokens.length) throw unsupported();
  return root;
}

export const numberText = (n: number) => String(n);

function text(v: Value): string {
  if (v === null) return "null";
  if (typeof v === "number") return numberText(v);
  return String(v);
}

function num(v: Value): number {
  if (v === null) return 0;
  if (typeof v === "boolean") return v ? 1 : 0;
  if (typeof v === "number") return v;
  return v.trim() === "" ? NaN : Number(v);
}

const truthy = (v: Value) => !(v === false || v === null || v === 0 || v === "" || (typeof v === "number" && Number.isNaN(v)));

function equal(a: Value, b: Value): boolean {
  if (a === null || b === null) return a === b;
  if (typeof a === "string" && typeof b === "string") return a === b;
  return num(a) === num(b);
}

function evaluate(n: Node): Value {
  switch (n.k) {
    case "value":
      return n.v;
    case "now":
      return Date.now();
    case "format":
      return text(evaluate(n.arg));
    case "unary": {
      const a = evaluate(n.a);
      return n.op === "!" ? !truthy(a) : n.op === "-" ? -num(a) : num(a);
    }
    case "cond":
      return truthy(evaluate(n.c)) ? evaluate(n.a) : evaluate(n.b);
    case "math": {
      const [a, b] = n.args.map((x) => num(evaluate(x)));
      switch (n.name) {
        case "round":
          return Math.floor(a + 0.5);
        case "abs":
          return Math.abs(a);
        case "min":
          return Math.min(a, b);
        case "max":
          return Math.max(a, b);
        case "floor":
          return Math.floor(a);
        default:
          return Math.ceil(a);
      }
    }
    case "method": {
      const s = text(evaluate(n.target));
      const a = n.args.map(evaluate);
      switch (n.name) {
        case "toUpperCase":
          return s.toUpperCase();
        case "toLowerCase":
          return s.toLowerCase();
        case "trim":
          return s.trim();
        case "toString":
          return s;
        case "length":
          return s.length;
        case "contains":
          return s.includes(text(a[0]));
        case "equals":
          return s === text(a[0]);
        case "substring":
          return a.length === 1 ? s.substring(num(a[0])) : s.substring(num(a[0]), num(a[1]));
        default: {
          const target = text(a[0]);
          const at = s.indexOf(target);
          return at < 0 ? s : s.slice(0, at) + text(a[1]) + s.slice(at + target.length);
        }
      }
    }
    case "binary": {
      if (n.op === "&&" || n.op === "||") {
        const a = evaluate(n.a);
        return truthy(a) === (n.op === "||") ? a : evaluate(n.b);
      }
      const a = evaluate(n.a);
      const b = evaluate(n.b);
      switch (n.op) {
        case "+":
          return typeof a === "string" || typeof b === "string" ? text(a) + text(b) : num(a) + num(b);
        case "-":
          return num(a) - num(b);
        case "*":
          return num(a) * num(b);
        case "/":
          return num(a) / num(b);
        case "%":
          return num(a) % num(b);
        case "==":
          return equal(a, b);
        case "!=":
          return !equal(a, b);
        default: {
          const [x, y] = typeof a === "string" && typeof b === "string" ? [a, b] : [num(a), num(b)];
          return n.op === "<" ? x < y : n.op === "<=" ? x <= y : n.op === ">" ? x > y : x >= y;
        }
      }
    }
  }
}

export function evaluateExpression(source: string, ctx: TestContext): Value {
  const tokens = lex(source, ctx);
  if (tokens.some((t) => t.t === "op" && t.v === "=")) throw new TestError("Assignment is not supported in Test");
  return evaluate(parse(tokens));
}

export function resultText(v: Value): string {
  if (typeof v === "boolean") return v ? "TRUE" : "FALSE";
  return text(v);
}

function shownCell(cell: string): string {
  if (cell === "") return "null";
  const n = Number(cell.trim());
  if (cell.trim() !== "" && Number.isFinite(n)) return numberText(n);
  return JSON.stringify(cell);
}

export interface PreviewData {
  columns?: string[];
  rows?: unknown[][];
}

const cellText = (v: unknown) => (v == null ? "" : String(v));

// The message the Test box shows.
export function testExpression(expression: string, preview: PreviewData | null | undefined, parameters: any[]): string {
  if (!expression.trim()) return "Expression is empty";
  const columns = preview?.columns ?? [];
  const row = preview?.rows?.[0];
  if (!columns.length || !row) return "No Preview dataset loaded. Run Data → Preview first.";
  const record: Record<string, string> = {};
  columns.forEach((c, i) => (record[String(c)] = cellText((row as unknown[])[i])));
  try {
    const result = evaluateExpression(expression, { record, parameters: parameters ?? [] });
    const shown = columns.slice(0, 8).map((c) => String(c) + "\n" + shownCell(record[String(c)]));
    return ["Current Record", "", shown.join("\n\n"), "", "Result", "", resultText(result)].join("\n");
  } catch (e) {
    return e instanceof TestError ? e.message : "Unsupported expression for Test";
  }
}

// The editing rules of the expression builder: inserts with placeholders, completion, bracket
// partners and the toolbox search. Texts and selections only, no DOM.
import { JAVA_TEXT_CLASSES, MEMBER_METHODS, ORVANE_MEMBERS, type Completion } from "./catalogue";

export interface EditState {
  text: string;
  start: number;
  end: number;
}

const PLACEHOLDERS = /\$\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

export function placeholders(text: string): { name: string; start: number; end: number }[] {
  return [...text.matchAll(PLACEHOLDERS)].map((m) => ({ name: m[1], start: m.index!, end: m.index! + m[0].length }));
}

// In the calc dialect references are bare names.
export const reduceReferences = (text: string) => text.replace(/\$[FPV]\{([^}]*)\}/g, "$1");

// Every placeholder named in values takes its value; the others stay.
export function fillPlaceholders(insert: string, values: Record<string, string>): string {
  return insert.replace(PLACEHOLDERS, (all, name: string) => (Object.hasOwn(values, name) ? values[name] : all));
}

const replaceRange = (s: EditState, insert: string): EditState => {
  const text = s.text.slice(0, s.start) + insert + s.text.slice(s.end);
  const caret = s.start + insert.length;
  return { text, start: caret, end: caret };
};

// A field, parameter or variable reference: replaces the selection, caret after it.
export const insertPlain = replaceRange;

// A function or template insert with its placeholders. A selection that is not blank fills the
// first placeholder everywhere; the first placeholder left is then selected.
export function insertTemplate(s: EditState, raw: string, dialect: string): EditState {
  const insert = dialect === "calc" ? reduceReferences(raw) : raw;
  const list = placeholders(insert);
  const selected = s.text.slice(s.start, s.end);
  if (!list.length) return replaceRange(s, insert);
  let body = insert;
  let filledAt = -1;
  if (selected.trim()) {
    const first = list[0];
    filledAt = first.start;
    body = fillPlaceholders(insert, { [first.name]: selected });
  }
  const text = s.text.slice(0, s.start) + body + s.text.slice(s.end);
  const left = placeholders(body)[0];
  if (left) return { text, start: s.start + left.start, end: s.start + left.end };
  return { text, start: s.start + filledAt, end: s.start + filledAt + selected.length };
}

// Tab: the next placeholder from the end of the selection, wrapping to the first.
export function nextPlaceholder(s: EditState): EditState | null {
  const list = placeholders(s.text);
  if (!list.length) return null;
  const p = list.find((x) => x.start >= s.end) ?? list[0];
  return { text: s.text, start: p.start, end: p.end };
}

// Shift+Tab: the previous one before the selection, wrapping to the last.
export function previousPlaceholder(s: EditState): EditState | null {
  const list = placeholders(s.text);
  if (!list.length) return null;
  const before = list.filter((x) => x.start < s.start);
  const p = before.length ? before[before.length - 1] : list[list.length - 1];
  return { text: s.text, start: p.start, end: p.end };
}

export interface CompletionSource {
  fields: { name: string; kind: string; dataType: string }[];
  parameters: { name: string }[];
  variables: { name: string; detail: string }[];
}

export interface CompletionList {
  from: number;
  to: number;
  items: Completion[];
  closeBrace?: boolean;
}

// The list to offer while typing, for the text before the caret.
export function completionAt(text: string, caret: number, src: CompletionSource): CompletionList | null {
  const before = text.slice(0, caret);
  let m = /\$([FPV])\{([^{}]*)$/.exec(before);
  if (m) {
    const partial = m[2].toLowerCase();
    const from = caret - m[2].length;
    let items: Completion[];
    if (m[1] === "F") {
      items = src.fields.filter((f) => f.kind !== "calculated").map((f) => ({ label: f.name, insert: f.name, detail: f.dataType }));
    } else if (m[1] === "P") {
      items = src.parameters.map((p) => ({ label: p.name, insert: p.name, detail: "parameter" }));
    } else {
      items = [
        ...src.variables.map((v) => ({ label: v.name, insert: v.name, detail: v.detail })),
        ...src.fields.filter((f) => f.kind === "calculated").map((f) => ({ label: f.name, insert: f.name, detail: f.dataType })),
      ];
    }
    items = items.filter((i) => i.label.toLowerCase().includes(partial)).slice(0, 30);
    return items.length ? { from, to: caret, items, closeBrace: true } : null;
  }
  const byPrefix = (list: Completion[], partial: string) =>
    list.filter((c) => c.label.toLowerCase().startsWith(partial.toLowerCase()));
  m = /OrvaneFunctions\.([A-Za-z0-9_]*)$/.exec(before);
  if (m) {
    const items = byPrefix(ORVANE_MEMBERS, m[1]);
    return items.length ? { from: caret - m[1].length, to: caret, items } : null;
  }
  m = /new java\.text\.([A-Za-z0-9_]*)$/.exec(before);
  if (m) {
    const items = byPrefix(JAVA_TEXT_CLASSES, m[1]);
    return items.length ? { from: caret - m[1].length, to: caret, items } : null;
  }
  m = /\.([A-Za-z0-9_]*)$/.exec(before);
  if (m && caret - m[0].length > 0) {
    const items = byPrefix(MEMBER_METHODS, m[1]);
    return items.length ? { from: caret - m[0].length, to: caret, items } : null;
  }
  return null;
}

export function acceptCompletion(text: string, list: CompletionList, item: Completion): EditState {
  const insert = item.insert + (list.closeBrace && !item.insert.includes("}") ? "}" : "");
  const next = text.slice(0, list.from) + insert + text.slice(list.to);
  const first = placeholders(insert)[0];
  if (first) return { text: next, start: list.from + first.start, end: list.from + first.end };
  const caret = list.from + insert.length;
  return { text: next, start: caret, end: caret };
}

const OPEN = "([{";
const CLOSE = ")]}";

// The bracket at or just before the caret and its partner, or null.
export function matchBracket(text: string, caret: number): [number, number] | null {
  for (const at of [caret - 1, caret]) {
    if (at < 0 || at >= text.length) continue;
    const c = text[at];
    const o = OPEN.indexOf(c);
    if (o >= 0) {
      const partner = forwardPartner(text, at, c, CLOSE[o]);
      if (partner >= 0) return [at, partner];
      continue;
    }
    const k = CLOSE.indexOf(c);
    if (k >= 0) {
      const quoted = quotedPositions(text, at);
      let depth = 0;
      for (let i = at; i >= 0; i--) {
        if (quoted[i]) continue;
        if (text[i] === c) depth++;
        else if (text[i] === OPEN[k] && --depth === 0) return [i, at];
      }
    }
  }
  return null;
}

// Which characters up to `end` lie inside double-quoted strings (quotes included).
function quotedPositions(text: string, end: number): boolean[] {
  const out: boolean[] = [];
  let inString = false;
  for (let i = 0; i <= end && i < text.length; i++) {
    const c = text[i];
    if (inString) {
      out[i] = true;
      if (c === "\\") out[++i] = true;
      else if (c === '"') inString = false;
    } else {
      inString = c === '"';
      out[i] = inString;
    }
  }
  return out;
}

function forwardPartner(text: string, at: number, open: string, close: string): number {
  let depth = 0;
  for (let i = at; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      for (i++; i < text.length && text[i] !== '"'; i++) if (text[i] === "\\") i++;
      continue;
    }
    if (c === open) depth++;
    else if (c === close && --depth === 0) return i;
  }
  return -1;
}

// The toolbox search: the query, trimmed and lower-cased, within the entry's joined words.
export function matchesSearch(query: string, words: (string | undefined)[]): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return words.filter(Boolean).join(" ").toLowerCase().includes(q);
}

// The type label a field shows in the toolbox.
export function typeLabel(dataType: string): string {
  return ({ integer: "Integer", double: "Double", boolean: "Boolean", date: "Date", geometry: "Geometry" } as Record<string, string>)[dataType] ?? "String";
}

// The builder's lists in the web view's local storage. Unreadable content counts as empty and a
// failed write is dropped: storage never stands in the dialog's way.

export const RECENT_KEY = "orvane.expressionBuilder.recent";
export const RECENT_TOOLBOX_KEY = "orvane.expressionBuilder.recentToolbox";
export const FAVORITES_KEY = "orvane.expressionBuilder.favorites";

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface RecentInsert {
  id: string;
  kind: "function" | "template";
  name: string;
  insert: string;
  at: number;
}

export interface Favorite {
  id: string;
  kind: "expression" | "function" | "template";
  name: string;
  expression: string;
  refId?: string;
}

const isText = (v: unknown): v is string => typeof v === "string";

function readList(store: KeyValueStore | null, key: string): unknown[] {
  try {
    const v = JSON.parse(store?.getItem(key) ?? "[]");
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

function writeList(store: KeyValueStore | null, key: string, list: unknown[]) {
  try {
    store?.setItem(key, JSON.stringify(list));
  } catch {
    // Full or refused storage: the list lives on for this session only.
  }
}

export function pageStorage(): KeyValueStore | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export const loadRecent = (s: KeyValueStore | null) => readList(s, RECENT_KEY).filter(isText).slice(0, 20);
export const loadRecentInserts = (s: KeyValueStore | null) =>
  (readList(s, RECENT_TOOLBOX_KEY) as RecentInsert[]).filter((r) => r && isText(r.id) && isText(r.insert) && isText(r.name)).slice(0, 20);
export const loadFavorites = (s: KeyValueStore | null) =>
  (readList(s, FAVORITES_KEY) as Favorite[]).filter((f) => f && isText(f.id) && isText(f.expression) && isText(f.name)).slice(0, 50);

export function rememberExpression(s: KeyValueStore | null, expression: string): string[] {
  const list = [expression, ...loadRecent(s).filter((x) => x !== expression)].slice(0, 20);
  writeList(s, RECENT_KEY, list);
  return list;
}

export function rememberInsert(s: KeyValueStore | null, entry: Omit<RecentInsert, "at">, at = Date.now()): RecentInsert[] {
  const rest = loadRecentInserts(s).filter((r) => !(r.id === entry.id && r.insert === entry.insert));
  const list = [{ ...entry, at }, ...rest].slice(0, 20);
  writeList(s, RECENT_TOOLBOX_KEY, list);
  return list;
}

const favoriteId = (now: number) => "fav_" + now.toString(36);

// The star of a catalogue entry: adds it, or removes the favourite it already has.
export function toggleEntryFavorite(s: KeyValueStore | null, entry: { kind: "function" | "template"; id: string; name: string; insert: string }, now = Date.now()): Favorite[] {
  const current = loadFavorites(s);
  const has = current.some((f) => f.kind === entry.kind && f.refId === entry.id);
  const list = has
    ? current.filter((f) => !(f.kind === entry.kind && f.refId === entry.id))
    : [{ id: favoriteId(now), kind: entry.kind, name: entry.name, expression: entry.insert, refId: entry.id }, ...current].slice(0, 50);
  writeList(s, FAVORITES_KEY, list);
  return list;
}

// The footer's "★ Favorite": a blank name becomes the start of the expression.
export function addExpressionFavorite(s: KeyValueStore | null, name: string, expression: string, now = Date.now()): Favorite[] {
  const current = loadFavorites(s);
  const expr = expression.trim();
  if (!expr) return current;
  const fav: Favorite = { id: favoriteId(now), kind: "expression", name: name.trim() || expr.slice(0, 40), expression: expr };
  const list = [fav, ...current.filter((f) => f.expression !== expr)].slice(0, 50);
  writeList(s, FAVORITES_KEY, list);
  return list;
}

export function removeFavorite(s: KeyValueStore | null, id: string): Favorite[] {
  const list = loadFavorites(s).filter((f) => f.id !== id);
  writeList(s, FAVORITES_KEY, list);
  return list;
}

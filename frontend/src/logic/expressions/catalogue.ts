// The catalogue of functions and templates the expression builder offers. The data is shared
// with the runtime check, which compiles and fills every example.
import data from "./catalogue.json";

export interface CatalogueArgument {
  name: string;
  type: string;
  description?: string;
}

export interface CatalogueEntry {
  id: string;
  name: string;
  category: string;
  insert: string;
  description: string;
  example: string;
  keywords: string[];
  signature?: string;
  arguments?: CatalogueArgument[];
  operandTypes?: string[];
  returns?: string;
}

type SetName = keyof typeof data.sets;
const setOf = (name: string) => (data.sets[name as SetName] ?? []) as CatalogueEntry[];

export const CATALOGUE = {
  java: setOf("java"),
  cast: setOf("cast"),
  calc: setOf("calc"),
  templates: setOf("templates"),
};
export const PACKS = data.packs;
export const CATEGORY_ORDER: string[] = data.categoryOrder;
export const BUILTIN_VARIABLES: { name: string; description: string }[] = data.builtinVariables;

const CAST_IDS = new Set(CATALOGUE.cast.map((e) => e.id));
export const isCastMacro = (e: CatalogueEntry) => CAST_IDS.has(e.id);

// The functions a builder offers. The cast macros are expanded only in calculated fields (calc
// formulas and Java calculated fields); anywhere else JasperReports would get them as written,
// so other targets leave them out.
export function functionsFor(dialect: string, castMacros = dialect === "calc"): CatalogueEntry[] {
  const pack = PACKS.find((p) => p.id === "core")!;
  const names = dialect === "calc" ? data.dialects.calc.functions : pack.functions;
  return names.flatMap(setOf).filter((e) => castMacros || !isCastMacro(e));
}

export function templatesFor(_dialect: string): CatalogueEntry[] {
  const pack = PACKS.find((p) => p.id === "core")!;
  return pack.templates.flatMap(setOf);
}

export const allEntries = (): CatalogueEntry[] => [...CATALOGUE.java, ...CATALOGUE.cast, ...CATALOGUE.calc, ...CATALOGUE.templates];

// Functions grouped by category in the fixed order; categories without entries are left out.
export function byCategory(entries: CatalogueEntry[]): [string, CatalogueEntry[]][] {
  return CATEGORY_ORDER.map((c) => [c, entries.filter((e) => e.category === c)] as [string, CatalogueEntry[]]).filter(([, list]) => list.length);
}

const CONNECTION = "(java.sql.Connection)$P{REPORT_CONNECTION}";

// Completion lists of the editor.
export interface Completion {
  label: string;
  insert: string;
  detail: string;
}

export const ORVANE_MEMBERS: Completion[] = [
  ["area", "$F{geom}", "Double"],
  ["areaSquareMeters", "$F{geom}", "Double m²"],
  ["length", "$F{geom}", "Double"],
  ["distance", "$F{geom}, $F{other}", "Double"],
  ["centroid", "$F{geom}", "Geometry"],
  ["buffer", "$F{geom}, 100.0", "Geometry"],
  ["intersects", "$F{geom}, $P{p_geometry}", "Boolean"],
  ["geometryType", "$F{geom}", "String"],
  ["toGeometry", "$F{geom}", "Geometry"],
].map(([name, args, detail]) => ({ label: name + "()", insert: name + "(" + args + ", " + CONNECTION + ")", detail }));

export const JAVA_TEXT_CLASSES: Completion[] = ["DecimalFormat", "SimpleDateFormat", "NumberFormat"].map((c) => ({ label: c, insert: c, detail: "java.text" }));

export const MEMBER_METHODS: Completion[] = [
  ["toUpperCase()", ".toUpperCase()", "String"],
  ["toLowerCase()", ".toLowerCase()", "String"],
  ["toString()", ".toString()", "Object"],
  ["trim()", ".trim()", "String"],
  ["length()", ".length()", "String"],
  ["contains()", ".contains(${substring})", "String"],
  ["substring()", ".substring(${begin}, ${end})", "String"],
  ["replace()", ".replace(${target}, ${replacement})", "String"],
  ["equals()", ".equals(${other})", "Object"],
  ["format()", ".format(${value})", "Format"],
].map(([label, insert, detail]) => ({ label, insert, detail }));

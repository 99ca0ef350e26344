// The symbology and label editors' shown records and entry rules. Every change stores the whole
// record, rebuilt from the latest element so that quick edits do not undo each other.
import { spatialDatabaseSources, sourceOf, type El, type Fields } from "./inspector";

export interface SingleSymbol {
  fillColor: string;
  outlineColor: string;
  outlineWidth: number;
  opacity: number;
  shape: string;
}

export interface MapCategory {
  value: string;
  label: string;
  fillColor: string;
  outlineColor: string;
}

export interface Symbology {
  renderer: string;
  field?: string;
  classification: string;
  classes: number;
  colorRamp: string;
  singleSymbol: SingleSymbol;
  categories: MapCategory[];
}

export const defaultSymbology = (): Symbology => ({
  renderer: "single",
  classification: "quantile",
  classes: 5,
  colorRamp: "Blues",
  singleSymbol: { fillColor: "#26a69a", outlineColor: "#00796b", outlineWidth: 1.5, opacity: 0.35, shape: "circle" },
  categories: [],
});

export const renderers: [string, string][] = [
  ["single", "Single Symbol"], ["categorized", "Categorized"], ["graduated", "Graduated"],
  ["choropleth", "Choropleth"], ["heatmap", "Heatmap"], ["proportional", "Proportional Symbols"],
];
export const classifications: [string, string][] = [
  ["quantile", "Quantile"], ["equal_interval", "Equal Interval"], ["natural_breaks", "Natural Breaks"], ["standard_deviation", "Standard Deviation"],
];
export const colorRamps = ["Blues", "Greens", "Reds", "Viridis", "Spectral"];
export const categoryPalette = ["#2171b5", "#238b45", "#cb181d", "#6a3d9a", "#ff7f00", "#a6cee3", "#b2df8a", "#fb9a99"];

// The editors serve the maps that draw their own features.
export function editorsShown(el: El): boolean {
  const s = sourceOf(el);
  return s === "reportDataset" || spatialDatabaseSources.has(s);
}

const defined = (o: Record<string, unknown> | undefined) =>
  Object.fromEntries(Object.entries(o ?? {}).filter(([, v]) => v !== undefined && v !== null));

export function shownSymbology(el: El): Symbology {
  const d = defaultSymbology();
  const own = (el?.symbology ?? {}) as Partial<Symbology>;
  return {
    ...d,
    ...defined(own as Record<string, unknown>),
    singleSymbol: { ...d.singleSymbol, ...defined(own.singleSymbol as unknown as Record<string, unknown>) },
    categories: Array.isArray(own.categories) ? own.categories : [],
  } as Symbology;
}

export interface SymbologyChange {
  renderer?: string;
  field?: string;
  classification?: string;
  classes?: number;
  colorRamp?: string;
  singleSymbol?: Partial<SingleSymbol>;
  categories?: MapCategory[];
}

export function symbologyPatch(change: SymbologyChange, el: El): Fields {
  const shown = shownSymbology(el);
  const { singleSymbol, categories, ...rest } = change;
  return {
    symbology: {
      ...shown,
      ...rest,
      singleSymbol: { ...shown.singleSymbol, ...(singleSymbol ?? {}) },
      categories: categories ?? shown.categories,
    },
  };
}

export const visibleControls = (renderer: string) => ({
  symbol: renderer !== "heatmap",
  field: renderer !== "single",
  classification: renderer === "graduated" || renderer === "choropleth",
  categories: renderer === "categorized",
});

// "Number of classes": empty or zero is the default, anything else is held within 2..12.
export function classesEntry(raw: string): number {
  const n = Number(raw.trim());
  if (raw.trim() === "" || !Number.isFinite(n) || n === 0) return 5;
  return Math.min(12, Math.max(2, Math.round(n)));
}

// An empty or non-numeric entry stores 0.
export const zeroEntry = (raw: string): number => {
  const n = Number(raw.trim());
  return raw.trim() === "" || !Number.isFinite(n) ? 0 : n;
};

export function addCategory(el: El): MapCategory[] {
  const s = shownSymbology(el);
  const own = el?.symbology?.singleSymbol?.outlineColor;
  return [...s.categories, { value: "", label: "", fillColor: categoryPalette[s.categories.length % 8], outlineColor: own || "#424242" }];
}

export function editCategory(el: El, index: number, change: Partial<MapCategory>): MapCategory[] {
  return shownSymbology(el).categories.map((c, i) => (i === index ? { ...c, ...change } : c));
}

export function removeCategory(el: El, index: number): MapCategory[] {
  return shownSymbology(el).categories.filter((_, i) => i !== index);
}

export interface LabelConfig {
  enabled: boolean;
  field: string;
  fontFamily: string;
  fontSize: number;
  bold: boolean;
  italic: boolean;
  fontColor: string;
  halo: boolean;
  haloColor: string;
  haloWidth: number;
  placement: string;
  offsetX: number;
  offsetY: number;
  avoidOverlap: boolean;
  minScale: number;
  maxScale: number;
}

export const defaultLabels = (): LabelConfig => ({
  enabled: false, field: "", fontFamily: "SansSerif", fontSize: 10, bold: false, italic: false, fontColor: "#000000",
  halo: false, haloColor: "#FFFFFF", haloWidth: 2, placement: "right", offsetX: 0, offsetY: 0, avoidOverlap: false,
  minScale: 0, maxScale: 0,
});

export const placements: [string, string][] = [
  ["center", "Center"], ["above", "Above"], ["below", "Below"], ["left", "Left"], ["right", "Right"],
  ["upperLeft", "Upper Left"], ["upperRight", "Upper Right"], ["lowerLeft", "Lower Left"], ["lowerRight", "Lower Right"],
];
export const fontFamilies = ["SansSerif", "Serif", "Monospaced", "Arial", "Helvetica", "Times New Roman", "Courier New"];

export const shownLabels = (el: El): LabelConfig => ({ ...defaultLabels(), ...defined(el?.labels) }) as LabelConfig;

export const labelsPatch = (change: Partial<LabelConfig>, el: El): Fields => ({ labels: { ...shownLabels(el), ...change } });

// Size and halo width: an empty or zero entry is the default.
export const defaultWhenZero = (raw: string, fallback: number): number => {
  const n = Number(raw.trim());
  return raw.trim() === "" || !Number.isFinite(n) || n === 0 ? fallback : n;
};

// Scale limits: only a finite number above 0 limits; everything else means no limit.
export const scaleEntry = (raw: string): number => {
  const n = Number(raw.trim());
  return raw.trim() !== "" && Number.isFinite(n) && n > 0 ? n : 0;
};

export function builderValue(field: string | undefined): string {
  const f = field ?? "";
  if (f === "") return "";
  return f.startsWith("$") ? f : "$F{" + f + "}";
}

// A single field reference is stored as the bare name; any other expression whole.
export function fieldFromExpression(expression: string): string {
  const m = /^\$F\{([^}]*)\}$/.exec(expression);
  return m ? m[1] : expression;
}

export function labelFieldOptions(fields: string[], geometryColumn: string | undefined): string[] {
  const geom = (geometryColumn ?? "").trim().toLowerCase();
  return fields.filter((f) => geom === "" || f.trim().toLowerCase() !== geom);
}

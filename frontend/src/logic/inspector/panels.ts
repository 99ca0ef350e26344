// Which inspector panel shows, its header, and the rules of the page, band, group, calculated-field
// and total panels.
import { pageSizeName } from "../canvas/geometry";
import { effectiveBinding } from "./binding";

export type PanelKind = "none" | "multiple" | "calculated" | "variable" | "group" | "band" | "page" | "element";

export interface Selection {
  report: any;
  selectedElementId: string | null;
  selectedElementIds: string[];
  selectedGroupId: string | null;
  selectedBandId: string | null;
  selectedCalculatedFieldId: string | null;
  selectedVariableId: string | null;
}

const byId = (list: any[] | undefined, id: string | null) => (id ? (list ?? []).find((x) => x?.id === id) : undefined);

export function choosePanel(s: Selection): { kind: PanelKind; record?: any } {
  const r = s.report;
  if (!r) return { kind: "none" };
  if (s.selectedElementIds.length > 1) return { kind: "multiple" };
  const el = s.selectedElementId ? r.elements?.[s.selectedElementId] : undefined;
  if (el) return { kind: "element", record: el };
  const calc = byId(r.calculatedFields, s.selectedCalculatedFieldId);
  if (calc) return { kind: "calculated", record: calc };
  const v = byId(r.variables, s.selectedVariableId);
  if (v) return { kind: "variable", record: v };
  const g = byId(r.groups, s.selectedGroupId);
  if (g) return { kind: "group", record: g };
  const b = byId(r.bands, s.selectedBandId);
  if (b) return { kind: "band", record: b };
  return { kind: "page" };
}

export const isTotal = (v: any) => !!v && !!v.calculation && String(v.calculation).toLowerCase() !== "nothing";

export function panelSubtitle(kind: PanelKind, record: any, count: number): string {
  switch (kind) {
    case "multiple":
      return count + " selected";
    case "calculated":
      return "Calculated Field · " + record.name;
    case "variable":
      return (isTotal(record) ? "Total · " : "Variable · ") + record.name;
    case "group":
      return "Group · " + record.name;
    case "band":
      return "Band · " + record.name;
    case "element":
      return record.name || record.type;
    default:
      return "";
  }
}

// The page size named in the choice: Letter or A4 as the status bar names them, else Letter.
export function pageSizeChoice(page: any): { name: "Letter" | "A4"; custom: boolean } {
  const name = pageSizeName(page);
  return name === "Custom" ? { name: "Letter", custom: true } : { name, custom: false };
}

export const pageLine = (page: any) =>
  Math.round(Number(page?.width ?? 0)) + " × " + Math.round(Number(page?.height ?? 0)) + " px · " + (page?.orientation || "Portrait");

// The theme band style a band type takes.
export function bandStyleKey(type: string): string {
  switch (type) {
    case "groupColumnHeader":
      return "columnHeader";
    case "columnFooter":
      return "pageFooter";
    case "groupFooter":
      return "summary";
    default:
      return type;
  }
}

export function currentTheme(themes: any[], id: string): any {
  return themes.find((t) => t?.id === id || t?.name === id) ?? themes[0];
}

// A colour is transparent when empty or an eight-digit colour of alpha 00.
export const isTransparentColour = (c: unknown) => {
  const s = String(c ?? "");
  return s === "" || (/^#[0-9a-fA-F]{8}$/.test(s) && s.slice(7).toLowerCase() === "00");
};

const nineDigitClear = (c: unknown) => /^#[0-9a-fA-F]{8}$/.test(String(c ?? "")) && String(c).slice(7) === "00";

export function useThemeBackground(band: any, on: boolean, theme: any): Record<string, unknown> {
  if (!on) return { useThemeBackground: false };
  const style = theme?.bands?.[bandStyleKey(band.type)] ?? {};
  return {
    useThemeBackground: true,
    backgroundColor: style.background || band.backgroundColor || "#FFFFFF",
    borderColor: style.borderColor || "",
    borderWidth: Number(style.borderWidth) || 0,
  };
}

export const bandTransparent = (band: any) => String(band?.backgroundColor ?? "") === "" || nineDigitClear(band.backgroundColor);

export function transparentBackground(band: any, on: boolean): Record<string, unknown> {
  if (on) return { useThemeBackground: false, backgroundColor: "#FFFFFF00" };
  return { useThemeBackground: false, backgroundColor: String(band?.backgroundColor ?? "").slice(0, 7) || "#FFFFFF" };
}

export const bandHeight = (typed: number) => Math.max(1, typed);

// Group column header.
export function showGroupColumnHeader(group: any, on: boolean): Record<string, unknown> {
  if (!on) return { showGroupColumnHeader: false };
  return {
    showGroupColumnHeader: true,
    groupColumnHeaderRepeat: group.groupColumnHeaderRepeat || "tabularContinuation",
    hideColumnHeaderIfNoDetail: group.hideColumnHeaderIfNoDetail !== false,
    hideColumnHeaderForMapOnly: group.hideColumnHeaderForMapOnly !== false,
    hideColumnHeaderForChartOnly: group.hideColumnHeaderForChartOnly !== false,
  };
}

export function repeatShown(stored: unknown): string {
  if (stored === "never" || stored === "firstPage") return "never";
  if (stored === "everyPage") return "everyPage";
  return "tabularContinuation";
}

export const chooseRepeat = (value: string): Record<string, unknown> =>
  value === "everyPage" ? { groupColumnHeaderRepeat: value, reprintHeaderOnEachPage: true } : { groupColumnHeaderRepeat: value };

// Total functions: the stored calculation as shown, and the calculation a choice sends.
const SHOWN: Record<string, string> = { sum: "Sum", average: "Average", count: "Count", lowest: "Minimum", highest: "Maximum" };
export const FUNCTIONS = ["Sum", "Average", "Count", "Minimum", "Maximum"];
export function functionShown(calc: unknown): string {
  const c = String(calc ?? "");
  if (!c) return "Sum";
  return SHOWN[c.toLowerCase()] ?? c;
}
export const functionSent = (label: string) => (label === "Minimum" ? "Lowest" : label === "Maximum" ? "Highest" : label);

// The group a Current Group scope names: the variable's reset group, else the last group in order.
export function groupsInOrder(report: any): any[] {
  return [...(report?.groups ?? [])].map((g, i) => ({ g, i })).sort((a, b) => (a.g.order ?? a.i) - (b.g.order ?? b.i) || a.i - b.i).map((x) => x.g);
}

export function scopeGroupId(report: any, variable: any): string {
  const groups = groupsInOrder(report);
  return (groups.find((g) => g.name === variable?.resetGroup) ?? groups[groups.length - 1])?.id ?? "";
}

// The variable an element's total section edits.
export function totalOf(report: any, el: any): any {
  const b = effectiveBinding(el);
  if (b.type !== "variable") return undefined;
  const v = (report?.variables ?? []).find((x: any) => x.name === b.variable);
  return isTotal(v) ? v : undefined;
}

export const labelElementOf = (report: any, v: any) =>
  Object.values(report?.elements ?? {}).find((e: any) => e?.name === v.name + " Label") as any;

export const valueElementOf = (report: any, v: any) =>
  Object.values(report?.elements ?? {}).find(
    (e: any) => e?.type === "field" && e?.binding?.type === "variable" && e.binding.variable === v.name,
  ) as any;

export interface CalcDraft {
  name: string;
  expression: string;
  mode: "calc" | "java";
  type: string;
}

export const calcDraftOf = (f: any): CalcDraft => ({
  name: String(f?.name ?? ""),
  expression: String(f?.expression ?? ""),
  mode: f?.language === "java" ? "java" : "calc",
  type: f?.type || "Decimal",
});

export function calcChanged(f: any, d: CalcDraft): boolean {
  const s = calcDraftOf(f);
  return s.name !== d.name || s.expression !== d.expression || s.mode !== d.mode || s.type !== d.type;
}

export const calcToSave = (f: any, d: CalcDraft) => ({ ...f, name: d.name, expression: d.expression, language: d.mode, type: d.type });

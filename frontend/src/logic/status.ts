import { pageLabel } from "./canvas/geometry";

export const pageDescription = (page: { width?: number; height?: number; orientation?: string } | undefined): string =>
  pageLabel(page);

export function selectionText(el: any): string {
  if (!el) return "No selection";
  const label = el.name || el.type;
  const b = el.bounds ?? el;
  return label + " (" + Math.round(b.x ?? 0) + ", " + Math.round(b.y ?? 0) + ")";
}

export const pointerText = (p: { x: number; y: number } | null) =>
  p ? Math.round(p.x) + ", " + Math.round(p.y) : "—";

export const pageCountText = (n: number, hasPDF: boolean) =>
  !hasPDF ? "No PDF" : n + (n === 1 ? " page" : " pages");

const counted = (n: number, one: string) => n + " " + one + (n === 1 ? "" : "s");

// "2 warnings", "1 error, 2 warnings" (empty for none): errors are what Save, Compile and Preview refuse.
export function issueCountText(issues: { severity?: string }[]): string {
  const errors = issues.filter((i) => i.severity === "error").length;
  const warnings = issues.length - errors;
  return [errors ? counted(errors, "error") : "", warnings ? counted(warnings, "warning") : ""].filter(Boolean).join(", ");
}

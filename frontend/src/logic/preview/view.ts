// The Preview tab's own texts and zoom steps.

export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 4;
const round = (z: number) => Math.round(z * 100) / 100;
export const zoomIn = (z: number) => Math.min(ZOOM_MAX, round(z + 0.1));
export const zoomOut = (z: number) => Math.max(ZOOM_MIN, round(z - 0.1));
export const zoomText = (z: number) => Math.round(z * 100) + " %";

const TITLES: Record<string, string> = {
  compilation: "Compilation error",
  sql: "SQL error",
  missing_field: "Missing field",
  missing_parameter: "Missing parameter",
};
export const errorTitle = (category: unknown) => TITLES[String(category ?? "")] ?? "Preview error";

export function diagnosticBadge(d: { line?: number; column?: number }): string {
  const line = Number(d.line) || 0;
  const col = Number(d.column) || 0;
  if (line <= 0) return "•";
  return col > 0 ? "Line " + line + ", col " + col : "Line " + line;
}

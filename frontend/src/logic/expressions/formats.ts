// Number-format presets and the preview of a pattern on the sample 1234567.89.

export interface Preset {
  label: string;
  short: string;
  pattern: string;
  kind: "none" | "number" | "date";
  example: string;
}

export const PRESETS: Preset[] = [
  { label: "None", short: "None", pattern: "", kind: "none", example: "" },
  { label: "Integer", short: "1,234", pattern: "#,##0", kind: "number", example: "1,234,568" },
  { label: "Integer (no grouping)", short: "1234", pattern: "0", kind: "number", example: "1234568" },
  { label: "1 decimal", short: "0.0", pattern: "#,##0.0", kind: "number", example: "1,234,567.9" },
  { label: "Decimal (2)", short: "0.00", pattern: "#,##0.00", kind: "number", example: "1,234,567.89" },
  { label: "Decimal (4)", short: "0.0000", pattern: "#,##0.0000", kind: "number", example: "1,234,567.8900" },
  { label: "Currency", short: "$", pattern: "$#,##0.00", kind: "number", example: "$1,234,567.89" },
  { label: "Currency (whole)", short: "$0", pattern: "$#,##0", kind: "number", example: "$1,234,568" },
  { label: "Percent", short: "%", pattern: "0.00%", kind: "number", example: "123456789.00%" },
  { label: "Percent (×100)", short: "%×100", pattern: "#,##0.00%", kind: "number", example: "123,456,789.00%" },
  { label: "Scientific", short: "E", pattern: "0.00E0", kind: "number", example: "1.23E6" },
  { label: "Date", short: "Date", pattern: "MM/dd/yyyy", kind: "date", example: "08/03/2026" },
  { label: "Date ISO", short: "ISO", pattern: "yyyy-MM-dd", kind: "date", example: "2026-08-03" },
  { label: "Date & Time", short: "DateTime", pattern: "MM/dd/yyyy HH:mm", kind: "date", example: "08/03/2026 13:00" },
  { label: "Time", short: "Time", pattern: "HH:mm:ss", kind: "date", example: "13:00:00" },
];

export const SAMPLE = 1234567.89;

export function presetOptionLabel(p: Preset): string {
  let s = p.label;
  if (p.pattern) s += "  ·  " + p.pattern;
  if (p.example) s += "  →  " + p.example;
  return s;
}

export const isCustomPattern = (pattern: string) => pattern !== "" && !PRESETS.some((p) => p.pattern === pattern);

const group3 = (digits: string) => digits.replace(/\B(?=(\d{3})+(?!\d))/g, ",");

// The preview of a pattern, or empty when it gives none.
export function formatPreview(pattern: string, value = SAMPLE): string {
  if (!pattern) return "";
  if (/[yMdHms]/.test(pattern) && !pattern.includes("#") && !pattern.includes("0")) {
    return pattern.replace("yyyy", "2026").replace("MM", "08").replace("dd", "03").replace("HH", "13").replace("mm", "00").replace("ss", "00");
  }
  let v = value;
  let body = pattern;
  let suffix = "";
  let prefix = "";
  if (body.endsWith("%")) {
    v *= 100;
    body = body.slice(0, -1);
    suffix = "%";
  }
  if (body.startsWith("$")) {
    prefix = "$";
    body = body.slice(1);
  }
  if (body.includes("E")) {
    const [m, e] = v.toExponential(2).split("e");
    return prefix + m + "E" + String(Number(e)) + suffix;
  }
  const dot = body.indexOf(".");
  const decimals = dot < 0 ? 0 : (body.slice(dot + 1).match(/[0#]/g) ?? []).length;
  const fixed = v.toFixed(decimals);
  const [int, frac] = fixed.split(".");
  const digits = body.includes(",") ? group3(int) : int;
  return prefix + digits + (frac !== undefined ? "." + frac : "") + suffix;
}

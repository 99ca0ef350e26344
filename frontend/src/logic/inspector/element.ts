// Rules of the element sections shared by several kinds: bounds, Embed ID, null handling, shapes,
// fonts and borders. Each answers the element keys a control changes.

export const SHAPES = new Set(["rectangle", "roundedRectangle", "ellipse", "line", "frame"]);

export const SHAPE_TITLES: Record<string, string> = {
  rectangle: "Rectangle",
  roundedRectangle: "Rounded Rectangle",
  ellipse: "Ellipse",
  line: "Line",
  frame: "Frame",
};

// Bounds: width and height at least 8, a line's height at least 1.
export function boundsValue(el: any, key: "x" | "y" | "width" | "height", v: number): number {
  if (key === "width") return Math.max(8, v);
  if (key === "height") return Math.max(el?.type === "line" ? 1 : 8, v);
  return v;
}

export const EMBED_FORMAT = "Must start with a lowercase letter and use only a-z, 0-9, -, or _ (64 characters max).";
export const EMBED_DUPLICATE = "This Embed ID is already used by another element.";

// The message an Embed ID entry is refused with, or empty when it may be stored.
export function embedIdError(report: any, elementId: string, text: string): string {
  if (text === "") return "";
  if (!/^[a-z][a-z0-9_-]{0,63}$/.test(text)) return EMBED_FORMAT;
  for (const [id, e] of Object.entries<any>(report?.elements ?? {})) {
    if (id !== elementId && e?.id !== elementId && e?.embedId && e.embedId === text) return EMBED_DUPLICATE;
  }
  return "";
}

export const EVALUATION_HINT =
  "Report waits until the dataset is complete, so a report-level total can appear in the Title band. Now is the Jasper default and is not written into JRXML.";

export const nullTextPatch = (el: any, text: string) => ({
  nullText: text,
  // A default text prints in place of a null and leaves Blank when null as the user set it.
  blankWhenNull: text.trim() !== "" ? el?.blankWhenNull === true : el?.blankWhenNull !== false,
});

export const blankWhenNullShown = (el: any) => el?.blankWhenNull === true && String(el?.nullText ?? "").trim() === "";

export const blankWhenNullPatch = (on: boolean): Record<string, unknown> => (on ? { blankWhenNull: true, nullText: "" } : { blankWhenNull: false });

const clearNine = (c: unknown) => /^#[0-9a-fA-F]{8}$/.test(String(c ?? "")) && String(c).slice(7) === "00";

// Rectangle, rounded rectangle, ellipse and frame.
export function strokeColour(el: any, colour: string): Record<string, unknown> {
  const b = el?.border ?? {};
  const style = !b.style || b.style === "none" ? "solid" : b.style;
  return { border: { ...b, width: Math.max(1, Number(b.width) || 1), color: colour, style }, foregroundColor: colour };
}

export function lineWidth(el: any, v: number): Record<string, unknown> {
  const b = el?.border ?? {};
  if (el?.type === "line") {
    return { border: { ...b, width: Math.max(1, v), color: b.color || el.foregroundColor || "#000000", style: "solid" } };
  }
  const width = Math.max(0, v);
  return { border: { ...b, width, color: b.color || "#000000", style: width <= 0 ? "none" : "solid" } };
}

export const lineWidthShown = (el: any) => (el?.border?.width ?? 1);

export function lineStroke(el: any, colour: string): Record<string, unknown> {
  const b = el?.border;
  const border = b && (Number(b.width) > 0 || (b.style && b.style !== "none")) ? { ...b, color: colour } : { ...(b ?? {}), width: 1, style: "solid", color: colour };
  return { foregroundColor: colour, border };
}

export const lineStrokeShown = (el: any) => el?.foregroundColor || el?.border?.color || "#000000";

export function fillShown(el: any): boolean {
  if (typeof el?.fillEnabled === "boolean") return el.fillEnabled;
  return !!el?.backgroundColor && !clearNine(el.backgroundColor);
}

export function fillEnabled(el: any, on: boolean): Record<string, unknown> {
  const seven = String(el?.backgroundColor ?? "").slice(0, 7) || "#FFFFFF";
  return { fillEnabled: on, backgroundColor: on ? seven : seven + "00" };
}

export const clampOpacity = (v: number) => Math.min(1, Math.max(0, v));
export const opacityShown = (el: any) => (Number(el?.opacity) > 0 ? Number(el.opacity) : 1);

export const DEFAULT_FONT = { family: "SansSerif", size: 10, bold: false, italic: false, underline: false };

export const fontPatch = (el: any, key: string, value: unknown) => ({ font: { ...DEFAULT_FONT, ...(el?.font ?? {}), [key]: value } });

export const borderShown = (el: any) => el?.border?.style || "none";

export function borderPatch(el: any, style: "none" | "solid"): Record<string, unknown> {
  const b = el?.border ?? {};
  const color = b.color || "#000000";
  if (style === "none") return { border: { ...b, width: 0, style: "none", color } };
  return { border: { ...b, width: Math.max(1, Number(b.width) || 1), style: "solid", color } };
}

export const STYLE_NAMES = ["Heading1", "Heading2", "Body", "Caption", "TableHeader", "TableCell", "Footer", "MapTitle", "LegendTitle"];

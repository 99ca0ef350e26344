// How each element kind looks on the design canvas: DOM-free rules the element boxes use.

export const ACCENT = "#0969da";
export const INK = "#111827";

// Transparent: empty, "transparent", or eight hexadecimal digits ending in 00.
export function isTransparent(c: unknown): boolean {
  const s = String(c ?? "").trim();
  if (!s || s.toLowerCase() === "transparent") return true;
  return /^#[0-9a-fA-F]{8}$/.test(s) && s.slice(7) === "00";
}
export const opaque = (c: unknown) => String(c ?? "").trim().slice(0, 7);

const DEFAULT_FILL: Record<string, string> = {
  image: "#F1F3F4", subreport: "#EEF3FB", barcode: "#FAFAFA", qrcode: "#FAFAFA",
};

// The element's background, or "" when it is not filled.
export function fillOf(el: any): string {
  const bg = el?.backgroundColor;
  const on = el?.fillEnabled === true || (el?.fillEnabled == null && !isTransparent(bg));
  if (on && !isTransparent(bg)) return opaque(bg);
  return DEFAULT_FILL[el?.type] ?? "";
}

const DASHED_KINDS = new Set(["image", "subreport", "barcode", "qrcode"]);
// What an element with no border of its own shows of its box on the canvas (never printed), so
// that elements covering each other can be seen.
export const FAINT_OUTLINE = "1px dashed rgba(95, 99, 104, 0.35)";

export function borderOf(el: any, zoom: number): string {
  const b = el?.border ?? {};
  const w = Number(b.width) || 0;
  if (b.style === "solid" && w > 0) return Math.max(1, w * zoom) + "px solid " + (b.color || "#000");
  if (el?.type === "subreport") return "1px dashed #5B8DEF";
  if (DASHED_KINDS.has(el?.type)) return "1px dashed #9aa0a6";
  return FAINT_OUTLINE;
}

// Rectangles, ellipses and frames draw a border of their own.
export function shapeBorder(el: any, zoom: number, defaultColor: string, fallback: string): string {
  const b = el?.border ?? {};
  const w = Number(b.width) || 0;
  if (b.style === "solid" || w > 0) return Math.max(1, (w || 1) * zoom) + "px solid " + (b.color || defaultColor);
  return fallback;
}

export function opacityOf(el: any): number {
  if (el?.visible === false) return 0.35;
  const o = Number(el?.opacity) || 0;
  return o > 0 ? o : 1;
}

export function lineStyle(el: any, zoom: number) {
  const b = el?.bounds ?? {};
  const horizontal = (el?.direction || "horizontal") === "horizontal" || (b.width ?? 0) >= (b.height ?? 0);
  const bw = el?.border?.width;
  const thickness = Math.max(1, (bw == null || bw === 0 ? 1 : Number(bw)) * zoom);
  const color = el?.foregroundColor || el?.border?.color || "#000";
  return { horizontal, thickness, color, top: Math.max(0, ((b.height ?? 0) * zoom) / 2 - 1) };
}

// The binding of an element: its own when it has a type, else the one its expression names.
export function bindingOf(el: any): any {
  if (el?.binding?.type) return el.binding;
  const e = String(el?.expression ?? "").trim();
  const m = /^\$([FPV])\{([^}]+)\}$/.exec(e);
  if (!m) return { type: "" };
  const kind = { F: "field", P: "parameter", V: "variable" }[m[1] as "F" | "P" | "V"];
  return { type: kind, [kind]: m[2] };
}
const boundName = (b: any) =>
  (b?.type === "field" && b.field) || (b?.type === "parameter" && b.parameter) || (b?.type === "variable" && b.variable) || "";

const PAGE_VARIABLES = /^(MASTER_)?(PAGE_NUMBER|CURRENT_PAGE|PAGE_COUNT|TOTAL_PAGES)$/;

// An expression joining quoted texts and page-number variables, as it prints on a one-page
// report ("Page 1 of 1"); empty for any other expression.
export function pageSampleText(expression: unknown): string {
  const parts = String(expression ?? "").split("+").map((p) => p.trim());
  let out = "";
  let paged = false;
  for (const p of parts) {
    const v = /^\$V\{(\w+)\}$/.exec(p);
    if (v && PAGE_VARIABLES.test(v[1])) {
      out += "1";
      paged = true;
    } else if (/^"[^"\\]*"$/.test(p)) out += p.slice(1, -1);
    else return "";
  }
  return paged ? out : "";
}

export function elementDisplayText(el: any): string {
  if (el?.type === "staticText") return el.text || "Label";
  if (el?.type !== "field") return el?.text || el?.name || el?.type || "";
  const b = bindingOf(el);
  const sample = b.type ? "" : pageSampleText(el.expression);
  if (sample) return sample;
  const name = boundName(b);
  if (name) return name;
  if (b.type === "literal") return String(b.literal ?? "");
  const t = String(el.text ?? "");
  return t && !t.startsWith("$") ? t : "<Field>";
}

const cut18 = (s: string) => (s.length > 18 ? s.slice(0, 18) + "…" : s);

export function codeDisplayText(el: any): string {
  const b = bindingOf(el);
  const name = boundName(b);
  if (name) return name;
  if (b.type === "literal" && b.literal) return cut18(String(b.literal));
  const e = String(el?.expression ?? "").trim();
  if (!e || e === '""') return el?.type === "qrcode" ? "QR Code" : "Barcode";
  // The quotes of a literal are not part of what prints, so they do not count towards the 18.
  return cut18(e.replace(/^"/, "").replace(/"$/, ""));
}

export function barcodeBars(zoom: number) {
  return Array.from({ length: 28 }, (_, i) => ({
    width: Math.max(1, (i % 5 === 0 ? 2.2 : 1.1) * zoom),
    height: i % 3 === 0 ? 70 : 92,
  }));
}
export const showsBarcodeText = (el: any) => el?.barcodeShowText !== false && el?.barcodeShowText !== null;

export const QR_ROWS = ["111111101", "100000101", "101110101", "101110101", "101110101", "100000101", "111111101", "000000000", "101011011"];

// The project report a sub-report element prints: its key, else the one its reports/ path names.
export function subreportKeyOf(el: any): string {
  const key = String(el?.subreportReportKey ?? "").trim();
  if (key) return key;
  return /^reports\/([^/\\]+)\.(jasper|jrxml)$/i.exec(String(el?.subreportPath ?? "").trim())?.[1] ?? "";
}

export function subreportLines(el: any): [string, string, string] {
  const key = el?.subreportReportKey || "";
  const n = (el?.subreportParameters ?? []).length;
  return [
    el?.name || key || "Subreport",
    el?.subreportPath || (key ? `reports/${key}.jasper` : "Select a report…"),
    n === 0 ? "Main connection" : n === 1 ? "1 parameter" : n + " parameters",
  ];
}

const SAMPLES = ["125,000", "83,000", "91,000", "174,000"];

export interface SampleCell {
  text: string;
  background: string;
  color?: string;
}

// The sample grid of a crosstab: header row, then one row per row group (+ grand total).
export function crosstabGrid(el: any): SampleCell[][] {
  const total = el?.crosstabShowGrandTotal !== false;
  // The outermost group's total is the grand total: a label typed for either shows there, as it prints.
  const grandLabel = String(el?.crosstabGrandTotalLabel ?? "").trim();
  const typed = (g: any) => {
    const t = String(g?.totalLabel ?? "").trim();
    const made = [g?.name, g?.field].map((n) => String(n ?? "").trim()).filter(Boolean).map((n) => n + " Total");
    return t && t !== "Total" && t !== "Grand Total" && !made.includes(t) ? t : "";
  };
  const totalFor = (groups: any[] | undefined) =>
    (grandLabel && grandLabel !== "Grand Total" ? grandLabel : "") || typed(groups?.[0]) || grandLabel || "Grand Total";
  const style = (k: string, d: string) => String(el?.[k]?.backgroundColor || el?.[k]?.background || "") || d;
  const corner = style("crosstabCornerStyle", "#1F4E9A");
  const colHead = style("crosstabColumnHeaderStyle", "#D6E3F5");
  const rowHead = style("crosstabRowHeaderStyle", "#EEF1F5");
  const measure = style("crosstabMeasureStyle", "#fff");
  const totals = style("crosstabTotalStyle", "#E8ECF0");
  const grand = style("crosstabGrandTotalStyle", "#1F4E9A");
  const m0 = el?.crosstabMeasures?.[0];
  const label = (g: any, d: string) => g?.name || g?.field || d;
  let cols: string[] = (el?.crosstabColumnGroups ?? []).map((g: any) => label(g, "Col"));
  if (!cols.length) cols = ["…"];
  if (total) cols.push(totalFor(el?.crosstabColumnGroups));
  cols = cols.slice(0, 4);
  let rows: string[] = (el?.crosstabRowGroups ?? []).map((g: any) => label(g, "Row"));
  if (!rows.length) rows = ["…"];
  if (total) rows.push(totalFor(el?.crosstabRowGroups));
  rows = rows.slice(0, 4);
  const head: SampleCell[] = [
    { text: m0?.displayLabel || m0?.name || el?.name || "Crosstab", background: corner, color: "#fff" },
    ...cols.map((c) => ({ text: c, background: colHead })),
  ];
  const body = rows.map((r, ri) => {
    const lastRow = total && ri === rows.length - 1;
    const cells: SampleCell[] = [lastRow ? { text: r, background: grand, color: "#fff" } : { text: r, background: rowHead }];
    cols.forEach((_, ci) => {
      const lastCol = total && ci === cols.length - 1;
      const text = SAMPLES[(ri + ci) % 4];
      if (lastRow && lastCol) cells.push({ text, background: grand, color: "#fff" });
      else cells.push({ text, background: lastRow || lastCol ? totals : measure });
    });
    return cells;
  });
  return [head, ...body];
}

// The columns of a frequency table; "%" shows unless the flag is false, as the model reads it.
export function frequencyColumns(el: any): string[] {
  const cols = [el?.categoryExpression || el?.title || "Category"];
  if (el?.frequencyShowCount !== false) cols.push("Count");
  if (el?.frequencyShowPercent !== false) cols.push("%");
  if (el?.frequencyShowRunningTotal) cols.push(...(el?.frequencyShowPercent !== false ? ["Running", "Running %"] : ["Running"]));
  if (el?.frequencyShowBar) cols.push("Bar");
  return cols;
}
export const FREQUENCY_SAMPLES = [
  { label: "No Odour", count: 28, percent: "70 %", running: 28, runningPercent: "68 %", blocks: 14 },
  { label: "Weak", count: 5, percent: "12 %", running: 33, runningPercent: "80 %", blocks: 3 },
  { label: "Strong", count: 8, percent: "10 %", running: 41, runningPercent: "100 %", blocks: 4 },
];

const SERIES_COLOURS = ["#4C78A8", "#F58518", "#E45756", "#72B7B2"];

export function chartSummary(el: any) {
  const bg = String(el?.backgroundColor || "#FFFFFF00");
  const transparent = (bg.length === 9 && bg.slice(7) === "00") || bg === "transparent";
  const main = opaque(el?.foregroundColor) || "#4C78A8";
  const type = el?.chartType || "bar";
  const series: any[] = el?.series ?? [];
  const overlay = series.some((s) => (s?.chartType && s.chartType !== type) || s?.secondaryAxis);
  let summary = "";
  if (series.length > 1) {
    summary = series
      .map((s) => `${s?.name || s?.valueExpression || "Series"} (${s?.chartType || type}${s?.secondaryAxis ? "²" : ""})`)
      .join(", ");
  } else if (series.length === 1) {
    summary = `${el?.categoryExpression || "…"} → ${series[0]?.valueExpression || "…"}`;
  } else if (el?.categoryExpression || el?.valueExpression) {
    summary = `${el?.categoryExpression || "…"} → ${el?.valueExpression || "…"}`;
  }
  const colours = series.length
    ? series.map((s, i) => opaque(s?.color) || SERIES_COLOURS[i % 4])
    : [main];
  return {
    background: transparent ? "transparent" : bg.slice(0, 7),
    main,
    title: el?.title || "Chart",
    typeLine: type + (overlay ? " + overlay" : ""),
    summary,
    colours,
    overlay,
  };
}

const MAP_SOURCES: Record<string, string> = {
  reportDataset: "REPORT DATASET", qgisServer: "QGIS SERVER", vectorTiles: "VECTOR TILES", geoserver: "GEOSERVER",
  arcgis: "ARCGIS", postgis: "POSTGIS", wms: "WEB MAP SERVICE", xyz: "XYZ",
};
export const mapSourceLabel = (source: unknown) => {
  const s = String(source ?? "");
  return s ? MAP_SOURCES[s] ?? s.toUpperCase() : "MAP";
};

export function imagePlacement(el: any) {
  const scale = el?.scaleImage;
  const fit = scale === "FillFrame" ? "fill" : scale === "Clip" || scale === "RealSize" ? "none" : "contain";
  const h = el?.horizontalAlign === "Center" ? "center" : el?.horizontalAlign === "Right" ? "right" : "left";
  const v = el?.verticalAlign === "Middle" ? "center" : el?.verticalAlign === "Bottom" ? "bottom" : "top";
  const turn = { Left: -90, Right: 90, UpsideDown: 180 }[el?.rotation as string] ?? 0;
  return { fit, position: h + " " + v, turn };
}

// What an image shows when it has no picture: "icon" (▢ and label), "label", or nothing.
export function imageFallback(el: any, hasSource: boolean): "icon" | "label" | "none" {
  if (!hasSource) return "label";
  const t = el?.onErrorType;
  if (t === "Icon") return "icon";
  if (!t || t === "Blank") return "none";
  return "label";
}

// Java's logical font names map to the faces bundled with the page.
export function fontFamilyOf(family: unknown): string {
  const f = String(family ?? "").trim();
  const low = f.toLowerCase();
  if (!f || low === "sansserif" || low === "dialog" || low === "serif") return '"DejaVu Sans", sans-serif';
  if (low === "monospaced" || low === "dialoginput") return '"DejaVu Sans Mono", monospace';
  return `"${f.replace(/"/g, "")}", "DejaVu Sans", sans-serif`;
}

export function textStyle(el: any, zoom: number) {
  const font = el?.font ?? {};
  const size = Number(font.size) || 10;
  return {
    fontFamily: fontFamilyOf(font.family || "SansSerif"),
    fontSize: Math.max(8, size * zoom),
    fontWeight: font.bold ? 700 : 400,
    fontStyle: font.italic ? "italic" : "normal",
    textDecoration: font.underline ? "underline" : "none",
    color: el?.foregroundColor || "#000",
    textAlign: (el?.horizontalAlign === "Center" ? "center" : el?.horizontalAlign === "Right" ? "right" : "left") as
      "left" | "center" | "right",
  };
}

// The theme band style that colours a band type.
const THEME_BAND: Record<string, string> = {
  title: "title", pageHeader: "pageHeader", columnHeader: "columnHeader", groupColumnHeader: "columnHeader",
  groupHeader: "groupHeader", detail: "detail", pageFooter: "pageFooter", columnFooter: "pageFooter",
  summary: "summary", groupFooter: "summary",
};

// Band background and bottom border, from the previewed theme or the band itself.
export function bandLook(band: any, themePreview: any): { background: string; borderColor: string; borderWidth: number } {
  if (themePreview && band?.useThemeBackground !== false) {
    const st = themePreview?.bands?.[THEME_BAND[band?.type] ?? ""] ?? {};
    return {
      background: String(st.background ?? "").trim(),
      borderColor: String(st.borderColor ?? ""),
      borderWidth: Number(st.borderWidth) || 0,
    };
  }
  const own = band?.backgroundColor;
  const background = !isTransparent(own) ? opaque(own) : band?.type === "groupColumnHeader" ? "rgba(200, 220, 238, 0.35)" : "";
  return { background, borderColor: String(band?.borderColor ?? ""), borderWidth: Number(band?.borderWidth) || 0 };
}

// The grid's line colour over a band's fill: the usual light grey, and a faint light line over a
// dark fill, where grey lines would cross the band's text.
export function gridColour(background: unknown): string {
  const m = /^#([0-9a-f]{6})/i.exec(String(background ?? "").trim());
  if (!m) return "#e5e7eb";
  const n = parseInt(m[1], 16);
  const [r, g, b] = [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  return 0.299 * r + 0.587 * g + 0.114 * b < 128 ? "rgba(255, 255, 255, 0.12)" : "#e5e7eb";
}

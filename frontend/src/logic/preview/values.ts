// Preview values as the preview request carries them, and the small texts of the Preview tab.

export type PromptValue = string | string[];

export interface ParamValue {
  type: string;
  value: string;
  // A multiple selection's items, so an item holding a comma stays one item.
  values?: string[];
}

// The type word of a report parameter: "String" and an empty type read as "Text", "Double" as "Decimal".
export function typeLabel(type: unknown): string {
  const t = String(type ?? "");
  if (t === "" || t === "String") return "Text";
  if (t === "Double") return "Decimal";
  return t;
}

export const isMultiple = (p: any) => p?.selection === "multiple";

// A held value as text: a selection's items joined by ", ".
export const valueText = (v: PromptValue | undefined): string => (Array.isArray(v) ? v.join(", ") : String(v ?? ""));

// A held value as a list of items: a list stays a list; a text is split at commas.
export function valueItems(v: PromptValue | undefined): string[] {
  const items = Array.isArray(v) ? v : String(v ?? "").split(",");
  return items.map((s) => String(s).trim()).filter((s) => s !== "");
}

export function typedParams(report: any, values: Record<string, PromptValue>): Record<string, ParamValue> {
  const byName = new Map<string, any>((report?.parameters ?? []).map((p: any) => [p.name, p]));
  const out: Record<string, ParamValue> = {};
  for (const [name, v] of Object.entries(values)) {
    const p = byName.get(name);
    if (p && isMultiple(p)) {
      const items = valueItems(v);
      out[name] = { type: "Collection", value: items.join(", "), values: items };
    }
    else out[name] = { type: p?.type ? typeLabel(p.type) : "Text", value: valueText(v) };
  }
  return out;
}

export function byteSize(n: unknown): string {
  let v = Number(n) || 0;
  if (v < 1024) return v + " B";
  const units = ["KB", "MB", "GB", "TB"];
  let i = -1;
  while (v >= 1024 && i < units.length) {
    v /= 1024;
    i++;
  }
  return v.toFixed(2) + " " + (units[i] ?? "PB");
}

export const pagesText = (n: number) => n + " page" + (n === 1 ? "" : "s");

// The preview answer's PDF: fetched from "pdfUrl", where the host sends it from its file (a
// large PDF never travels inside the answer), else decoded from "pdf".
export async function loadPdf(result: { pdf?: unknown; pdfUrl?: string }, fetcher: typeof fetch = fetch): Promise<Uint8Array | null> {
  if (!result.pdfUrl) return decodePdf(result.pdf);
  const r = await fetcher(result.pdfUrl, { credentials: "same-origin", cache: "no-store" });
  if (!r.ok) throw new Error("Failed to read preview PDF: HTTP " + r.status);
  const bytes = new Uint8Array(await r.arrayBuffer());
  return bytes.length ? bytes : null;
}

// Decodes the preview answer's "pdf": standard Base64 text, or a list of byte values.
export function decodePdf(pdf: unknown): Uint8Array | null {
  if (Array.isArray(pdf)) return pdf.length ? Uint8Array.from(pdf as number[]) : null;
  const text = String(pdf ?? "");
  if (!text) return null;
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// The parameter's default when it is written as an expression, which the report engine works out; else "".
// Which defaults are expressions is the program's decision, carried in the parameter record.
export function defaultExpression(p: any): string {
  if (!p?.defaultIsExpression) return "";
  const listed = Array.isArray(p?.defaultValues) ? p.defaultValues.map((v: unknown) => String(v ?? "").trim()).filter((v: string) => v) : [];
  const single = String(p?.defaultValue ?? "").trim();
  return isMultiple(p) && listed.length ? listed.join(", ") : single;
}

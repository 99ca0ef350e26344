export interface TemplateInfo {
  id?: string;
  name?: string;
  category?: string;
  description?: string;
  page?: string;
  previewDataUrl?: string;
  [key: string]: unknown;
}

const FIRST = ["blank", "gis-report", "executive-summary", "dashboard", "grouped-report", "invoice", "atlas", "cross-tab", "statistics"];

// Keyed by id (a later entry wins), the well-known ones first, the rest as received.
export function orderTemplates(list: TemplateInfo[]): TemplateInfo[] {
  const byId = new Map<string, TemplateInfo>();
  for (const t of list) byId.set(t.id ?? "", t);
  const out: TemplateInfo[] = [];
  for (const id of FIRST) {
    const t = byId.get(id);
    if (t) out.push(t);
  }
  for (const [id, t] of byId) if (!FIRST.includes(id)) out.push(t);
  return out;
}

export function initialSelection(list: TemplateInfo[], wanted = "gis-report"): string {
  if (list.some((t) => t.id === wanted)) return wanted;
  return list.length ? (list[0].id ?? "") : wanted;
}

export function currentTemplate(shown: TemplateInfo[], selected: string): TemplateInfo | null {
  return shown.find((t) => (t.id ?? "") === selected) ?? shown[0] ?? null;
}

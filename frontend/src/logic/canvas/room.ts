import { pageMetrics } from "./geometry";

// How tall a band may grow before the page refuses it: the same sums the report compiler checks
// (a body band prints with the page header, column header, column footer and page footer; the
// summary alone, or with the page header and footer when the report asks for them).

const FRAME_BANDS = ["pageHeader", "columnHeader", "columnFooter", "pageFooter"];
const BODY_BANDS = ["title", "detail", "groupHeader", "groupColumnHeader", "groupFooter"];

const LABELS: Record<string, string> = {
  title: "Title", pageHeader: "Page Header", columnHeader: "Column Header", groupHeader: "Group Header",
  groupColumnHeader: "Group Column Header", detail: "Detail", groupFooter: "Group Footer", columnFooter: "Column Footer",
  pageFooter: "Page Footer", summary: "Summary",
};

export const bandLabel = (band: any) => LABELS[band?.type] ?? String(band?.name || band?.type || "band");

const height = (b: any) => Math.max(0, Number(b?.height ?? 0) || 0);

// The greatest height the band may take, or Infinity when the report has no page.
export function bandRoom(report: any, bandId: string): number {
  const page = report?.page;
  const bands: any[] = report?.bands ?? [];
  const band = bands.find((b) => b.id === bandId);
  const pageHeight = Number(page?.height ?? 0);
  if (!band || !(pageHeight > 0)) return Infinity;
  const m = pageMetrics(page);
  const free = pageHeight - m.top - m.bottom;
  const sum = (types: string[], except?: any) => bands.filter((b) => b !== except && types.includes(b.type)).reduce((s, b) => s + height(b), 0);
  const tallest = (types: string[]) => bands.filter((b) => types.includes(b.type)).reduce((m, b) => Math.max(m, height(b)), 0);
  if (band.type === "summary") return free - (report.summaryWithPageHeaderAndFooter ? sum(["pageHeader", "pageFooter"]) : 0);
  if (FRAME_BANDS.includes(band.type)) {
    const withBody = free - sum(FRAME_BANDS, band) - tallest(BODY_BANDS);
    if (!report.summaryWithPageHeaderAndFooter || band.type === "columnHeader" || band.type === "columnFooter") return withBody;
    return Math.min(withBody, free - sum(["summary"]) - sum(["pageHeader", "pageFooter"], band));
  }
  return free - sum(FRAME_BANDS);
}

// The refusal when a band would have to reach `needed` points, or empty when the page has room.
export function noRoomError(report: any, bandId: string, needed: number): string {
  const room = bandRoom(report, bandId);
  if (needed <= room) return "";
  const band = (report?.bands ?? []).find((b: any) => b.id === bandId);
  return "the page has no room below the " + bandLabel(band) + " band: it can be at most " + Math.max(0, Math.floor(room)) +
    " points high and would need " + Math.ceil(needed);
}

// The band grown to hold an element whose bottom reaches `bottom`, or null when it already does.
// Throws the page's refusal when the page has no room for it.
export function bandGrownTo(report: any, bandId: string, bottom: number): any | null {
  const band = (report?.bands ?? []).find((b: any) => b.id === bandId);
  if (!band || bottom <= height(band)) return null;
  const refusal = noRoomError(report, bandId, bottom);
  if (refusal) throw new Error(refusal);
  return { ...band, height: Math.ceil(bottom) };
}

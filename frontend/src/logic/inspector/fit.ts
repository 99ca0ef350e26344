// What Preview refuses about sizes, checked as the inspector stores them: an element whose bottom
// passes its band, and bands that with the margins pass the page. The texts are Preview's own, so
// the inspector and Preview say the same; a refused entry keeps the stored value.

const whole = (v: unknown) => {
  const n = Number(v);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
};

const KIND_WORDS: Record<string, string> = {
  staticText: "static text", field: "text field", qrcode: "QR code", frequencyTable: "frequency table",
  northArrow: "north arrow", scaleBar: "scale bar", roundedRectangle: "rounded rectangle",
};

// `Text field "Total" in the Summary band`: the kind, the name when there is one, and the band.
export function elementLabel(report: any, el: any): string {
  const type = String(el?.type ?? "");
  let out = KIND_WORDS[type] ?? (type || "element");
  const name = String(el?.name ?? "").trim();
  if (name) out += " " + JSON.stringify(name);
  const band = (report?.bands ?? []).find((b: any) => b.id === el?.bandId);
  const bandName = String(band?.name ?? "").trim() || String(band?.type ?? "");
  if (band && bandName) out += " in the " + bandName + " band";
  return out.charAt(0).toUpperCase() + out.slice(1);
}

// The refusal for an element placed at `bounds`, or empty: a Y above the band's top, or a bottom
// past the band's. Only a change that takes the element further out is refused (one already out
// may still be moved back); frame children are measured against their frame, which this leaves
// alone.
export function elementFitRefusal(report: any, el: any, bounds: any): string {
  if (!el || el.parentElementId) return "";
  const y = whole(bounds?.y);
  if (y < 0 && y < whole(el.bounds?.y)) return elementLabel(report, el) + ": negative position " + whole(bounds?.x) + ", " + y;
  const band = (report?.bands ?? []).find((b: any) => b.id === el.bandId);
  const bandHeight = whole(band?.height);
  if (!band || bandHeight <= 0) return "";
  const bottom = y + whole(bounds?.height);
  const before = whole(el.bounds?.y) + whole(el.bounds?.height);
  if (bottom <= bandHeight || bottom <= before) return "";
  return elementLabel(report, el) + ": its bottom " + bottom + " passes its band's height " + bandHeight;
}

type Named = [string, number];

// The first sum of bands and margins that passes the page, in the order the design is checked, or
// empty. Bands of the same kind: the last of them stands for the page's title, headers, footers
// and summary; every detail and group band is checked.
export function bandSumRefusal(report: any): string {
  const page = report?.page;
  const pageHeight = whole(page?.height);
  if (!page || pageHeight <= 0) return "";
  const margins = whole(page.marginTop) + whole(page.marginBottom);
  const bands: any[] = report?.bands ?? [];
  const last = (type: string) => whole([...bands].reverse().find((b) => b.type === type)?.height);
  const frame: Named[] = [["page header", last("pageHeader")], ["column header", last("columnHeader")],
    ["column footer", last("columnFooter")], ["page footer", last("pageFooter")]];
  const check = (list: Named[]) => {
    const sum = list.reduce((s, [, h]) => s + h, margins);
    if (sum <= pageHeight) return "";
    const named = list.filter(([, h]) => h > 0).map(([n, h]) => n + " " + h);
    return "bands " + named.join(", ") + " and margins " + margins + " exceed the page height " + pageHeight;
  };
  const withFrame = (first: Named) => check([first, ...frame]);
  const groupName = (b: any) => (report?.groups ?? []).find((g: any) => g.id === b.groupId)?.name ?? "";
  const sums = [
    () => withFrame(["title", last("title")]),
    ...bands.filter((b) => b.type === "detail").map((b) => () => withFrame(["detail", whole(b.height)])),
    ...bands.filter((b) => b.type === "groupHeader" || b.type === "groupFooter").map((b) => () =>
      withFrame([(b.type === "groupHeader" ? "group header " : "group footer ") + JSON.stringify(groupName(b)), whole(b.height)])),
    () => report?.summaryWithPageHeaderAndFooter
      ? check([["page header", last("pageHeader")], ["summary", last("summary")], ["page footer", last("pageFooter")]])
      : check([["summary", last("summary")]]),
  ];
  for (const sum of sums) {
    const refusal = sum();
    if (refusal) return refusal;
  }
  return "";
}

// The refusal for a band given the height `height`, or empty: only a taller band that makes a sum
// pass the page is refused.
export function bandFitRefusal(report: any, band: any, height: number): string {
  if (!band || !(height > Number(band.height))) return "";
  const bands = (report?.bands ?? []).map((b: any) => (b.id === band.id ? { ...b, height } : b));
  return bandSumRefusal({ ...report, bands });
}

// The keys a bounds entry stores, or the refusal thrown (the store shows it and the control
// shows the stored value again).
export function fittedBounds(report: any, el: any, bounds: any): Record<string, unknown> {
  const refusal = elementFitRefusal(report, el, bounds);
  if (refusal) throw new Error(refusal);
  return { bounds };
}

export function fittedBand(report: any, band: any, height: number): Record<string, unknown> {
  const refusal = bandFitRefusal(report, band, height);
  if (refusal) throw new Error(refusal);
  return { height };
}

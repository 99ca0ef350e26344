// A table prints its columns side by side inside its own box: columns that together pass the
// table's width are narrowed with it, in proportion, on the canvas as in the printed report (the
// stored widths keep the proportions, so widening the table again gives them back).

// A column's width: 80 when not set.
export const columnWidth = (c: any) => (Number(c?.width) > 0 ? Number(c.width) : 80);

// The widths the table's columns print at.
export function printedColumnWidths(el: any): number[] {
  const widths = ((el?.columns ?? []) as any[]).map(columnWidth);
  const total = widths.reduce((s, w) => s + w, 0);
  const width = Number(el?.bounds?.width);
  if (!(width > 0) || total <= width) return widths;
  return widths.map((w) => (w * width) / total);
}

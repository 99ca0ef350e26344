// A table prints its columns side by side from its left edge, whatever its own width: narrowing
// the table narrows its columns with it, in proportion, so that what the canvas shows inside the
// table's box is what prints there.

// The narrowest a column gets (the inspector's own floor for a column's width).
export const MIN_COLUMN_WIDTH = 20;

// A column's printed width: 80 when not set.
export const columnWidth = (c: any) => (Number(c?.width) > 0 ? Number(c.width) : 80);

// The table as it should be stored when `after` replaces `before`: a table made narrower than its
// columns gets its columns narrowed in proportion (in whole points, none below the floor or below
// what it already was); anything else comes back as it is. Throws the refusal when the columns
// cannot fit the new width.
export function followTableWidth(before: any, after: any): any {
  if (after?.type !== "table" || !Array.isArray(after.columns) || !after.columns.length) return after;
  const width = Number(after.bounds?.width);
  const was = Number(before?.bounds?.width);
  if (!Number.isFinite(width) || !(width < was)) return after;
  const widths = after.columns.map(columnWidth);
  const total = widths.reduce((s: number, w: number) => s + w, 0);
  if (total <= width) return after;
  const floors = widths.map((w: number) => Math.min(MIN_COLUMN_WIDTH, w));
  const least = floors.reduce((s: number, w: number) => s + w, 0);
  if (least > width) {
    throw new Error("The table's " + widths.length + " columns need at least " + Math.ceil(least) + " points; it cannot be " +
      Math.floor(width) + " points wide");
  }
  // Columns that would go below their floor keep it; the others share the rest in proportion.
  const fixed = new Set<number>();
  let scaled: number[] = widths;
  for (;;) {
    const room = width - [...fixed].reduce((s, i) => s + floors[i], 0);
    const rest = widths.reduce((s: number, w: number, i: number) => (fixed.has(i) ? s : s + w), 0);
    scaled = widths.map((w: number, i: number) => (fixed.has(i) ? floors[i] : (w * room) / rest));
    const under = scaled.findIndex((w, i) => !fixed.has(i) && w < floors[i]);
    if (under < 0) break;
    fixed.add(under);
  }
  const whole = scaled.map((w, i) => Math.max(floors[i], Math.floor(w)));
  // The points the rounding left over go to the last column that is not held at its floor.
  const spare = Math.floor(width) - whole.reduce((s, w) => s + w, 0);
  const last = whole.map((_, i) => i).filter((i) => !fixed.has(i)).pop();
  if (spare > 0 && last !== undefined) whole[last] += spare;
  return { ...after, columns: after.columns.map((c: any, i: number) => ({ ...c, width: whole[i] })) };
}

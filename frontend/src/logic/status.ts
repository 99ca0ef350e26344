const near = (a: number, b: number) => Math.abs(a - b) <= 2;

export function pageDescription(page: { width?: number; height?: number; orientation?: string } | undefined): string {
  const w = Number(page?.width ?? 0);
  const h = Number(page?.height ?? 0);
  const short = Math.min(w, h);
  const long = Math.max(w, h);
  let name: string;
  if (near(short, 612) && near(long, 792)) name = "Letter";
  else if (near(short, 595) && near(long, 842)) name = "A4";
  else name = Math.round(w) + " × " + Math.round(h);
  return name + " " + (page?.orientation || "Portrait");
}

export function selectionText(el: any): string {
  if (!el) return "No selection";
  const label = el.name || el.type;
  const b = el.bounds ?? el;
  return label + " (" + Math.round(b.x ?? 0) + ", " + Math.round(b.y ?? 0) + ")";
}

export const pointerText = (p: { x: number; y: number } | null) =>
  p ? Math.round(p.x) + ", " + Math.round(p.y) : "—";

export const pageCountText = (n: number, hasPDF: boolean) =>
  !hasPDF ? "No PDF" : n + (n === 1 ? " page" : " pages");

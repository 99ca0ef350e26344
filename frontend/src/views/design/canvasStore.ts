// State of the gesture in progress, kept out of the central store: element boxes read their
// own override by id, so a drag redraws the dragged boxes only.
import { createStore, useStore } from "zustand";
import type { Point, Rect } from "../../logic/canvas/geometry";

export interface CanvasLocal {
  overrides: Record<string, any>;
  bandHeight: { id: string; height: number } | null;
  dropBandId: string | null;
  outline: { bandId: string; rect: Rect; kind: "marquee" | "create" } | null;
  mouseReport: Point | null;
  menu: { kind: "band"; bandId: string; at: Point; screen: Point } | { kind: "element"; id: string; screen: Point } | null;
}

export const canvasStore = createStore<CanvasLocal>()(() => ({
  overrides: {},
  bandHeight: null,
  dropBandId: null,
  outline: null,
  mouseReport: null,
  menu: null,
}));

export const useCanvas = <T,>(select: (s: CanvasLocal) => T): T => useStore(canvasStore, select);
export const setCanvas = (p: Partial<CanvasLocal>) => canvasStore.setState(p);

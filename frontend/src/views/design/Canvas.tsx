// The design canvas: rulers, band names, bands with their grid and the element boxes. It changes
// nothing itself; every change is a store action, one undo step per gesture.
import { memo, useEffect, useMemo, useRef, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import { store, useDesigner, reportFailure } from "../../store/store";
import { editProjectReport } from "../frame/SubreportBar";
import {
  acceptsFields, bandHeightAfter, bandItemIds, BAND_NAME_WIDTH, boundsOf, DEFAULT_SHEET_HEIGHT,
  drawnBounds, HANDLES, marqueeOutcome, MIN_BAND_HEIGHT, movedBounds, pageMetrics, passedThreshold, reparentMoved,
  resizedBounds, RULER, RULER_STEP, SHEET_PADDING, toBandPoint, type Handle, type Point,
} from "../../logic/canvas/geometry";
import { ACCENT, bandLook, borderOf, fillOf, gridColour, opacityOf, subreportKeyOf } from "../../logic/canvas/drawing";
import { parseFieldDrop, FIELD_DRAG_TYPE } from "../../logic/canvas/drop";
import { insertPlace, insertSize } from "../../logic/canvas/place";
import { bandOfSelection, levelOf, selectionWords } from "../../logic/canvas/keys";
import { canvasStore, setCanvas, useCanvas } from "./canvasStore";
import { CANVAS_ID, setCanvasKeyHooks } from "./shortcuts";
import { ElementContent } from "./ElementContent";
import { CanvasMenu } from "./CanvasMenu";

export const ONE_CLICK: Record<string, string> = {
  label: "staticText", field: "field", image: "image", barcode: "barcode", qrcode: "qrcode", list: "list",
};
export const WIZARD: Record<string, string> = {
  table: "tableWizardOpen", chart: "chartWizardOpen", crosstab: "crosstabWizardOpen",
  frequencyTable: "frequencyTableWizardOpen", map: "mapWizardOpen", subreport: "subreportWizardOpen",
};
const SHAPES = new Set(["rectangle", "roundedRectangle", "ellipse", "line", "frame"]);
const s = () => store.getState();

// Each inserted element takes the band's next free place, so several inserts do not pile up.
const freePlace = (type: string, bandId: string) => {
  const [w, h] = insertSize(type);
  return insertPlace(s().report, bandId, w, h, { snap: !!s().snapToGrid, size: Number(s().gridSize) || 0 });
};
export function insertAtFreePlace(type: string, bandId: string) {
  const place = freePlace(type, bandId);
  return s().createElementAt(type, bandId, place.x, place.y);
}

// The tool's element at the band's next free place: made at once, or by its wizard.
export function placeTool(tool: string, band: string) {
  s().setDesignTool("select");
  if (!WIZARD[tool]) return insertAtFreePlace(ONE_CLICK[tool] ?? tool, band);
  const place = freePlace(tool, band);
  s().setPendingCreate(band, { x: place.x, y: place.y });
  s().setFlag(WIZARD[tool] as any, true);
}

const act = (p: unknown) => Promise.resolve(p).catch(reportFailure);
const ctrl = (e: { ctrlKey: boolean; metaKey: boolean }) => e.ctrlKey || e.metaKey;
// Shift+click adds to the selection as Ctrl+click does.
const additive = (e: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }) => ctrl(e) || e.shiftKey;
// A press on the canvas prevents the browser's own focus change (it would start a text selection),
// so the canvas takes the focus itself: the keys then reach the design shortcuts, not the control
// that had the focus before.
const focusCanvas = () => document.getElementById(CANVAS_ID)?.focus({ preventScroll: true });
const quoted = (id: string) => '"' + id.replace(/["\\]/g, "\\$&") + '"';

// ---- keys ------------------------------------------------------------------------------------

// The inspector's first control takes the focus once it shows what is selected.
function focusInspector() {
  s().setRightInspectorTab("properties");
  let tries = 0;
  const attempt = () => {
    const first = document.querySelector<HTMLElement>(
      "[data-testid=inspector] .insp-body :is(input, select, textarea, button):not(:disabled)");
    if (first) first.focus();
    else if (++tries < 20) requestAnimationFrame(attempt);
  };
  requestAnimationFrame(attempt);
}

// Enter or F2 on the canvas. A tool chosen beforehand places its element in the band the
// selection names; a frame is entered (its first child selected); a crosstab or frequency table
// opens its wizard; anything else is edited in the inspector.
function openSelection() {
  const st = s();
  const report = st.report;
  if (!report) return;
  const band = bandOfSelection(report, { bandId: st.selectedBandId, elementIds: st.selectedElementIds, editingFrameId: st.editingFrameId });
  if (st.designTool !== "select") {
    if (band) return placeTool(st.designTool, band);
    return st.setStatus("Choose a band first");
  }
  const el = st.selectedElementIds.length === 1 ? report.elements?.[st.selectedElementIds[0]] : null;
  if (el?.type === "frame") {
    const first = levelOf(report, el.bandId, el.id)[0];
    st.setEditingFrameId(el.id);
    if (first) st.setSelectedElementIds([first]);
    else st.selectElement(null);
    return;
  }
  if (el?.type === "crosstab") return st.setCrosstabWizardOpen(true);
  if (el?.type === "frequencyTable") return st.setFrequencyTableWizardOpen(true);
  if (el || st.selectedElementIds.length || band) focusInspector();
}

// What keys select is scrolled into view.
function revealSelection() {
  requestAnimationFrame(() => {
    const st = s();
    const id = st.selectedElementId;
    const sel = id ? "[data-element-id=" + quoted(id) + "]" : st.selectedBandId ? "[data-band-id=" + quoted(st.selectedBandId) + "]" : "";
    const node = sel ? document.querySelector(sel) : null;
    node?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  });
}

// The menu key: the element menu of the selected element, else the band menu of the band the
// selection names, opened at its top left corner.
function openMenuByKeys() {
  const st = s();
  const id = st.selectedElementId;
  if (id && st.report?.elements?.[id]) {
    const r = document.querySelector("[data-element-id=" + quoted(id) + "]")?.getBoundingClientRect();
    if (r) setCanvas({ menu: { kind: "element", id, screen: { x: r.left, y: r.bottom } } });
    return;
  }
  const bandId = bandOfSelection(st.report, { bandId: st.selectedBandId, elementIds: [], editingFrameId: st.editingFrameId });
  const r = bandId ? document.querySelector("[data-band-content=" + quoted(bandId) + "]")?.getBoundingClientRect() : null;
  if (!bandId || !r) return;
  st.setPasteBandId(bandId);
  setCanvas({ menu: { kind: "band", bandId, at: { x: 0, y: 0 }, screen: { x: r.left, y: r.top } } });
}

// Tells assistive technology what is selected whenever it changes.
function SelectionAnnouncer() {
  const words = useDesigner((st) => selectionWords(st.report, {
    bandId: st.selectedBandId, elementIds: st.selectedElementIds, editingFrameId: st.editingFrameId,
  }));
  return <div className="sr-only" role="status" aria-live="polite" data-testid="canvas-selection">{words}</div>;
}

export const CANVAS_KEYS_HINT = "Alt+Up and Alt+Down choose the band, Alt+Left and Alt+Right the element; " +
  "Enter or F2 edits the selection or places the chosen tool there; arrows move the element, Shift+arrows resize it; " +
  "Shift+F10 opens its menu; Escape goes one level out.";

type Gesture =
  | { kind: "marquee"; bandId: string; start: Point; current: Point; additive: boolean }
  | { kind: "create"; bandId: string; tool: string; start: Point; current: Point }
  | { kind: "move"; ids: string[]; mouse: Point; copies: any[] }
  | { kind: "resize"; id: string; handle: Handle; mouse: Point; copy: any }
  | { kind: "band"; bandId: string; mouseY: number; height: number };

// One gesture at a time; moves are applied once per animation frame.
const live: { g: Gesture | null; started: boolean; begin: Promise<unknown> | null; last: MouseEvent | null; frame: number } = {
  g: null, started: false, begin: null, last: null, frame: 0,
};

function bandPoint(bandId: string, e: { clientX: number; clientY: number }): Point {
  const node = document.querySelector(`[data-band-content="${bandId.replace(/["\\]/g, "\\$&")}"]`);
  const r = node?.getBoundingClientRect() ?? { left: 0, top: 0 };
  return toBandPoint(e.clientX - r.left, e.clientY - r.top, s().zoom);
}

const grid = () => ({ snap: s().snapToGrid, size: s().gridSize });

function startGesture() {
  if (live.started) return;
  live.started = true;
  live.begin = s().beginGesture().catch((e: unknown) => reportFailure(e));
}

function applyMove(e: MouseEvent) {
  const g = live.g;
  if (!g) return;
  const zoom = s().zoom;
  if (g.kind === "marquee" || g.kind === "create") {
    const p = bandPoint(g.bandId, e);
    const a = g.start;
    setCanvas({ outline: { bandId: g.bandId, kind: g.kind, rect: { x: Math.min(a.x, p.x), y: Math.min(a.y, p.y), width: Math.abs(a.x - p.x), height: Math.abs(a.y - p.y) } } });
    g.current = p;
    if (g.kind === "create") {
      setCanvas({ mouseReport: { x: Math.round(p.x), y: Math.round(p.y) } });
    }
    return;
  }
  if (g.kind === "band") {
    const dy = (e.clientY - g.mouseY) / zoom;
    if (!live.started && Math.abs(dy) < 0.5) return;
    startGesture();
    setCanvas({ bandHeight: { id: g.bandId, height: bandHeightAfter(g.height, dy) } });
    return;
  }
  const dx = (e.clientX - g.mouse.x) / zoom;
  const dy = (e.clientY - g.mouse.y) / zoom;
  if (!live.started && !passedThreshold(dx, dy)) return;
  startGesture();
  if (g.kind === "move") {
    const overrides: Record<string, any> = {};
    for (const c of g.copies) overrides[c.id] = { ...c, bounds: { ...c.bounds, ...movedBounds(boundsOf(c), dx, dy, grid()) } };
    const first = overrides[g.copies[0].id].bounds;
    setCanvas({ overrides, mouseReport: { x: Math.round(first.x), y: Math.round(first.y) } });
  } else {
    const b = resizedBounds(boundsOf(g.copy), g.handle, dx, dy, grid(), g.copy.type === "line");
    setCanvas({ overrides: { [g.id]: { ...g.copy, bounds: { ...g.copy.bounds, ...b } } } });
  }
}

function onWindowMove(e: MouseEvent) {
  live.last = e;
  if (live.frame) return;
  live.frame = requestAnimationFrame(() => {
    live.frame = 0;
    if (live.last) applyMove(live.last);
  });
}

function detach() {
  window.removeEventListener("mousemove", onWindowMove);
  window.removeEventListener("mouseup", onWindowUp);
  if (live.frame) cancelAnimationFrame(live.frame);
  live.frame = 0;
}

function onWindowUp(e: MouseEvent) {
  void endGesture(e);
}

function begin(g: Gesture) {
  detach();
  live.g = g;
  live.started = false;
  live.begin = null;
  live.last = null;
  window.addEventListener("mousemove", onWindowMove);
  window.addEventListener("mouseup", onWindowUp);
}

// Release, or the pointer leaving the canvas: one final update for a real gesture, nothing otherwise.
async function endGesture(e?: MouseEvent) {
  const g = live.g;
  if (!g) return;
  if (e && live.last !== e) applyMove(e);
  else if (live.last) applyMove(live.last);
  detach();
  live.g = null;
  const started = live.started;
  const beginAnswer = live.begin;
  live.started = false;
  live.begin = null;
  const local = canvasStore.getState();
  const st = s();
  try {
    if (g.kind === "marquee") {
      setCanvas({ outline: null });
      const band = st.report?.bands?.find((x: any) => x.id === g.bandId);
      const out = marqueeOutcome(g.start, g.current, g.additive, bandItemIds(band), st.report?.elements ?? {}, st.selectedElementIds);
      if (out.kind === "band") st.setSelectedBandId(g.bandId);
      else if (out.kind === "select") st.setSelectedElementIds(out.ids);
      return;
    }
    if (g.kind === "create") {
      setCanvas({ outline: null });
      const r = drawnBounds(g.tool, g.start, g.current);
      await st.createElementAt(g.tool, g.bandId, r.x, r.y, r.width, r.height, true);
      return;
    }
    if (!started) return;
    await beginAnswer;
    if (g.kind === "band") {
      const h = local.bandHeight?.height;
      const band = st.report?.bands?.find((x: any) => x.id === g.bandId);
      if (band && h !== undefined) await st.updateBand({ ...band, height: h }, true);
      return;
    }
    if (g.kind === "resize") {
      const el = local.overrides[g.id];
      if (el) await st.updateElement(el, true);
      return;
    }
    const moved = g.ids.map((id) => local.overrides[id]).filter(Boolean);
    await st.updateElementsSilent(reparentMoved(moved, st.report));
  } catch (err) {
    reportFailure(err);
  } finally {
    setCanvas({ overrides: {}, bandHeight: null, outline: null });
  }
}

// ---- element boxes -------------------------------------------------------------------------

const handleStyle = (h: Handle): CSSProperties => {
  const x = h.includes("w") ? "0%" : h.includes("e") ? "100%" : "50%";
  const y = h.startsWith("n") ? "0%" : h.startsWith("s") ? "100%" : "50%";
  const cursor = h === "n" || h === "s" ? "ns-resize" : h === "e" || h === "w" ? "ew-resize" : h === "nw" || h === "se" ? "nwse-resize" : "nesw-resize";
  return { position: "absolute", left: x, top: y, width: 6, height: 6, marginLeft: -3, marginTop: -3, background: "#fff", boxShadow: "0 0 0 1px " + ACCENT, cursor, zIndex: 3 };
};

function pressElement(e: ReactMouseEvent, id: string) {
  if (e.button !== 0) return;
  e.stopPropagation();
  e.preventDefault();
  focusCanvas();
  const st = s();
  setCanvas({ menu: null });
  const el = st.report?.elements?.[id];
  if (!el) return;
  st.setPasteBandId(el.bandId);
  let ids: string[] = st.selectedElementIds;
  if (additive(e)) {
    ids = ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
    st.setSelectedElementIds(ids);
  } else if (!ids.includes(id)) {
    ids = [id];
    st.setSelectedElementIds(ids);
  }
  if (st.designTool !== "select" || !ids.length) return;
  const copies = ids.map((x) => st.report.elements[x]).filter(Boolean);
  const overrides = Object.fromEntries(copies.map((c: any) => [c.id, c]));
  setCanvas({ overrides });
  begin({ kind: "move", ids: copies.map((c: any) => c.id), mouse: { x: e.clientX, y: e.clientY }, copies });
}

function pressHandle(e: ReactMouseEvent, id: string, handle: Handle) {
  if (e.button !== 0) return;
  e.stopPropagation();
  e.preventDefault();
  const st = s();
  st.setSelectedElementIds([id]);
  const copy = st.report?.elements?.[id];
  if (!copy) return;
  begin({ kind: "resize", id, handle, mouse: { x: e.clientX, y: e.clientY }, copy });
}

function rightClickElement(e: ReactMouseEvent, id: string) {
  e.preventDefault();
  e.stopPropagation();
  const st = s();
  if (!st.selectedElementIds.includes(id)) st.setSelectedElementIds([id]);
  const el = st.report?.elements?.[id];
  if (el) st.setPasteBandId(el.bandId);
  setCanvas({ menu: { kind: "element", id, screen: { x: e.clientX, y: e.clientY } } });
}

function doubleClickElement(e: ReactMouseEvent, id: string) {
  e.stopPropagation();
  const st = s();
  const el = st.report?.elements?.[id];
  // A sub-report opens its own report of the project for editing.
  if (el?.type === "subreport") {
    const key = subreportKeyOf(el);
    if (!key) return st.setStatus("Choose the sub-report's report in the inspector first");
    if (!st.projectPath) return st.setStatus("Save the project first, then open its sub-report");
    Promise.resolve(editProjectReport(key)).catch(reportFailure);
    return;
  }
  if (el?.type !== "frame") return;
  st.setEditingFrameId(id);
  st.setSelectedElementIds([id]);
}

// One box per element, memoised on its id: it reads its own record and its own override.
export const ElementBox = memo(function ElementBox({ id, zoom, childKey }: { id: string; zoom: number; childKey: string }) {
  const record = useDesigner((st) => st.report?.elements?.[id]);
  const override = useCanvas((c) => c.overrides[id]);
  const selected = useDesigner((st) => st.selectedElementIds.includes(id));
  const primary = useDesigner((st) => st.selectedElementId === id && st.designTool === "select");
  const editing = useDesigner((st) => st.editingFrameId === id);
  const el = override ?? record;
  if (!el) return null;
  const b = boundsOf(el);
  const children = childKey ? childKey.split(" ") : [];
  const clip = el.type === "frame" && el.clipContents !== false;
  // A box being moved keeps its place and is shifted on a layer of its own: the browser then
  // only composites it each frame instead of laying out and painting the band's other boxes.
  const from = override && record ? boundsOf(record) : null;
  const shifted = !!from && from.width === b.width && from.height === b.height;
  const at = shifted ? from : b;
  const style: CSSProperties = {
    position: "absolute",
    left: at.x * zoom,
    top: at.y * zoom,
    width: Math.max(1, b.width * zoom),
    height: Math.max(1, b.height * zoom),
    opacity: opacityOf(el),
    zIndex: selected || editing ? 2 : undefined,
    boxSizing: "border-box",
    cursor: "default",
  };
  if (shifted) {
    style.transform = `translate(${(b.x - at.x) * zoom}px, ${(b.y - at.y) * zoom}px)`;
    style.willChange = "transform";
  }
  const framed = !["line", "rectangle", "roundedRectangle", "ellipse", "frame"].includes(el.type);
  if (framed) {
    style.border = borderOf(el, zoom);
    const fill = fillOf(el);
    if (fill) style.background = fill;
  }
  if (selected || editing) style.boxShadow = "0 0 0 1px " + ACCENT;
  if (editing) style.outline = "2px solid " + ACCENT, style.outlineOffset = 1;
  return (
    <div className={"element-box" + (selected ? " selected" : "")} data-element-id={id} data-type={el.type} style={style}
      onMouseDown={(e) => pressElement(e, id)} onContextMenu={(e) => rightClickElement(e, id)}
      onDoubleClick={(e) => doubleClickElement(e, id)}>
      <ElementContent el={el} zoom={zoom} />
      {children.length > 0 && (
        <div style={{ position: "absolute", inset: 0, overflow: clip ? "hidden" : "visible" }}>
          {children.map((c) => <ChildBox key={c} id={c} zoom={zoom} />)}
        </div>
      )}
      {primary && HANDLES.map((h) => (
        <div key={h} data-handle={h} style={handleStyle(h)} onMouseDown={(e) => pressHandle(e, id, h)} />
      ))}
    </div>
  );
});

// Children of a frame, in the band's item order.
function childrenKey(parentId: string, items: string[], elements: Record<string, any>): string {
  return items.filter((i) => elements[i]?.parentElementId === parentId).join(" ");
}

function ChildBox({ id, zoom }: { id: string; zoom: number }) {
  const key = useDesigner((st) => {
    const el = st.report?.elements?.[id];
    const band = st.report?.bands?.find((b: any) => b.id === el?.bandId);
    return el?.type === "frame" ? childrenKey(id, bandItemIds(band), st.report.elements) : "";
  });
  return <ElementBox id={id} zoom={zoom} childKey={key} />;
}

// ---- bands ---------------------------------------------------------------------------------

function pressBand(e: ReactMouseEvent, bandId: string) {
  if (e.button !== 0) return;
  const st = s();
  setCanvas({ menu: null });
  st.setPasteBandId(bandId);
  const p = bandPoint(bandId, e);
  const tool = st.designTool;
  if (tool === "select") {
    e.preventDefault();
    focusCanvas();
    if (!additive(e)) st.setSelectedBandId(bandId);
    begin({ kind: "marquee", bandId, start: p, current: p, additive: additive(e) });
    setCanvas({ outline: { bandId, kind: "marquee", rect: { ...p, width: 0, height: 0 } } });
  } else if (ONE_CLICK[tool]) {
    void act(st.createElementAt(ONE_CLICK[tool], bandId, p.x, p.y));
    st.setDesignTool("select");
  } else if (WIZARD[tool]) {
    st.setPendingCreate(bandId, p);
    st.setFlag(WIZARD[tool] as any, true);
    st.setDesignTool("select");
  } else if (SHAPES.has(tool)) {
    e.preventDefault();
    begin({ kind: "create", bandId, tool, start: p, current: p });
  }
}

function dragOverBand(e: React.DragEvent, band: any) {
  if (!Array.from(e.dataTransfer.types).includes(FIELD_DRAG_TYPE) || !acceptsFields(band)) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = "copy";
  if (canvasStore.getState().dropBandId !== band.id) setCanvas({ dropBandId: band.id });
}

function dropOnBand(e: React.DragEvent, band: any) {
  e.preventDefault();
  setCanvas({ dropBandId: null });
  if (!acceptsFields(band)) return;
  const payload = parseFieldDrop(e.dataTransfer.getData(FIELD_DRAG_TYPE), e.dataTransfer.getData("text/plain"));
  if (!payload) return;
  const st = s();
  if (payload.kind === "calculated" && (band.type === "summary" || band.type === "groupFooter")) {
    st.setTotalWizardOpen(true, payload.name, band.type === "summary" ? "Report" : "Group");
    return;
  }
  const p = bandPoint(band.id, e);
  void act(st.insertBoundField(payload.name, band.id, p.x, p.y, payload.kind));
}

const gridBackground = (step: number, colour: string): string | undefined =>
  step >= 2
    ? `repeating-linear-gradient(0deg, transparent 0 ${step - 1}px, ${colour} ${step - 1}px ${step}px), repeating-linear-gradient(90deg, transparent 0 ${step - 1}px, ${colour} ${step - 1}px ${step}px)`
    : undefined;

const Band = memo(function Band({ bandId, zoom, left, width }: { bandId: string; zoom: number; left: number; width: number }) {
  const band = useDesigner((st) => st.report?.bands?.find((b: any) => b.id === bandId));
  const elements = useDesigner((st) => st.report?.elements);
  const selected = useDesigner((st) => st.selectedBandId === bandId);
  const themePreview = useDesigner((st) => st.themePreview);
  const showGrid = useDesigner((st) => st.showGrid);
  const gridSize = useDesigner((st) => st.gridSize);
  const tool = useDesigner((st) => st.designTool);
  const override = useCanvas((c) => (c.bandHeight?.id === bandId ? c.bandHeight.height : null));
  const drop = useCanvas((c) => c.dropBandId === bandId);
  const outline = useCanvas((c) => (c.outline?.bandId === bandId ? c.outline : null));
  const tops = useMemo(() => {
    const items = bandItemIds(band);
    return items.filter((i) => elements?.[i] && !elements[i].parentElementId).map((i) => ({
      id: i,
      key: elements[i].type === "frame" ? childrenKey(i, items, elements) : "",
    }));
  }, [band, elements]);
  if (!band) return null;
  const height = Math.max(MIN_BAND_HEIGHT, override ?? Number(band.height) ?? 0) * zoom;
  const look = bandLook(band, themePreview);
  const content: CSSProperties = {
    position: "absolute", left, top: 0, width, height,
    background: look.background || undefined,
    borderLeft: "1px solid #90caf9", borderRight: "1px solid #90caf9", boxSizing: "border-box",
    cursor: drop ? "copy" : tool !== "select" ? "crosshair" : "default",
    boxShadow: drop ? "inset 0 0 0 2px " + ACCENT : undefined,
  };
  return (
    <div className={"band" + (selected ? " selected" : "")} data-band-id={bandId} data-band-type={band.type}
      style={{ position: "relative", height, borderBottom: "1px solid #cfd4da", boxShadow: selected ? "inset 0 0 0 2px " + ACCENT : undefined }}>
      <div data-band-content={bandId} data-testid={"band-" + band.type} style={content}
        onMouseDown={(e) => pressBand(e, bandId)}
        onContextMenu={(e) => {
          e.preventDefault();
          s().setPasteBandId(bandId);
          setCanvas({ menu: { kind: "band", bandId, at: bandPoint(bandId, e), screen: { x: e.clientX, y: e.clientY } } });
        }}
        onDragOver={(e) => dragOverBand(e, band)}
        onDragLeave={(e) => {
          if (!(e.currentTarget as HTMLElement).contains(e.relatedTarget as Node)) setCanvas({ dropBandId: null });
        }}
        onDrop={(e) => dropOnBand(e, band)}>
        {showGrid && <div style={{ position: "absolute", inset: 0, pointerEvents: "none", backgroundImage: gridBackground(gridSize * zoom, gridColour(look.background)) }} />}
        {look.borderWidth > 0 && look.borderColor && (
          <div style={{ position: "absolute", left: 0, right: 0, bottom: 0, height: Math.max(1, look.borderWidth * zoom), background: look.borderColor, pointerEvents: "none" }} />
        )}
        {tops.map((t) => <ElementBox key={t.id} id={t.id} zoom={zoom} childKey={t.key} />)}
        {outline && (
          <div style={{ position: "absolute", left: outline.rect.x * zoom, top: outline.rect.y * zoom, width: outline.rect.width * zoom,
            height: outline.rect.height * zoom, border: (outline.kind === "create" ? "1px dashed " : "1px solid ") + ACCENT,
            background: "rgba(9,105,218,0.08)", pointerEvents: "none", zIndex: 4 }} />
        )}
      </div>
      <div title="Resize band" data-band-resize={bandId}
        style={{ position: "absolute", left: 0, right: 0, bottom: -3, height: 6, cursor: "row-resize", zIndex: 5 }}
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          e.stopPropagation();
          begin({ kind: "band", bandId, mouseY: e.clientY, height: Number(band.height) || 0 });
        }} />
    </div>
  );
});

function BandNames({ zoom, top }: { zoom: number; top: number }) {
  const bands = useDesigner((st) => st.report?.bands ?? []);
  const selected = useDesigner((st) => st.selectedBandId);
  const override = useCanvas((c) => c.bandHeight);
  return (
    <div style={{ width: BAND_NAME_WIDTH, paddingTop: top, flex: "none" }}>
      {bands.map((b: any) => {
        const h = Math.max(MIN_BAND_HEIGHT, override && override.id === b.id ? override.height : Number(b.height) || 0) * zoom;
        const bg = selected === b.id ? "rgba(25,118,210,0.18)" : b.type === "groupColumnHeader" ? "#dbeafe" : "#eef0f2";
        return (
          <div key={b.id} className="band-name" title={b.name} data-band-name={b.id}
            style={{ height: h, background: bg, fontSize: 10, padding: "2px 4px", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", borderBottom: "1px solid #fff", cursor: "default" }}
            onMouseDown={(e) => {
              if (e.button !== 0) return;
              s().setSelectedBandId(b.id);
              s().setPasteBandId(b.id);
            }}>
            {b.name}
          </div>
        );
      })}
    </div>
  );
}

function Ticks({ length, zoom, vertical }: { length: number; zoom: number; vertical?: boolean }) {
  const ticks: number[] = [];
  for (let v = 0; v < length + RULER_STEP; v += RULER_STEP) {
    ticks.push(v);
    if (v >= length) break;
  }
  return (
    <>
      {ticks.map((v) => (
        <div key={v} style={vertical
          ? { position: "absolute", top: v * zoom, left: 0, width: RULER, borderTop: "1px solid #9aa0a6", fontSize: 8, color: "#5f6368" }
          : { position: "absolute", left: v * zoom, top: 0, height: RULER, borderLeft: "1px solid #9aa0a6", fontSize: 8, color: "#5f6368", paddingLeft: 2 }}>
          <span style={vertical ? { display: "inline-block", transform: "rotate(-90deg) translate(-10px, 0)", transformOrigin: "left top" } : undefined}>{v}</span>
        </div>
      ))}
    </>
  );
}

export function Canvas() {
  const page = useDesigner((st) => st.report?.page);
  const bandIds = useDesigner((st) => (st.report?.bands ?? []).map((b: any) => b.id).join(" "));
  const heights = useDesigner((st) => (st.report?.bands ?? []).reduce((n: number, b: any) => n + Math.max(MIN_BAND_HEIGHT, Number(b.height) || 0), 0));
  const zoom = useDesigner((st) => st.zoom);
  const bandOverride = useCanvas((c) => c.bandHeight);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    setCanvasKeyHooks({ open: openSelection, reveal: revealSelection, menu: openMenuByKeys });
    return () => {
      setCanvasKeyHooks(null);
      detach();
      live.g = null;
    };
  }, []);
  if (!page || !page.width) {
    return <div id={CANVAS_ID} className="canvas-scroll canvas-empty">No report loaded.</div>;
  }
  const m = pageMetrics(page);
  let total = heights;
  if (bandOverride) {
    const b = store.getState().report?.bands?.find((x: any) => x.id === bandOverride.id);
    if (b) total += bandOverride.height - Math.max(MIN_BAND_HEIGHT, Number(b.height) || 0);
  }
  const sheetH = (bandIds ? m.top + total + m.bottom : DEFAULT_SHEET_HEIGHT) * zoom;
  const W = m.width * zoom;
  const strip: CSSProperties = { background: "#f7f8fa", height: 0 };
  return (
    <div id={CANVAS_ID} className="canvas-scroll" ref={ref} data-testid="canvas" tabIndex={0}
      role="application" aria-label="Report canvas" aria-roledescription="design canvas" aria-describedby="canvas-keys-hint"
      onMouseLeave={() => {
        void endGesture();
        setCanvas({ mouseReport: null });
      }}
      onMouseMove={(e) => {
        if (live.g) return;
        const node = (e.target as HTMLElement).closest?.("[data-band-content]") as HTMLElement | null;
        if (!node) return;
        const r = node.getBoundingClientRect();
        const p = toBandPoint(e.clientX - r.left, e.clientY - r.top, zoom);
        setCanvas({ mouseReport: { x: Math.round(p.x), y: Math.round(p.y) } });
      }}
      onMouseDown={() => setCanvas({ menu: null })}
      onContextMenu={(e) => e.preventDefault()}>
      <div style={{ padding: SHEET_PADDING, display: "inline-block", minWidth: "100%" }}>
        <div style={{ display: "flex", position: "sticky", top: 0, zIndex: 6 }}>
          <div style={{ width: BAND_NAME_WIDTH + RULER, flex: "none" }} />
          <div style={{ position: "relative", width: W, height: RULER, background: "#f1f3f4", overflow: "hidden" }}>
            <Ticks length={m.width} zoom={zoom} />
          </div>
        </div>
        <div style={{ display: "flex" }}>
          <BandNames zoom={zoom} top={m.top * zoom} />
          <div style={{ position: "relative", width: RULER, height: sheetH, background: "#f1f3f4", overflow: "hidden", flex: "none" }}>
            <Ticks length={sheetH / zoom} zoom={zoom} vertical />
          </div>
          <div className="sheet" data-testid="sheet" style={{ width: W, height: sheetH, background: "#fff", boxShadow: "0 1px 6px rgba(0,0,0,.25)", flex: "none" }}>
            <div style={{ ...strip, height: m.top * zoom, borderBottom: "1px dashed #c4c9cf", boxSizing: "border-box" }} />
            {bandIds && bandIds.split(" ").map((id: string) => (
              <Band key={id} bandId={id} zoom={zoom} left={m.left * zoom} width={m.contentWidth * zoom} />
            ))}
            <div style={{ ...strip, height: m.bottom * zoom, borderTop: "1px dashed #c4c9cf", boxSizing: "border-box" }} />
          </div>
        </div>
      </div>
      <div id="canvas-keys-hint" className="canvas-keys">{CANVAS_KEYS_HINT}</div>
      <SelectionAnnouncer />
      <CanvasMenu />
    </div>
  );
}

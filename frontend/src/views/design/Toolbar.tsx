// The design toolbar: tools, insertion menus, report actions, history, alignment, zoom, grid.
import { useState, type ReactNode } from "react";
import { store, useDesigner, reportFailure } from "../../store/store";
import { MenuButton, MenuItem, type FocusAt } from "../../kit/menus";
import { insertPlace, insertSize } from "../../logic/canvas/place";
import { ONE_CLICK, WIZARD } from "./Canvas";
import { fitWidthZoom, gridFromInput, PRESETS, zoomChoices, zoomLabel, type AlignOp } from "../../logic/canvas/geometry";

const s = () => store.getState();
const run = (fn: () => unknown) => () => {
  try {
    Promise.resolve(fn()).catch(reportFailure);
  } catch (e) {
    reportFailure(e);
  }
};

const TOOLS: [string, string][] = [
  ["select", "Pointer"], ["label", "Label"], ["field", "Text Field"], ["image", "Image"], ["table", "Table"],
  ["list", "List"], ["chart", "Chart"], ["crosstab", "Crosstab"], ["frequencyTable", "Frequency Table"],
  ["map", "Map"], ["barcode", "Barcode"], ["qrcode", "QR Code"], ["subreport", "Subreport"],
];
const SHAPES: [string, string, string][] = [
  ["rectangle", "Rectangle", "Rectangle"], ["roundedRectangle", "Rounded Rectangle", "Rounded Rect"],
  ["ellipse", "Ellipse", "Ellipse"], ["line", "Line", "Line"], ["frame", "Frame", "Frame"],
];
const INSERTS: [string, string][] = [
  ["List", "list"], ["Barcode…", "barcode"], ["QR Code…", "qrcode"], ["Label", "staticText"], ["Text Field", "field"],
  ["Image", "image"], ["Rectangle", "rectangle"], ["Rounded Rectangle", "roundedRectangle"], ["Ellipse", "ellipse"], ["Frame", "frame"],
];
const ALIGN: [string, string, AlignOp][] = [
  ["⟸", "Align Left", "left"], ["⟹", "Align Right", "right"], ["⇑", "Align Top", "top"], ["⇓", "Align Bottom", "bottom"],
  ["⇔", "Center Horizontally", "centerH"], ["⇕", "Center Vertically", "centerV"], ["W=", "Same Width", "sameWidth"], ["H=", "Same Height", "sameHeight"],
];

// A drop-down whose list opens while the pointer rests on it, on a press, or by keys.
function DropDown(p: { label: string; title: string; disabled?: boolean; current?: boolean; children: ReactNode }) {
  const [open, setOpen] = useState<{ on: boolean; focusAt: FocusAt | null }>({ on: false, focusAt: null });
  return (
    <MenuButton kind="tb-drop" label={p.label + " ▾"} title={p.title} disabled={p.disabled} current={p.current}
      open={open.on} focusAt={open.focusAt} setOpen={(on, focusAt) => setOpen({ on, focusAt: focusAt ?? null })}>
      {p.children}
    </MenuButton>
  );
}
const Item = ({ label, act }: { label: string; act: () => unknown }) => <MenuItem label={label} act={run(act)} />;

function insertBand(report: any): string | null {
  const st = s();
  const bands: any[] = report?.bands ?? [];
  return (bands.find((b) => b.id === st.selectedBandId) ?? bands.find((b) => b.type === "detail") ?? bands[0])?.id ?? null;
}

function insert(type: string) {
  const report = s().report;
  const band = insertBand(report);
  if (!band) {
    if (type === "barcode" || type === "qrcode") s().setDesignTool(type);
    return;
  }
  return insertAtFreePlace(type, band);
}

// Each inserted element takes the band's next free place, so several inserts do not pile up.
const freePlace = (type: string, bandId: string) => {
  const [w, h] = insertSize(type);
  return insertPlace(s().report, bandId, w, h, { snap: !!s().snapToGrid, size: Number(s().gridSize) || 0 });
};
function insertAtFreePlace(type: string, bandId: string) {
  const place = freePlace(type, bandId);
  return s().createElementAt(type, bandId, place.x, place.y);
}

// A tool chosen by keys has no pointer to place it: its element goes to the selected band's next
// free place at once, or its wizard opens for that place. Drawn shapes and the pointer stay tools.
function chooseTool(tool: string, byKeys: boolean) {
  const band = byKeys ? insertBand(s().report) : null;
  if (!band || !(ONE_CLICK[tool] || WIZARD[tool])) return s().setDesignTool(tool);
  if (ONE_CLICK[tool]) return insertAtFreePlace(ONE_CLICK[tool], band);
  const place = freePlace(tool, band);
  s().setPendingCreate(band, { x: place.x, y: place.y });
  s().setFlag(WIZARD[tool] as any, true);
}

export function fitWidth() {
  const node = document.getElementById("report-canvas-scroll");
  s().setZoom(fitWidthZoom(node ? node.clientWidth : null, s().report?.page?.width));
}

function GridField() {
  const gridSize = useDesigner((x) => x.gridSize);
  const [text, setText] = useState<string | null>(null);
  return (
    <label className="tb-grid">Grid
      <input type="number" min={2} max={64} value={text ?? String(gridSize)} aria-label="Grid size"
        onChange={(e) => {
          setText(e.target.value);
          s().setGridSize(gridFromInput(e.target.value));
        }}
        onBlur={() => setText(null)} />px
    </label>
  );
}

export function DesignToolbar() {
  const tool = useDesigner((x) => x.designTool);
  const hasReport = useDesigner((x) => !!x.report);
  const canUndo = useDesigner((x) => x.canUndo);
  const canRedo = useDesigner((x) => x.canRedo);
  const many = useDesigner((x) => x.selectedElementIds.length >= 2);
  const zoom = useDesigner((x) => x.zoom);
  const showGrid = useDesigner((x) => x.showGrid);
  const snap = useDesigner((x) => x.snapToGrid);
  const shape = SHAPES.find(([t]) => t === tool);
  return (
    <div className="design-toolbar" data-testid="design-toolbar">
      {TOOLS.map(([t, label]) => (
        <button key={t} className={tool === t ? "current" : ""} data-tool={t} onClick={(e) => void Promise.resolve(chooseTool(t, e.detail === 0)).catch(reportFailure)}>{label}</button>
      ))}
      <DropDown label={shape ? shape[2] : "Shapes"} title="Drawing shapes and frames" current={!!shape}>
        {SHAPES.map(([t, label]) => <Item key={t} label={label} act={() => s().setDesignTool(t)} />)}
      </DropDown>
      <DropDown label="Insert" title="Insert elements and common Text Fields" disabled={!hasReport}>
        {INSERTS.map(([label, type]) => <Item key={label} label={label} act={() => insert(type)} />)}
        <div className="menu-sep" />
        {PRESETS.map((p) => <Item key={p.id} label={p.label} act={() => s().insertPresetTextField(p.id)} />)}
      </DropDown>
      <DropDown label="Report" title="Report actions">
        <Item label="Compile" act={() => s().compileReport()} />
        <Item label="Validate" act={() => s().runValidation()} />
        <Item label="Summary…" act={() => s().setSummaryOpen(true)} />
        <div className="menu-sep" />
        <Item label="Theme…" act={() => s().setThemeBrowserOpen(true)} />
      </DropDown>
      <div className="sep" />
      <button title="Undo (Ctrl+Z)" disabled={!canUndo} onClick={run(() => s().undo())}>Undo</button>
      <button title="Redo (Ctrl+Y)" disabled={!canRedo} onClick={run(() => s().redo())}>Redo</button>
      <div className="sep" />
      {ALIGN.map(([label, title, op]) => (
        <button key={op} title={title} disabled={!many} onClick={run(() => s().alignSelected(op))}>{label}</button>
      ))}
      <div className="sep" />
      <button onClick={() => s().zoomOut()}>Zoom Out</button>
      <select title="Zoom" aria-label="Zoom" value={String(zoom)} onChange={(e) => s().setZoom(Number(e.target.value))}>
        {zoomChoices(zoom).map((z) => <option key={z} value={String(z)}>{zoomLabel(z)}</option>)}
      </select>
      <button onClick={() => s().zoomIn()}>Zoom In</button>
      <button onClick={fitWidth}>Fit Width</button>
      <button onClick={() => s().setZoom(1)}>100%</button>
      <div className="sep" />
      <label><input type="checkbox" checked={showGrid} onChange={(e) => s().setShowGrid(e.target.checked)} />Show Grid</label>
      <label><input type="checkbox" checked={snap} onChange={(e) => s().setSnapToGrid(e.target.checked)} />Snap</label>
      <GridField />
    </div>
  );
}

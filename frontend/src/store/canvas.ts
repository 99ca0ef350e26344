// The design view's slice of the central store: tools, element creation, nudging, alignment,
// bands and the explorer's list actions. Every change goes through the application service.
import { api } from "../bridge/api";
import { newId } from "../logic/newId";
import {
  alignedElements, bandItemIds, boundFieldElement, boundsOf, nextFreePlace, pageMetrics, PRESETS, PRESET_HEIGHT,
  presetElement, snapTo, type AlignOp, type Point,
} from "../logic/canvas/geometry";
import { normaliseReport } from "./report";
import { previewInitial } from "./preview";

type AnySet = (p: any) => void;
type AnyGet = () => any;

export { newId };

const ELEMENT_BANDS = new Set([
  "title", "pageHeader", "columnHeader", "groupColumnHeader", "groupHeader", "detail",
  "groupFooter", "columnFooter", "pageFooter", "summary",
]);

// Elements of the answer that are equal by value to the old copy keep their old objects, so
// views memoised on a record redraw only what really changed.
export function keepEqualParts(prev: any, next: any): any {
  if (!prev || !next || prev === next) return next;
  const pe = prev.elements ?? {};
  const ne = next.elements ?? {};
  let same = Object.keys(pe).length === Object.keys(ne).length;
  const elements: Record<string, any> = {};
  for (const id of Object.keys(ne)) {
    const keep = pe[id] !== undefined && deepEqual(pe[id], ne[id]);
    elements[id] = keep ? pe[id] : ne[id];
    if (!keep) same = false;
  }
  const bands = (next.bands ?? []).map((b: any) => {
    const old = (prev.bands ?? []).find((x: any) => x?.id === b?.id);
    return old && deepEqual(old, b) ? old : b;
  });
  return { ...next, elements: same ? pe : elements, bands };
}

export function deepEqual(a: any, b: any): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || !a || !b) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => deepEqual(a[k], b[k]));
}

export function canvasActions(set: AnySet, get: AnyGet) {
  const grid = () => ({ snap: !!get().snapToGrid, size: Number(get().gridSize) || 0 });
  const snap = (v: number) => snapTo(v, grid());
  // The frame being edited, when it lies in this band and can take the new element.
  const editingFrameIn = (bandId: string, type: string) => {
    const s = get();
    const f = s.editingFrameId ? s.report?.elements?.[s.editingFrameId] : null;
    return f && f.type === "frame" && f.bandId === bandId && type !== "frame" ? f : null;
  };
  const afterInsert = (report: any, id: string, bandId: string, status: string) => {
    set({
      report: normaliseReport(report),
      dirty: true,
      selectedElementIds: [id],
      selectedElementId: id,
      selectedGroupId: null,
      selectedBandId: null,
      selectedCalculatedFieldId: null,
      selectedVariableId: null,
      designTool: "select",
      pasteBandId: bandId,
      status,
    });
    get().markPreviewStaleIfNeeded();
    return get().refreshHistoryFlags();
  };
  const contentWidth = () => pageMetrics(get().report?.page).contentWidth;
  // The free place for a new element asked for at (x, y), the band grown first when it must be.
  const placed = async (bandId: string, x: number, y: number, width: number, height: number, frame: any) => {
    const { placeInBand } = await import("../logic/canvas/place");
    const p = placeInBand(get().report, bandId, { x, y }, width, height, grid(), frame);
    if (p.band) await get().updateBand(p.band);
    return p;
  };
  const bandsOf = () => (get().report?.bands ?? []) as any[];
  const keyStep = (continues: boolean, change: (k: typeof import("../logic/canvas/keys"), el: any) => any) =>
    import("../logic/canvas/keys").then((k) => k.keyStep(get, selected, continues, (els) => els.map((e) => change(k, e))));
  const selected = () => {
    const s = get();
    return (s.selectedElementIds as string[]).map((id) => s.report?.elements?.[id]).filter(Boolean);
  };
  const listAction = (call: (...a: any[]) => Promise<any>, after?: (...a: any[]) => object) =>
    async (...args: any[]) => {
      get().applyReport(await call(...args));
      if (after) set(after(...args));
      await get().refreshHistoryFlags();
    };

  const insertBoundField = async (name: string, bandId: string, x: number, y: number, kind?: string) => {
    const frame = editingFrameIn(bandId, "field");
    ({ x, y } = await placed(bandId, x, y, 100, 20, frame));
    let at: Point = { x: snap(x), y: snap(y) };
    if (frame) {
      const fb = boundsOf(frame);
      at = { x: snap(x - fb.x), y: snap(y - fb.y) };
    }
    const id = newId();
    const el = boundFieldElement(get().report, name, kind, id, bandId, at, frame?.id);
    const answer = await api.addElement(el);
    if (!answer) return null;
    const isVariable = el.binding.type === "variable";
    await afterInsert(answer, id, bandId, (isVariable ? "Added variable " : "Added field ") + name);
    if (isVariable) await get().maybeSyncTotalScopeForElements([id]);
    return id;
  };

  return {
    setDesignTool: (designTool: string) => set({ designTool }),
    setEditingFrameId: (editingFrameId: string | null) => set({ editingFrameId }),
    setPasteBandId: (pasteBandId: string | null) => set({ pasteBandId }),
    setPendingCreate: (pendingBandId: string | null, pendingCreatePos: Point | null) => set({ pendingBandId, pendingCreatePos }),
    setSummaryOpen: (summaryOpen: boolean) => set({ summaryOpen }),
    setValidationOpen: (validationOpen: boolean) => set({ validationOpen }),
    setThemePreview: (themePreview: any) => set({ themePreview }),
    setRightInspectorTab: (rightInspectorTab: "properties" | "styles") => set({ rightInspectorTab }),
    setGroupWizardOpen: (groupWizardOpen: boolean) => set({ groupWizardOpen }),
    setAggregateWizardOpen: (aggregateWizardOpen: boolean) => set({ aggregateWizardOpen }),
    setTotalWizardOpen: (open: boolean, field = "", scope = "") =>
      set({ totalWizardOpen: open, totalWizardFieldName: open ? field : "", totalWizardPreferredScope: open ? scope : "" }),
    setCalculatedFieldDialogOpen: (open: boolean, id: string | null = null) =>
      set({ calculatedFieldDialogOpen: open, editingCalculatedFieldId: open ? id : null }),
    setSummaryExpressionDialogOpen: (open: boolean, seed: any = null) =>
      set({ summaryExpressionDialogOpen: open, summaryExpressionSeed: open ? seed : null }),
    setTableWizardOpen: (tableWizardOpen: boolean) => set({ tableWizardOpen }),
    setChartWizardOpen: (chartWizardOpen: boolean) => set({ chartWizardOpen }),
    setCrosstabWizardOpen: (crosstabWizardOpen: boolean) => set({ crosstabWizardOpen }),
    setFrequencyTableWizardOpen: (frequencyTableWizardOpen: boolean) => set({ frequencyTableWizardOpen }),
    setSubreportWizardOpen: (subreportWizardOpen: boolean) => set({ subreportWizardOpen }),
    setMapWizardOpen: (mapWizardOpen: boolean) => set({ mapWizardOpen }),

    // A shape drawn by the user (`drawn`) keeps the place drawn; anything else takes a free place.
    createElementAt: async (type: string, bandId: string, x: number, y: number, width = 0, height = 0, drawn = false) => {
      const frame = editingFrameIn(bandId, type);
      if (!drawn) {
        const { insertSize } = await import("../logic/canvas/place");
        const [w, h] = insertSize(type);
        ({ x, y } = await placed(bandId, x, y, width || w, height || h, frame));
      }
      let px = snap(x);
      let py = snap(y);
      if (frame) {
        const fb = boundsOf(frame);
        px = snap(x - fb.x);
        py = snap(y - fb.y);
      }
      let answer = await api.createElement(type, bandId, px, py, width, height);
      if (!answer) return null;
      const items = bandItemIds(answer.bands?.find((b: any) => b.id === bandId));
      const id = items[items.length - 1];
      if (frame && id && answer.elements?.[id]) {
        answer = (await api.updateElement({ ...answer.elements[id], parentElementId: frame.id })) ?? answer;
      }
      await afterInsert(answer, id, bandId, "Added " + type);
      return id ?? null;
    },
    insertBoundField,
    insertBoundFieldAtNext: async (name: string, kind?: string) => {
      const r = get().report;
      if (!r) return null;
      const bands = bandsOf();
      let band = bands.find((b) => b.type === "detail");
      if (kind === "variable") {
        const v = (r.variables ?? []).find((x: any) => x.name === name);
        const total = v?.calculation && v.calculation !== "Nothing";
        if (v?.resetType === "Group" && v.resetGroup) {
          const g = (r.groups ?? []).find((x: any) => x.name === v.resetGroup || x.id === v.resetGroup);
          const footer = bands.find((b) => b.type === "groupFooter" && g && b.groupId === g.id);
          if (footer) band = footer;
        } else if (["Report", "None", "", undefined].includes(v?.resetType) && total) {
          band = bands.find((b) => b.type === "summary") ?? band;
        }
      }
      if (!band) {
        set({ status: "No suitable band" });
        return null;
      }
      const p = nextFreePlace(band.id, r.elements, contentWidth(), 100, 20, grid());
      return insertBoundField(name, band.id, p.x, p.y, kind);
    },
    insertPresetTextField: async (presetId: string) => {
      const preset = PRESETS.find((p) => p.id === presetId);
      if (!preset) return null;
      const s = get();
      if (!s.report) {
        set({ status: "No report open" });
        return null;
      }
      const bands = bandsOf();
      const takes = (b: any) => b && ELEMENT_BANDS.has(b.type);
      const chosen = bands.find((b) => b.id === s.selectedBandId);
      const band = takes(chosen)
        ? chosen
        : bands.find((b) => b.type === "pageFooter") ?? bands.find((b) => b.type === "detail") ?? bands.find(takes);
      if (!band) {
        set({ status: "No suitable band" });
        return null;
      }
      const { insertPlace } = await import("../logic/canvas/place");
      const p = insertPlace(s.report, band.id, preset.width, PRESET_HEIGHT, grid());
      if (p.band) await get().updateBand(p.band);
      const id = newId();
      const answer = await api.addElement(presetElement(preset, id, band.id, p));
      if (!answer) return null;
      await afterInsert(answer, id, band.id, "Inserted " + preset.label);
      return id;
    },
    // Pastes the clipboard into the band where it covers no other element; answers the report
    // and the pasted elements' identifiers.
    pasteInto: async (bandId: any) => {
      const { pasteOffset, settlePasted } = await import("../logic/canvas/place");
      const s = get();
      const before = new Set(bandItemIds(s.report?.bands?.find((b: any) => b.id === bandId)));
      const off = pasteOffset(s.report, bandId, s.clipboard);
      if (off.band) await get().updateBand(off.band);
      let answer = normaliseReport(await api.pasteElements(bandId, off.dx, off.dy));
      const added = bandItemIds(answer?.bands?.find((b: any) => b.id === bandId)).filter((id) => !before.has(id));
      const settled = settlePasted(answer, bandId, added);
      if (settled) {
        if (settled.band) await api.updateBandSilent(settled.band);
        answer = normaliseReport(await api.updateElementsSilent(settled.moved));
      }
      return { answer, added };
    },
    duplicateSelected: async () => {
      const s = get();
      const ids: string[] = s.selectedElementIds;
      if (!ids.length) return;
      await api.copyElements(ids);
      set({ clipboard: ids.map((id) => s.report?.elements?.[id]).filter(Boolean) });
      const band = s.pasteBandId ?? s.report?.elements?.[ids[0]]?.bandId ?? s.report?.bands?.[0]?.id ?? null;
      const { answer, added } = await get().pasteInto(band);
      get().applyReport(answer);
      set({
        selectedElementIds: added, selectedElementId: added.length ? added[added.length - 1] : null,
        selectedGroupId: null, selectedBandId: null, selectedCalculatedFieldId: null, selectedVariableId: null,
        status: "Duplicated", hasClipboard: true,
      });
    },
    updateBand: async (band: any, silent = false) => {
      const r = await (silent ? api.updateBandSilent(band) : api.updateBand(band));
      set({ report: normaliseReport(r), dirty: true });
      get().markPreviewStaleIfNeeded();
      if (!silent) await get().refreshHistoryFlags();
    },
    nudgeSelected: (dx: number, dy: number, continues = false) =>
      keyStep(continues, (k, e) => k.keyNudged(e, dx, dy, grid())),
    resizeSelected: (dw: number, dh: number, continues = false) =>
      keyStep(continues, (k, e) => k.keyResized(e, dw, dh, grid())),
    alignSelected: async (op: AlignOp) => {
      const els = selected();
      if (els.length < 2) {
        set({ status: "Select multiple objects to align" });
        return;
      }
      await get().beginGesture();
      await get().updateElementsSilent(alignedElements(els, op));
      set({ status: "Aligned (" + op + ")" });
      await get().refreshHistoryFlags();
    },
    moveElementsToGroupColumnHeader: async (groupId: string) => {
      const ids = get().selectedElementIds;
      if (!ids.length) return;
      get().applyReport(await api.moveElementsToGroupColumnHeader(ids, groupId));
      set({ status: "Moved to Group Column Header" });
      await get().refreshHistoryFlags();
    },
    removeGroup: listAction(api.removeGroup, (id: string) => ({
      status: "Group removed", ...(get().selectedGroupId === id ? { selectedGroupId: null } : {}),
    })),
    reorderGroups: listAction(api.reorderGroups),
    deleteCalculatedField: listAction(api.deleteCalculatedField, (id: string) => ({
      status: "Calculated field deleted", ...(get().selectedCalculatedFieldId === id ? { selectedCalculatedFieldId: null } : {}),
    })),
    duplicateCalculatedField: listAction(api.duplicateCalculatedField, () => ({ status: "Calculated field duplicated" })),
    deleteVariable: listAction(api.deleteVariable, (id: string) => ({
      status: "Variable deleted", ...(get().selectedVariableId === id ? { selectedVariableId: null } : {}),
    })),
    updateReportStyle: async (style: any) => {
      const r = await api.updateReportStyle(style);
      set({
        report: normaliseReport(r), dirty: true, status: "Updated style: " + style?.name, ...previewInitial(),
      });
      await get().refreshHistoryFlags();
    },
  };
}

import { createStore, useStore } from "zustand";
import { api, addBeforeCall } from "../bridge/api";
import { reportConnectionRef, resolveConnection } from "../bridge/connections";
import { canvasActions, keepEqualParts } from "./canvas";
import { inspectorActions } from "./inspector";
import { defaultReport, errorText, firstBandId, normaliseReport, reportSQL, themeIdOf } from "./report";
import { compileFailureState, previewActions, previewInitial } from "./preview";
import { parameterActions } from "./parameters";
import type { ExpressionBuilderTarget } from "../logic/expressions/builder";
import { issueCountText } from "../logic/status";
import type { SettingsNotice } from "../bridge/bound";

export { previewInitial };
export type { SettingsNotice };
// A notice is shown at start once per kind and path.
export const noticeKey = (n: SettingsNotice) => n.kind + ":" + n.path;

export type MainTab = "data" | "design" | "preview";
export type DataPane = "query" | "analysis" | "datasets" | "parameters" | "preview";

export const ZOOM_LEVELS = [0.5, 0.75, 1, 1.25, 1.5, 2];

const DIALOG_FLAGS = [
  "aboutOpen", "summaryOpen", "validationOpen", "newReportDialogOpen", "reportWizardOpen",
  "welcomeDialogOpen", "themeBrowserOpen", "showConnectionManager", "groupWizardOpen",
  "aggregateWizardOpen", "totalWizardOpen", "calculatedFieldDialogOpen", "summaryExpressionDialogOpen",
  "expressionBuilderOpen", "tableWizardOpen", "chartWizardOpen", "crosstabWizardOpen",
  "frequencyTableWizardOpen", "mapWizardOpen", "subreportWizardOpen",
] as const;

export function initialState() {
  return {
    report: null as any,
    connections: [] as any[],
    projectPath: "",
    // The key of the project's sub-report being edited; empty for a main report.
    subreportKey: "",
    dirty: false,
    status: "Ready",
    mainTab: "data" as MainTab,
    dataPane: "query" as DataPane,
    selectedConnectionId: "",
    schemaTables: {} as Record<string, any[]>,
    tableColumns: {} as Record<string, any[]>,
    preview: null as any,
    previewError: "",
    // The Analysis Builder's unfinished form, kept while the user looks at other tabs.
    ...(Object.fromEntries(DIALOG_FLAGS.map((f) => [f, false])) as Record<(typeof DIALOG_FLAGS)[number], boolean>),
    connectionEditor: null as any,
    // The question before New, Open, Exit or the wizard replaces a report with unsaved changes.
    discardPrompt: null as { name: string; proceed: () => unknown } | null,
    // A save that found the project's files changed by another program: nothing was written,
    // and the user chooses (views/frame/sharedFiles.tsx).
    saveConflict: null as { message: string; files: string[]; kind?: string } | null,
    // What the program says of its settings (a folder it cannot write, a damaged file), and the
    // notices already shown at start, by kind and path.
    settingsNotices: [] as SettingsNotice[],
    settingsNoticesShown: [] as string[],
    // Set once File › Exit has ended the program: the page says so instead of the frame.
    ended: false,
    validationIssues: [] as any[],
    themePreview: null as any,
    themes: [] as any[],
    rightInspectorTab: "properties" as "properties" | "styles",
    currentThemeId: "classic",
    designTool: "select",
    selectedElementId: null as string | null,
    selectedElementIds: [] as string[],
    selectedGroupId: null as string | null,
    selectedBandId: null as string | null,
    selectedCalculatedFieldId: null as string | null,
    selectedVariableId: null as string | null,
    editingFrameId: null as string | null,
    totalWizardFieldName: "",
    totalWizardPreferredScope: "",
    editingCalculatedFieldId: null as string | null,
    summaryExpressionSeed: null as any,
    expressionBuilderTarget: null as ExpressionBuilderTarget | null,
    pendingBandId: null as string | null,
    pendingCreatePos: null as { x: number; y: number } | null,
    zoom: 1,
    showGrid: true,
    snapToGrid: true,
    gridSize: 8,
    mouseReport: null as { x: number; y: number } | null,
    canUndo: false,
    canRedo: false,
    hasClipboard: false,
    // The elements last copied or cut here, as they were: where a paste lands is measured by them.
    clipboard: null as any[] | null,
    pasteBandId: null as string | null,
    ...previewInitial(),
  };
}

export type State = ReturnType<typeof initialState>;
type Set = (p: Partial<State> | ((s: State) => Partial<State>)) => void;
type Get = () => State & Actions;

// How long the SQL editor's typing pauses before the program is sent the query.
export const TYPED_SYNC_MS = 200;

const idOf = (c: any): string => (typeof c === "string" ? c : String(c?.id ?? ""));

const noSelection = {
  selectedElementId: null,
  selectedElementIds: [] as string[],
  selectedGroupId: null,
  selectedBandId: null,
  selectedCalculatedFieldId: null,
  selectedVariableId: null,
};

export function totalScopeQuestion(n: number): string {
  const head = n === 1
    ? "Update this Total\u2019s aggregation scope to match its new band?"
    : "Update aggregation scope for " + n + " Totals to match their new bands?";
  const tail = n === 1 ? "Choose Cancel to keep the current scope." : "Choose Cancel to keep the current scopes.";
  return head + "\n\nGroup Footer \u2192 Current Group, Summary \u2192 Report.\n" + tail;
}

const selectionOf = (ids: string[]) => ({
  selectedElementIds: ids,
  selectedElementId: ids.length ? ids[ids.length - 1] : null,
});

function actions(set: Set, get: Get) {
  // Element updates run one after another; a failed one does not hold up the next.
  let elementQueue: Promise<unknown> = Promise.resolve();
  const queued = <T>(job: () => Promise<T>): Promise<T> => {
    const run = elementQueue.then(job, job);
    elementQueue = run.catch(() => {});
    return run;
  };
  // One counter for query synchronisation: an answer applies only if no newer request started.
  let querySeq = 0;
  // The query typed in the SQL editor goes to the program once the typing pauses, or before the
  // next call that is not a catalogue read, whichever comes first.
  let typed: any = null;
  let typedTimer: ReturnType<typeof setTimeout> | undefined;
  const flushTyped = (): Promise<unknown> | null => {
    if (!typed) return null;
    return syncQueryRequest(typed, false).catch(() => {});
  };
  addBeforeCall(flushTyped);
  // A page closed during the pause still sends what was typed.
  if (typeof window !== "undefined") window.addEventListener("pagehide", () => void flushTyped());

  const markStale = () => get().markPreviewStaleIfNeeded();
  const refreshHistoryFlags = async () => {
    const [u, r, c] = await Promise.all([api.canUndo(), api.canRedo(), api.hasClipboard()]);
    set({ canUndo: !!u, canRedo: !!r, hasClipboard: !!c });
  };
  // A flag refresh that fails still says so.
  const refreshFlagsInBackground = () => {
    refreshHistoryFlags().catch((e) => set({ status: errorText(e) }));
  };
  const applyReport = (report: any) => {
    set({ report: normaliseReport(report), dirty: true });
    markStale();
    refreshFlagsInBackground();
  };
  const newDocumentReset = (report: any, status: string, extra: Partial<State> = {}) => {
    const r = normaliseReport(report);
    set({
      report: r,
      projectPath: "",
      subreportKey: "",
      dirty: false,
      status,
      preview: null,
      selectedElementId: null,
      selectedElementIds: [],
      selectedBandId: null,
      pasteBandId: firstBandId(r),
      validationIssues: [],
      welcomeDialogOpen: false,
      newReportDialogOpen: false,
      reportWizardOpen: false,
      currentThemeId: themeIdOf(r),
      mainTab: "design",
      // The Data tab's picker starts on the new report's own connection.
      selectedConnectionId: preselect(r, get().connections) || get().selectedConnectionId,
      ...previewInitial(),
      ...extra,
    });
    refreshFlagsInBackground();
  };
  // dirty "service": the report is as modified as the service says after the sync (a sync of the
  // query it already holds changes nothing).
  const syncQueryRequest = async (query: any, dirty: boolean | "service") => {
    // Every caller sends the page's current query: a typed one still waiting is in it.
    typed = null;
    clearTimeout(typedTimer);
    const seq = ++querySeq;
    const answer = await api.syncQuery(query);
    if (seq !== querySeq || !answer) return;
    if (dirty === "service") {
      const modified = get().dirty || !!(await api.isDirty().catch(() => true));
      if (seq !== querySeq) return;
      set({ report: normaliseReport(answer), dirty: modified });
      return;
    }
    set(dirty ? { report: normaliseReport(answer), dirty: true } : { report: normaliseReport(answer) });
  };
  const jasperFileName = (result: any, report: any) => {
    const path = String(result?.compile?.jasperPath ?? result?.jasperPath ?? "");
    if (path) return path.split(/[/\\]/).pop() as string;
    return report?.artifactBase ? report.artifactBase + ".jasper" : "report.jasper";
  };
  // A save as makes the report a project's main report.
  const applySaveResult = async (answer: any, asNew: boolean) => {
    const report = normaliseReport(answer.report ?? answer);
    const projectPath = String((await api.getProjectPath()) ?? "");
    const compile = answer.compile ?? answer.compileResult ?? null;
    const file = jasperFileName(answer, report);
    const base = { report, projectPath, dirty: false, currentThemeId: themeIdOf(report), ...(asNew && { subreportKey: "" }) };
    const kept = answer.queryNote ? " · " + String(answer.queryNote) : "";
    if (!compile || compile.ok) {
      set({ ...base, status: "Saved · " + file + " ready" + kept, reportPreviewError: null });
    } else {
      const message = compile.error?.message || "Compilation failed — " + file + " was not written";
      const fallback = compile.error?.message || "Compilation failed";
      set({ ...base, status: "Saved project, but compile failed: " + message, ...compileFailureState(compile.error, message, fallback, report, get().reportPreviewParams) });
    }
  };
  // An opened (or reloaded) report replaces the page's.
  // A report read from its project replaces the open one; the status names where it came from
  // (after the verb, or as the function words it for the project folder and sub-report key).
  const applyOpened = async (answer: any, verb: string | ((path: string, subreportKey: string) => string)) => {
    const report = normaliseReport(answer);
    const projectPath = String((await api.getProjectPath()) ?? "");
    const subreportKey = String((await api.getSubreportKey()) ?? "");
    // What opening mended (a save another program was stopped in) is said in place of the verb.
    const notice = String((await api.takeProjectNotice().catch(() => "")) ?? "");
    set({
      report,
      projectPath,
      subreportKey,
      dirty: false,
      selectedConnectionId: preselect(report, get().connections),
      status: notice || (typeof verb === "string" ? verb + projectPath : verb(projectPath, subreportKey)),
      currentThemeId: themeIdOf(report),
      ...noSelection,
      pasteBandId: firstBandId(report),
      validationIssues: [],
      ...previewInitial(),
    });
    await refreshHistoryFlags();
  };
  const save = async (call: () => Promise<any>, asNew = false) => {
    try {
      await get().syncQueryToBackend();
      const answer = await call();
      if (!answer) return false;
      if (answer.conflict) {
        set({ saveConflict: answer.conflict, status: "Not saved: " + String(answer.conflict.message ?? "") });
        return false;
      }
      await applySaveResult(answer, asNew);
      return true;
    } catch (e) {
      set({ status: "Save failed: " + errorText(e) });
      return false;
    }
  };
  const preselect = (report: any, connections: any[]) =>
    resolveConnection(connections, reportConnectionRef(report)).executionId;

  const copied = (ids: string[]) => ids.map((id) => get().report?.elements?.[id]).filter(Boolean);
  const withSelection = (fn: (ids: string[]) => Promise<void>) => async () => {
    const ids = get().selectedElementIds;
    if (!ids.length) return;
    await fn(ids);
  };

  return {
    ...canvasActions(set, get),
    ...inspectorActions(set, get, queued),
    refreshHistoryFlags,
    applyReport,
    ...previewActions(set, get),
    ...parameterActions(get),
    setStatus: (status: string) => set({ status }),
    openExpressionBuilder: (target: ExpressionBuilderTarget) => set({ expressionBuilderOpen: true, expressionBuilderTarget: target }),
    closeExpressionBuilder: () => set({ expressionBuilderOpen: false, expressionBuilderTarget: null }),
    setMainTab: (mainTab: MainTab) => {
      if (mainTab === "preview") markStale();
      set({ mainTab });
    },
    setDataPane: (dataPane: DataPane) => set({ dataPane }),
    setReport: (report: any) => set({ report: normaliseReport(report) }),
    setFlag: (flag: (typeof DIALOG_FLAGS)[number], open: boolean) => set({ [flag]: open } as Partial<State>),
    setAboutOpen: (v: boolean) => set({ aboutOpen: v }),
    setWelcomeDialogOpen: (v: boolean) => set({ welcomeDialogOpen: v }),
    // Runs proceed at once for a saved report; otherwise asks first (answerDiscard).
    unlessUnsaved: async (proceed: () => unknown) => {
      const dirty = get().dirty || !!(await api.isDirty().catch(() => false));
      if (!dirty) return proceed();
      set({ discardPrompt: { name: String(get().report?.name ?? "Untitled Report"), proceed } });
    },
    // "save" saves first and goes on only when the save went through; "cancel" changes nothing.
    answerDiscard: async (choice: "save" | "discard" | "cancel") => {
      const prompt = get().discardPrompt;
      set({ discardPrompt: null });
      if (!prompt || choice === "cancel") return;
      if (choice === "save" && !(await get().saveReport())) return;
      return prompt.proceed();
    },
    // The program has ended (File › Exit): nothing on the page can reach it any more.
    setEnded: () => set({ ended: true, dirty: false, discardPrompt: null }),
    // The theme browser lives in the Design tab, beside the canvas it previews on.
    openThemeBrowser: () => set({ mainTab: "design", themeBrowserOpen: true }),
    setNewReportDialogOpen: (v: boolean) => set({ newReportDialogOpen: v }),
    setReportWizardOpen: (v: boolean) =>
      set(v ? { reportWizardOpen: true, welcomeDialogOpen: false, newReportDialogOpen: false } : { reportWizardOpen: false }),
    setThemeBrowserOpen: (v: boolean) => set(v ? { themeBrowserOpen: true } : { themeBrowserOpen: false, themePreview: null }),
    setShowConnectionManager: (v: boolean) => set({ showConnectionManager: v }),
    openConnectionEditor: (c: any) => set({ connectionEditor: c, showConnectionManager: true }),
    openReportWizard: () => set({ reportWizardOpen: true, welcomeDialogOpen: false, newReportDialogOpen: false }),

    setSelectedElementId: (id: string | null) => set({ ...noSelection, ...selectionOf(id ? [id] : []) }),
    setSelectedElementIds: (ids: string[]) => set({ ...noSelection, ...selectionOf(ids) }),
    selectElement: (id: string | null, options?: { additive?: boolean }) => {
      if (!id) {
        set({ ...noSelection, selectedBandId: get().selectedBandId });
        return;
      }
      const ids = options?.additive
        ? get().selectedElementIds.includes(id)
          ? get().selectedElementIds.filter((x) => x !== id)
          : [...get().selectedElementIds, id]
        : [id];
      set({ ...noSelection, ...selectionOf(ids) });
    },
    setSelectedGroupId: (id: string | null) => set({ ...noSelection, selectedGroupId: id }),
    setSelectedBandId: (id: string | null) => set({ ...noSelection, selectedBandId: id }),
    setSelectedCalculatedFieldId: (id: string | null) => set({ ...noSelection, selectedCalculatedFieldId: id }),
    setSelectedVariableId: (id: string | null) => set({ ...noSelection, selectedVariableId: id }),

    setZoom: (z: number) => set({ zoom: Math.min(2, Math.max(0.5, z)) }),
    zoomIn: () => {
      const z = get().zoom;
      set({ zoom: ZOOM_LEVELS.find((l) => l > z + 0.001) ?? ZOOM_LEVELS[ZOOM_LEVELS.length - 1] });
    },
    zoomOut: () => {
      const z = get().zoom;
      set({ zoom: [...ZOOM_LEVELS].reverse().find((l) => l < z - 0.001) ?? ZOOM_LEVELS[0] });
    },
    setGridSize: (g: number) => set({ gridSize: Math.min(64, Math.max(2, Math.round(g))) }),
    setShowGrid: (v: boolean) => set({ showGrid: v }),
    setSnapToGrid: (v: boolean) => set({ snapToGrid: v }),
    setMouseReport: (p: { x: number; y: number } | null) => set({ mouseReport: p }),

    init: async () => {
      try {
        // The reads the first screen needs go out together; a failure is reported as the first
        // failing one in this order. The menus' flags are asked once those have answered.
        const asked = [api.getReport(), api.getProjectPath(), api.isDirty(), api.listConnections(), api.getSubreportKey()];
        for (const p of asked) p.catch(() => {});
        const flags = Promise.allSettled(asked).then(() => Promise.all([api.canUndo(), api.canRedo(), api.hasClipboard()]));
        flags.catch(() => {});
        const report = normaliseReport(await asked[0]);
        const projectPath = String((await asked[1]) ?? "");
        const dirty = !!(await asked[2]);
        // A catalogue that cannot be read (a damaged file) leaves the list empty; the settings
        // notices below say why and offer the way out.
        const connections = ((await asked[3].catch(() => [])) ?? []) as any[];
        const subreportKey = String((await asked[4]) ?? "");
        set({
          report,
          projectPath,
          subreportKey,
          dirty,
          connections,
          selectedConnectionId: preselect(report, connections),
          status: "Ready",
          pasteBandId: firstBandId(report),
          currentThemeId: themeIdOf(report),
        });
        void get().loadSettingsNotices();
        const [u, r, c] = await flags;
        set({ canUndo: !!u, canRedo: !!r, hasClipboard: !!c });
      } catch (e) {
        set({ report: defaultReport(), status: errorText(e) });
      }
    },
    refreshConnections: async () => {
      try {
        set({ connections: ((await api.listConnections()) ?? []) as any[] });
      } catch (e) {
        // A damaged catalogue is offered to be set aside where the list is shown.
        await get().loadSettingsNotices();
        throw e;
      }
    },
    createBlankReport: async (name?: string) => {
      try {
        newDocumentReset(await api.newReport(name || "Untitled Report"), "New blank report");
      } catch (e) {
        set({ status: errorText(e) || "Failed to create report" });
      }
    },
    createFromTemplate: async (id: string, name?: string) => {
      try {
        newDocumentReset(await api.newReportFromTemplate(id, name || "Untitled Report"), "New report from " + id);
        return true;
      } catch (e) {
        set({ status: errorText(e) || "Failed to create report" });
        return false;
      }
    },
    createFromWizard: async (spec: any) => {
      try {
        const r = normaliseReport(await api.buildReportFromWizard(spec));
        const theme = String(r?.themeName ?? "").trim() || String(spec?.themeName ?? "").trim() || "classic";
        newDocumentReset(r, "Created report via wizard", { dirty: true, currentThemeId: theme });
      } catch (e) {
        set({ status: errorText(e) || "Failed to create report from wizard" });
        throw e;
      }
    },
    openReport: async () => {
      const answer = await api.openReport();
      if (!answer) return;
      await applyOpened(answer, "Opened ");
    },
    // After a save that found another program's files (views/frame/sharedFiles.tsx asks):
    // save over them, or open the project as it is on disk.
    saveReportOverwrite: () => save(() => api.saveReportOverwrite()),
    reloadReport: async () => applyOpened(await api.reloadReport(), "Reloaded "),
    loadSettingsNotices: async () => {
      const notices = ((await api.settingsNotices().catch(() => [])) ?? []) as SettingsNotice[];
      set({ settingsNotices: notices });
      return notices;
    },
    // A report read from its project replaces the open one (see views/frame/SubreportBar.tsx).
    applyOpened,
    saveReport: () => save(() => api.saveReport()),
    saveReportAs: async () => {
      await save(() => api.saveReportAs(), true);
    },
    exportJRXML: async () => {
      try {
        await get().syncQueryToBackend();
        // The service answers whether it wrote the files: a cancelled dialog writes none.
        const wrote: boolean = await api.exportJRXML();
        set({ status: wrote ? "JRXML + Jasper exported" : "Export cancelled" });
      } catch (e) {
        set({ status: "Export failed: " + errorText(e) });
      }
    },
    compileReport: async () => {
      set({ status: "Compiling report…" });
      try {
        await get().syncQueryToBackend();
        const result = await api.compileReport();
        if (result && result.ok) {
          // The whole path: a report with unsaved changes compiles outside its project folder.
          const where = result.jasperPath || (await api.getCompiledJasperPath()) || "report.jasper";
          set({ status: "Compiled " + where, reportPreviewError: null });
          return;
        }
        const err: Partial<NonNullable<typeof result.error>> = result?.error ?? {};
        const d = err.errors?.[0];
        let status = "Compile failed";
        if (d?.line && d.line > 0) status += " (line " + d.line + (d.column ? ", col " + d.column : "") + ")";
        set({ status, ...compileFailureState(err, err.message || "Compilation failed", "Compilation failed", get().report, get().reportPreviewParams) });
      } catch (e) {
        set({ status: "Compile failed: " + errorText(e) });
      }
    },

    // Choosing another connection moves the report onto it, or is refused with the reason; the
    // picker then shows the connection the report really runs on.
    // Choosing another connection moves the report onto it, or is refused with the reason; the
    // picker then shows the connection the report really runs on (connectionPick.ts).
    setSelectedConnectionId: async (id: string) => {
      set({ selectedConnectionId: id });
      const { pickConnection } = await import("./connectionPick");
      return pickConnection(id, { set, get, markStale, preselect, syncQueryRequest, bumpQuerySeq: () => void querySeq++ });
    },
    setLocalQuery: async (query: any) => {
      const report = get().report;
      if (!report) return;
      set({ report: { ...report, query }, dirty: true });
      markStale();
      await syncQueryRequest(query, false).catch(() => {});
    },
    // The SQL editor's text as it is typed: the page's query follows each key, the program's copy
    // the pause after it (see flushTyped).
    typeLocalQuery: (query: any) => {
      const report = get().report;
      if (!report) return;
      set({ report: { ...report, query }, dirty: true });
      markStale();
      // An answer still on its way holds an older text.
      querySeq++;
      typed = query;
      clearTimeout(typedTimer);
      typedTimer = setTimeout(() => void flushTyped(), TYPED_SYNC_MS);
    },
    syncQueryToBackend: async () => {
      const q = get().report?.query;
      if (!q) return;
      await syncQueryRequest(q, "service");
    },
    applyQuery: async (query: any) => {
      const was = get().status;
      set({ status: "Compiling query…" });
      // A sync answer still on its way holds the fields from before the apply.
      querySeq++;
      let r: any;
      try {
        r = normaliseReport(await api.updateQuery(query));
      } catch (e) {
        set({ status: was });
        throw e;
      }
      const provider = String(r?.dataSource?.provider ?? "").trim().toLowerCase();
      const kind: Record<string, string> = {
        cassandra: "CQL",
        bigquery: "GoogleSQL",
        duckdb: "DuckDB SQL",
        geoserver: "SQL",
      };
      let status: string;
      if (!reportSQL(r)) status = "Query applied (no SQL generated yet)";
      else if (provider === "geoserver") status = "Query applied — SQL ready for WFS preview";
      else if (kind[provider]) status = "Query applied — " + kind[provider] + " ready for preview";
      else status = "Query applied — SQL ready for preview";
      set({ report: r, dirty: true, preview: null, previewError: "", status });
      markStale();
      await refreshHistoryFlags();
    },
    // The service takes the connection's identifier; a saved connection's record stands for its id.
    loadSchemas: async (connection: any): Promise<string[]> =>
      (((await api.listSchemas(idOf(connection))) ?? []) as any[]).map((s) => (typeof s === "string" ? s : String(s?.name ?? ""))),
    loadTables: async (connection: any, schema: string) => {
      const list = ((await api.listTables(idOf(connection), schema)) ?? []) as any[];
      set((s) => ({ schemaTables: { ...s.schemaTables, [idOf(connection) + ":" + schema]: list } }));
      return list;
    },
    loadColumns: async (connection: any, schema: string, table: string) => {
      const key = idOf(connection) + ":" + schema + "." + table;
      const cached = get().tableColumns[key];
      if (cached) return cached;
      const list = ((await api.listColumns(idOf(connection), schema, table)) ?? []) as any[];
      set((s) => ({ tableColumns: { ...s.tableColumns, [key]: list } }));
      return list;
    },
    runValidation: async () => {
      const issues = ((await api.validateReport()) ?? []) as any[];
      set({
        validationIssues: issues,
        validationOpen: true,
        status: issueCountText(issues) || "No validation warnings",
      });
    },
    fetchSummary: async () => {
      try {
        return await api.reportSummary();
      } catch {
        return null;
      }
    },

    updateElement: (element: any, silent = false) =>
      queued(async () => {
        const r = await (silent ? api.updateElementSilent(element) : api.updateElement(element));
        set({ report: normaliseReport(r), dirty: true });
        markStale();
        if (!silent) await refreshHistoryFlags();
      }),
    updateElementsSilent: (elements: any[]) =>
      queued(async () => {
        if (!elements.length) return;
        const r = await api.updateElementsSilent(elements);
        set({ report: normaliseReport(r), dirty: true });
        markStale();
      }),
    beginGesture: async () => {
      await api.beginGesture();
      await refreshHistoryFlags();
    },
    deleteSelected: withSelection(async (ids) => {
      applyReport(await api.deleteElements(ids));
      set({ ...noSelection, status: "Deleted" });
    }),
    bringForward: withSelection(async (ids) => {
      applyReport(await api.bringElementsForward(ids));
      set({ status: "Brought forward" });
    }),
    sendBackward: withSelection(async (ids) => {
      applyReport(await api.sendElementsBackward(ids));
      set({ status: "Sent backward" });
    }),
    copySelected: withSelection(async (ids) => {
      await api.copyElements(ids);
      set({ hasClipboard: true, clipboard: copied(ids), status: "Copied " + ids.length });
    }),
    cutSelected: withSelection(async (ids) => {
      const clipboard = copied(ids);
      applyReport(await api.cutElements(ids));
      set({ ...noSelection, hasClipboard: true, clipboard, status: "Cut" });
    }),
    paste: async () => {
      if (!get().hasClipboard && !(await api.hasClipboard())) return;
      const s = get();
      const { answer: r, added } = await get().pasteInto(s.pasteBandId ?? firstBandId(s.report));
      set({ report: r, dirty: true, ...noSelection, ...selectionOf(added), status: "Pasted", hasClipboard: true });
      markStale();
      await refreshHistoryFlags();
      await get().maybeSyncTotalScopeForElements(added);
    },
    // Totals placed in a band of another scope: the user may let them follow the band.
    maybeSyncTotalScopeForElements: async (ids: string[]) => {
      if (!ids.length) return;
      const needing = ((await api.totalElementsNeedingScopeSync(ids)) ?? []) as string[];
      if (!needing.length) return;
      if (!window.confirm(totalScopeQuestion(needing.length))) return;
      applyReport(await api.syncTotalElementsToBandDefaults(needing));
      set({ status: "Total scope updated for band" });
      await refreshHistoryFlags();
    },
    undo: async () => {
      const r = normaliseReport(await api.undo());
      set({ report: r, dirty: true, status: "Undo", currentThemeId: themeIdOf(r) });
      markStale();
      await refreshHistoryFlags();
    },
    redo: async () => {
      const r = normaliseReport(await api.redo());
      set({ report: r, dirty: true, status: "Redo", currentThemeId: themeIdOf(r) });
      markStale();
      await refreshHistoryFlags();
    },
    applyPageSize: async (name: string) => {
      applyReport(await api.applyPageSize(name));
      set({ status: "Page size: " + name });
    },
    setSummaryPagination: async (newPage: boolean, withHeaderFooter: boolean) => {
      const r = get().report;
      if (!r) return;
      applyReport(await api.setSummaryPagination(r, newPage, withHeaderFooter));
    },

    loadThemes: async () => {
      const themes = ((await api.listThemes()) ?? []) as any[];
      set({ themes });
      return themes;
    },
    loadTemplates: async () => ((await api.listTemplatesWithPreviews()) ?? []) as any[],
    loadReportStyles: async () => ((await api.getReportStyles()) ?? []) as any[],
    applyTheme: async (id: string) => {
      try {
        const r = await api.applyTheme(id);
        if (!r) throw new Error("ApplyTheme returned empty report for " + id);
        set({
          report: normaliseReport(r),
          dirty: true,
          currentThemeId: id,
          themePreview: null,
          status: "Applied theme: " + id,
          mainTab: "design",
          rightInspectorTab: "styles",
          ...previewInitial(),
        });
        await refreshHistoryFlags();
      } catch (e) {
        set({ status: "Failed to apply theme: " + errorText(e) });
        throw e;
      }
    },
  };
}

export type Actions = ReturnType<typeof actions>;
export type Store = State & Actions;

export function makeStore() {
  return createStore<Store>()((set, get) => {
    // An answer that replaces the report keeps the old objects of elements equal by value.
    const keeping: Set = (p) =>
      set((s) => {
        const part = typeof p === "function" ? p(s) : p;
        return part.report && s.report ? { ...part, report: keepEqualParts(s.report, part.report) } : part;
      });
    return { ...initialState(), ...actions(keeping, get) };
  });
}

export const store = makeStore();

export function useDesigner<T>(select: (s: Store) => T): T {
  return useStore(store, select);
}

// Actions views call without a handler of their own report failures in the status bar.
export function reportFailure(e: unknown): void {
  store.getState().setStatus(errorText(e) || "The operation failed");
}

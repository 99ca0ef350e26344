import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { noticeKey, store, useDesigner, reportFailure, type DataPane, type MainTab } from "../../store/store";
import { transport } from "../../bridge/transport";
import { EmptyState } from "../../kit/basic";
import { Guard } from "../../kit/guard";
import { useEdgeDrag } from "../../kit/edgeDrag";
import { MenuButton, MenuItem, useEscapeClosesMenus, type FocusAt } from "../../kit/menus";
import { pageCountText, pageDescription, selectionText } from "../../logic/status";
import "./styles";
import { PointerReadout } from "../design/PointerReadout";
import { Explorer } from "../data/explorer/Explorer";
import { preloadSqlMode, QueryPane } from "../data/query/QueryPane";
import { deferredView } from "../lazy/load";
import "./frame.css";

// The start-up script holds what the first screen needs (the Data tab's explorer and query
// pane); the other tabs, panes and dialogs load apart and are fetched once the page is ready.
const TemplateDialog = deferredView(() => import("../templates/TemplateDialog").then((m) => m.TemplateDialog));
const ReportWizard = deferredView(() => import("../wizards/ReportWizard").then((m) => m.ReportWizard));
const DesignTab = deferredView(() => import("../design/DesignTab").then((m) => m.DesignTab));
const PreviewTab = deferredView(() => import("../preview/PreviewTab").then((m) => m.PreviewTab));
const ParametersPane = deferredView(() => import("../data/DataPanes").then((m) => m.ParametersPane));
const DataPreviewPane = deferredView(() => import("../data/DataPanes").then((m) => m.DataPreviewPane));
const AnalysisPane = deferredView(() => import("../data/analysis/AnalysisPane").then((m) => m.AnalysisPane));
// Shows itself only while one of the project's sub-reports is open.
const SubreportBar = deferredView(() => import("./SubreportBar").then((m) => m.SubreportBar));
const DatasetsPane = deferredView(() => import("../data/datasets/DatasetsPane").then((m) => m.DatasetsPane));
// The frame's own dialogs, with the kit's dialog code.
const WelcomeDialog = deferredView(() => import("./dialogs").then((m) => m.WelcomeDialog));
const AboutDialog = deferredView(() => import("./dialogs").then((m) => m.AboutDialog));
const DiscardDialog = deferredView(() => import("./dialogs").then((m) => m.DiscardDialog));

function preloadViews(): Promise<unknown> {
  return Promise.all([DesignTab, PreviewTab, ParametersPane, DataPreviewPane, AnalysisPane, DatasetsPane, TemplateDialog, ReportWizard,
    WelcomeDialog, AboutDialog, DiscardDialog]
    .map((v) => v.preload()).concat(preloadSqlMode()));
}

// Fetches the views that load apart once the first screen is drawn and the page is idle (where
// the browser offers idle callbacks).
function usePreloadedViews() {
  useEffect(() => {
    if (typeof requestIdleCallback !== "function") return;
    const id = requestIdleCallback(() => void preloadViews(), { timeout: 1000 });
    return () => cancelIdleCallback(id);
  }, []);
}

const ExpressionBuilder = lazy(() => import("../expressions/ExpressionBuilder"));
const ConnectionManager = lazy(() => import("../connections/ConnectionManager"));
const MapWizardDialog = lazy(() => import("../map/MapWizardDialog"));

const SharedFileDialogs = lazy(() => import("./sharedFiles"));

// The save conflict and the settings notices load the first time one is to be shown.
function SharedFileDialogsHost() {
  const wanted = useDesigner((x) => !!x.saveConflict || x.settingsNotices.some((n) => !x.settingsNoticesShown.includes(noticeKey(n))));
  const [used, setUsed] = useState(false);
  useEffect(() => {
    if (wanted) setUsed(true);
  }, [wanted]);
  return wanted || used ? <Suspense fallback={null}><SharedFileDialogs /></Suspense> : null;
}

const Wizards = lazy(() => import("../wizards/index"));
const WIZARD_FLAGS = [
  "groupWizardOpen", "aggregateWizardOpen", "totalWizardOpen", "calculatedFieldDialogOpen", "summaryExpressionDialogOpen",
  "tableWizardOpen", "chartWizardOpen", "crosstabWizardOpen", "frequencyTableWizardOpen", "subreportWizardOpen",
] as const;

// The dialogs' and wizards' code loads the first time one of them opens, and stays.
function WizardsHost() {
  const any = useDesigner((x) => WIZARD_FLAGS.some((f) => x[f]));
  const [used, setUsed] = useState(false);
  useEffect(() => {
    if (any) setUsed(true);
  }, [any]);
  return any || used ? <Suspense fallback={null}><Wizards /></Suspense> : null;
}

// The builder's code loads the first time it opens.
function ExpressionBuilderHost() {
  const open = useDesigner((x) => x.expressionBuilderOpen);
  return open ? <Suspense fallback={null}><ExpressionBuilder /></Suspense> : null;
}

// The map dialog's code loads the first time the Map tool is placed.
function MapWizardHost() {
  const open = useDesigner((x) => x.mapWizardOpen);
  return open ? <Suspense fallback={null}><MapWizardDialog /></Suspense> : null;
}

// The frame's dialogs, the template dialog and the report wizard mount the first time they open, and stay.
function OnceOpened({ open, children }: { open: boolean; children: ReactNode }) {
  const [used, setUsed] = useState(false);
  useEffect(() => {
    if (open) setUsed(true);
  }, [open]);
  return open || used ? <Suspense fallback={null}>{children}</Suspense> : null;
}

function TemplateDialogHost() {
  const open = useDesigner((x) => x.newReportDialogOpen);
  return <OnceOpened open={open}><TemplateDialog /></OnceOpened>;
}

function WelcomeHost() {
  const open = useDesigner((x) => x.welcomeDialogOpen);
  return <OnceOpened open={open}><WelcomeDialog /></OnceOpened>;
}

function AboutHost() {
  const open = useDesigner((x) => x.aboutOpen);
  return <OnceOpened open={open}><AboutDialog /></OnceOpened>;
}

function DiscardHost() {
  const open = useDesigner((x) => !!x.discardPrompt);
  return <OnceOpened open={open}><DiscardDialog /></OnceOpened>;
}

function ReportWizardHost() {
  const open = useDesigner((x) => x.reportWizardOpen);
  return <OnceOpened open={open}><ReportWizard /></OnceOpened>;
}

function ConnectionManagerSlot() {
  const shown = useDesigner((x) => x.showConnectionManager);
  return shown ? <Suspense fallback={null}><ConnectionManager /></Suspense> : null;
}

const TABS: [MainTab, string][] = [["data", "Data"], ["design", "Design"], ["preview", "Preview"]];
const PANES: [DataPane, string][] = [
  ["query", "Query Builder"], ["analysis", "Analysis Builder"], ["datasets", "Custom Datasets"],
  ["parameters", "Parameters"], ["preview", "Data Preview"],
];

// Every menu and toolbar action: a failed call always ends in the status bar.
const run = (fn: () => unknown) => () => {
  try {
    Promise.resolve(fn()).catch(reportFailure);
  } catch (e) {
    reportFailure(e);
  }
};
const s = () => store.getState();
const toPane = (pane: DataPane) => run(() => {
  s().setMainTab("data");
  s().setDataPane(pane);
});
// The pane runs the query when it opens; asked again while it is shown, the query runs again.
const previewData = run(() => {
  const shown = s().mainTab === "data" && s().dataPane === "preview";
  s().setMainTab("data");
  s().setDataPane("preview");
  if (shown) return s().runPreview();
});

// New and Open replace the report: unsaved changes are asked about first.
const newReport = () => s().unlessUnsaved(() => s().setWelcomeDialogOpen(true));
const openReport = () => s().unlessUnsaved(() => s().openReport());
// Exit ends the program; the page then says so, since a browser tab cannot close itself.
// The answer to the close can be lost when the program ends first; its "host:quit" says so.
const exit = () => s().unlessUnsaved(async () => {
  transport().on("host:quit", () => s().setEnded());
  try {
    await transport().closeWindow();
  } catch {
    return;
  }
  s().setEnded();
});

type Item = { label: string; act?: () => void; disabled?: boolean } | "sep";

// The menu bar is one Tab stop: ArrowLeft and ArrowRight move between its titles (and between
// open menus), Enter, Space or an arrow opens one.
function MenuBar() {
  const canUndo = useDesigner((x) => x.canUndo);
  const canRedo = useDesigner((x) => x.canRedo);
  const hasClipboard = useDesigner((x) => x.hasClipboard);
  const hasSelection = useDesigner((x) => x.selectedElementIds.length > 0);
  const [stop, setStop] = useState(0);
  const [open, setOpenState] = useState<{ index: number; focusAt: FocusAt | null }>({ index: -1, focusAt: null });
  const bar = useRef<HTMLDivElement>(null);
  const menus: [string, Item[]][] = [
    ["File", [
      { label: "New Report…", act: run(newReport) },
      { label: "Open…", act: run(openReport) },
      { label: "Save", act: run(() => s().saveReport()) },
      { label: "Save As…", act: run(() => s().saveReportAs()) },
      "sep",
      { label: "Export JRXML + Jasper…", act: run(() => s().exportJRXML()) },
      { label: "Compile Report", act: run(() => s().compileReport()) },
      "sep",
      { label: "Exit", act: run(exit) },
    ]],
    ["Edit", [
      { label: "Undo", act: run(() => s().undo()), disabled: !canUndo },
      { label: "Redo", act: run(() => s().redo()), disabled: !canRedo },
      "sep",
      { label: "Cut", act: run(() => s().cutSelected()), disabled: !hasSelection },
      { label: "Copy", act: run(() => s().copySelected()), disabled: !hasSelection },
      { label: "Paste", act: run(() => s().paste()), disabled: !hasClipboard },
      { label: "Delete", act: run(() => s().deleteSelected()), disabled: !hasSelection },
    ]],
    ["Data", [
      { label: "Connection Manager…", act: run(() => s().setShowConnectionManager(true)) },
      { label: "Query Builder", act: toPane("query") },
      { label: "Analysis Builder", act: toPane("analysis") },
      { label: "Custom Datasets", act: toPane("datasets") },
      { label: "Parameter Manager", act: toPane("parameters") },
      { label: "Data Preview", act: previewData },
    ]],
    ["View", TABS.map(([tab, label]) => ({ label, act: run(() => s().setMainTab(tab)) }))],
    ["Help", [{ label: "About Orvane Report Designer", act: run(() => s().setAboutOpen(true)) }]],
  ];
  const titleAt = (i: number) => bar.current?.querySelectorAll<HTMLElement>(".menu-title")[i];
  const side = (i: number, dir: 1 | -1) => {
    const to = (i + dir + menus.length) % menus.length;
    setStop(to);
    titleAt(to)?.focus();
    return to;
  };
  return (
    <div className="menubar" role="menubar" aria-label="Main menu" ref={bar}>
      {menus.map(([title, items], i) => (
        <MenuButton key={title} kind="menu" inBar label={title} tabIndex={i === stop ? 0 : -1}
          open={open.index === i} focusAt={open.index === i ? open.focusAt : null}
          setOpen={(on, focusAt) => {
            setStop(i);
            setOpenState((o) => (on ? { index: i, focusAt: focusAt ?? null } : o.index === i ? { index: -1, focusAt: null } : o));
          }}
          onSide={(dir) => setOpenState({ index: side(i, dir), focusAt: "first" })}
          onTitleKey={(e) => {
            const dir = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
            if (dir) {
              e.preventDefault();
              const to = side(i, dir);
              if (open.index >= 0) setOpenState({ index: to, focusAt: null });
            } else if (e.key === "Home" || e.key === "End") {
              e.preventDefault();
              const to = e.key === "Home" ? 0 : menus.length - 1;
              setStop(to);
              titleAt(to)?.focus();
            }
          }}>
          {items.map((it, j) => (it === "sep" ? <div key={j} className="menu-sep" role="separator" />
            : <MenuItem key={j} label={it.label} disabled={it.disabled} act={() => it.act?.()} />))}
        </MenuButton>
      ))}
    </div>
  );
}

function Toolbar() {
  const tab = useDesigner((x) => x.mainTab);
  return (
    <div className="toolbar">
      <button onClick={run(newReport)}>New</button>
      <button onClick={run(() => s().openReportWizard())}>New Report Wizard</button>
      <button onClick={run(openReport)}>Open</button>
      <button onClick={run(() => s().saveReport())}>Save</button>
      <div className="sep" />
      <button onClick={run(() => s().setShowConnectionManager(true))}>Connections</button>
      <button onClick={previewData}>Preview Data</button>
      <button onClick={run(() => s().openThemeBrowser())}>Theme</button>
      <div className="sep" />
      {TABS.map(([t, label]) => (
        <button key={t} className={t === tab ? "current" : ""} data-tab={t} onClick={run(() => s().setMainTab(t))}>
          {label}
        </button>
      ))}
    </div>
  );
}

export const clampExplorer = (w: number) => Math.min(480, Math.max(180, w));

function DataTab() {
  const pane = useDesigner((x) => x.dataPane);
  const [width, startDrag] = useEdgeDrag(260, clampExplorer, 1);
  return (
    <div className="data-tab">
      <div className="explorer" style={{ width }} data-testid="explorer"><Guard what="Explorer"><Explorer /></Guard></div>
      <div className="explorer-handle" onMouseDown={startDrag} />
      <div className="data-main">
        <div className="panebar">
          {PANES.map(([p, label]) => (
            <button key={p} className={p === pane ? "current" : ""} onClick={() => s().setDataPane(p)}>{label}</button>
          ))}
        </div>
        <div className="pane" data-pane={pane}>
          <Guard key={pane} what={(PANES.find(([p]) => p === pane)?.[1] ?? "Data") + " pane"}>
          <Suspense fallback={null}>
            {pane === "query" && <QueryPane />}
            {pane === "analysis" && <AnalysisPane />}
            {pane === "datasets" && <DatasetsPane />}
            {pane === "parameters" && <ParametersPane />}
            {pane === "preview" && <DataPreviewPane />}
          </Suspense>
          </Guard>
        </div>
      </div>
    </div>
  );
}

function Content() {
  const tab = useDesigner((x) => x.mainTab);
  return (
    <Guard key={tab} what={(TABS.find(([t]) => t === tab)?.[1] ?? "This") + " tab"}>
      {tab === "data" ? <DataTab /> : <Suspense fallback={null}>{tab === "design" ? <DesignTab /> : <PreviewTab />}</Suspense>}
    </Guard>
  );
}

// A dialog that fails while drawing itself floats its note over the page; Close clears its flags.
function DialogGuard({ what, close, children }: { what: string; close: () => void; children: ReactNode }) {
  return <Guard what={what} floating onClose={close}>{children}</Guard>;
}

const closeWizards = () => store.setState(Object.fromEntries(WIZARD_FLAGS.map((f) => [f, false])));

function StatusBar() {
  // Only what the bar shows, so the bar stays still while other parts of the store change.
  const x = useDesigner(useShallow((st) => ({
    mainTab: st.mainTab, status: st.status, reportPreviewStatus: st.reportPreviewStatus, page: st.report?.page,
    zoom: st.zoom, selected: st.selectedElementId ? st.report?.elements?.[st.selectedElementId] ?? null : null,
    reportPreviewPageCount: st.reportPreviewPageCount, hasPDF: !!st.reportPreviewPDF, name: st.report?.name,
    dirty: st.dirty, projectPath: st.projectPath,
  })));
  const selected = x.selected;
  const left = x.mainTab === "preview" && x.reportPreviewStatus ? x.reportPreviewStatus : x.status;
  return (
    <div className="statusbar">
      <span className="left" data-testid="status">{left}</span>
      {x.mainTab === "design" && (
        <>
          <span>{pageDescription(x.page)}</span>
          <span>{Math.round(x.zoom * 100)}%</span>
          <span>{selectionText(selected)}</span>
          <PointerReadout />
        </>
      )}
      {x.mainTab === "preview" && <span>{pageCountText(x.reportPreviewPageCount, x.hasPDF)}</span>}
      <span id="report-name" data-testid="report-name">{x.name || "Untitled"}</span>
      <span data-testid="dirty">{x.dirty ? "● Modified" : "Saved"}</span>
      <span className="path">{x.projectPath || "No project path"}</span>
    </div>
  );
}

function Ended() {
  return (
    <div className="frame-ended" data-testid="ended">
      <EmptyState title="Orvane Report Designer has ended" description="You can close this tab." />
    </div>
  );
}

export function Frame() {
  useEscapeClosesMenus();
  usePreloadedViews();
  useEffect(() => void import("../../kit/focus").then((m) => m.keepFocus()), []);
  const ended = useDesigner((x) => x.ended);
  const dirty = useDesigner((x) => x.dirty);
  const name = useDesigner((x) => x.report?.name);
  useEffect(() => {
    document.title = (name ? name + (dirty ? " •" : "") + " — " : "") + "Orvane Report Designer";
  }, [name, dirty]);
  const onBeforeUnload = useCallback((e: BeforeUnloadEvent) => {
    if (!store.getState().dirty) return;
    e.preventDefault();
    e.returnValue = "";
  }, []);
  useEffect(() => {
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
  }, [onBeforeUnload]);
  if (ended) return <Ended />;
  return (
    <div className="frame" data-testid="frame">
      <MenuBar />
      <Toolbar />
      <Suspense fallback={null}><SubreportBar /></Suspense>
      <div className="content"><Content /></div>
      <StatusBar />
      <DialogGuard what="Welcome dialog" close={() => s().setWelcomeDialogOpen(false)}><WelcomeHost /></DialogGuard>
      <DialogGuard what="About dialog" close={() => s().setAboutOpen(false)}><AboutHost /></DialogGuard>
      <DialogGuard what="New report dialog" close={() => s().setNewReportDialogOpen(false)}><TemplateDialogHost /></DialogGuard>
      <DialogGuard what="Report wizard" close={() => s().setReportWizardOpen(false)}><ReportWizardHost /></DialogGuard>
      <DialogGuard what="Wizard" close={closeWizards}><WizardsHost /></DialogGuard>
      <DialogGuard what="Map wizard" close={() => s().setMapWizardOpen(false)}><MapWizardHost /></DialogGuard>
      <DialogGuard what="Expression builder" close={() => s().closeExpressionBuilder()}><ExpressionBuilderHost /></DialogGuard>
      <DialogGuard what="Connection manager" close={() => s().setShowConnectionManager(false)}><ConnectionManagerSlot /></DialogGuard>
      {/* Last, so that the question stands over the dialog that asked it (the report wizard). */}
      <DiscardHost />
      <SharedFileDialogsHost />
    </div>
  );
}

import { Suspense, useCallback, useEffect, useRef, useState } from "react";
import { reportFailure, store, useDesigner } from "../../store/store";
import { hasVisibleParameters } from "../../store/preview";
import { reportSQL } from "../../store/report";
import { pagesText, type PromptValue } from "../../logic/preview/values";
import { diagnosticBadge, errorTitle, zoomIn, zoomOut, zoomText } from "../../logic/preview/view";
import { defaultValueOf } from "../../logic/preview/prompt";
import type { Fit } from "../lazy/PdfViewer";
import { usePdfViewer } from "../lazy/load";
import type { PdfRenderer } from "../lazy/renderer";
import { ParamPrompt } from "./ParamPrompt";
import { Glyph } from "../../kit/icons";
import "./preview.css";

const s = () => store.getState();

// Prompt values for the parameters that are not hidden: those last entered, else each one's default.
function promptStart(report: any, last: Record<string, PromptValue>): Record<string, PromptValue> {
  const out: Record<string, PromptValue> = {};
  for (const p of report?.parameters ?? []) {
    if (p.hidden) continue;
    out[p.name] = last[p.name] ?? defaultValueOf(p);
  }
  return out;
}

// The Preview tab: the report as the real runtime printed it, page by page.
export function PreviewTab({ renderer }: { renderer?: PdfRenderer }) {
  const pdf = useDesigner((x) => x.reportPreviewPDF);
  const error = useDesigner((x) => x.reportPreviewError);
  const loading = useDesigner((x) => x.reportPreviewLoading);
  const stale = useDesigner((x) => x.reportPreviewStale);
  const status = useDesigner((x) => x.reportPreviewStatus);
  const count = useDesigner((x) => x.reportPreviewPageCount);
  const notice = useDesigner((x) => x.reportPreviewNotice);
  const report = useDesigner((x) => x.report);
  const [page, setPage] = useState(1);
  const [zoom, setZoom] = useState(1);
  const [fit, setFit] = useState<Fit>("none");
  const [prompt, setPrompt] = useState<Record<string, PromptValue> | null>(null);
  const last = useRef<Record<string, PromptValue>>({});
  const PdfViewer = usePdfViewer(!renderer);

  useEffect(() => {
    const answer = s().enterPreviewTab();
    if (answer === "prompt") setPrompt(promptStart(s().report, {}));
  }, []);
  // A new PDF starts on its first page.
  useEffect(() => setPage(1), [pdf]);

  // A report that printed nothing keeps its counters at 0 and says why in the page area.
  const pages = pdf ? Math.max(0, count) : 0;
  const shown = pages > 0 ? Math.min(Math.max(1, page), pages) : 0;
  const empty = !!pdf && pages === 0;
  const refresh = () => {
    if (hasVisibleParameters(s().report)) setPrompt(promptStart(s().report, last.current));
    else s().refreshReportPreview({}, true).catch(reportFailure);
  };
  const submit = (values: Record<string, PromptValue>) => {
    last.current = values;
    setPrompt(null);
    s().refreshReportPreview(values, true).catch(reportFailure);
  };
  const zoomBy = (f: (z: number) => number) => {
    setFit("none");
    setZoom(f);
  };
  const onFitZoom = useCallback((z: number) => setZoom(z), []);

  const noPdf = !pdf || empty;
  return (
    <div className="preview-tab" data-testid="preview-tab"
      onWheel={(e) => {
        if (!e.ctrlKey || noPdf) return;
        e.preventDefault();
        zoomBy(e.deltaY < 0 ? zoomIn : zoomOut);
      }}>
      <div className="preview-toolbar" role="toolbar">
        {/* Busy, not disabled: it keeps the focus the parameter prompt gives back to it. */}
        <button title="Refresh" aria-disabled={loading || undefined} onClick={loading ? undefined : refresh}>Refresh</button>
        <span className="sep" />
        <button title="First Page" disabled={noPdf || shown <= 1} onClick={() => setPage(1)}>«</button>
        <button title="Previous Page" disabled={noPdf || shown <= 1} onClick={() => setPage(shown - 1)}><Glyph name="chevron-left" /></button>
        <span data-testid="page-of">Page {shown} / {pages}</span>
        <button title="Next Page" disabled={noPdf || shown >= pages} onClick={() => setPage(shown + 1)}><Glyph name="chevron-right" /></button>
        <button title="Last Page" disabled={noPdf || shown >= pages} onClick={() => setPage(pages)}>»</button>
        <span className="sep" />
        <button title="Zoom Out" disabled={noPdf} onClick={() => zoomBy(zoomOut)}>−</button>
        <span data-testid="zoom">{zoomText(zoom)}</span>
        <button title="Zoom In" disabled={noPdf} onClick={() => zoomBy(zoomIn)}>+</button>
        <button title="Fit Width" disabled={noPdf} onClick={() => setFit("width")}>Fit Width</button>
        <button title="Fit Page" disabled={noPdf} onClick={() => setFit("page")}>Fit Page</button>
        <span className="sep" />
        <button title="Printing is not available yet" disabled>Print</button>
      </div>
      {stale && pdf && !loading && (
        <div className="preview-stale" role="status">
          <span>The report has changed. Refresh Preview?</span>
          <button onClick={() => s().dismissPreviewStale()}>Keep Current</button>
          <button className="primary" onClick={refresh}>Refresh Preview</button>
        </div>
      )}
      {notice && pdf && !error && (
        <div className="preview-notice" role="status" data-testid="preview-notice">{notice}</div>
      )}
      <div className="preview-content" data-key-scroll="Pages">
        {error ? (
          <ErrorPanel error={error} />
        ) : empty ? (
          <div className="preview-hint" data-testid="preview-no-pages">{noPagesText(report)}</div>
        ) : pdf ? (
          PdfViewer && <Suspense fallback={null}>
            <PdfViewer pdf={pdf} page={shown} zoom={zoom} fit={fit} onFitZoom={onFitZoom} renderer={renderer} />
          </Suspense>
        ) : (
          <div className="preview-hint">Switch to Preview or click Refresh to render the report as PDF.</div>
        )}
        {loading && <div className="preview-veil">Generating preview…</div>}
      </div>
      <div className="preview-footer">
        <span>{status || "Preview"}</span>
        <span>{(pdf ? pagesText(pages) : "No PDF") + " · Ctrl+scroll to zoom"}</span>
      </div>
      {prompt && report && (
        <ParamPrompt parameters={report.parameters} initial={prompt} onCancel={() => setPrompt(null)} onSubmit={submit} />
      )}
    </div>
  );
}

function noPagesText(report: any): string {
  return reportSQL(report)
    ? "The report printed no pages: its query returned no rows."
    : "The report printed no pages: it has no data source.";
}

function ErrorPanel({ error }: { error: NonNullable<ReturnType<typeof store.getState>["reportPreviewError"]> }) {
  const [details, setDetails] = useState(false);
  return (
    <div className="preview-error" data-testid="preview-error">
      <div className="title">{errorTitle(error.category)}</div>
      <div className="message">{error.message}</div>
      {error.diagnostics.filter((d) => d.message).map((d, i) => d.elementId && s().report?.elements?.[d.elementId] ? (
        // A problem of an element opens the design with that element selected.
        <button key={i} type="button" className="diagnostic owned" data-testid="diagnostic-element" title="Select this element"
          onClick={() => {
            s().setMainTab("design");
            s().selectElement(d.elementId!);
          }}>
          <span className="badge">{diagnosticBadge(d)}</span> {d.message}
        </button>
      ) : (
        <div key={i} className="diagnostic">
          <span className="badge">{diagnosticBadge(d)}</span> {d.message}
        </div>
      ))}
      {error.stackTrace && (
        <>
          <button onClick={() => setDetails(!details)}>{details ? "Hide Details" : "View Details"}</button>
          {details && <pre className="stack" data-key-scroll="Details">{error.stackTrace}</pre>}
        </>
      )}
    </div>
  );
}

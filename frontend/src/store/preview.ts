// The Preview tab's state and the query preview, as a slice of the central store.
import { api } from "../bridge/api";
import { reportConnectionRef, resolveConnection } from "../bridge/connections";
import { previewFingerprint } from "../logic/preview/fingerprint";
import { defaultExpression, loadPdf, isMultiple, pagesText, typedParams, valueItems, type PromptValue } from "../logic/preview/values";
import { errorText, reportSQL } from "./report";

export interface PreviewError {
  category: string;
  message: string;
  diagnostics: { line?: number; column?: number; message: string; elementId?: string }[];
  stackTrace: string;
}

export const previewInitial = () => ({
  reportPreviewPDF: null as Uint8Array | null,
  reportPreviewError: null as PreviewError | null,
  reportPreviewLoading: false,
  reportPreviewPageCount: 0,
  reportPreviewStale: false,
  reportPreviewStatus: "",
  reportPreviewFingerprint: "",
  reportPreviewParams: {} as Record<string, PromptValue>,
  // What the PDF leaves out of the data (its rows stopped at the preview's cap), as the answer says it.
  reportPreviewNotice: "",
});

type PreviewState = ReturnType<typeof previewInitial> & {
  report: any;
  connections: any[];
  status: string;
  preview: any;
  previewError: string;
};
type Set = (p: any) => void;
type Get = () => PreviewState & { syncQueryToBackend: () => Promise<void>; markPreviewStaleIfNeeded: () => void };

// The diagnostics of a compile or preview error; the service sends them as "errors". A missing
// message is the fallback text.
const diagnosticsOf = (err: any, fallback: string) =>
  (Array.isArray(err?.errors) ? err.errors : []).map((d: any) => ({ ...d, message: d?.message || fallback }));

// The error record of a failed compile, shown in the Preview tab's panel.
export function compileFailureState(err: any, message: string, diagnosticFallback: string, report: any, params: Record<string, PromptValue>) {
  return {
    // Remembered so that showing the error in the Preview tab does not start a preview over it.
    reportPreviewFingerprint: previewFingerprint(report, params),
    mainTab: "preview" as const,
    reportPreviewError: {
      category: err?.category || "compilation",
      message,
      diagnostics: diagnosticsOf(err, diagnosticFallback),
      stackTrace: String(err?.stackTrace ?? ""),
    },
    reportPreviewPDF: null,
    reportPreviewPageCount: 0,
    reportPreviewNotice: "",
    reportPreviewStatus: "Compilation failed",
  };
}

export const hasVisibleParameters = (report: any) => (report?.parameters ?? []).some((p: any) => !p.hidden);

// Values the query preview runs with: the parameters' defaults. A multiple selection goes as its
// list, so a value such as "Smith, John" stays one value. An expression is no value: it is left out.
export function defaultQueryValues(report: any): Record<string, string | string[]> {
  const out: Record<string, string | string[]> = {};
  for (const p of report?.parameters ?? []) {
    if (defaultExpression(p)) continue;
    if (isMultiple(p) && Array.isArray(p.defaultValues) && p.defaultValues.length) out[p.name] = valueItems(p.defaultValues);
    else if (p.defaultValue !== undefined && p.defaultValue !== null) out[p.name] = String(p.defaultValue);
  }
  return out;
}

export function previewActions(set: Set, get: Get) {
  // A preview answer applies only when no newer preview started after it.
  let previewSeq = 0;
  const current = (params: Record<string, PromptValue>) => previewFingerprint(get().report, params);

  const refreshReportPreview = async (values: Record<string, PromptValue> = {}, force = false) => {
    const s = get();
    const merged = { ...s.reportPreviewParams, ...values };
    const fingerprint = previewFingerprint(s.report, merged);
    if (!force && s.reportPreviewPDF && fingerprint === s.reportPreviewFingerprint) return;
    const seq = ++previewSeq;
    set({
      reportPreviewLoading: true,
      reportPreviewError: null,
      reportPreviewStale: false,
      reportPreviewStatus: "Generating preview…",
      status: "Generating preview…",
      reportPreviewParams: merged,
    });
    let done = { reportPreviewLoading: false, reportPreviewFingerprint: fingerprint, reportPreviewParams: merged };
    const failed = (error: PreviewError) => ({
      ...done, reportPreviewPDF: null, reportPreviewPageCount: 0, reportPreviewError: error, reportPreviewNotice: "",
      reportPreviewStatus: "Preview failed", status: "Preview failed",
    });
    let next: any;
    try {
      await get().syncQueryToBackend();
      // The service's answer to the query sync replaces the report copy (it fills in the connection's
      // name, for one); the runtime prints that copy, so the result is stored with its fingerprint.
      done = { ...done, reportPreviewFingerprint: previewFingerprint(get().report, merged) };
      const result = await api.previewReport(typedParams(get().report, merged));
      if (!result?.ok) {
        const err: Partial<NonNullable<typeof result.error>> = result?.error ?? {};
        const message = err.message || "Preview failed";
        next = failed({
          category: err.category || "runtime",
          message,
          diagnostics: diagnosticsOf(err, message),
          stackTrace: String(err.stackTrace ?? ""),
        });
      } else {
        const count = Number(result.pageCount) || 0;
        const notice = String(result.notice ?? "");
        const said = notice ? " · " + notice : "";
        const pdf = await loadPdf(result);
        next = {
          ...done, reportPreviewPDF: pdf, reportPreviewPageCount: count, reportPreviewError: null,
          reportPreviewStale: false, reportPreviewNotice: notice,
          reportPreviewStatus: "Preview ready · " + pagesText(count) + said, status: "Preview ready" + said,
        };
      }
    } catch (e) {
      next = failed({ category: "runtime", message: errorText(e), diagnostics: [], stackTrace: "" });
    }
    // Nor when the preview state was reset meanwhile (another report opened): that report's
    // preview has not run, and the ended run's answer is not about it.
    if (seq !== previewSeq || !get().reportPreviewLoading) return;
    set(next);
    // An edit made while the preview ran leaves the new PDF stale.
    get().markPreviewStaleIfNeeded();
  };

  return {
    markPreviewStaleIfNeeded: () => {
      const s = get();
      if (s.reportPreviewPDF && !s.reportPreviewStale && current(s.reportPreviewParams) !== s.reportPreviewFingerprint) {
        set({ reportPreviewStale: true });
      }
    },
    dismissPreviewStale: () => set({ reportPreviewStale: false }),
    enterPreviewTab: (): "reuse" | "prompt" | "generate" => {
      get().markPreviewStaleIfNeeded();
      const s = get();
      if (s.reportPreviewLoading) return "reuse";
      if (s.reportPreviewPDF) {
        if (current(s.reportPreviewParams) !== s.reportPreviewFingerprint) set({ reportPreviewStale: true });
        return "reuse";
      }
      // A compile failure just shown stays until the report changes.
      const compileFailed = s.reportPreviewError && s.reportPreviewStatus === "Compilation failed";
      if (compileFailed && current(s.reportPreviewParams) === s.reportPreviewFingerprint) return "reuse";
      if (hasVisibleParameters(s.report)) return "prompt";
      void refreshReportPreview({}, true);
      return "generate";
    },
    refreshReportPreview,
    runPreview: async () => {
      const { report, connections } = get();
      const sql = reportSQL(report);
      if (!report || !sql) {
        set({ preview: null, previewError: "", status: "No query has been defined." });
        return;
      }
      const resolution = resolveConnection(connections ?? [], reportConnectionRef(report));
      if (!resolution.executionId) {
        const message = resolution.message || "Connection unavailable";
        set({ preview: null, previewError: message, status: message });
        return;
      }
      set({ status: "Running preview…", previewError: "" });
      try {
        const result = await api.previewQuery(resolution.executionId, sql, defaultQueryValues(report));
        set({ preview: result, status: "Preview: " + (result?.rows?.length ?? 0) + " rows" });
      } catch (e) {
        set({ preview: null, previewError: errorText(e) || "Preview failed", status: "Preview failed" });
      }
    },
  };
}

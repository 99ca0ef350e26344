import { lazy, Suspense } from "react";

const PdfViewer = lazy(() => import("../lazy/PdfViewer"));

// The Preview tab: the report as the real runtime printed it.
export function PreviewTab() {
  return (
    <div className="preview-tab" data-testid="preview-tab">
      <Suspense fallback={null}><PdfViewer /></Suspense>
    </div>
  );
}

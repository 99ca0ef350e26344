import { lazy, useEffect, useState, type ComponentProps, type ComponentType } from "react";

// The page view's code comes in two pieces, the viewer and pdf.js with its worker. Both start
// loading when the Preview tab opens, so a PDF that arrives finds them ready: drawn at once
// rather than after fetching and starting them, and without a suspended render in between.
type Viewer = ComponentType<ComponentProps<typeof import("./PdfViewer").default>>;

let loaded: Viewer | null = null;
let loading: Promise<Viewer> | null = null;

function loadViewer(): Promise<Viewer> {
  loading ??= import("./PdfViewer").then(
    (m) => (loaded = m.default),
    (e) => {
      loading = null;
      throw e;
    },
  );
  return loading;
}

// Used only when the viewer failed to load: it tries again and reports through Suspense.
const LazyViewer = lazy(() => import("./PdfViewer"));

// The viewer once loaded (null until then). withPdfjs starts pdf.js and its worker too; a test
// that brings its own renderer leaves it off.
export function usePdfViewer(withPdfjs: boolean): Viewer | null {
  const [viewer, setViewer] = useState<Viewer | null>(() => loaded);
  useEffect(() => {
    if (withPdfjs) import("./pdfjs").then((m) => m.startWorker(), () => {});
    if (viewer) return;
    let live = true;
    loadViewer().then(
      (v) => live && setViewer(() => v),
      () => live && setViewer(() => LazyViewer),
    );
    return () => {
      live = false;
    };
  }, []);
  return viewer;
}

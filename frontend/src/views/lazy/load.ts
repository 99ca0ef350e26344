import { createElement, lazy, useEffect, useState, type ComponentProps, type ComponentType } from "react";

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

// A view whose code is kept out of the start-up script. Once its code is in it draws at once, as
// a view of the start-up script would; before that it suspends (the caller gives the Suspense).
// preload() fetches the code ahead of use, so the first opening finds it ready.
export interface DeferredView<P> {
  (props: P): ReturnType<typeof createElement>;
  preload(): Promise<void>;
}

export function deferredView<P extends object>(load: () => Promise<ComponentType<P>>): DeferredView<P> {
  let view: ComponentType<P> | null = null;
  let pending: Promise<{ default: ComponentType<P> }> | null = null;
  const fetch = () =>
    (pending ??= load().then(
      (v) => ({ default: (view = v) }),
      (e) => {
        // The next use asks again.
        pending = null;
        Lazy = lazy(fetch);
        throw e;
      },
    ));
  let Lazy = lazy(fetch);
  // An instance keeps the type it started with: switching from the suspending stand-in to the
  // loaded view would mount the view anew and lose its state.
  const Deferred = (props: P) => {
    const [type] = useState<ComponentType<P>>(() => view ?? Lazy);
    return createElement(type, props);
  };
  return Object.assign(Deferred, { preload: () => fetch().then(() => {}, () => {}) });
}

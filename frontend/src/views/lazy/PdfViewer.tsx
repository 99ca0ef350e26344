import { useEffect, useRef, useState } from "react";
import type { PdfDocument, PdfRenderer } from "./renderer";

export type Fit = "none" | "width" | "page";

// Draws one page of the preview PDF on a canvas. Loads and draws overtaken by a newer PDF or
// page are cancelled and their results ignored; a replaced document is destroyed.
export default function PdfViewer(p: {
  pdf: Uint8Array;
  page: number;
  zoom: number;
  fit: Fit;
  onFitZoom?: (zoom: number) => void;
  renderer?: PdfRenderer;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const [doc, setDoc] = useState<PdfDocument | null>(null);
  const [error, setError] = useState("");
  // Pages drawn of the document shown: a new PDF counts from zero again.
  const [drawn, setDrawn] = useState<{ doc: PdfDocument | null; count: number }>({ doc: null, count: 0 });

  useEffect(() => {
    let live = true;
    let loaded: PdfDocument | null = null;
    let cancelLoad = () => {};
    setDoc(null);
    setError("");
    (async () => {
      const renderer = p.renderer ?? (await import("./pdfjs")).pdfjsRenderer;
      if (!live) return;
      const task = renderer.load(p.pdf);
      cancelLoad = task.cancel;
      try {
        const d = await task.promise;
        if (!live) return d.destroy();
        loaded = d;
        setDoc(d);
      } catch (e) {
        if (live) setError(String((e as Error)?.message ?? e));
      }
    })();
    return () => {
      live = false;
      cancelLoad();
      loaded?.destroy();
    };
  }, [p.pdf, p.renderer]);

  const { fit, onFitZoom } = p;
  useEffect(() => {
    if (!doc || fit === "none" || !box.current) return;
    let live = true;
    const n = Math.min(Math.max(1, p.page), doc.numPages);
    doc.pageSize(n).then((size) => {
      if (!live || !box.current) return;
      // The pane that scrolls the page, not the page's own box, which grows with the page drawn.
      const pane = box.current.parentElement ?? box.current;
      const w = Math.max(100, (pane.clientWidth || 800) - 32);
      const h = Math.max(100, (pane.clientHeight || 1000) - 32);
      const z = fit === "width" ? w / size.width : Math.min(w / size.width, h / size.height);
      // Rounded down, so that a fitted page never overflows the pane by a pixel and shows scroll bars.
      onFitZoom?.(Math.min(4, Math.max(0.25, Math.floor(z * 100) / 100)));
    }, () => {});
    return () => {
      live = false;
    };
  }, [doc, fit, p.page, onFitZoom]);

  useEffect(() => {
    if (!doc || !canvas.current) return;
    const n = Math.min(Math.max(1, p.page), doc.numPages);
    const task = doc.render(n, canvas.current, p.zoom);
    let live = true;
    task.promise.then(
      () => live && setDrawn((x) => ({ doc, count: x.doc === doc ? x.count + 1 : 1 })),
      (e) => live && setError(String((e as Error)?.message ?? e)),
    );
    return () => {
      live = false;
      task.cancel();
    };
  }, [doc, p.page, p.zoom]);

  return (
    <div className="pdf-view" ref={box} data-testid="pdf-view" data-drawn={doc && drawn.doc === doc ? drawn.count : 0}>
      {error ? (
        <div className="pdf-error">Failed to render PDF page: {error}</div>
      ) : (
        <canvas ref={canvas} className="pdf-page" data-testid="pdf-canvas" />
      )}
    </div>
  );
}

// The page view's renderer on pdfjs-dist. Worker, fonts, character maps, decoders and colour
// profiles are served by the host from the page's own folder: nothing is fetched from outside.
import { GlobalWorkerOptions, PDFWorker, getDocument } from "pdfjs-dist";
import type { PdfDocument, PdfRenderer } from "./renderer";

const base = new URL("pdfjs/", document.baseURI).href;
GlobalWorkerOptions.workerSrc = base + "pdf.worker.min.mjs";

// One worker serves every document. Started as the Preview tab opens, it has loaded by the
// time the first PDF arrives; a document's destruction leaves it running for the next one.
let worker: PDFWorker | null = null;
export function startWorker(): PDFWorker {
  if (!worker || worker.destroyed) worker = new PDFWorker();
  return worker;
}

export const pdfjsRenderer: PdfRenderer = {
  load(bytes) {
    const task = getDocument({
      // pdf.js takes ownership of the buffer it is given; the store keeps its own copy.
      data: bytes.slice(),
      worker: startWorker(),
      standardFontDataUrl: base + "standard_fonts/",
      cMapUrl: base + "cmaps/",
      cMapPacked: true,
      wasmUrl: base + "wasm/",
      iccUrl: base + "iccs/",
      isEvalSupported: false,
      enableXfa: false,
    } as any);
    const promise = task.promise.then(
      (doc): PdfDocument => ({
        numPages: doc.numPages,
        pageSize: async (n) => {
          const page = await doc.getPage(n);
          const vp = page.getViewport({ scale: 1 });
          return { width: vp.width, height: vp.height };
        },
        render: (n, canvas, scale) => {
          let inner: { cancel: () => void } | null = null;
          let cancelled = false;
          const promise = doc.getPage(n).then((page) => {
            if (cancelled) throw new Error("cancelled");
            const ratio = window.devicePixelRatio || 1;
            const vp = page.getViewport({ scale: scale * ratio });
            canvas.width = Math.floor(vp.width);
            canvas.height = Math.floor(vp.height);
            canvas.style.width = Math.floor(vp.width / ratio) + "px";
            canvas.style.height = Math.floor(vp.height / ratio) + "px";
            const t = page.render({ canvas, viewport: vp, annotationMode: 0 } as any);
            inner = t;
            return t.promise;
          });
          return {
            promise,
            cancel: () => {
              cancelled = true;
              inner?.cancel();
            },
          };
        },
        destroy: () => void task.destroy(),
      }),
    );
    return { promise, cancel: () => void task.destroy() };
  },
};

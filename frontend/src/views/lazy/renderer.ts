// What the page view needs from a PDF library: load a document, draw one page on a canvas.
export interface RenderTask {
  promise: Promise<void>;
  cancel: () => void;
}

export interface PdfDocument {
  numPages: number;
  pageSize: (page: number) => Promise<{ width: number; height: number }>;
  render: (page: number, canvas: HTMLCanvasElement, scale: number) => RenderTask;
  destroy: () => void;
}

export interface LoadTask {
  promise: Promise<PdfDocument>;
  cancel: () => void;
}

export interface PdfRenderer {
  load: (bytes: Uint8Array) => LoadTask;
}

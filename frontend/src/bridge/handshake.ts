import { transport } from "./transport";

// Subscribe, then say the page is waiting; only the first "app:backend-ready" starts the page.
export function waitForBackend(start: () => void | Promise<void>): () => void {
  const t = transport();
  let started = false;
  const off = t.on("app:backend-ready", () => {
    if (started) return;
    started = true;
    void start();
  });
  t.ready().then(
    () => t.emit("app:frontend-waiting"),
    () => {},
  );
  return off;
}

export function announceReady(): Promise<void> {
  return transport().emit("app:frontend-ready");
}

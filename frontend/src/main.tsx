import "@fontsource/inter/latin-400.css";
import "@fontsource/inter/latin-500.css";
import "@fontsource/inter/latin-600.css";
import "@fontsource/inter/latin-700.css";
import "@fontsource/ibm-plex-mono/latin-400.css";
import "@fontsource/ibm-plex-mono/latin-500.css";
import "./kit/palette.css";
import { createRoot } from "react-dom/client";
import { useState } from "react";
import { announceReady, waitForBackend } from "./bridge/handshake";
import { store } from "./store/store";
import { Frame } from "./views/frame/Frame";

let showFrame: (() => void) | null = null;
let ready = false;

function Page() {
  const [shown, setShown] = useState(ready);
  showFrame = () => setShown(true);
  return shown ? <Frame /> : null;
}

createRoot(document.getElementById("root")!).render(<Page />);

// The end-to-end tests set selections through the store before the canvas they would click exists.
(window as any).orvaneStore = store;

waitForBackend(async () => {
  await store.getState().init();
  ready = true;
  showFrame?.();
  // After React has committed the frame; not requestAnimationFrame, which a hidden window never runs.
  setTimeout(() => void announceReady(), 0);
});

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
import { Guard } from "./kit/guard";
import { OpenElsewhere } from "./views/frame/OpenElsewhere";
import { holdDesigner } from "./views/frame/session";

type Shown = "waiting" | "elsewhere" | "frame";
let show: ((v: Shown) => void) | null = null;
let shown: Shown = "waiting";
const setShown = (v: Shown) => {
  shown = v;
  show?.(v);
};

function Page() {
  const [view, setView] = useState<Shown>(shown);
  show = setView;
  if (view === "frame") return <Guard what="The page"><Frame /></Guard>;
  return view === "elsewhere" ? <OpenElsewhere /> : null;
}

createRoot(document.getElementById("root")!).render(<Page />);

// The end-to-end tests take the store from this event with a script they place before the page
// loads; the page itself puts nothing on window.
window.dispatchEvent(new CustomEvent("orvane:store", { detail: store }));

// One page at a time edits the session: a second tab waits, saying so, until the first is closed.
holdDesigner(
  () => waitForBackend(async () => {
    await store.getState().init();
    setShown("frame");
    // After React has committed the frame; not requestAnimationFrame, which a hidden window never runs.
    setTimeout(() => void announceReady(), 0);
  }),
  () => {
    if (shown === "waiting") setShown("elsewhere");
  },
);

import "@fontsource/ibm-plex-sans/latin-400.css";
import { createRoot } from "react-dom/client";
import { Splash } from "./views/frame/Splash";

createRoot(document.getElementById("root")!).render(<Splash />);

import { useEffect, useRef, useState } from "react";
import { transport } from "../../bridge/transport";
import splashPicture from "../../assets/splash.svg";
import "./splash.css";

export function Splash() {
  const [status, setStatus] = useState("Loading...");
  const [version, setVersion] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [fading, setFading] = useState(false);
  const errorShown = useRef(false);
  const fadeStarted = useRef(false);

  useEffect(() => {
    const t = transport();
    const offs = [
      t.on("splash:info", (info: any) => {
        if (info && info.version) setVersion("Version " + info.version);
      }),
      t.on("splash:progress", (text: any) => {
        if (errorShown.current) return;
        setStatus(text ? String(text) : "Loading...");
      }),
      t.on("splash:error", (text: any) => {
        errorShown.current = true;
        setError(text === null || text === undefined ? "Startup failed" : String(text) || "An unknown startup error occurred.");
      }),
      t.on("splash:dismiss", () => {
        if (fadeStarted.current || errorShown.current) return;
        fadeStarted.current = true;
        setFading(true);
        setTimeout(() => void t.emit("splash:fade-complete"), 250);
      }),
    ];
    t.ready().then(() => t.emit("splash:ui-ready"), () => {});
    return () => offs.forEach((off) => off());
  }, []);

  return (
    <div className={"splash" + (fading ? " fading" : "")} data-testid="splash">
      <img className="splash-picture" src={splashPicture} alt="Orvane Report Designer" draggable={false} />
      <div className="splash-tagline">Professional GIS Reporting</div>
      {error === null ? (
        <div className="splash-loading">
          <div className="splash-status" data-testid="splash-status">{status}</div>
          <div className="splash-bar"><div /></div>
          <div className="splash-version">{version}</div>
        </div>
      ) : (
        <div className="splash-error" role="alert">
          <div className="splash-error-title">Startup Failed</div>
          <div className="splash-error-message">{error}</div>
          <div className="splash-actions">
            <button className="secondary" onClick={() => void transport().emit("splash:view-log")}>View Log</button>
            <button className="primary" onClick={() => void transport().emit("splash:exit")}>Exit</button>
          </div>
        </div>
      )}
    </div>
  );
}

import { useEffect, useState } from "react";
import { api } from "../bridge/api";
import { imageSource } from "./inspector/media";

const isWeb = (s: string) => /^https?:\/\//i.test(s);
const quoted = (e: string) => (e.length >= 2 && e.startsWith('"') && e.endsWith('"') ? e.slice(1, -1) : null);

const PICTURE_PARAM = /\.(png|jpe?g|gif|svg|webp|bmp)$/i;

// The text that names the picture, or "" when the element has none the page can show.
export function imageSourceText(el: any, report: any): string {
  const source = imageSource(el);
  const b = el?.binding ?? {};
  if (source === "Static" || source === "URL") {
    if (b.type === "literal") return String(b.literal ?? "").trim();
    const inside = quoted(String(el?.expression ?? "").trim());
    return inside !== null ? inside.replace(/\\"/g, '"') : "";
  }
  if (source === "Parameter") {
    const p = (report?.parameters ?? []).find((x: any) => x?.name === b.parameter);
    const d = String(p?.defaultValue ?? "").trim();
    if (isWeb(d) || d.includes("/") || d.includes("\\") || PICTURE_PARAM.test(d)) return d;
  }
  return "";
}

export function imageLabel(el: any, report: any): string {
  if (!el) return "Image";
  const b = el.binding ?? {};
  switch (imageSource(el)) {
    case "Database":
      return b.type === "field" && b.field ? "$F{" + b.field + "}" : "Image Field";
    case "Parameter":
      return b.type === "parameter" && b.parameter ? "$P{" + b.parameter + "}" : "Parameter";
    case "Expression": {
      const e = String(el.expression ?? "").trim();
      if (!e || e === '""') return "Expression";
      return e.length > 28 ? e.slice(0, 28) + "…" : e;
    }
    case "URL":
      return imageSourceText(el, report) || "URL";
    default: {
      const parts = imageSourceText(el, report).split(/[/\\]/);
      return parts[parts.length - 1] || "Image";
    }
  }
}

export interface ImagePreview {
  source: string;
  label: string;
  picture: string;
  missing: boolean;
}

// Every source, web addresses included, is fetched by the application service, which caps and
// screens what it loads; the page shows only the data: picture it answers.
export function useImagePreview(el: any, report: any): ImagePreview {
  const source = imageSourceText(el, report);
  const label = imageLabel(el, report);
  const [state, setState] = useState<{ source: string; picture: string; missing: boolean }>({ source: "", picture: "", missing: false });
  useEffect(() => {
    setState({ source, picture: "", missing: false });
    if (!source) return;
    let current = true;
    Promise.resolve()
      .then(() => api.loadImagePreview(source))
      .then(
        (answer) => {
          if (!current) return;
          const text = typeof answer === "string" ? answer : "";
          const ok = text.startsWith("data:");
          setState({ source, picture: ok ? text : "", missing: !ok });
        },
        () => current && setState({ source, picture: "", missing: true }),
      );
    return () => {
      current = false;
    };
  }, [source]);
  const fresh = state.source === source;
  return { source, label, picture: fresh ? state.picture : "", missing: fresh ? state.missing : false };
}

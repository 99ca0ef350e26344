// Small line icons drawn as SVG: a desktop without an emoji font shows every one of them.
import type { ReactNode } from "react";

export type GlyphName =
  | "chevron-right" | "chevron-down" | "chevron-up" | "chevron-left" | "arrow-up" | "arrow-down" | "enter" | "star" | "star-filled"
  | "check" | "plug" | "database" | "text" | "number" | "boolean" | "date" | "geometry" | "unknown" | "globe" | "table" | "code";

export const GLYPH_PATHS: Record<GlyphName, ReactNode> = {
  "chevron-right": <path d="M9 5.5l6.5 6.5L9 18.5" />,
  "chevron-down": <path d="M5.5 9l6.5 6.5L18.5 9" />,
  "chevron-up": <path d="M5.5 15l6.5-6.5 6.5 6.5" />,
  "chevron-left": <path d="M15 5.5L8.5 12l6.5 6.5" />,
  "arrow-up": <path d="M12 20V4M5.5 10.5L12 4l6.5 6.5" />,
  "arrow-down": <path d="M12 4v16M5.5 13.5L12 20l6.5-6.5" />,
  enter: <path d="M19 5v7a3 3 0 0 1-3 3H5M9.5 10.5L5 15l4.5 4.5" />,
  star: <path d="M12 3.5l2.6 5.4 5.9.8-4.3 4.1 1 5.8L12 16.8l-5.2 2.8 1-5.8-4.3-4.1 5.9-.8z" />,
  "star-filled": <path d="M12 3.5l2.6 5.4 5.9.8-4.3 4.1 1 5.8L12 16.8l-5.2 2.8 1-5.8-4.3-4.1 5.9-.8z" fill="currentColor" />,
  check: <path d="M4.5 12.5l5 5 10-11" />,
  plug: <path d="M9 3v5M15 3v5M6.5 8h11v3a5.5 5.5 0 0 1-11 0zM12 16.5V21" />,
  database: (
    <>
      <ellipse cx="12" cy="5.5" rx="7.5" ry="2.75" />
      <path d="M4.5 5.5v13c0 1.5 3.4 2.75 7.5 2.75s7.5-1.25 7.5-2.75v-13M4.5 12c0 1.5 3.4 2.75 7.5 2.75s7.5-1.25 7.5-2.75" />
    </>
  ),
  text: <path d="M5 6.5V5h14v1.5M12 5v14M9 19h6" />,
  number: <path d="M9.5 4L7.5 20M16.5 4l-2 16M4.5 9h16M3.5 15h16" />,
  boolean: (
    <>
      <rect x="4" y="4" width="16" height="16" rx="3" />
      <path d="M8 12.5l3 3 5-6" />
    </>
  ),
  date: (
    <>
      <rect x="3.5" y="5" width="17" height="15.5" rx="2" />
      <path d="M3.5 10h17M8 3v4M16 3v4" />
    </>
  ),
  geometry: (
    <>
      <path d="M19 10c0 5.25-7 11.25-7 11.25S5 15.25 5 10a7 7 0 0 1 14 0z" />
      <circle cx="12" cy="10" r="2.5" />
    </>
  ),
  unknown: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7M12 17h.01" />
    </>
  ),
  globe: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M3 12h18M12 3c2.4 2.5 3.6 5.5 3.6 9s-1.2 6.5-3.6 9c-2.4-2.5-3.6-5.5-3.6-9S9.6 5.5 12 3z" />
    </>
  ),
  table: (
    <>
      <rect x="3.25" y="4" width="17.5" height="16" rx="2" />
      <path d="M3.25 9.5h17.5M3.25 14.75h17.5M9.5 9.5V20" />
    </>
  ),
  code: <path d="M8.5 7l-5 5 5 5M15.5 7l5 5-5 5M13.5 4.5l-3 15" />,
};

export function Glyph({ name, size = 12, title, className }: { name: GlyphName; size?: number; title?: string; className?: string }) {
  return (
    <svg className={"glyph" + (className ? " " + className : "")} width={size} height={size} viewBox="0 0 24 24" fill="none"
      stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" data-glyph={name}
      role={title ? "img" : undefined} aria-label={title} aria-hidden={title ? undefined : true} style={{ verticalAlign: "-0.125em", flex: "none" }}>
      {title && <title>{title}</title>}
      {GLYPH_PATHS[name]}
    </svg>
  );
}

// The open/closed mark of a tree node or a folding section.
export const Chevron = ({ open, size }: { open: boolean; size?: number }) => <Glyph name={open ? "chevron-down" : "chevron-right"} size={size} />;

// A field type's mark, as the explorers and the completion list show it.
const TYPE_GLYPHS: Record<string, GlyphName> = {
  text: "text", integer: "number", double: "number", boolean: "boolean", date: "date", geometry: "geometry", unknown: "unknown",
};
export const TypeGlyph = ({ type, size }: { type: string; size?: number }) => <Glyph name={TYPE_GLYPHS[type] ?? "unknown"} size={size} />;

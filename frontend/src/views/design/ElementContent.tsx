// What each element kind draws inside its box.
import { useMemo, type CSSProperties } from "react";
import {
  barcodeBars, chartSummary, codeDisplayText, crosstabGrid, elementDisplayText, fillOf, FREQUENCY_SAMPLES,
  frequencyColumns, imageFallback, imagePlacement, INK, lineStyle, mapSourceLabel, opaque, QR_ROWS, shapeBorder,
  showsBarcodeText, subreportLines, textStyle,
} from "../../logic/canvas/drawing";
import { useImagePreview } from "../../logic/imagePreview";
import { useDesigner } from "../../store/store";
import { printedColumnWidths } from "../../logic/canvas/tableWidth";

const full: CSSProperties = { position: "absolute", inset: 0, overflow: "hidden" };
const mono = '"DejaVu Sans Mono", monospace';
const sans = '"DejaVu Sans", sans-serif';

function Shape({ el, zoom }: { el: any; zoom: number }) {
  const frame = el.type === "frame";
  const border = frame
    ? shapeBorder(el, zoom, "#5B8DEF", "1px dashed #5B8DEF")
    : shapeBorder(el, zoom, "#000", "1px solid #000");
  const r = Number(el.radius) || 0;
  const radius = el.type === "ellipse" ? "50%" : (el.type === "roundedRectangle" ? r || 8 : r) * zoom;
  return <div style={{ ...full, background: fillOf(el) || undefined, border, borderRadius: radius, pointerEvents: frame ? "none" : undefined }} />;
}

function Line({ el, zoom }: { el: any; zoom: number }) {
  const l = lineStyle(el, zoom);
  const style: CSSProperties = l.horizontal
    ? { position: "absolute", left: 0, right: 0, top: l.top, height: l.thickness, background: l.color }
    : { position: "absolute", top: 0, bottom: 0, left: 0, width: l.thickness, background: l.color };
  return <div style={style} />;
}

function ImageBox({ el, zoom }: { el: any; zoom: number }) {
  // Only the bound parameter's default value matters here; a string keeps the box still on other answers.
  const name = el.binding?.parameter;
  const value = useDesigner((s) => (s.report?.parameters ?? []).find((x: any) => x?.name === name)?.defaultValue ?? "");
  const params = useMemo(() => ({ parameters: name ? [{ name, defaultValue: value }] : [] }), [name, value]);
  const p = useImagePreview(el, params);
  if (p.picture) {
    const place = imagePlacement(el);
    return (
      <img src={p.picture} alt="" draggable={false}
        style={{ ...full, width: "100%", height: "100%", objectFit: place.fit as any, objectPosition: place.position,
          transform: place.turn ? `rotate(${place.turn}deg)` : undefined }} />
    );
  }
  if (p.source && !p.missing) return null;
  const show = imageFallback(el, !!p.source);
  if (show === "none") return null;
  return (
    <div style={{ ...full, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", color: "#5f6368", fontSize: Math.max(8, 9 * zoom), fontFamily: sans }}>
      {show === "icon" && <div style={{ fontSize: 16 * zoom }}>▢</div>}
      <div>{p.label}</div>
    </div>
  );
}

function Barcode({ el, zoom }: { el: any; zoom: number }) {
  const text = codeDisplayText(el);
  const symbology = el.barcodeSymbology || "Code128";
  return (
    <div style={{ ...full, display: "flex", flexDirection: "column", alignItems: "center", padding: 2 }} title={symbology + " · " + text}>
      <div style={{ flex: 1, display: "flex", alignItems: "flex-start", gap: 1, minHeight: 0, width: "100%", justifyContent: "center" }}>
        {barcodeBars(zoom).map((b, i) => (
          <div key={i} style={{ width: b.width, height: b.height + "%", background: INK }} />
        ))}
      </div>
      {showsBarcodeText(el) && <div style={{ fontFamily: mono, fontSize: 8 * zoom, color: INK }}>{text === "Barcode" ? "1234567890" : text}</div>}
      <div style={{ fontFamily: sans, fontSize: 7 * zoom, color: "#5f6368" }}>{symbology}</div>
    </div>
  );
}

function QRCode({ el, zoom }: { el: any; zoom: number }) {
  const cell = Math.max(2, 3 * zoom);
  const text = codeDisplayText(el);
  return (
    <div style={{ ...full, display: "flex", flexDirection: "column", alignItems: "center", padding: 2 }} title={text}>
      <div style={{ display: "grid", gridTemplateColumns: `repeat(9, ${cell}px)`, gridAutoRows: cell, flex: "none" }}>
        {QR_ROWS.flatMap((row, r) => [...row].map((c, i) => (
          <div key={r * 9 + i} style={{ width: cell, height: cell, background: c === "1" ? INK : "transparent" }} />
        )))}
      </div>
      <div style={{ fontFamily: sans, fontSize: 8 * zoom, color: INK, whiteSpace: "nowrap" }}>{text}</div>
    </div>
  );
}

function Subreport({ el, zoom }: { el: any; zoom: number }) {
  const [a, b, c] = subreportLines(el);
  return (
    <div style={{ ...full, color: "#1F4E9A", fontFamily: sans, fontSize: Math.max(8, 9 * zoom), padding: 4, lineHeight: 1.3 }}>
      <div style={{ fontWeight: 700 }}>{a}</div><div>{b}</div><div>{c}</div>
    </div>
  );
}

const cellText = (zoom: number): CSSProperties => ({ fontFamily: sans, fontSize: Math.max(7, 8 * zoom), padding: "0 3px", whiteSpace: "nowrap", overflow: "hidden" });

function Crosstab({ el, zoom }: { el: any; zoom: number }) {
  const rows = crosstabGrid(el);
  return (
    <div style={{ ...full, border: "1px solid #1F4E9A", background: "#fff" }}>
      {rows.map((cells, r) => (
        <div key={r} style={{ display: "flex", minHeight: (r === 0 ? 16 : 14) * zoom }}>
          {cells.map((c, i) => (
            <div key={i} style={{ ...cellText(zoom), width: i === 0 ? "28%" : undefined, flex: i === 0 ? "none" : 1, background: c.background, color: c.color }}>{c.text}</div>
          ))}
        </div>
      ))}
    </div>
  );
}

function FrequencyTable({ el, zoom }: { el: any; zoom: number }) {
  const cols = frequencyColumns(el);
  const head = (Number(el.headerHeight) || 20) * zoom;
  const rowH = (Number(el.rowHeight) || 18) * zoom;
  const alt = el.alternateColor || "#F5F7FA";
  const value = (c: string, s: (typeof FREQUENCY_SAMPLES)[number]) =>
    c === "Count" ? String(s.count) : c === "%" ? s.percent : c === "Running" ? String(s.running) : c === "Running %" ? s.runningPercent : c === "Bar" ? <span style={{ color: "#4C78A8" }}>{"█".repeat(s.blocks)}</span> : s.label;
  return (
    <div style={full}>
      <div style={{ display: "flex", height: head, background: "#e8ecf0", fontWeight: 700 }}>
        {cols.map((c, i) => <div key={i} style={{ ...cellText(zoom), flex: 1 }}>{c}</div>)}
      </div>
      {FREQUENCY_SAMPLES.map((s, r) => (
        <div key={r} style={{ display: "flex", height: rowH, background: el.alternatingRows && r % 2 === 1 ? alt : undefined }}>
          {cols.map((c, i) => <div key={i} style={{ ...cellText(zoom), flex: 1 }}>{i === 0 ? s.label : value(c, s)}</div>)}
        </div>
      ))}
      {el.frequencyShowGrandTotal !== false && (
        <div style={{ display: "flex", height: rowH, background: "#1F4E9A", color: "#fff" }}>
          {cols.map((c, i) => (
            <div key={i} style={{ ...cellText(zoom), flex: 1 }}>{i === 0 ? el.frequencyGrandTotalLabel || "Total" : c === "Count" || c === "Running" ? "41" : c === "%" || c === "Running %" ? "100 %" : ""}</div>
          ))}
        </div>
      )}
    </div>
  );
}

const columnsOf = (el: any) => (el.columns ?? []) as any[];

function ListBox({ el, zoom }: { el: any; zoom: number }) {
  const cols = columnsOf(el);
  const border = "1px solid #1F4E9A";
  if (!cols.length) return <div style={{ ...full, border, display: "flex", alignItems: "center", justifyContent: "center", fontFamily: sans, fontSize: Math.max(8, 9 * zoom) }}>List</div>;
  const head = (Number(el.headerHeight) || 20) * zoom;
  const rowH = (Number(el.rowHeight) || 18) * zoom;
  const alt = el.alternateColor || "#F5F7FA";
  const cell = (c: any) => (c.fieldName ? "<" + c.fieldName + ">" : c.header);
  const row = (r: number) => (
    <div key={r} style={{ display: "flex", height: rowH, background: el.alternatingRows && r === 1 ? alt : undefined }}>
      {cols.map((c, i) => <div key={i} style={{ ...cellText(zoom), width: (Number(c.width) || 80) * zoom }}>{cell(c)}</div>)}
    </div>
  );
  if (el.listPrintOrder === "Horizontal") {
    const w = Math.min((Number(el.bounds?.width) || 0) * zoom, 120);
    return <div style={{ ...full, border, display: "flex" }}>{[0, 1, 2].map((r) => <div key={r} style={{ minWidth: w }}>{row(r)}</div>)}</div>;
  }
  return (
    <div style={{ ...full, border }}>
      <div style={{ display: "flex", height: head, fontWeight: 700 }}>
        {cols.map((c, i) => <div key={i} style={{ ...cellText(zoom), width: (Number(c.width) || 80) * zoom }}>{c.header || c.fieldName}</div>)}
      </div>
      {[0, 1, 2].map(row)}
    </div>
  );
}

function Table({ el, zoom }: { el: any; zoom: number }) {
  const cols = columnsOf(el);
  const widths = printedColumnWidths(el);
  const head = (Number(el.headerHeight) || 20) * zoom;
  const rowH = (Number(el.rowHeight) || 18) * zoom;
  const cell = (i: number): CSSProperties => ({ ...cellText(zoom), width: widths[i] * zoom, flex: "none", boxSizing: "border-box" });
  return (
    <div style={{ ...full, border: "1px solid #9aa0a6" }}>
      <div style={{ display: "flex", height: head, fontWeight: 700 }}>
        {cols.length ? cols.map((c, i) => <div key={i} data-column-cell={i} style={cell(i)}>{c.header || c.fieldName}</div>)
          : <div style={cellText(zoom)}>Table</div>}
      </div>
      <div style={{ display: "flex", height: rowH, background: el.alternatingRows ? el.alternateColor || "#F5F7FA" : undefined }}>
        {cols.map((c, i) => <div key={i} style={cell(i)}>{"<" + (c.fieldName || "") + ">"}</div>)}
      </div>
    </div>
  );
}

function Chart({ el, zoom }: { el: any; zoom: number }) {
  const c = chartSummary(el);
  const heights = [40, 70, 55, 85];
  return (
    <div style={{ ...full, background: c.background, fontFamily: sans, fontSize: Math.max(7, 8 * zoom), padding: 4, color: c.main }}>
      <div style={{ fontWeight: 700 }}>{c.title}</div>
      <div>{c.typeLine}</div>
      {c.summary && <div style={{ whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}>{c.summary}</div>}
      <div style={{ position: "relative", display: "flex", alignItems: "flex-end", gap: 4, height: 30 * zoom }}>
        {heights.map((h, i) => <div key={i} style={{ width: 10 * zoom, height: h + "%", background: c.colours[i % c.colours.length] }} />)}
        {c.overlay && (
          <svg style={{ position: "absolute", inset: 0 }} width="100%" height="100%" viewBox="0 0 100 100" preserveAspectRatio="none">
            <polyline points="5,60 30,30 55,45 80,15" fill="none" stroke={c.colours[1] ?? c.main} strokeWidth={3} />
          </svg>
        )}
      </div>
    </div>
  );
}

function MapBox({ el, zoom }: { el: any; zoom: number }) {
  const layers = ((el.layers ?? []) as any[]).filter((l) => l?.enabled);
  const foot = [el.showLegend && "Legend", el.showScaleBar && "Scale", el.showNorthArrow && "N"].filter(Boolean).join(" · ");
  return (
    <div style={{ ...full, background: opaque(el.backgroundColor) || "#E8F0E8", border: "1px solid #4A7C4A", fontFamily: sans, fontSize: Math.max(7, 8 * zoom), padding: 4, color: "#2f4f2f" }}>
      <div style={{ fontWeight: 700 }}>{"MAP · " + mapSourceLabel(el.source)}</div>
      {layers.length ? layers.map((l, i) => <div key={i}>{"• " + (l.name || l.title || "")}</div>) : <div>No layers</div>}
      {foot && <div style={{ position: "absolute", bottom: 2, left: 4 }}>{foot}</div>}
    </div>
  );
}

function Text({ el, zoom }: { el: any; zoom: number }) {
  const t = textStyle(el, zoom);
  return (
    <div style={{ ...full, ...t, lineHeight: 1.2, whiteSpace: "pre" }}>{elementDisplayText(el)}</div>
  );
}

export function ElementContent({ el, zoom }: { el: any; zoom: number }) {
  switch (el.type) {
    case "line": return <Line el={el} zoom={zoom} />;
    case "rectangle": case "roundedRectangle": case "ellipse": case "frame": return <Shape el={el} zoom={zoom} />;
    case "image": return <ImageBox el={el} zoom={zoom} />;
    case "barcode": return <Barcode el={el} zoom={zoom} />;
    case "qrcode": return <QRCode el={el} zoom={zoom} />;
    case "subreport": return <Subreport el={el} zoom={zoom} />;
    case "crosstab": return <Crosstab el={el} zoom={zoom} />;
    case "frequencyTable": return <FrequencyTable el={el} zoom={zoom} />;
    case "list": return <ListBox el={el} zoom={zoom} />;
    case "table": return <Table el={el} zoom={zoom} />;
    case "chart": return <Chart el={el} zoom={zoom} />;
    case "map": return <MapBox el={el} zoom={zoom} />;
    default: return <Text el={el} zoom={zoom} />;
  }
}

// The Styles tab: the report's named styles, one edited at a time; every change is sent at once.
import { useEffect, useRef, useState } from "react";
import { store, useDesigner, reportFailure } from "../../store/store";

export const STANDARD_STYLES = ["Heading1", "Heading2", "Body", "Caption", "TableHeader", "TableCell", "Footer", "MapTitle", "LegendTitle"];
const LABELS: Record<string, string> = {
  Heading1: "Heading 1", Heading2: "Heading 2", TableHeader: "Table Header", TableCell: "Table Cell",
  MapTitle: "Map Title", LegendTitle: "Legend Title",
};
export const styleLabel = (name: string) => LABELS[name] ?? name;

export const defaultStyle = (name: string) => ({
  name,
  font: { family: "SansSerif", size: 10, bold: false, italic: false, underline: false },
  bold: false, italic: false, underline: false,
  foregroundColor: "#000000",
  backgroundColor: "#FFFFFF00",
  border: { width: 0, color: "#000000", style: "none" },
  horizontalAlign: "Left",
  verticalAlign: "Top",
  radius: 0,
  padding: 0,
});

// A change merged into the style: font and border key by key, top-level flags follow the font.
export function mergeStyle(style: any, change: any): any {
  const font = { ...(style.font ?? {}), ...(change.font ?? {}) };
  const border = { ...(style.border ?? {}), ...(change.border ?? {}) };
  return { ...style, ...change, font, border, bold: !!font.bold, italic: !!font.italic, underline: !!font.underline };
}

export const sizeFrom = (v: string) => Number(v) || 10;
export const numberFrom = (v: string) => (Number.isFinite(Number(v)) ? Number(v) : 0);
export const borderWidthChange = (v: string) => {
  const width = numberFrom(v);
  return { border: { width, style: width > 0 ? "solid" : "none" } };
};

// Changes go out one at a time; a reload answered before the latest local change is stale
// and dropped, so it can never put an older style back.
export function useStyleList() {
  const report = useDesigner((x) => x.report);
  const [styles, setStyles] = useState<any[]>([]);
  const version = useRef(0);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  useEffect(() => {
    const asked = version.current;
    let live = true;
    store.getState().loadReportStyles().then(
      (list: any[]) => {
        if (live && asked === version.current) setStyles(list ?? []);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [report]);
  const change = (style: any) => {
    version.current++;
    setStyles((list) => {
      const i = list.findIndex((x) => x.name === style.name);
      return i >= 0 ? list.map((x, j) => (j === i ? style : x)) : [...list, style];
    });
    const send = () => store.getState().updateReportStyle(style);
    queue.current = queue.current.then(send, send).catch(reportFailure);
    return queue.current;
  };
  return [styles, change] as const;
}

const Label = ({ text }: { text: string }) => <div className="sp-label">{text}</div>;

export function StylesPanel() {
  const [styles, change] = useStyleList();
  const [selected, setSelected] = useState("Heading1");
  const names = styles.length ? styles.map((x) => x.name) : STANDARD_STYLES;
  useEffect(() => {
    if (styles.length && !names.includes(selected)) setSelected(styles[0].name);
  }, [styles]); // eslint-disable-line react-hooks/exhaustive-deps
  const style = styles.find((x) => x.name === selected) ?? defaultStyle(selected);
  const commit = (c: any) => void change(mergeStyle(style, c));
  const font = style.font ?? {};
  return (
    <div className="styles-panel" data-testid="styles-panel">
      <div className="sp-header">Styles</div>
      <div className="sp-main">
        <div className="sp-list" role="listbox">
          {names.map((n) => (
            <div key={n} role="option" aria-selected={n === selected} className={"sp-item" + (n === selected ? " selected" : "")} onClick={() => setSelected(n)}>
              {styleLabel(n)}
            </div>
          ))}
        </div>
        <div className="sp-editor">
          <Label text="Font" />
          <input value={font.family ?? ""} onChange={(e) => commit({ font: { family: e.target.value } })} />
          <Label text="Size" />
          <input type="number" value={font.size ?? 10} onChange={(e) => commit({ font: { size: sizeFrom(e.target.value) } })} />
          <div className="sp-checks">
            {(["bold", "italic", "underline"] as const).map((k) => (
              <label key={k}><input type="checkbox" checked={!!font[k]} onChange={(e) => commit({ font: { [k]: e.target.checked } })} />{k[0].toUpperCase() + k.slice(1)}</label>
            ))}
          </div>
          <Label text="Foreground" />
          <input type="color" value={String(style.foregroundColor || "#000000").slice(0, 7)} onChange={(e) => commit({ foregroundColor: e.target.value.toUpperCase() })} />
          <Label text="Background" />
          <input type="color" value={String(style.backgroundColor || "#FFFFFF").slice(0, 7)} onChange={(e) => commit({ backgroundColor: e.target.value.toUpperCase() })} />
          <Label text="Border width" />
          <input type="number" value={style.border?.width ?? 0} onChange={(e) => commit(borderWidthChange(e.target.value))} />
          <Label text="Border color" />
          <input type="color" value={String(style.border?.color || "#000000").slice(0, 7)} onChange={(e) => commit({ border: { color: e.target.value.toUpperCase() } })} />
          <Label text="Radius" />
          <input type="number" value={style.radius ?? 0} onChange={(e) => commit({ radius: numberFrom(e.target.value) })} />
          <Label text="Alignment" />
          <select value={style.horizontalAlign || "Left"} onChange={(e) => commit({ horizontalAlign: e.target.value })}>
            {["Left", "Center", "Right", "Justified"].map((a) => <option key={a}>{a}</option>)}
          </select>
          <div className="sp-hint">Changes update every element using this style immediately.</div>
        </div>
      </div>
    </div>
  );
}

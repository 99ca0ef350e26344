// The theme browser: a drawer of theme cards; a card previews its band colours on the canvas,
// Apply commits the theme as one undo step, closing in any way ends the preview.
import { useEffect, useRef, useState } from "react";
import { Button } from "../../kit/kit";
import { useModal } from "../../kit/modal";
import { store, useDesigner } from "../../store/store";
import { errorText } from "../../store/report";
import "./themes.css";

const keyOf = (t: any) => String(t?.id || t?.name || "");
const s = () => store.getState();

// The stripes drawn for a theme without a picture, top to bottom.
export function themeStripes(t: any): { height: number | "rest"; color: string }[] {
  const b = t?.bands ?? {};
  const c = t?.colors ?? {};
  return [
    { height: 24, color: b.title?.background || c.primary || "" },
    { height: 12, color: b.columnHeader?.background || c.tableHeader || "" },
    { height: 10, color: b.groupHeader?.background || "#EEF5EE" },
    { height: "rest", color: b.detail?.background || c.background || "#fff" },
    { height: 10, color: b.pageFooter?.background || c.tableAlt || "#F5F5F5" },
  ];
}

export function initialThemeKey(themes: any[], current: string): string {
  if (themes.some((t) => keyOf(t) === current)) return current;
  return themes.length ? keyOf(themes[0]) : "classic";
}

export function ThemeDrawer() {
  const open = useDesigner((x) => x.themeBrowserOpen);
  const current = useDesigner((x) => x.currentThemeId);
  const [themes, setThemes] = useState<any[]>([]);
  const [selected, setSelected] = useState("");
  const [error, setError] = useState("");
  const [applying, setApplying] = useState(false);
  const picked = useRef(false);
  const drawer = useRef<HTMLDivElement>(null);
  // Nothing is typed here: Escape and Cancel end the preview at once.
  const close = () => s().setThemeBrowserOpen(false);
  useModal(open, drawer, drawer, close);
  useEffect(() => {
    if (!open) {
      picked.current = false;
      return;
    }
    let live = true;
    setError("");
    s().loadThemes().then(
      (list: any[]) => {
        if (!live || !s().themeBrowserOpen) return;
        setThemes(list);
        if (picked.current) return;
        const key = initialThemeKey(list, current);
        setSelected(key);
        // The focus waits on the drawer (or its close button) until its cards are there, then goes to the chosen one.
        requestAnimationFrame(() => {
          const d = drawer.current;
          const waiting = document.activeElement === d || document.activeElement === d?.querySelector(".kit-dialog-close");
          if (d && waiting) d.querySelector<HTMLElement>(".td-card.selected, .td-card")?.focus();
        });
        s().setThemePreview(list.find((t) => keyOf(t) === key) ?? list[0] ?? null);
      },
      () => live && setThemes([]),
    );
    return () => {
      live = false;
    };
  }, [open, current]);
  if (!open) return null;
  const chosen = themes.find((t) => keyOf(t) === selected) ?? themes[0];
  const pick = (t: any) => {
    picked.current = true;
    setSelected(keyOf(t));
    setError("");
    s().setThemePreview(t);
  };
  const apply = async () => {
    if (!chosen) return;
    setApplying(true);
    try {
      await s().applyTheme(keyOf(chosen));
      close();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setApplying(false);
    }
  };
  const swatches = chosen
    ? [chosen.bands?.title?.background || chosen.colors?.primary, chosen.bands?.columnHeader?.background || chosen.colors?.tableHeader,
      chosen.bands?.groupHeader?.background, chosen.bands?.pageFooter?.background || chosen.colors?.tableAlt].filter(Boolean)
    : [];
  return (
    <div ref={drawer} className="theme-drawer" data-drawer="theme" data-testid="theme-drawer" role="dialog" aria-modal="true"
      aria-labelledby="theme-drawer-title" tabIndex={-1}>
      <div className="td-head">
        <div>
          <h2 className="td-title" id="theme-drawer-title">Choose Theme</h2>
          <div className="td-sub">Preview band colors on the canvas — Apply to commit fonts, colors, and styles.</div>
        </div>
        <button className="kit-dialog-close" aria-label="Close" onClick={close}>×</button>
      </div>
      <div className="td-body" data-modal-body>
        <div className="td-cards">
          {themes.map((t) => (
            <button key={keyOf(t)} className={"td-card" + (keyOf(t) === keyOf(chosen) ? " selected" : "")} data-theme={keyOf(t)} onClick={() => pick(t)}
              aria-pressed={keyOf(t) === keyOf(chosen)}>
              {t.previewDataUrl ? <img src={t.previewDataUrl} alt="" style={{ width: "100%", height: 72, objectFit: "cover" }} /> : (
                <div className="td-stripes" style={{ height: 72 }}>
                  {themeStripes(t).map((st, i) => (
                    <div key={i} style={{ background: st.color || undefined, height: st.height === "rest" ? undefined : st.height, flex: st.height === "rest" ? 1 : "none" }} />
                  ))}
                </div>
              )}
              <div className="td-name">{t.name}</div>
              <div className="td-desc">{t.description}</div>
            </button>
          ))}
        </div>
        {chosen && (
          <div className="td-details">
            <b>{chosen.name}</b>
            <div>{chosen.description}</div>
            <div className="td-swatches">{swatches.map((c: string, i: number) => <span key={i} title={c} style={{ background: c }} />)}</div>
            {error && <div className="td-error">{error}</div>}
          </div>
        )}
      </div>
      {themes.length > 0 && (
        <div className="td-foot" data-modal-footer>
          <Button onClick={close}>Cancel</Button>
          <Button variant="primary" disabled={applying} onClick={() => void apply()}>{applying ? "Applying…" : "Apply"}</Button>
        </div>
      )}
    </div>
  );
}

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { groupedProviders, pickerOrder, providerDisplay } from "../../logic/connections/catalogue";
import { Icon } from "./ProviderIcon";
import { Glyph } from "../../kit/icons";

// The list's place: under the button, as wide as it, as tall as the room below allows.
export function listPlace(button: DOMRect, windowHeight: number) {
  const top = button.bottom + 4;
  return { top, left: button.left, width: button.width, maxHeight: Math.min(320, Math.max(140, windowHeight - top - 12)) };
}

const FOCUSABLE = "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])";

export function TypePicker({ kind, onChoose }: { kind: string; onChoose: (kind: string) => void }) {
  const order = pickerOrder();
  const [open, setOpen] = useState(false);
  const [hi, setHi] = useState(0);
  const [place, setPlace] = useState<ReturnType<typeof listPlace> | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const shown = providerDisplay(kind);

  const follow = useCallback(() => {
    if (!button.current) return;
    const next = listPlace(button.current.getBoundingClientRect(), window.innerHeight);
    setPlace((p) => (p && p.top === next.top && p.left === next.left && p.width === next.width && p.maxHeight === next.maxHeight ? p : next));
  }, []);
  const show = () => {
    const at = order.findIndex((e) => e.id === kind);
    setHi(at < 0 ? 0 : at);
    follow();
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  const choose = (id: string) => {
    close(true);
    onChoose(id);
  };

  useLayoutEffect(() => {
    if (!open) return;
    list.current?.focus();
  }, [open]);
  useEffect(() => {
    if (!open) return;
    list.current?.querySelector(`[data-index="${hi}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [open, hi]);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!list.current?.contains(t) && !button.current?.contains(t)) setOpen(false);
    };
    // The dialog re-centres itself after a resize, so the place is also checked once a frame.
    let frame = requestAnimationFrame(function tick() {
      follow();
      frame = requestAnimationFrame(tick);
    });
    window.addEventListener("resize", follow);
    window.addEventListener("scroll", follow, true);
    document.addEventListener("mousedown", outside, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", follow);
      window.removeEventListener("scroll", follow, true);
      document.removeEventListener("mousedown", outside, true);
    };
  }, [open, follow]);

  const onButtonKey = (e: KeyboardEvent) => {
    if (["ArrowDown", "ArrowUp", "Enter", " "].includes(e.key)) {
      e.preventDefault();
      show();
    }
  };
  const onListKey = (e: KeyboardEvent) => {
    const n = order.length;
    const move = (to: number) => {
      e.preventDefault();
      setHi(((to % n) + n) % n);
    };
    if (e.key === "ArrowDown") move(hi + 1);
    else if (e.key === "ArrowUp") move(hi - 1);
    else if (e.key === "Home") move(0);
    else if (e.key === "End") move(n - 1);
    else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      choose(order[hi].id);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close(true);
    } else if (e.key === "Tab") {
      e.preventDefault();
      setOpen(false);
      const dialog = button.current?.closest("[role=dialog]");
      const all = dialog ? [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((x) => !(x as HTMLButtonElement).disabled) : [];
      const at = all.indexOf(button.current!);
      all[(at + (e.shiftKey ? -1 : 1) + all.length) % all.length]?.focus();
    }
  };

  let index = -1;
  return (
    <div className="cm-picker">
      <span className="cm-label" id="cm-type-label">Database Type</span>
      <button ref={button} type="button" className="cm-picker-button" aria-haspopup="listbox" aria-expanded={open}
        aria-labelledby="cm-type-label cm-type-text" data-testid="type-picker"
        onClick={() => (open ? close(false) : show())} onKeyDown={onButtonKey}>
        <Icon name={shown.icon} colour={shown.colour} />
        <span className="cm-picker-text" id="cm-type-text">{shown.label}</span>
        <span className="cm-chevron" aria-hidden="true"><Glyph name="chevron-down" /></span>
      </button>
      {open && place && createPortal(
        <div ref={list} className="cm-picker-list" role="listbox" tabIndex={-1} aria-label="Database Type" data-modal-popup
          aria-activedescendant={"cm-kind-" + order[hi].id} onKeyDown={onListKey} data-testid="type-list"
          style={{ top: place.top, left: place.left, width: place.width, maxHeight: place.maxHeight }}>
          {groupedProviders().map((g) => (
            <div key={g.id} role="group" aria-label={g.label}>
              <div className="cm-picker-group">{g.label.toUpperCase()}</div>
              {g.providers.map((p) => {
                const i = ++index;
                const d = providerDisplay(p.id);
                return (
                  <div key={p.id} id={"cm-kind-" + p.id} role="option" aria-selected={i === hi} data-index={i}
                    className={"cm-picker-option" + (i === hi ? " highlighted" : "") + (p.id === kind ? " current" : "")}
                    onMouseEnter={() => setHi(i)} onMouseDown={(e) => e.preventDefault()} onClick={() => choose(p.id)}>
                    <Icon name={d.icon} colour={d.colour} />
                    <span>{p.label}</span>
                  </div>
                );
              })}
            </div>
          ))}
        </div>,
        document.body,
      )}
    </div>
  );
}

// Context menus (the explorer's, the canvas's). Kept apart from the menu bar's code: only the
// views that load apart use them.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { focusItem, moveInMenu } from "./menus";

// A context menu at a place on the screen: it takes the focus (its first item), closes on
// Escape (the focus back where it was), on Tab and on a press anywhere outside it.
export function ContextMenu(p: { x: number; y: number; onClose: () => void; className: string; label: string; children: ReactNode; testId?: string }) {
  const list = useRef<HTMLDivElement>(null);
  const closeRef = useRef(p.onClose);
  closeRef.current = p.onClose;
  const opener = useRef<Element | null>(typeof document !== "undefined" ? document.activeElement : null);
  useEffect(() => {
    focusItem(list.current, "first");
    const outside = (e: Event) => {
      if (!list.current?.contains(e.target as Node)) closeRef.current();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      closeRef.current();
    };
    document.addEventListener("mousedown", outside, true);
    document.addEventListener("contextmenu", outside, true);
    window.addEventListener("keydown", key, true);
    const back = opener.current;
    return () => {
      document.removeEventListener("mousedown", outside, true);
      document.removeEventListener("contextmenu", outside, true);
      window.removeEventListener("keydown", key, true);
      // Back to what had the focus, unless the choice moved it (a dialog it opened).
      setTimeout(() => {
        const active = document.activeElement;
        if ((!active || active === document.body) && back instanceof HTMLElement && back.isConnected) back.focus();
      }, 0);
    };
  }, []);
  return (
    <div ref={list} className={p.className} role="menu" aria-label={p.label} data-testid={p.testId}
      style={{ position: "fixed", left: p.x, top: p.y }}
      onMouseDown={(e) => e.stopPropagation()} onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (moveInMenu(e, list.current)) return;
        if (e.key === "Tab") {
          e.preventDefault();
          p.onClose();
        }
      }}>
      {p.children}
    </div>
  );
}

// A context menu's item: closes the menu, then acts.
export function ContextItem(p: { label: string; act: () => void; disabled?: boolean; danger?: boolean; close: () => void }) {
  return (
    <button className={"menu-item" + (p.danger ? " danger" : "")} role="menuitem" tabIndex={-1} disabled={p.disabled}
      onClick={() => {
        p.close();
        p.act();
      }}>
      {p.label}
    </button>
  );
}

// Whether a key asks for the context menu of what has the focus (the menu key, Shift+F10).
export const asksContextMenu = (e: ReactKeyboardEvent | KeyboardEvent) => e.key === "ContextMenu" || (e.shiftKey && e.key === "F10");

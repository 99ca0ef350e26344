// Menus (the menu bar's, the design toolbar's drop-downs and the context menus). A menu opens
// while the pointer rests on it, on a press of its title, or by keys (Enter, Space or an arrow on
// its title), never by the focus alone. Inside, the arrow keys, Home and End move between its
// items, Enter picks one, Escape closes the menu and gives the focus back to its title. A menu
// closes once an item is chosen, and one opened by the pointer stays closed until the pointer
// leaves it or its title is pressed again.
import { createContext, useContext, useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";

const MENUS = ".menu, .tb-drop";
const TITLE = ".menu-title, .tb-drop > button";

export function dismissMenu(from: Element | null): void {
  const menu = from?.closest(MENUS) as HTMLElement | null;
  if (!menu || menu.hasAttribute("data-dismissed")) return;
  menu.setAttribute("data-dismissed", "");
  // The focus goes back to the menu's title: a dialog an item opens returns it there.
  if (menu.contains(document.activeElement)) menu.querySelector<HTMLElement>(TITLE)?.focus();
  const reopen = () => {
    menu.removeAttribute("data-dismissed");
    menu.removeEventListener("mouseleave", reopen);
    menu.removeEventListener("mousedown", onTitle);
    menu.removeEventListener("keydown", onTitle);
  };
  const onTitle = (e: Event) => {
    if ((e.target as Element).closest?.(TITLE)) reopen();
  };
  menu.addEventListener("mouseleave", reopen);
  menu.addEventListener("mousedown", onTitle);
  menu.addEventListener("keydown", onTitle);
}

export function openMenus(doc: Document = document): HTMLElement[] {
  return Array.from(doc.querySelectorAll<HTMLElement>(MENUS)).filter(
    (m) => !m.hasAttribute("data-dismissed") && (m.matches(":hover") || m.classList.contains("open")),
  );
}

// Escape closes an open menu and nothing else: the key goes no further.
export function useEscapeClosesMenus(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // A menu opened by keys or a press that holds the focus answers the key itself.
      const open = openMenus().filter((m) => !(m.classList.contains("open") && m.contains(e.target as Node)));
      if (!open.length) return;
      e.preventDefault();
      e.stopPropagation();
      open.forEach((m) => {
        dismissMenu(m);
        m.dispatchEvent(new CustomEvent("menu:close"));
      });
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}

const ITEM = "[role=menuitem]:not(:disabled)";

// The arrow keys, Home and End inside a list of menu items; answers whether the key was one.
export function moveInMenu(e: ReactKeyboardEvent, list: HTMLElement | null): boolean {
  const items = Array.from(list?.querySelectorAll<HTMLElement>(ITEM) ?? []);
  if (!items.length) return false;
  const i = items.indexOf(document.activeElement as HTMLElement);
  let to: number;
  if (e.key === "ArrowDown") to = i < 0 ? 0 : (i + 1) % items.length;
  else if (e.key === "ArrowUp") to = i < 0 ? items.length - 1 : (i - 1 + items.length) % items.length;
  else if (e.key === "Home") to = 0;
  else if (e.key === "End") to = items.length - 1;
  else return false;
  e.preventDefault();
  items[to].focus();
  return true;
}

export const focusItem = (list: HTMLElement | null, at: "first" | "last") => {
  const items = list?.querySelectorAll<HTMLElement>(ITEM);
  if (items?.length) items[at === "first" ? 0 : items.length - 1].focus();
};

const MenuContext = createContext<{ chosen: (from: HTMLElement) => void }>({ chosen: () => {} });

export type FocusAt = "first" | "last";

// One menu: its title and its items. The owner keeps whether it is open (by keys or a press);
// onSide moves to the menu beside it (the menu bar's ArrowLeft and ArrowRight).
export function MenuButton(p: {
  label: ReactNode;
  kind: "menu" | "tb-drop";
  open: boolean;
  focusAt?: FocusAt | null;
  setOpen: (open: boolean, focusAt?: FocusAt) => void;
  onSide?: (dir: 1 | -1) => void;
  onTitleKey?: (e: ReactKeyboardEvent) => void;
  title?: string;
  disabled?: boolean;
  current?: boolean;
  tabIndex?: number;
  inBar?: boolean;
  children: ReactNode;
}) {
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const { open, setOpen } = p;
  useEffect(() => {
    if (open && p.focusAt) focusItem(list.current, p.focusAt);
  }, [open, p.focusAt]);
  useEffect(() => {
    const el = root.current;
    const close = () => setOpen(false);
    el?.addEventListener("menu:close", close);
    return () => el?.removeEventListener("menu:close", close);
  }, [setOpen]);
  const titleRef = () => root.current?.querySelector<HTMLElement>(TITLE) ?? null;
  const chosen = (from: HTMLElement) => {
    dismissMenu(from);
    setOpen(false);
    titleRef()?.focus();
  };
  const onTitleKey = (e: ReactKeyboardEvent) => {
    p.onTitleKey?.(e);
    if (e.defaultPrevented) return;
    if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      setOpen(true, "first");
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setOpen(true, "last");
    } else if (e.key === "Escape" && open) {
      e.preventDefault();
      setOpen(false);
    }
  };
  const onListKey = (e: ReactKeyboardEvent) => {
    if (moveInMenu(e, list.current)) return;
    if (e.key === "Escape") {
      e.preventDefault();
      setOpen(false);
      titleRef()?.focus();
    } else if ((e.key === "ArrowRight" || e.key === "ArrowLeft") && p.onSide) {
      e.preventDefault();
      p.onSide(e.key === "ArrowRight" ? 1 : -1);
    } else if (e.key === "Tab") setOpen(false);
  };
  const titleClass = p.kind === "menu" ? "menu-title" : p.current ? "current" : "";
  return (
    <div ref={root} className={p.kind + (open ? " open" : "")}
      onBlur={(e) => {
        if (open && !root.current?.contains(e.relatedTarget as Node)) setOpen(false);
      }}>
      <button className={titleClass || undefined} title={p.title} disabled={p.disabled} tabIndex={p.tabIndex}
        role={p.inBar ? "menuitem" : undefined} aria-haspopup="menu" aria-expanded={open}
        onClick={() => setOpen(!open)} onKeyDown={onTitleKey}>
        {p.label}
      </button>
      {!p.disabled && (
        <div ref={list} className={p.kind === "menu" ? "menu-items" : "tb-drop-list"} role="menu" aria-label={typeof p.label === "string" ? p.label : p.title}
          onKeyDown={onListKey}>
          <MenuContext.Provider value={{ chosen }}>{p.children}</MenuContext.Provider>
        </div>
      )}
    </div>
  );
}

// An item of a MenuButton: choosing it closes the menu (the focus back on its title), then acts;
// the act learns whether the item was chosen by keys (a click without a pointer press).
export function MenuItem(p: { label: string; act: (byKeys: boolean) => void; disabled?: boolean }) {
  const menu = useContext(MenuContext);
  return (
    <button className="menu-item" role="menuitem" tabIndex={-1} disabled={p.disabled}
      onClick={(e) => {
        menu.chosen(e.currentTarget);
        p.act(e.detail === 0);
      }}>
      {p.label}
    </button>
  );
}

// Menus that open while the pointer or the focus is on them (menu bar, toolbar drop-downs). A menu
// closes once an item is chosen or Escape is pressed, and stays closed until the pointer leaves it
// or its title is pressed again.
import { useEffect } from "react";

const MENUS = ".menu, .tb-drop";

export function dismissMenu(from: Element | null): void {
  const menu = from?.closest(MENUS) as HTMLElement | null;
  if (!menu || menu.hasAttribute("data-dismissed")) return;
  menu.setAttribute("data-dismissed", "");
  if (menu.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
  const reopen = () => {
    menu.removeAttribute("data-dismissed");
    menu.removeEventListener("mouseleave", reopen);
    menu.removeEventListener("mousedown", onTitle);
  };
  const onTitle = (e: Event) => {
    if ((e.target as Element).closest?.(".menu-title, .tb-drop > button")) reopen();
  };
  menu.addEventListener("mouseleave", reopen);
  menu.addEventListener("mousedown", onTitle);
}

export function openMenus(doc: Document = document): HTMLElement[] {
  return Array.from(doc.querySelectorAll<HTMLElement>(MENUS)).filter(
    (m) => !m.hasAttribute("data-dismissed") && (m.matches(":hover") || m.matches(":focus-within")),
  );
}

// Escape closes an open menu and nothing else: the key goes no further.
export function useEscapeClosesMenus(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      const open = openMenus();
      if (!open.length) return;
      e.preventDefault();
      e.stopPropagation();
      open.forEach((m) => dismissMenu(m));
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}

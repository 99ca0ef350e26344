// Lists of options by keys: the list is one Tab stop; the arrow keys, Home and End move between its options, Enter or Space
// picks the one with the focus as a click would (a double click where that is what picks).
import { useLayoutEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from "react";

const OPTION = "[role=option]";

function options(list: HTMLElement | null): HTMLElement[] {
  if (!list) return [];
  return Array.from(list.querySelectorAll<HTMLElement>(OPTION)).filter(
    (o) => o.closest("[data-option-list]") === list && o.getAttribute("aria-disabled") !== "true",
  );
}

// The option Tab stops at (the one with the focus, else the chosen one, else the one it stopped at
// before, else the first); every other option is reached by the arrow keys.
export function fixTabStops(list: HTMLElement | null) {
  const all = options(list);
  if (!all.length) return;
  const active = document.activeElement;
  const current = all.find((o) => o === active || o.contains(active)) ?? all.find((o) => o.getAttribute("aria-selected") === "true")
    ?? all.find((o) => o.hasAttribute("data-tab-stop")) ?? all[0];
  for (const o of all) o.toggleAttribute("data-tab-stop", o === current);
  for (const o of all) o.tabIndex = o === current ? 0 : -1;
}

function pick(option: HTMLElement) {
  if (option.dataset.pick === "dblclick") option.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  else option.click();
}

export function optionKeys(e: ReactKeyboardEvent, list: HTMLElement | null) {
  const all = options(list);
  const option = (e.target as HTMLElement).closest<HTMLElement>(OPTION);
  if (!option || !all.includes(option) || e.altKey || e.ctrlKey || e.metaKey) return;
  const i = all.indexOf(option);
  let to = -1;
  if (e.key === "ArrowDown" || e.key === "ArrowRight") to = Math.min(all.length - 1, i + 1);
  else if (e.key === "ArrowUp" || e.key === "ArrowLeft") to = Math.max(0, i - 1);
  else if (e.key === "Home") to = 0;
  else if (e.key === "End") to = all.length - 1;
  else if ((e.key === "Enter" || e.key === " ") && e.target === option) {
    e.preventDefault();
    pick(option);
    // A pick that takes the option out of the list (a field moved to the chosen ones) leaves the
    // focus on its neighbour.
    requestAnimationFrame(() => {
      if (option.isConnected || !list?.isConnected) return;
      const left = options(list);
      left[Math.min(i, left.length - 1)]?.focus();
    });
    return;
  } else return;
  e.preventDefault();
  all[to].focus();
  fixTabStops(list);
}

// A list's element props: put them on the element that holds the options (role=listbox).
export function useOptionList<T extends HTMLElement = HTMLDivElement>() {
  const ref = useRef<T>(null);
  useLayoutEffect(() => fixTabStops(ref.current));
  return {
    ref,
    "data-option-list": "",
    onKeyDown: (e: ReactKeyboardEvent) => optionKeys(e, ref.current),
    onFocus: () => fixTabStops(ref.current),
  };
}

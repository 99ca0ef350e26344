// The focus is never left on the page's body. A control that had it and is drawn anew (a list drawn
// again, a wizard's step replaced, a row moved) hands it to the control drawn in its place: the same
// kind of element with the same names and text. One that went for good hands it to the first
// control of the nearest part of the page still shown. One that turned unavailable while busy gets
// it back when it is available again.

const TABBABLE = "a[href], button, input, select, textarea, iframe, [tabindex], [contenteditable='true'], [contenteditable='']";

function shown(el: HTMLElement): boolean {
  if (!el.getClientRects().length) return false;
  return getComputedStyle(el).visibility !== "hidden";
}

// Whether the element can take the focus now.
export function focusable(el: Element | null): el is HTMLElement {
  return el instanceof HTMLElement && el.isConnected && !(el as HTMLButtonElement).disabled && !el.closest("[inert]")
    && (el.tabIndex >= 0 || el.matches(TABBABLE)) && shown(el);
}

// The elements Tab stops at inside root, in document order: one radio button per group (the
// checked one, else the first), nothing disabled, hidden or taken out of the order.
export function tabbables(root: HTMLElement, selector = TABBABLE): HTMLElement[] {
  const out: HTMLElement[] = [];
  const radios = new Map<string, HTMLInputElement>();
  for (const el of Array.from(root.querySelectorAll<HTMLElement>(selector))) {
    if ((el as HTMLButtonElement).disabled || el.tabIndex < 0 || el.closest("[inert]") || !shown(el)) continue;
    if (el instanceof HTMLInputElement && el.type === "radio" && el.name) {
      const key = (el.form?.id ?? "") + "\u0000" + el.name;
      const seen = radios.get(key);
      if (seen) {
        if (el.checked && !seen.checked) {
          out[out.indexOf(seen)] = el;
          radios.set(key, el);
        }
        continue;
      }
      radios.set(key, el);
    }
    out.push(el);
  }
  return out;
}

// The names that tell one control from its neighbours; the text tells only where none of them does.
const KEYS = ["data-focus-key", "data-testid", "data-field", "data-report-key", "data-parameter", "data-tab"];
const NAMES = ["role", "aria-label", "title", "name", "type"];

// What makes a control the same one when it is drawn again.
function identity(el: Element): string {
  const keys = KEYS.map((n) => el.getAttribute(n) ?? "");
  const text = keys.some(Boolean) || el instanceof HTMLInputElement || el instanceof HTMLSelectElement || el instanceof HTMLTextAreaElement
    ? "" : (el.textContent ?? "").trim().slice(0, 120);
  return [el.tagName, ...keys, ...NAMES.map((n) => el.getAttribute(n) ?? ""), text].join("\u0001");
}

// A control as it was seen with the focus: its identity and the parts of the page around it.
export interface Seen {
  el: Element;
  key: string;
  around: Element[];
}

export function seen(el: Element): Seen {
  const around: Element[] = [];
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) around.push(p);
  return { el, key: identity(el), around };
}

// The control now standing for one seen before (itself when it is still there and available),
// looked for in the nearest part around it still on the page, no further out than within; else
// that part's first control when fallback allows.
export function standIn(was: Seen, within: Element | null = null, fallback = true): HTMLElement | null {
  // Still there and still itself (a pooled row may show another row now).
  if (focusable(was.el) && identity(was.el) === was.key) return was.el;
  for (const part of was.around) {
    if (!part.isConnected) continue;
    if (within && !within.contains(part)) return null;
    const same = Array.from(part.querySelectorAll(was.el.tagName)).find((c) => c !== was.el && identity(c) === was.key && focusable(c));
    if (same) return same as HTMLElement;
    if (was.el.isConnected) return null;
    return fallback ? tabbables(part as HTMLElement)[0] ?? null : null;
  }
  return null;
}

// A pane marked data-key-scroll="its name" scrolls by keys: while its content overflows and holds
// no control to Tab to, the pane itself is a Tab stop (a named region), else it is not.
function keyScroll(pane: HTMLElement, sizes: ResizeObserver | null) {
  // The pane's own size and its content's (a page drawn into it) change what overflows.
  if (sizes) for (const part of [pane, ...Array.from(pane.children)]) sizes.observe(part);
  const overflows = pane.scrollHeight > pane.clientHeight + 1 || pane.scrollWidth > pane.clientWidth + 1;
  const controls = Array.from(pane.querySelectorAll<HTMLElement>(TABBABLE)).some((c) => c.tabIndex >= 0 && !(c as HTMLButtonElement).disabled);
  if (overflows && !controls) {
    if (pane.tabIndex !== 0) pane.tabIndex = 0;
    if (!pane.hasAttribute("role")) pane.setAttribute("role", "region");
    pane.setAttribute("aria-label", pane.getAttribute("data-key-scroll") || "Scrollable content");
  } else if (pane.hasAttribute("tabindex")) {
    pane.removeAttribute("tabindex");
    if (pane.getAttribute("role") === "region") pane.removeAttribute("role");
    pane.removeAttribute("aria-label");
  }
}

let scan = false;
const sizes = typeof ResizeObserver !== "undefined" ? new ResizeObserver(() => scrollPanes()) : null;
// Looks at every marked pane once the page has drawn what changed.
export function scrollPanes() {
  if (scan) return;
  scan = true;
  requestAnimationFrame(() => {
    scan = false;
    for (const pane of Array.from(document.querySelectorAll<HTMLElement>("[data-key-scroll]"))) keyScroll(pane, sizes);
  });
}

const lost = () => !document.activeElement || document.activeElement === document.body;

// The control the keeper looks after: the one last focused outside dialogs, and whether it is to
// have the focus back once it is available again (it turned unavailable while it had it, or it
// opened a dialog that closed while it was busy).
let last: Seen | null = null;
let waiting = false;

export function awaitFocus(was: Seen) {
  last = was;
  waiting = true;
}

// The page-wide keeper, started once. Dialogs look after their own controls (see modal.ts).
let kept = false;
export function keepFocus() {
  if (kept || typeof document === "undefined") return;
  kept = true;
  document.addEventListener("focusin", (e) => {
    const el = e.target as Element;
    // Dialogs and menus give the focus back themselves when they close.
    last = el instanceof HTMLElement && el !== document.body && !el.closest("[data-modal], [role=menu]") ? seen(el) : null;
    waiting = false;
  });
  // A press elsewhere puts the focus where the user chose, the body included.
  document.addEventListener("pointerdown", () => (last = null), true);
  window.addEventListener("resize", scrollPanes);
  scrollPanes();
  new MutationObserver(() => {
    if (typeof document === "undefined") return;
    scrollPanes();
    if (!last || !lost() || document.querySelector("[data-modal]")) return;
    const el = last.el;
    if (el.isConnected && (el as HTMLButtonElement).disabled) {
      waiting = true;
      return;
    }
    // Still there and itself: it was let go of on purpose (blur), and keeps nothing.
    if (!waiting && el.isConnected && identity(el) === last.key) {
      last = null;
      return;
    }
    const back = standIn(last, null, !el.isConnected);
    if (back) back.focus();
  }).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["disabled", "inert"] });
}

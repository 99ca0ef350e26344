// What every dialog, wizard and drawer of the page does with the keyboard: it takes the focus when
// it opens (its first field, else its primary button), Tab and Shift+Tab go round inside it, the
// page behind it is inert, Escape closes the one on top, and the focus goes back to what opened it.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { awaitFocus, seen, standIn, tabbables, type Seen } from "./focus";

interface Open {
  root: HTMLElement;
  panel: HTMLElement;
  escape: () => void;
}

// The open dialogs, the top one last (the expression builder over the parameter editor).
const stack: Open[] = [];
// Where each dialog's panel sends the focus back; read again when what opened a dialog has gone
// with a dialog that closed before it (Add Total's "Continue…" opening the summary dialog).
const openers = new WeakMap<Element, Seen | null>();
const madeInert = new Set<Element>();

const FIELDS = "input:not([type=hidden]):not([type=button]):not([type=submit]):not([type=checkbox]):not([type=radio]), select, textarea, [contenteditable='true']";

// The page behind the top dialog is inert: every sibling of the dialog and of each of its
// ancestors up to the body. Worked out afresh whenever a dialog opens or closes.
function applyInert() {
  for (const el of madeInert) el.removeAttribute("inert");
  madeInert.clear();
  const top = stack[stack.length - 1];
  if (!top) return;
  for (let node: Element = top.root; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of Array.from(node.parentElement.children)) {
      // A dialog's own popup drawn on the body (a drop-down list) stays usable.
      if (sibling === node || sibling.hasAttribute("inert") || sibling.hasAttribute("data-modal-popup") || sibling.tagName === "SCRIPT" || sibling.tagName === "STYLE") continue;
      sibling.setAttribute("inert", "");
      madeInert.add(sibling);
    }
  }
}

// The dialog's first place for the focus: its first field, else its primary button, else the
// first control of its body, of its footer, anything at all, else the panel itself.
export function focusFirst(panel: HTMLElement) {
  const body = panel.querySelector<HTMLElement>("[data-modal-body]") ?? panel;
  const footer = panel.querySelector<HTMLElement>("[data-modal-footer]");
  const target = tabbables(body, FIELDS)[0]
    ?? panel.querySelector<HTMLElement>("[data-modal-footer] .kit-button.primary:not(:disabled), .kit-button.primary:not(:disabled)")
    ?? tabbables(body)[0] ?? (footer && tabbables(footer)[0]) ?? tabbables(panel)[0];
  if (target) target.focus();
  else {
    if (!panel.hasAttribute("tabindex")) panel.tabIndex = -1;
    panel.focus();
  }
}

function onKey(e: KeyboardEvent) {
  const top = stack[stack.length - 1];
  if (!top || e.defaultPrevented) return;
  // A popup inside the dialog that took the key (a completion list) has handled it already.
  if (e.key === "Escape") {
    e.preventDefault();
    top.escape();
    return;
  }
  if (e.key !== "Tab" || e.altKey || e.ctrlKey || e.metaKey) return;
  const list = tabbables(top.panel);
  const active = document.activeElement as HTMLElement | null;
  if (!list.length) {
    e.preventDefault();
    top.panel.focus();
    return;
  }
  const inside = !!active && top.panel.contains(active);
  const first = list[0];
  const last = list[list.length - 1];
  if (!inside || (e.shiftKey && active === first) || (!e.shiftKey && active === last)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }
}

function restore(opener: Seen | null) {
  // What opened the dialog may have gone with a dialog that closed before: its opener then. One
  // drawn anew meanwhile (a row of a list drawn again) is found again.
  let target = opener;
  for (let i = 0; target && !target.el.isConnected && i < 10; i++) {
    const panel = target.el.closest("[data-modal]");
    target = panel ? openers.get(panel) ?? null : null;
  }
  target ??= opener;
  const active = document.activeElement;
  // Another dialog that opened as this one closed keeps the focus it took.
  if (active && active !== document.body && active.isConnected && stack.some((o) => o.panel.contains(active))) return;
  const back = target && standIn(target);
  const top = stack[stack.length - 1];
  if (back) back.focus();
  else if (top) focusFirst(top.panel);
  else if (target) awaitFocus(target);
}

// The modal behaviour for a panel while open. root is the outermost element the dialog draws (its
// overlay), panel the part that holds the controls; escape is what Escape does (the dialog's own
// close, which asks first when there is typed work).
export function useModal(open: boolean, root: RefObject<HTMLElement | null>, panel: RefObject<HTMLElement | null>, escape: () => void) {
  const escapeRef = useRef(escape);
  escapeRef.current = escape;
  // What had the focus before the dialog drew: read while drawing, before a field inside it takes
  // the focus by itself (autoFocus).
  const opener = useRef<Element | null | undefined>(undefined);
  if (open && opener.current === undefined && typeof document !== "undefined") opener.current = document.activeElement;
  if (!open) opener.current = undefined;
  useLayoutEffect(() => {
    if (!open || !root.current || !panel.current) return;
    const entry: Open = { root: root.current, panel: panel.current, escape: () => escapeRef.current() };
    const from = opener.current && opener.current !== document.body ? seen(opener.current) : null;
    openers.set(entry.panel, from);
    entry.panel.setAttribute("data-modal", "");
    if (!stack.length) window.addEventListener("keydown", onKey);
    stack.push(entry);
    applyInert();
    // A control with the focus that is drawn anew (a step of a wizard mounted again) leaves the
    // focus on the page; it comes back to the dialog. A press inside the dialog where no control
    // is focuses the panel (it takes the focus, -1), so the page never has it while it is open.
    if (!entry.panel.hasAttribute("tabindex")) entry.panel.tabIndex = -1;
    // The control of this dialog last focused, and whether a dialog over it has the focus now
    // (that one gives it back when it closes).
    let had: Seen | null = null;
    let over = false;
    const note = (e: FocusEvent) => {
      over = (e.target as Element).closest("[data-modal]") !== entry.panel;
      if (!over) had = seen(e.target as Element);
    };
    entry.panel.addEventListener("focusin", note);
    const lost = new MutationObserver(() => {
      const active = document.activeElement;
      if (stack[stack.length - 1] !== entry || (active && active !== document.body) || over) return;
      const back = had && standIn(had, entry.panel, false);
      if (back) back.focus();
      else focusFirst(entry.panel);
    });
    lost.observe(entry.panel, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled"] });
    return () => {
      lost.disconnect();
      entry.panel.removeEventListener("focusin", note);
      stack.splice(stack.indexOf(entry), 1);
      if (!stack.length) window.removeEventListener("keydown", onKey);
      applyInert();
      // After the page has drawn what closing changed (the dialog gone, perhaps another open).
      setTimeout(() => restore(from), 0);
    };
  }, [open]);
  useEffect(() => {
    if (!open || !panel.current) return;
    if (!panel.current.contains(document.activeElement)) focusFirst(panel.current);
  }, [open]);
}

// The kit's dialogs and the questions they ask; the plain parts (buttons, fields, lists) are in
// basic.tsx, which the start-up script uses alone: the dialogs load with the views that use them.
import { useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Guard } from "./guard";
import { useModal } from "./modal";
import { Button } from "./basic";

export * from "./basic";

const WIDTHS = { sm: 420, md: 560, lg: 820, xl: 1100 } as const;

export interface DialogProps {
  open: boolean;
  title: ReactNode;
  subtitle?: ReactNode;
  icon?: ReactNode;
  size?: keyof typeof WIDTHS;
  width?: number;
  maxHeight?: string;
  onClose: () => void;
  closeOnOverlay?: boolean;
  sidebar?: ReactNode;
  banner?: ReactNode;
  footer?: ReactNode;
  children?: ReactNode;
  testId?: string;
  // "alertdialog" for a question that interrupts (Discard …?).
  role?: "dialog" | "alertdialog";
}

export function Dialog(p: DialogProps) {
  const { open, onClose } = p;
  const overlay = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const subtitleId = useId();
  useModal(open, overlay, panel, onClose);
  useLayoutEffect(() => {
    if (open) return frameBlur(overlay.current, panel.current);
  }, [open]);
  if (!open) return null;
  const size = p.size ?? "lg";
  const width = p.width ?? WIDTHS[size];
  const maxWidth = size === "xl" ? 1100 : size === "lg" ? 900 : width;
  return (
    <div
      ref={overlay}
      className="kit-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && p.closeOnOverlay !== false) onClose();
      }}
    >
      {BLUR_STRIPS.map((side) => <div key={side} className={"kit-overlay-blur " + side} aria-hidden />)}
      <div ref={panel} className="kit-dialog" role={p.role ?? "dialog"} aria-modal="true" data-testid={p.testId}
        aria-labelledby={titleId} aria-describedby={p.subtitle ? subtitleId : undefined}
        style={{ width, maxWidth: `min(${typeof maxWidth === "number" ? maxWidth + "px" : maxWidth}, calc(100vw - 16px))`, maxHeight: p.maxHeight ?? "90vh" }}>
        <div className="kit-dialog-header">
          {p.icon}
          <div>
            <h2 className="kit-dialog-title" id={titleId}>{p.title}</h2>
            {p.subtitle && <div className="kit-dialog-subtitle" id={subtitleId}>{p.subtitle}</div>}
          </div>
          <button className="kit-dialog-close" aria-label="Close" onClick={onClose}>×</button>
        </div>
        {p.banner}
        <div className="kit-dialog-main">
          {p.sidebar && <div className="kit-dialog-sidebar" data-key-scroll={dialogName(p.title)}><Guard what={dialogName(p.title)}>{p.sidebar}</Guard></div>}
          <div className="kit-dialog-body" data-modal-body data-key-scroll={dialogName(p.title)}><Guard what={dialogName(p.title)}>{p.children}</Guard></div>
        </div>
        {p.footer && <div className="kit-dialog-footer" data-modal-footer>{p.footer}</div>}
      </div>
    </div>
  );
}

// What a failing dialog is called in its note: its title when the title is a text.
const dialogName = (title: ReactNode) => (typeof title === "string" && title ? "The " + title + " dialog" : "This dialog");

// The overlay's blur is drawn by four strips around the panel, none under it. A compositor without a
// GPU blurs the whole backdrop again for every frame in which anything under a blurred area changes,
// so one blur over the whole view made each key typed in a dialog cost more than a frame.
const BLUR_STRIPS = ["top", "bottom", "left", "right"] as const;

function frameBlur(overlay: HTMLDivElement | null, panel: HTMLDivElement | null): (() => void) | undefined {
  if (!overlay || !panel) return;
  const place = () => {
    // Layout offsets, not the box on screen: the panel's opening animation scales it.
    overlay.style.setProperty("--kit-panel-top", panel.offsetTop + "px");
    overlay.style.setProperty("--kit-panel-left", panel.offsetLeft + "px");
    overlay.style.setProperty("--kit-panel-width", panel.offsetWidth + "px");
    overlay.style.setProperty("--kit-panel-height", panel.offsetHeight + "px");
  };
  place();
  if (typeof ResizeObserver === "undefined") return;
  const seen = new ResizeObserver(place);
  seen.observe(panel);
  seen.observe(overlay);
  return () => seen.disconnect();
}

// A question before work is thrown away. Cancel is the default: it holds the focus, so Enter and
// Escape both keep the work.
export function ConfirmDialog(p: {
  open: boolean;
  title: string;
  text: ReactNode;
  confirm: string;
  onConfirm: () => void;
  onCancel: () => void;
  testId?: string;
}) {
  return (
    <Dialog open={p.open} size="sm" title={p.title} testId={p.testId} onClose={p.onCancel} role="alertdialog"
      footer={<>
        <Button variant="danger" onClick={p.onConfirm}>{p.confirm}</Button>
        <Button variant="primary" autoFocus onClick={p.onCancel}>Cancel</Button>
      </>}>
      {p.text}
    </Dialog>
  );
}

// Leaving a dialog that holds typed work: leave (for its Cancel, Escape and close button) asks
// first while there are changes; Discard closes, Cancel keeps the work. Render question beside it.
export function useDiscardQuestion(p: { changed: boolean; close: () => void; title: string; text: string; testId?: string }) {
  const [asking, setAsking] = useState(false);
  const leave = () => (p.changed ? setAsking(true) : p.close());
  const question = <ConfirmDialog open={asking} title={p.title} testId={p.testId} confirm="Discard" text={p.text}
    onConfirm={() => {
      // A dialog that stays drawn while closed (the report wizard) must not find the question open again.
      setAsking(false);
      p.close();
    }} onCancel={() => setAsking(false)} />;
  return { leave, question };
}

// Whether a dialog's working state differs from what it opened with (plain data).
export const differs = (a: unknown, b: unknown) => JSON.stringify(a) !== JSON.stringify(b);

// Whether the user has typed, picked or ticked anything inside an element since it appeared: for a
// dialog whose state also changes by itself (lists and defaults that load as it opens). Put
// props on the element that holds the dialog's controls.
export function useTyped() {
  const [typed, setTyped] = useState(false);
  const props = { style: { display: "contents" }, onInput: (e: React.FormEvent) => e.nativeEvent.isTrusted && setTyped(true) };
  return { typed, props };
}

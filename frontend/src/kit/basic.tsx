// The kit's plain parts: buttons, form fields, list items and the empty state.
import type { ReactNode } from "react";

type Variant = "primary" | "secondary" | "tertiary" | "danger" | "success";

// busy: the button's work runs; it keeps the focus (a disabled button would drop it) and ignores presses.
export function Button({ variant = "secondary", busy, onClick, ...rest }: { variant?: Variant; busy?: boolean } & React.ButtonHTMLAttributes<HTMLButtonElement>) {
  return <button {...rest} aria-disabled={busy || undefined} onClick={busy ? undefined : onClick}
    className={"kit-button " + variant + (rest.className ? " " + rest.className : "")} />;
}

export function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="kit-field">
      <label>
        {label}
        {children}
      </label>
      {hint && <div className="hint">{hint}</div>}
    </div>
  );
}

export function TextInput(props: React.InputHTMLAttributes<HTMLInputElement>) {
  return <input type="text" {...props} className="kit-input" />;
}

export function ListItem(p: { title: string; subtitle?: string; icon?: ReactNode; selected?: boolean; onClick?: () => void }) {
  return (
    <div className={"kit-list-item" + (p.selected ? " selected" : "")} onClick={p.onClick} role="option" aria-selected={!!p.selected}>
      {p.icon}
      <div style={{ minWidth: 0 }}>
        <div className="t">{p.title}</div>
        {p.subtitle && <div className="s">{p.subtitle}</div>}
      </div>
    </div>
  );
}

export function EmptyState(p: { icon?: ReactNode; title: string; description?: string; action?: ReactNode }) {
  return (
    <div className="kit-empty">
      {p.icon && <div className="icon">{p.icon}</div>}
      <div className="title">{p.title}</div>
      {p.description && <div className="desc">{p.description}</div>}
      {p.action}
    </div>
  );
}

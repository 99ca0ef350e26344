import { useState, type ReactNode } from "react";
import { Chevron } from "../../kit/icons";

// The form's own controls: a label over its control, on the dialog's two-column grid.

export function Row({ label, note, wide, hint, children }: { label: string; note?: string; wide?: boolean; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className={"cm-field" + (wide ? " wide" : "")}>
      <label>
        <span className="cm-label">{label}{note && <span className="cm-note"> {note}</span>}</span>
        {children}
      </label>
      {hint && <div className="cm-hint">{hint}</div>}
    </div>
  );
}

interface TextProps {
  label: string;
  note?: string;
  value: unknown;
  onChange: (v: string) => void;
  wide?: boolean;
  placeholder?: string;
  hint?: ReactNode;
  mono?: boolean;
  password?: boolean;
  after?: ReactNode;
  testId?: string;
}

export function Text(p: TextProps) {
  const input = (
    <input className={"cm-input" + (p.mono ? " mono" : "")} type={p.password ? "password" : "text"}
      value={String(p.value ?? "")} placeholder={p.placeholder} data-testid={p.testId}
      autoComplete={p.password ? "new-password" : "off"} spellCheck={false}
      onChange={(e) => p.onChange(e.target.value)} />
  );
  if (!p.after) return <Row label={p.label} note={p.note} wide={p.wide} hint={p.hint}>{input}</Row>;
  // The button stands beside the input, outside its label.
  return (
    <div className={"cm-field" + (p.wide ? " wide" : "")}>
      <div className="cm-with-button">
        <label>
          <span className="cm-label">{p.label}{p.note && <span className="cm-note"> {p.note}</span>}</span>
          {input}
        </label>
        {p.after}
      </div>
      {p.hint && <div className="cm-hint">{p.hint}</div>}
    </div>
  );
}

// A number entry that shows `shown` and hands over every entry; the caller decides what it stores.
export function NumberEntry(p: { label: string; note?: string; shown: string; onChange: (raw: string) => void; wide?: boolean }) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <Row label={p.label} note={p.note} wide={p.wide}>
      <input className="cm-input" type="number" value={draft ?? p.shown}
        onFocus={() => setDraft(p.shown)} onBlur={() => setDraft(null)}
        onChange={(e) => {
          setDraft(e.target.value);
          p.onChange(e.target.value);
        }} />
    </Row>
  );
}

export interface Choice {
  value: string;
  label: string;
  disabled?: boolean;
}

export function Select(p: { label: string; note?: string; value: string; choices: Choice[]; onChange: (v: string) => void; wide?: boolean }) {
  return (
    <Row label={p.label} note={p.note} wide={p.wide}>
      <select className="cm-input" value={p.value} onChange={(e) => p.onChange(e.target.value)}>
        {p.choices.map((c) => <option key={c.value} value={c.value} disabled={c.disabled}>{c.label}</option>)}
      </select>
    </Row>
  );
}

export function Check(p: { label: string; note?: string; checked: boolean; onChange: (v: boolean) => void; wide?: boolean }) {
  return (
    <div className={"cm-field cm-check" + (p.wide ? " wide" : "")}>
      <label>
        <input type="checkbox" checked={p.checked} onChange={(e) => p.onChange(e.target.checked)} />
        <span>{p.label}{p.note && <span className="cm-note"> {p.note}</span>}</span>
      </label>
    </div>
  );
}

export function Radios(p: { label: string; name: string; value: string; choices: (Choice & { note?: string })[]; onChange: (v: string) => void }) {
  return (
    <div className="cm-field wide" role="radiogroup" aria-label={p.label}>
      <span className="cm-label">{p.label}</span>
      <div className="cm-radios">
        {p.choices.map((c) => (
          <label key={c.value} className="cm-check">
            <input type="radio" name={p.name} checked={p.value === c.value} onChange={() => p.onChange(c.value)} />
            <span>{c.label}{c.note && <span className="cm-note"> {c.note}</span>}</span>
          </label>
        ))}
      </div>
    </div>
  );
}

export function Collapsible(p: { title: ReactNode; open: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <div className="cm-field wide cm-collapsible">
      <button type="button" className="cm-toggle" aria-expanded={p.open} onClick={p.onToggle}>
        <Chevron open={p.open} /> {p.title}
      </button>
      {p.open && <div className="cm-collapsible-body">{p.children}</div>}
    </div>
  );
}

export const Note = ({ children }: { children: ReactNode }) => <div className="cm-field wide cm-hint">{children}</div>;

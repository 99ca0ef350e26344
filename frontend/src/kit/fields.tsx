import { useEffect, useRef, useState, type ReactNode } from "react";
import { store } from "../store/store";
import type { BuilderField, BuilderResult } from "../logic/expressions/builder";
import { shortestNumber } from "../logic/numberText";
import "./fields.css";
import { Guard } from "./guard";

// The small controls of the property inspector, the styles panel and dialogs. Each one shows the
// stored value and hands every change to `onCommit` at once. A commit may answer a promise: when it
// fails the control drops what was typed and shows the stored value again.

export type Commit<T> = (value: T) => unknown;

function settle(result: unknown, onFail: () => void) {
  if (result && typeof (result as Promise<unknown>).then === "function") {
    (result as Promise<unknown>).then(undefined, onFail);
  }
}

// The number an entry stands for: nothing for an entry that is no finite number, except that an
// empty entry may stand for a named value.
export function parseNumberEntry(raw: string, emptyValue?: number): number | undefined {
  const t = raw.trim();
  if (t === "") return emptyValue;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

export const finiteOr = (v: unknown, fallback: number): number => {
  const n = typeof v === "number" ? v : Number(v);
  return typeof v !== "boolean" && v !== null && v !== "" && Number.isFinite(n) ? n : fallback;
};

export function Section({ title, children, testId }: { title: string; children: ReactNode; testId?: string }) {
  return (
    <section className="fld-section" data-testid={testId ?? "section-" + title}>
      <div className="fld-section-title">{title}</div>
      <div className="fld-section-body"><Guard what={title + " section"}>{children}</Guard></div>
    </section>
  );
}

export function Hint({ children }: { children: ReactNode }) {
  return <div className="fld-hint">{children}</div>;
}

interface NumberProps {
  label: string;
  value: unknown;
  onCommit: Commit<number>;
  step?: number;
  min?: number;
  // What an empty entry commits; without it an empty entry commits nothing.
  emptyValue?: number;
  // Shown when the stored value is not a finite number.
  fallback?: number;
  disabled?: boolean;
  testId?: string;
}

export function NumberField(p: NumberProps) {
  const stored = shortestNumber(finiteOr(p.value, p.fallback ?? 0));
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <label className="fld-row">
      <span className="fld-label">{p.label}</span>
      <input
        type="number"
        className="fld-number"
        data-testid={p.testId}
        aria-label={p.label}
        step={p.step ?? 1}
        min={p.min}
        disabled={p.disabled}
        value={draft ?? stored}
        onFocus={() => setDraft(stored)}
        onBlur={() => setDraft(null)}
        onChange={(e) => {
          const raw = e.target.value;
          setDraft(raw);
          const n = parseNumberEntry(raw, p.emptyValue);
          if (n === undefined) return;
          settle(p.onCommit(n), () => setDraft(null));
        }}
      />
    </label>
  );
}

interface TextProps {
  label: string;
  value: unknown;
  onCommit: Commit<string>;
  placeholder?: string;
  disabled?: boolean;
  testId?: string;
  // Shown under the input, in red, with a red border.
  error?: string;
  // Keeps the typed text after the focus leaves (an entry the caller refused).
  keepDraft?: boolean;
  onChangeText?: (text: string) => void;
}

export function TextField(p: TextProps) {
  const stored = String(p.value ?? "");
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <label className="fld-col">
      <span className="fld-label">{p.label}</span>
      <input
        type="text"
        className={"fld-text" + (p.error ? " invalid" : "")}
        data-testid={p.testId}
        aria-label={p.label}
        placeholder={p.placeholder}
        disabled={p.disabled}
        value={draft ?? stored}
        onFocus={() => setDraft((d) => d ?? stored)}
        onBlur={() => {
          if (!p.keepDraft) setDraft(null);
        }}
        onChange={(e) => {
          const t = e.target.value;
          setDraft(t);
          p.onChangeText?.(t);
          settle(p.onCommit(t), () => setDraft(null));
        }}
      />
      {p.error && <span className="fld-error">{p.error}</span>}
    </label>
  );
}

// The six-digit form a colour picker shows: the first seven characters, or the fallback.
export const pickerColour = (v: unknown, fallback = "#000000"): string => {
  const s = String(v ?? "").slice(0, 7);
  return /^#[0-9a-fA-F]{6}$/.test(s) ? s : fallback;
};

export function ColorField(p: { label: string; value: unknown; onCommit: Commit<string>; fallback?: string; title?: string; testId?: string }) {
  return (
    <label className="fld-row">
      <span className="fld-label">{p.label}</span>
      <input
        type="color"
        className="fld-color"
        data-testid={p.testId}
        aria-label={p.label}
        title={p.title}
        value={pickerColour(p.value, p.fallback).toLowerCase()}
        onChange={(e) => p.onCommit(e.target.value.toUpperCase())}
      />
    </label>
  );
}

export function CheckField(p: { label: string; checked: boolean; onCommit: Commit<boolean>; disabled?: boolean; testId?: string }) {
  return (
    <label className="fld-check">
      <input type="checkbox" data-testid={p.testId} checked={p.checked} disabled={p.disabled} onChange={(e) => p.onCommit(e.target.checked)} />
      <span>{p.label}</span>
    </label>
  );
}

export interface Option {
  value: string;
  label: string;
  disabled?: boolean;
}

export function SelectField(p: { label: string; value: string; options: (Option | string)[]; onCommit: Commit<string>; disabled?: boolean; testId?: string; inline?: boolean }) {
  const opts = p.options.map((o) => (typeof o === "string" ? { value: o, label: o } : o));
  return (
    <label className={p.inline ? "fld-row" : "fld-col"}>
      <span className="fld-label">{p.label}</span>
      <select className="fld-select" aria-label={p.label} data-testid={p.testId} value={p.value} disabled={p.disabled} onChange={(e) => p.onCommit(e.target.value)}>
        {opts.map((o) => (
          <option key={o.value + "|" + o.label} value={o.value} disabled={o.disabled}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

// A row of buttons of which the current one is highlighted.
export function ButtonRow(p: { label?: string; value: string; options: (Option | string)[]; onCommit: Commit<string>; testId?: string }) {
  const opts = p.options.map((o) => (typeof o === "string" ? { value: o, label: o } : o));
  return (
    <div className="fld-col" data-testid={p.testId}>
      {p.label && <span className="fld-label">{p.label}</span>}
      <div className="fld-buttons">
        {opts.map((o) => (
          <button key={o.value} type="button" className={"fld-btn" + (o.value === p.value ? " current" : "")} disabled={o.disabled} onClick={() => p.onCommit(o.value)}>
            {o.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function RadioGroup(p: { label?: string; name: string; value: string; options: (Option | string)[]; onCommit: Commit<string> }) {
  const opts = p.options.map((o) => (typeof o === "string" ? { value: o, label: o } : o));
  return (
    <div className="fld-col" role="radiogroup" aria-label={p.label}>
      {p.label && <span className="fld-label">{p.label}</span>}
      {opts.map((o) => (
        <label key={o.value} className="fld-check">
          <input type="radio" name={p.name} value={o.value} checked={o.value === p.value} disabled={o.disabled} onChange={() => p.onCommit(o.value)} />
          <span>{o.label}</span>
        </label>
      ))}
    </div>
  );
}

interface ExpressionProps {
  label: string;
  value: unknown;
  onCommit: Commit<string>;
  multiline?: boolean;
  compact?: boolean;
  placeholder?: string;
  title?: string;
  expectedType?: string;
  dialect?: string;
  excludeFieldName?: string;
  fallbackReturnType?: string;
  fields?: BuilderField[];
  castMacros?: boolean;
  // The builder's result; by default its expression replaces the text.
  onBuilderApply?: (result: BuilderResult) => void;
  testId?: string;
}

export function ExpressionField(p: ExpressionProps) {
  const stored = String(p.value ?? "");
  const [draft, setDraft] = useState<string | null>(null);
  const open = () =>
    store.getState().openExpressionBuilder({
      value: draft ?? stored,
      title: p.title || p.label,
      expectedType: p.expectedType ?? "any",
      dialect: p.dialect === "calc" ? "calc" : "jasper",
      excludeFieldName: p.excludeFieldName,
      fallbackReturnType: p.fallbackReturnType,
      fields: p.fields,
      castMacros: p.castMacros,
      onApply: p.onBuilderApply ?? ((r) => p.onCommit(r.expression)),
    });
  const common = {
    className: "fld-expr" + (p.compact ? " compact" : ""),
    "data-testid": p.testId,
    "aria-label": p.label,
    spellCheck: false,
    placeholder: p.placeholder,
    value: draft ?? stored,
    onFocus: () => setDraft(stored),
    onBlur: () => setDraft(null),
    onDoubleClick: open,
    onChange: (e: { target: { value: string } }) => {
      setDraft(e.target.value);
      settle(p.onCommit(e.target.value), () => setDraft(null));
    },
  };
  return (
    <div className="fld-col">
      <div className="fld-expr-head">
        <span className="fld-label">{p.label}</span>
        <button type="button" className="fld-link" onClick={open}>
          Expression Builder…
        </button>
      </div>
      {p.multiline ? <textarea {...common} style={{ minHeight: 64 }} /> : <input type="text" {...common} />}
    </div>
  );
}

// Runs `fn` once when `key` changes (used to fetch lists for the element shown).
export function useOnChange(key: string, fn: () => void) {
  const last = useRef<string | null>(null);
  useEffect(() => {
    if (last.current === key) return;
    last.current = key;
    fn();
  });
}

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../../bridge/api";
import { Button, Dialog, differs, useDiscardQuestion } from "../../kit/kit";
import { useDesigner } from "../../store/store";
import {
  buildPromptList, descendants, hasLookup, lookupConnection, lookupValues, missingParents, optionsOf, promptHint,
  startingValues, type Option, type PromptEntry,
} from "../../logic/preview/prompt";
import { isMultiple, typeLabel, valueItems, type PromptValue } from "../../logic/preview/values";
import { errorText } from "../../store/report";

interface Lookup {
  options: Option[];
  loading: boolean;
  error: string;
}

const empty: Lookup = { options: [], loading: false, error: "" };

// Asks for the report's parameter values before a preview; lookups fill lists from the database.
export function ParamPrompt(p: {
  parameters: any[];
  initial: Record<string, PromptValue>;
  onCancel: () => void;
  onSubmit: (values: Record<string, PromptValue>) => void;
}) {
  const report = useDesigner((s) => s.report);
  const connections = useDesigner((s) => s.connections);
  const list = useMemo(() => buildPromptList(p.parameters), [p.parameters]);
  const [opening] = useState<Record<string, PromptValue>>(() => startingValues(list, p.initial));
  const [values, setValues] = useState<Record<string, PromptValue>>(opening);
  const { leave, question } = useDiscardQuestion({ changed: differs(values, opening), close: p.onCancel, title: "Report Parameters",
    text: "Discard the parameter values entered?", testId: "prompt-discard-confirm" });
  const [lookups, setLookups] = useState<Record<string, Lookup>>({});
  const generation = useRef(0);
  const valuesRef = useRef(values);
  valuesRef.current = values;

  const patch = (name: string, l: Partial<Lookup>, gen: number) => {
    if (gen !== generation.current) return;
    setLookups((all) => ({ ...all, [name]: { ...(all[name] ?? empty), ...l } }));
  };

  const load = useCallback(
    async (e: PromptEntry, vals: Record<string, PromptValue>, gen: number) => {
      if (missingParents(e, vals).length) return patch(e.name, empty, gen);
      const connection = lookupConnection(e.param, report, connections);
      if (!connection) return patch(e.name, { options: [], error: "No datasource connection for lookup" }, gen);
      patch(e.name, { loading: true, error: "" }, gen);
      try {
        const answer = await api.previewQuery(connection, String(e.param.lookup.sql).trim(), lookupValues(list, vals));
        patch(e.name, { options: optionsOf(answer, e.param.lookup) }, gen);
      } catch (err) {
        patch(e.name, { options: [], error: errorText(err) }, gen);
      }
      patch(e.name, { loading: false }, gen);
    },
    [list, report, connections],
  );

  const walk = useCallback(
    async (names: string[], vals: Record<string, PromptValue>, gen: number) => {
      for (const e of list) {
        if (gen !== generation.current) return;
        if (!names.includes(e.name) || !hasLookup(e.param)) continue;
        await load(e, vals, gen);
      }
    },
    [list, load],
  );

  // A new list (or new connections) loads every lookup again; closing drops answers still on their way.
  useEffect(() => {
    const gen = ++generation.current;
    void walk(list.map((e) => e.name), valuesRef.current, gen);
    return () => {
      generation.current++;
    };
  }, [list, walk]);

  const change = (name: string, value: PromptValue) => {
    const gen = ++generation.current;
    const below = descendants(list, name);
    const next = { ...valuesRef.current, [name]: value };
    const cleared: Record<string, Lookup> = {};
    for (const d of below) {
      const e = list.find((x) => x.name === d)!;
      next[d] = isMultiple(e.param) ? [] : "";
      cleared[d] = empty;
    }
    valuesRef.current = next;
    setValues(next);
    setLookups((all) => ({ ...all, ...cleared }));
    void walk(below, next, gen);
  };

  return (
    <>
    <Dialog open width={480} title="Report Parameters" maxHeight="90vh" testId="param-prompt" onClose={leave}
      subtitle="Parameters are listed in dependency order. Dependent lists unlock after parent values are set."
      footer={<>
        <Button onClick={leave}>Cancel</Button>
        <Button variant="primary" onClick={() => p.onSubmit(valuesRef.current)}>Generate Preview</Button>
      </>}>
      <div style={{ maxHeight: 400, overflowY: "auto", display: "flex", flexDirection: "column", gap: 10 }}>
        {list.map((e) => (
          <PromptBlock key={e.name} entry={e} value={values[e.name]} lookup={lookups[e.name] ?? empty}
            missing={missingParents(e, values)} onChange={(v) => change(e.name, v)} />
        ))}
      </div>
    </Dialog>
    {question}
    </>
  );
}

function PromptBlock(p: { entry: PromptEntry; value: PromptValue | undefined; lookup: Lookup; missing: string[]; onChange: (v: PromptValue) => void }) {
  const { param } = p.entry;
  const lookup = hasLookup(param);
  const multiple = isMultiple(param);
  const type = typeLabel(param.type);
  const enabled = p.missing.length === 0 && !p.lookup.loading;
  const required = !!param.required && enabled;
  const label = (param.prompt || param.name) + (param.required ? " *" : "");
  const hint = promptHint(p.entry, p.missing, p.value);
  const text = Array.isArray(p.value) ? p.value.join(", ") : String(p.value ?? "");
  const checkbox = type === "Boolean" && !multiple && !lookup;
  const tag = "(" + type + " · " + (multiple ? "Multiple" : "Single") + (lookup ? " · lookup)" : ")");
  let control;
  if (lookup && multiple) {
    const selected = valueItems(p.value);
    control = (
      <select multiple disabled={!enabled} aria-label={param.name} value={selected}
        onChange={(ev) => p.onChange([...ev.currentTarget.selectedOptions].map((o) => o.value))}>
        {p.lookup.options.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
      </select>
    );
  } else if (lookup) {
    control = (
      <select disabled={!enabled} required={required} aria-label={param.name} value={text} onChange={(ev) => p.onChange(ev.currentTarget.value)}>
        <option value="">— Select —</option>
        {p.lookup.options.map((o) => <option key={o.value} value={o.value}>{o.label}</option>)}
      </select>
    );
  } else if (checkbox) {
    control = (
      <label>
        <input type="checkbox" disabled={!enabled} aria-label={param.name} checked={text.toLowerCase() === "true"}
          onChange={(ev) => p.onChange(ev.currentTarget.checked ? "true" : "false")} />
        {label}{hint ? " (" + hint + ")" : ""}
      </label>
    );
  } else {
    const kind = multiple ? "text" : type === "Integer" || type === "Long" || type === "Decimal" ? "number"
      : type === "Date" ? "date" : type === "DateTime" ? "datetime-local" : "text";
    control = (
      <input className="kit-input" type={kind} step={type === "Decimal" ? "any" : undefined} disabled={!enabled} required={required}
        aria-label={param.name} placeholder={multiple ? "value1, value2, …" : undefined} value={text}
        onChange={(ev) => p.onChange(ev.currentTarget.value)} />
    );
  }
  const noValues = lookup && !hint && !p.lookup.error && !p.lookup.loading && enabled && p.lookup.options.length === 0;
  return (
    <div className="prompt-block" data-param={param.name} style={{ opacity: enabled ? 1 : 0.55, display: "flex", flexDirection: "column", gap: 4 }}>
      {!checkbox && <div className="prompt-label">{label} <small className="prompt-tag">{tag}</small></div>}
      {control}
      {lookup && p.lookup.loading && <div className="hint">Loading…</div>}
      {lookup && p.lookup.error && <div className="hint" style={{ color: "#c62828" }}>{p.lookup.error}</div>}
      {!checkbox && hint && !p.lookup.loading && <div className="hint">{hint}</div>}
      {noValues && <div className="hint">No values returned</div>}
    </div>
  );
}

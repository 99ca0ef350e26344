import { useEffect, useMemo, useState } from "react";
import { api } from "../../bridge/api";
import { reportConnectionRef, resolveConnection } from "../../bridge/connections";
import { Button, Dialog, differs, useDiscardQuestion } from "../../kit/kit";
import { ExpressionField } from "../../kit/fields";
import { store, useDesigner } from "../../store/store";
import { errorText, reportSQL } from "../../store/report";
import {
  autoJavaClass, guessColumn, JAVA_CLASSES, lookupFieldNames, nameProblem, queryColumns, savedParameter, splitDefaultEntry,
  sqlReferences, TYPES, workingCopy, CURRENT_DATASET,
} from "../../logic/preview/parameters";
import { defaultExpression, isMultiple, valueItems } from "../../logic/preview/values";
import { Chevron } from "../../kit/icons";

type Tab = "general" | "default" | "validation" | "lookup";

// The value column of a lookup answer: the one named by the value field, else the first.
function lookupColumnValues(answer: any, valueField: string): string[] {
  const columns: string[] = (answer?.columns ?? []).map(String);
  let i = columns.findIndex((c) => c.toLowerCase() === valueField.toLowerCase());
  if (i < 0) i = 0;
  const out = new Set<string>();
  for (const row of answer?.rows ?? []) {
    const v = String((Array.isArray(row) ? row[i] : row?.[columns[i]]) ?? "").trim();
    if (v) out.add(v);
  }
  return [...out];
}

const keepFocus = (e: { preventDefault: () => void }) => e.preventDefault();

// The parameter editor: a working copy until Save, which waits for the service's answer.
export function ParameterEditor(p: { parameter: any; isNew: boolean; onClose: () => void }) {
  const report = useDesigner((s) => s.report);
  const connections = useDesigner((s) => s.connections);
  const [opening] = useState<any>(() => workingCopy(p.parameter));
  const [work, setWork] = useState<any>(opening);
  const [tab, setTab] = useState<Tab>("general");
  const [advanced, setAdvanced] = useState<boolean>(!!p.parameter.overrideJava);
  const [touched, setTouched] = useState(false);
  const [lookupValues, setLookupValues] = useState<string[]>([]);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState("");

  const columns = useMemo(() => queryColumns(report?.query), [report?.query]);
  const sql = reportSQL(report);
  const initialBinding = useMemo(() => {
    const filter = (report?.query?.filters ?? []).find((f: any) => f.isParam && f.paramName === p.parameter.name);
    if (filter && !p.isNew) {
      const referenced = sqlReferences(sql, p.parameter.name);
      return { on: referenced, drift: !referenced, tableId: filter.tableId, column: filter.column };
    }
    const g = guessColumn(p.isNew ? "p_param" : p.parameter.name, columns);
    return { on: false, drift: false, tableId: g?.tableId ?? report?.query?.tables?.[0]?.id ?? "", column: g?.column ?? "" };
  }, []);
  const [binding, setBinding] = useState(initialBinding);

  const multiple = work.selection === "multiple";
  const lookup = work.lookup;
  const siblings = (report?.parameters ?? []).filter((x: any) => x.id !== work.id && x.name !== work.name);
  const siblingKey = JSON.stringify(siblings.map((x: any) => [x.selection, x.defaultValue, x.defaultValues]));

  useEffect(() => {
    setLookupValues([]);
    if (!multiple || !lookup.enabled || !lookup.sql.trim()) return;
    const id = resolveConnection(connections, reportConnectionRef(report)).executionId;
    if (!id) return;
    let live = true;
    const values: Record<string, string | string[]> = {};
    for (const x of siblings) {
      if (defaultExpression(x)) continue;
      const list = valueItems(x.defaultValues ?? []);
      if (isMultiple(x) && list.length) values[x.name] = list;
      else if (String(x.defaultValue ?? "").trim()) values[x.name] = String(x.defaultValue);
    }
    api.previewQuery(id, lookup.sql.trim(), values).then(
      (answer: any) => live && setLookupValues(lookupColumnValues(answer, lookup.valueField)),
      () => live && setLookupValues([]),
    );
    return () => {
      live = false;
    };
  }, [multiple, lookup.enabled, lookup.sql, lookup.valueField, JSON.stringify(lookup.dependsOn), siblingKey, connections, report]);

  const set = (patch: object) => setWork((w: any) => ({ ...w, ...patch }));
  const setLookup = (patch: object) => setWork((w: any) => ({ ...w, lookup: { ...w.lookup, ...patch } }));
  const follow = (w: any) => (w.overrideJava ? w : { ...w, javaClass: autoJavaClass(w.type, w.selection) });
  const setSelection = (selection: string) =>
    setWork((w: any) => {
      const defaultValues = selection === "multiple"
        ? w.defaultValues.length ? w.defaultValues : w.defaultValue ? [w.defaultValue] : [""]
        : [];
      return follow({ ...w, selection, defaultValues });
    });
  const setEntries = (defaultValues: string[]) => {
    setTouched(true);
    set({ defaultValues: defaultValues.length ? defaultValues : [""] });
  };
  const reference = multiple ? "$X{IN, …, " + work.name + "}" : "$P{" + work.name + "}";
  const boundInSql = binding.on && !!binding.column && sqlReferences(sql, work.name);
  const problem = nameProblem(work.name, work.id, report?.parameters ?? []);

  const changed = differs(work, opening) || differs(binding, initialBinding);
  const { leave, question } = useDiscardQuestion({ changed, close: p.onClose, title: "Parameter",
    text: "Discard unsaved changes to the parameter?", testId: "param-discard-confirm" });

  const save = async () => {
    if (problem) return setFailure(problem);
    const saved = savedParameter(work, report, { defaultsTouched: touched, lookupValues });
    setSaving(true);
    setFailure("");
    try {
      await store.getState().saveParameter(saved, binding.on ? binding.column : "", binding.on ? binding.tableId : "");
      p.onClose();
    } catch (e) {
      setFailure(errorText(e) || "The parameter was not saved");
    } finally {
      setSaving(false);
    }
  };

  const fieldNames = lookupFieldNames(lookup.sql);
  const fieldPicker = (label: string, key: "displayField" | "valueField") => {
    const names = fieldNames.length ? fieldNames : lookup[key] ? [lookup[key]] : [];
    return (
      <div className="row">
        <label>{label}</label>
        <div style={{ display: "flex", gap: 6 }}>
          <select aria-label={label} value={lookup[key]} onChange={(e) => setLookup({ [key]: e.currentTarget.value })}>
            <option value="">—</option>
            {names.map((n) => <option key={n} value={n}>{n}</option>)}
          </select>
          <input className="kit-input" placeholder="or type…" value={lookup[key]} onChange={(e) => setLookup({ [key]: e.currentTarget.value })} />
        </div>
      </div>
    );
  };

  return (
    <>
    <Dialog open size="md" title="Parameter" testId="param-editor" onClose={leave}
      footer={<>
        {failure && <span className="fail" role="alert" style={{ color: "#c62828", marginRight: "auto" }}>{failure}</span>}
        {/* Pressing a button keeps the focus where it is: a default entry left by the press would be split
            into more rows at once, the dialog would grow, and the release would miss the button. */}
        <Button onMouseDown={keepFocus} onClick={leave}>Cancel</Button>
        <Button variant="primary" disabled={saving} onMouseDown={keepFocus} onClick={save}>Save</Button>
      </>}>
      <div className="param-editor">
        <div className="tabs" role="tablist">
          {(["general", "default", "validation", "lookup"] as Tab[]).map((t) => (
            <button key={t} role="tab" className={t === tab ? "current" : ""} onClick={() => setTab(t)}>
              {t.charAt(0).toUpperCase() + t.slice(1)}
            </button>
          ))}
        </div>
        {tab === "general" && (
          <>
            <div className="row"><label>Name</label>
              <input className="kit-input mono" aria-label="Name" value={work.name} onChange={(e) => set({ name: e.currentTarget.value.replace(/\s/g, "_") })} /></div>
            <div className="row"><label>Prompt</label>
              <input className="kit-input" aria-label="Prompt" value={work.prompt} onChange={(e) => set({ prompt: e.currentTarget.value })} /></div>
            <div className="row"><label>Description</label>
              <textarea rows={2} aria-label="Description" value={work.description} onChange={(e) => set({ description: e.currentTarget.value })} /></div>
            <label><input type="checkbox" checked={work.hidden} onChange={(e) => set({ hidden: e.currentTarget.checked })} /> Hidden</label>
            <div className="row"><label>Data Type</label>
              <select aria-label="Data Type" value={work.type} onChange={(e) => {
                // Read before the update runs: React has let go of the event by then.
                const type = e.currentTarget.value;
                setWork((w: any) => follow({ ...w, type }));
              }}>
                {TYPES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
              </select></div>
            <fieldset><legend>Selection</legend>
              <label><input type="radio" checked={!multiple} onChange={() => setSelection("single")} /> Single Value</label>
              <label><input type="radio" checked={multiple} onChange={() => setSelection("multiple")} /> Multiple Values</label>
            </fieldset>
            {columns.length > 0 && (
              <fieldset><legend>Query Filter</legend>
                <label><input type="checkbox" checked={binding.on} onChange={(e) => setBinding({ ...binding, on: e.currentTarget.checked })} /> Add/update WHERE filter for this parameter</label>
                {binding.drift && (
                  <div className="warn">A Query Builder filter exists for {work.name}, but the report SQL does not reference it. Check the box above and Save to inject {reference} into Manual SQL (or switch to Generated query).</div>
                )}
                {binding.on && (
                  <div className="row"><label>Column</label>
                    <select aria-label="Column" value={binding.tableId + "\u0000" + binding.column}
                      onChange={(e) => {
                        const [tableId, column] = e.currentTarget.value.split("\u0000");
                        setBinding({ ...binding, tableId, column });
                      }}>
                      {columns.map((c) => <option key={c.tableId + c.column} value={c.tableId + "\u0000" + c.column}>{c.label}</option>)}
                    </select></div>
                )}
                <div className="note">{(multiple ? "Generates WHERE $X{IN, column, param}" : "Generates WHERE column = $P{param}") + (boundInSql ? " — currently in SQL." : "")}</div>
              </fieldset>
            )}
            <button className="link" onClick={() => setAdvanced(!advanced)}><Chevron open={advanced} /> Advanced</button>
            {advanced && (
              <div>
                <label><input type="checkbox" checked={work.overrideJava}
                  onChange={(e) => {
                    const on = e.currentTarget.checked;
                    setWork((w: any) => ({ ...w, overrideJava: on, javaClass: on ? w.javaClass || autoJavaClass(w.type, w.selection) : autoJavaClass(w.type, w.selection) }));
                  }} /> Override Java Type</label>
                <div className="row"><label>Java Type</label>
                  <select aria-label="Java Type" disabled={!work.overrideJava} value={work.overrideJava ? work.javaClass : autoJavaClass(work.type, work.selection)}
                    onChange={(e) => set({ javaClass: e.currentTarget.value })}>
                    {JAVA_CLASSES.map((c) => <option key={c} value={c}>{c}</option>)}
                  </select></div>
                {!work.overrideJava && <div className="note">Automatically mapped from Data Type + Selection → {autoJavaClass(work.type, work.selection)}</div>}
              </div>
            )}
          </>
        )}
        {tab === "default" && (
          <>
            {!multiple ? (
              <div className="row">
                <ExpressionField label="Default Value" title="Parameter Default Value Expression" placeholder={'"" or new java.util.Date()'}
                  value={work.defaultValue}
                  onCommit={(defaultValue) => {
                    setTouched(true);
                    set({ defaultValue });
                  }} /></div>
            ) : (
              <div className="row"><label>Default Values</label>
                {(work.defaultValues.length ? work.defaultValues : [""]).map((v: string, i: number, all: string[]) => (
                  <div key={i} style={{ display: "flex", gap: 4 }}>
                    <input className="kit-input" aria-label={"Default " + (i + 1)} placeholder={i === 0 ? "Mtn, Pacific" : undefined} value={v}
                      onChange={(e) => setEntries(all.map((x, j) => (j === i ? e.currentTarget.value : x)))}
                      onBlur={() => {
                        const split = splitDefaultEntry(all[i], lookupValues);
                        setWork((w: any) => {
                          const entries = w.defaultValues.length ? w.defaultValues : [""];
                          const next = [...entries.slice(0, i), ...split, ...entries.slice(i + 1)];
                          return { ...w, defaultValue: "", defaultValues: next.length ? next : [""] };
                        });
                      }} />
                    <button aria-label="Remove default" onClick={() => setEntries(all.filter((_, j) => j !== i))}>×</button>
                  </div>
                ))}
                <button className="link" onClick={() => setEntries([...(work.defaultValues.length ? work.defaultValues : [""]), ""])}>+ Add default</button>
              </div>
            )}
            <div className="note">
              Separate multiple defaults with commas. Each value is stored on its own and written to JRXML as defaultValueExpression.
              {lookupValues.length > 0 && " A lookup option that itself contains a comma stays one value when it matches a loaded option."}
            </div>
            {lookup.enabled && lookup.dependsOn.length > 0 && (
              <div className="warn">Cascade children usually should have no default. A stale default with empty prompt selection makes Jasper apply $X{"{IN}"} against that default and often returns zero rows.</div>
            )}
          </>
        )}
        {tab === "validation" && (
          <>
            <label><input type="checkbox" checked={work.required} onChange={(e) => set({ required: e.currentTarget.checked })} /> Required</label>
            <div className="note">Required parameters must be filled before generating a preview. Additional validation rules may be added in a future release.</div>
          </>
        )}
        {tab === "lookup" && (
          <>
            <label><input type="checkbox" checked={lookup.enabled} onChange={(e) => setLookup({ enabled: e.currentTarget.checked })} /> Populate values from query</label>
            {lookup.enabled && (
              <>
                <div className="note">
                  Lookup fills the Preview prompt only. To filter the report, bind a{" "}
                  <button className="link" onClick={() => setTab("general")}>Query Filter</button> on the General tab (e.g. city → p_city).
                  {boundInSql ? " Currently bound to " + binding.column + " in SQL."
                    : binding.drift ? " Filter metadata exists but SQL is missing the parameter — check Query Filter and Save."
                      : " Not bound in SQL yet — check Query Filter on the General tab, then Save."}
                </div>
                <div className="row"><label>Datasource</label>
                  <select aria-label="Datasource" value={CURRENT_DATASET} onChange={() => {}}><option>{CURRENT_DATASET}</option></select></div>
                <div className="row"><label>Lookup SQL</label>
                  <textarea rows={7} className="mono" spellCheck={false} aria-label="Lookup SQL" value={lookup.sql}
                    placeholder={"SELECT DISTINCT city\nFROM customer_locations\nWHERE $X{IN, country, p_country}\nORDER BY city"}
                    onChange={(e) => {
                      const sqlText = e.currentTarget.value;
                      const first = lookupFieldNames(sqlText)[0] ?? "";
                      setWork((w: any) => ({
                        ...w,
                        lookup: { ...w.lookup, sql: sqlText, displayField: w.lookup.displayField || first, valueField: w.lookup.valueField || first },
                      }));
                    }} /></div>
                <div className="note">Reference parent parameters with Jasper syntax. Use $X{"{IN, column, p_country}"} when the parent is Multiple Values; use $P{"{p_country}"} only for single-value parents.</div>
                <fieldset><legend>Depends On</legend>
                  {siblings.length === 0 ? (
                    <div className="note">No other parameters yet. Add parent parameters first (e.g. p_country).</div>
                  ) : siblings.map((x: any) => (
                    <label key={x.id}><input type="checkbox" checked={lookup.dependsOn.includes(x.name)}
                      onChange={(e) => setLookup({
                        dependsOn: e.currentTarget.checked ? [...lookup.dependsOn, x.name] : lookup.dependsOn.filter((d: string) => d !== x.name),
                      })} /> {x.name}</label>
                  ))}
                </fieldset>
                {fieldPicker("Display Field", "displayField")}
                {fieldPicker("Value Field", "valueField")}
              </>
            )}
          </>
        )}
      </div>
    </Dialog>
    {question}
    </>
  );
}

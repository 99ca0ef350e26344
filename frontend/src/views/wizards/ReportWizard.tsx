import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Dialog, differs, Field, TextInput, useDiscardQuestion } from "../../kit/kit";
import { useOptionList } from "../../kit/lists";
import { store, useDesigner } from "../../store/store";
import {
  LAYOUTS, NOT_CONNECTED, STEPS, assembleSpec, canAdvance, finishBlocker, hasGeometry, initialWizardState, isConnected,
  summaryCategory, wholeAtLeastOne, withMargins, withPageSize, type FieldEntry, type WizardState,
} from "../../logic/wizards/state";
import { DataSourceStep } from "./DataSourceStep";
import "./wizards.css";

type Patch = (p: Partial<WizardState>) => void;

// "New Report Wizard": four steps, then one spec to the back end.
export function ReportWizard() {
  const open = useDesigner((x) => x.reportWizardOpen);
  const ref = useRef<WizardState>(initialWizardState());
  const [state, setState] = useState<WizardState>(ref.current);
  const [index, setIndex] = useState(0);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [session, setSession] = useState(0);
  const opening = useRef<WizardState>(ref.current);

  useEffect(() => {
    if (!open) return;
    ref.current = initialWizardState();
    opening.current = ref.current;
    setState(ref.current);
    setIndex(0);
    setError("");
    setSession((n) => n + 1);
  }, [open]);

  const read = useCallback(() => ref.current, []);
  const patch: Patch = useCallback((p) => {
    ref.current = { ...ref.current, ...p };
    setState(ref.current);
    setError("");
  }, []);

  const step = STEPS[index];
  const close = () => {
    if (!busy) store.getState().setReportWizardOpen(false);
  };
  // The row and column counts the data step reads are no work of the user's.
  const counted = (w: WizardState) => ({ ...w, previewRowCount: 0, previewColumnCount: 0, previewGeometryType: "" });
  const { leave, question } = useDiscardQuestion({ changed: differs(counted(state), counted(opening.current)), close, title: "New Report Wizard",
    text: "Discard the report wizard's choices?", testId: "wizard-discard-confirm" });
  const next = () => {
    if (index === 0 && !isConnected(state)) return setError(NOT_CONNECTED);
    if (canAdvance(state, step.id)) setIndex(index + 1);
  };
  const finish = async () => {
    const blocked = finishBlocker(state, step.id);
    if (blocked) return setError(blocked);
    // The new report replaces the open one: unsaved changes to it are asked about first.
    await store.getState().unlessUnsaved(build);
  };
  const build = async () => {
    setBusy(true);
    setError("");
    try {
      await store.getState().createFromWizard(assembleSpec(ref.current));
    } catch (e) {
      setError(String((e as Error)?.message ?? e) || "Failed to create report from wizard");
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
    <Dialog open={open} title="New Report Wizard" subtitle={"Step " + (index + 1) + " of 4 — " + step.label}
      width={980} maxHeight="min(760px, 92vh)" onClose={() => !busy && leave()} closeOnOverlay={!busy} testId="report-wizard"
      banner={error ? <div className="wz-error" data-testid="wz-error">{error}</div> : undefined}
      sidebar={
        <div className="wz-steps">
          <div className="wz-steps-title">Wizard</div>
          {STEPS.map((s, i) => (
            <button key={s.id} type="button" className={"wz-step" + (i === index ? " current" : "") + (i <= index ? " reachable" : "")}
              aria-disabled={i > index || busy} tabIndex={i <= index ? 0 : -1} aria-current={i === index ? "step" : undefined}
              onClick={() => i <= index && !busy && setIndex(i)}>
              <span>{i + 1 + ". " + s.label}</span>
              <span className="mark">{i < index ? "Done" : i === index ? "Current" : ""}</span>
            </button>
          ))}
        </div>
      }
      footer={
        <>
          <Button onClick={leave} disabled={busy} style={{ marginRight: "auto" }}>Cancel</Button>
          <Button onClick={() => setIndex(index - 1)} disabled={busy || index === 0}>&lt; Back</Button>
          {index < 3 ? (
            <Button variant="primary" onClick={next} disabled={busy || !canAdvance(state, step.id)}>Next &gt;</Button>
          ) : (
            <Button variant="primary" onClick={() => void finish()} busy={busy} disabled={!canAdvance(state, step.id)}>
              {busy ? "Generating…" : "Finish"}
            </Button>
          )}
        </>
      }>
      <div data-testid="wz-body" data-report-name={state.name}>
        {open && step.id === "dataSource" && <DataSourceStep key={session} state={state} patch={patch} read={read} />}
        {step.id === "fields" && <FieldsStep state={state} patch={patch} />}
        {step.id === "layout" && <LayoutStep state={state} patch={patch} />}
        {step.id === "theme" && <ThemeStep state={state} patch={patch} />}
      </div>
    </Dialog>
    {question}
    </>
  );
}

function Check({ label, value, onChange }: { label: string; value: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="wz-check">
      <input type="checkbox" checked={value} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

function grouped(fields: FieldEntry[], many: boolean): [string, FieldEntry[]][] {
  if (!many) return [["", fields]];
  const out = new Map<string, FieldEntry[]>();
  for (const f of fields) {
    const label = (f.sourceLabel || "fields").toUpperCase();
    out.set(label, [...(out.get(label) ?? []), f]);
  }
  return [...out];
}

export function FieldsStep({ state, patch }: { state: WizardState; patch: Patch }) {
  const many = state.query.tables.length > 1;
  const byKey = new Map(state.allFields.map((f) => [f.key, f]));
  const available = state.allFields.filter((f) => !state.selectedFields.includes(f.key));
  const selected = state.selectedFields.map((k) => byKey.get(k)).filter(Boolean) as FieldEntry[];
  const [drag, setDrag] = useState<string | null>(null);
  const availableList = useOptionList();
  const set = (keys: string[]) => patch({ selectedFields: keys });
  const swap = (i: number, j: number) => {
    if (j < 0 || j >= state.selectedFields.length) return;
    const keys = [...state.selectedFields];
    [keys[i], keys[j]] = [keys[j], keys[i]];
    set(keys);
  };
  const kind = (f: FieldEntry) => (f.isGeometry ? f.geometryType || "geometry" : f.dataType);
  const tableName = (f: FieldEntry) => state.query.tables.find((t) => t.id === f.tableId)?.name;
  return (
    <div className="wz-col" data-testid="wz-fields-step">
      <div className="wz-row">
        <div className="wz-col">
          <strong>Available fields</strong>
          <div className="wz-pane" style={{ maxHeight: 320 }} role="listbox" aria-label="Available fields" {...availableList}>
            {grouped(available, many).map(([label, fields]) => (
              <div key={label} role="group" aria-label={label || "Fields"}>
                {label && <div className="wz-pane-title">{label}</div>}
                {fields.map((f) => (
                  <div key={f.key} className="wz-item" role="option" aria-selected={false} onClick={() => set([...state.selectedFields, f.key])}>
                    <span>{f.name}</span><span className="wz-muted">{kind(f)}</span>
                  </div>
                ))}
              </div>
            ))}
          </div>
        </div>
        <div className="wz-col" style={{ flex: "none", justifyContent: "center", paddingTop: 60 }}>
          <Button aria-label="Add all" onClick={() => set([...state.selectedFields, ...available.map((f) => f.key)])}>≫</Button>
          <Button aria-label="Remove all" onClick={() => set([])}>≪</Button>
          <Button disabled={!selected.length} onClick={() => swap(selected.length - 1, selected.length - 2)}>Move Up</Button>
          <Button disabled={!selected.length} onClick={() => swap(0, 1)}>Move Down</Button>
        </div>
        <div className="wz-col">
          <strong data-testid="wz-selected-count">{"Selected fields (" + selected.length + ")"}</strong>
          <div className="wz-pane" style={{ maxHeight: 320 }} data-testid="wz-selected-fields">
            {selected.length === 0 && <div className="wz-muted" style={{ padding: 10 }}>Select fields to include in the report</div>}
            {selected.map((f, i) => (
              <div key={f.key} className="wz-item" draggable onDragStart={() => setDrag(f.key)}
                onDragOver={(e) => e.preventDefault()}
                onDrop={() => {
                  if (!drag || drag === f.key) return;
                  const keys = state.selectedFields.filter((k) => k !== drag);
                  keys.splice(keys.indexOf(f.key), 0, drag);
                  set(keys);
                }}>
                <label className="wz-check">
                  <input type="checkbox" checked onChange={() => set(state.selectedFields.filter((k) => k !== f.key))} />
                  {f.name}{many && tableName(f) ? " (" + tableName(f) + ")" : ""}
                </label>
                <span className="wz-muted">{f.dataType}
                  <button className="wz-link" aria-label="up" onClick={() => swap(i, i - 1)}>↑</button>
                  <button className="wz-link" aria-label="down" onClick={() => swap(i, i + 1)}>↓</button>
                </span>
              </div>
            ))}
          </div>
        </div>
      </div>
      <div className="wz-row" style={{ flexWrap: "wrap" }}>
        <Check label="Auto-create labels" value={state.autoCreateLabels} onChange={(v) => patch({ autoCreateLabels: v })} />
        <Check label="Show NULL values" value={state.showNullValues} onChange={(v) => patch({ showNullValues: v })} />
        <Check label="Format numbers" value={state.formatNumbers} onChange={(v) => patch({ formatNumbers: v })} />
        <Check label="Format dates" value={state.formatDates} onChange={(v) => patch({ formatDates: v })} />
        {hasGeometry(state) && <Check label="Include Map" value={state.includeMap} onChange={(v) => patch({ includeMap: v })} />}
      </div>
    </div>
  );
}

function Thumbnail({ id, chosen }: { id: string; chosen: boolean }) {
  const c = chosen ? "#1976d2" : "#9aa0a6";
  const bars: Record<string, [number, number, number][]> = {
    tabular: [[4, 4, 40], [4, 16, 112], [4, 26, 112], [4, 36, 112], [4, 46, 112]],
    grouped: [[4, 4, 40], [4, 16, 60], [12, 26, 104], [12, 36, 104], [4, 48, 60], [12, 58, 104]],
    masterDetail: [[4, 4, 40], [4, 16, 112], [16, 28, 100], [16, 38, 100], [4, 52, 112]],
    labels: [[4, 6, 34], [43, 6, 34], [82, 6, 34], [4, 30, 34], [43, 30, 34], [82, 30, 34]],
    summary: [[4, 4, 40], [4, 18, 112], [4, 48, 112]],
    mapReport: [[4, 4, 76], [84, 4, 32], [4, 50, 112]],
  };
  return (
    <svg width={120} height={72} viewBox="0 0 120 72" aria-hidden>
      <rect x={0.5} y={0.5} width={119} height={71} rx={4} fill="#fff" stroke={c} />
      {(bars[id] ?? []).map(([x, y, w], i) => (
        <rect key={i} x={x} y={y} width={w} height={id === "labels" ? 18 : id === "mapReport" && i < 2 ? 40 : id === "summary" && i === 1 ? 24 : 6} rx={1} fill={c} opacity={0.5} />
      ))}
    </svg>
  );
}

export function LayoutStep({ state, patch }: { state: WizardState; patch: Patch }) {
  const geometry = hasGeometry(state);
  const byKey = new Map(state.allFields.map((f) => [f.key, f]));
  const chosen = state.selectedFields.map((k) => byKey.get(k)).filter(Boolean) as FieldEntry[];
  const groupChoices = chosen.length ? chosen : state.allFields.filter((f) => !f.isGeometry);
  const tableName = (f: FieldEntry) => state.query.tables.find((t) => t.id === f.tableId)?.name;
  const category = summaryCategory(state);
  return (
    <div className="wz-col" data-testid="wz-layout-step">
      <div className="wz-cards">
        {LAYOUTS.map((l) => (
          <button key={l.id} className={"wz-card" + (state.layout === l.id ? " chosen" : "")} disabled={l.needsGeometry && !geometry}
            onClick={() => patch({ layout: l.id })} data-testid={"wz-layout-" + l.id}>
            <Thumbnail id={l.id} chosen={state.layout === l.id} />
            <div className="t">{l.label}</div>
            <div className="d">{l.description}</div>
          </button>
        ))}
      </div>
      {state.layout === "grouped" && (
        <div className="wz-col">
          <label className="wz-check">Group By
            <select className="wz-select" aria-label="Group By" value={state.groupBy} onChange={(e) => patch({ groupBy: e.target.value })}>
              <option value="">Select field…</option>
              {groupChoices.map((f) => (
                <option key={f.key} value={f.key}>{f.name + (tableName(f) ? " (" + tableName(f) + ")" : "")}</option>
              ))}
            </select>
          </label>
          <div className="wz-row" style={{ flexWrap: "wrap" }}>
            <Check label="Repeat headers" value={state.repeatHeaders} onChange={(v) => patch({ repeatHeaders: v })} />
            <Check label="Totals" value={state.groupTotals} onChange={(v) => patch({ groupTotals: v })} />
            <Check label="Page break per group" value={state.pageBreakPerGroup} onChange={(v) => patch({ pageBreakPerGroup: v })} />
            {geometry && <Check label="Map per Group" value={state.mapPerGroup} onChange={(v) => patch({ mapPerGroup: v })} />}
          </div>
        </div>
      )}
      {state.layout === "masterDetail" && (
        <div className="wz-row" style={{ flexWrap: "wrap" }}>
          <Field label="Parent table">
            <TextInput value={state.parentTable || state.table} onChange={(e) => patch({ parentTable: e.target.value, parentSchema: state.schema })} />
          </Field>
          <Field label="Child table">
            <TextInput placeholder="Child table name" value={state.childTable} onChange={(e) => patch({ childTable: e.target.value, childSchema: state.schema })} />
          </Field>
          <Field label="Parent key">
            <select className="wz-select" value={state.parentKey || state.primaryKey} onChange={(e) => patch({ parentKey: e.target.value })}>
              <option value="">Auto-detect</option>
              {[...new Set(state.allFields.map((f) => f.name))].map((n) => <option key={n} value={n}>{n}</option>)}
            </select>
          </Field>
          <Field label="Child key">
            <TextInput placeholder="Foreign key column" value={state.childKey} onChange={(e) => patch({ childKey: e.target.value })} />
          </Field>
        </div>
      )}
      {state.layout === "labels" && (
        <div className="wz-row">
          <Field label="Avery format">
            <select className="wz-select" value={state.labelFormat} onChange={(e) => patch({ labelFormat: e.target.value })}>
              <option value="avery5160">Avery 5160 (3×10)</option>
              <option value="avery5163">Avery 5163 (2×5)</option>
              <option value="custom">Custom size</option>
            </select>
          </Field>
          <Field label="Rows">
            <TextInput type="number" min={1} value={String(state.labelRows)} onChange={(e) => patch({ labelRows: wholeAtLeastOne(e.target.value) })} />
          </Field>
          <Field label="Columns">
            <TextInput type="number" min={1} value={String(state.labelColumns)} onChange={(e) => patch({ labelColumns: wholeAtLeastOne(e.target.value) })} />
          </Field>
        </div>
      )}
      {state.layout === "mapReport" && (
        <div className="wz-col">
          <Field label="Extent">
            <select className="wz-select" value={state.mapExtent} onChange={(e) => patch({ mapExtent: e.target.value })}>
              <option value="fullDataset">Full Dataset</option>
              <option value="perGroup">Per Group</option>
              <option value="parameter">Parameter</option>
              <option value="fixed">Fixed</option>
            </select>
          </Field>
          <div className="wz-muted">Creates Map, Legend, North Arrow, Scale Bar, and Feature Table.</div>
        </div>
      )}
      {state.layout === "summary" && (
        <div className="wz-muted" data-testid="wz-summary-note">
          {"Automatically creates charts and totals from selected numeric fields" + (category ? " (category: " + category + ")" : "") + "."}
        </div>
      )}
    </div>
  );
}

function ThemeStep({ state, patch }: { state: WizardState; patch: Patch }) {
  const [themes, setThemes] = useState<any[]>([]);
  useEffect(() => {
    let live = true;
    store.getState().loadThemes().then((t: any[]) => live && setThemes(t ?? []), () => {});
    return () => {
      live = false;
    };
  }, []);
  const strip = (t: any) => [
    t.bands?.title?.background || t.colors?.primary,
    t.bands?.columnHeader?.background || t.colors?.tableHeader,
    t.bands?.groupHeader?.background || "#EEF5EE",
    t.bands?.pageFooter?.background || t.colors?.tableAlt || "#F5F5F5",
  ];
  return (
    <div className="wz-col" data-testid="wz-theme-step">
      <div className="wz-cards">
        {themes.map((t) => {
          const id = t.id || t.name;
          return (
            <button key={id} className={"wz-card" + (state.themeName === id ? " chosen" : "")} onClick={() => patch({ themeName: id })}
              data-testid={"wz-theme-" + id}>
              {t.previewDataUrl ? (
                <img src={t.previewDataUrl} alt={t.name} style={{ width: "100%", height: 60, objectFit: "cover" }} />
              ) : (
                <div style={{ display: "flex", height: 24 }}>
                  {strip(t).map((c, i) => <div key={i} style={{ flex: 1, background: c }} />)}
                </div>
              )}
              <div className="t">{t.name}</div>
              <div className="d">{t.description}</div>
            </button>
          );
        })}
      </div>
      <div className="wz-row" style={{ flexWrap: "wrap" }}>
        <Field label="Page size">
          <select className="wz-select" value={state.page.size} onChange={(e) => patch({ page: withPageSize(state.page, e.target.value) })}>
            <option value="Letter">Letter</option>
            <option value="A4">A4</option>
          </select>
        </Field>
        <Field label="Orientation">
          <select className="wz-select" value={state.page.orientation} onChange={(e) => patch({ page: { ...state.page, orientation: e.target.value } })}>
            <option value="Portrait">Portrait</option>
            <option value="Landscape">Landscape</option>
          </select>
        </Field>
        <Field label="Margins (px)">
          <TextInput type="number" value={String(state.page.marginTop)} onChange={(e) => patch({ page: withMargins(state.page, e.target.value) })} />
        </Field>
        <Field label="Report name">
          <TextInput value={state.name} onChange={(e) => patch({ name: e.target.value })} />
        </Field>
      </div>
    </div>
  );
}

// The table, crosstab, frequency-table, chart and sub-report wizards.
import { useEffect, useState } from "react";
import { api } from "../../bridge/api";
import { Button, Dialog, differs, useDiscardQuestion } from "../../kit/kit";
import { errorText } from "../../store/report";
import { store, useDesigner } from "../../store/store";
import { mappingSource as sourceText } from "../../logic/inspector/editors";
import {
  BUCKETS, CALCULATIONS, calculationAllowed, CHART_HEIGHT, CHART_STEPS, CHART_WIZARD_TYPES, chartCategory, chartPatch, chartTitle, creationBand,
  CROSSTAB_STEPS, crosstabChanges, crosstabOpening, crosstabSummary, fieldLabel, filterMapping, filterParameterName, FREQUENCY_HEIGHT, FREQUENCY_SORTS, FREQUENCY_STEPS,
  frequencyColumns, frequencyFromElement, frequencyInitial, frequencyPatch, groupFieldChosen, grownBand, isDateLike, matchingParameterMappings,
  measureFieldChosen, measureNames, newCrosstabGroup, newMeasure, RECORD_COUNT, scopeForBand, subreportPatch, suggestedMappings, TABLE_HEIGHT,
  tableBandNote, tablePatch, wizardFields, type CrosstabState, type FrequencyState,
} from "../../logic/wizards/wizards";
import { noRoomError } from "../../logic/canvas/room";
import { Banner, Check, Select } from "./Dialogs";
import { pageMetrics } from "../../logic/canvas/geometry";

const st = () => store.getState();
const SCOPE_LABEL: Record<string, string> = { entireReport: "Entire Report", currentGroup: "Current Group", currentPage: "Current Page" };

// Creates the element at the free place nearest `at` (the band grown to hold it), then lays the
// patch on the new element.
async function createWith(type: string, band: any, at: { x: number; y: number }, width: number, height: number, patch: (el: any) => Record<string, unknown>, failure: string) {
  const id = await st().createElementAt(type, band.id, at.x, at.y, width, height);
  if (!id) throw new Error(failure);
  const el = st().report?.elements?.[id];
  await st().updateElement({ ...el, id, ...patch(el) });
  return id;
}

function useRunner() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const run = async (fn: () => Promise<unknown>) => {
    setBusy(true);
    setError("");
    try {
      await fn();
      return true;
    } catch (e) {
      setError(errorText(e) || String(e));
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}

const pendingPoint = () => st().pendingCreatePos ?? { x: 0, y: 0 };
const clearPending = () => st().setPendingCreate(null, null);

export function TableWizard() {
  const open = useDesigner((s) => s.tableWizardOpen);
  const report = useDesigner((s) => s.report);
  const [ticked, setTicked] = useState<string[]>([]);
  const { busy, error, setError, run } = useRunner();
  const fields = wizardFields(report);
  const pendingBand = useDesigner((s) => s.pendingBandId);
  const bandNote = tableBandNote(creationBand(report, pendingBand, "detail"));
  const close = () => {
    setError("");
    setTicked([]);
    clearPending();
    st().setTableWizardOpen(false);
  };
  const { leave, question } = useDiscardQuestion({ changed: ticked.length > 0, close, title: "Select Fields",
    text: "Discard the chosen table columns?", testId: "table-discard-confirm" });
  const finish = async () => {
    const chosen = fields.filter((f) => ticked.includes(f.name));
    if (!chosen.length) return setError("Select at least one field");
    const band = creationBand(st().report, st().pendingBandId, "detail");
    if (!band) return setError("No band available");
    const width = tablePatch(chosen, null, pageMetrics(st().report?.page).contentWidth).bounds.width;
    const ok = await run(() => createWith("table", band, pendingPoint(), width, TABLE_HEIGHT,
      (el) => tablePatch(chosen, el, pageMetrics(st().report?.page).contentWidth), "Failed to create table"));
    if (ok) close();
  };
  return (
    <>
    <Dialog open={open} onClose={leave} title="Select Fields" subtitle="Choose columns for the table." size="sm" testId="table-wizard" banner={<Banner text={error} />}
      footer={<><Button onClick={leave} disabled={busy}>Cancel</Button><Button variant="primary" busy={busy} onClick={finish}>Finish</Button></>}>
      {bandNote && <div className="ew-hint" data-testid="table-band-note">{bandNote}</div>}
      {fields.length ? fields.map((f) => (
        <Check key={f.kind + f.name} label={fieldLabel(f)} checked={ticked.includes(f.name)}
          onChange={(on) => setTicked(on ? [...ticked, f.name] : ticked.filter((x) => x !== f.name))} />
      )) : <div className="ew-hint">No fields — apply a query on the Data tab first.</div>}
    </Dialog>
    {question}
    </>
  );
}

export function CrosstabWizard() {
  const open = useDesigner((s) => s.crosstabWizardOpen);
  return open ? <CrosstabBody /> : null;
}

function CrosstabBody() {
  const report = useDesigner((s) => s.report);
  const fields = wizardFields(report);
  const [edited] = useState(() => {
    const s = st();
    const el = s.report?.elements?.[s.selectedElementIds[0]];
    return !s.pendingCreatePos && el?.type === "crosstab" ? { ...el, id: s.selectedElementIds[0] } : null;
  });
  const [opening] = useState<CrosstabState>(() => crosstabOpening(fields, edited));
  const [state, setState] = useState<CrosstabState>(opening);
  const [step, setStep] = useState(0);
  const { busy, error, setError, run } = useRunner();
  const close = () => {
    setError("");
    clearPending();
    st().setCrosstabWizardOpen(false);
  };
  const { leave, question } = useDiscardQuestion({ changed: differs(state, opening), close, title: edited ? "Edit Crosstab" : "Crosstab Wizard",
    text: "Discard the crosstab settings?", testId: "crosstab-discard-confirm" });
  const fieldOf = (name: string) => fields.find((f) => f.name === name);
  const fieldOptions = fields.map((f) => ({ value: f.name, label: fieldLabel(f) }));
  const set = (patch: Partial<CrosstabState>) => setState({ ...state, ...patch });
  const finish = async () => {
    const s = st();
    const bandOfEdited = edited ? s.report?.bands?.find((b: any) => (b.items ?? b.elements ?? []).some((i: any) => (typeof i === "string" ? i : i?.id) === edited.id)) : undefined;
    const band = s.pendingBandId ? creationBand(s.report, s.pendingBandId) : bandOfEdited ?? creationBand(s.report, null, "summary", "detail");
    if (!band) return setError("No band available");
    const r = crosstabChanges(state);
    if ("error" in r) return setError(r.error);
    const ok = await run(async () => {
      if (edited) {
        const latest = st().report?.elements?.[edited.id] ?? edited;
        await st().updateElement({ ...latest, id: edited.id, ...r.changes });
      } else {
        await createWith("crosstab", band, pendingPoint(), 420, 160, () => r.changes, "Failed to create crosstab");
      }
    });
    if (ok) close();
  };
  const groupCards = (axis: "rows" | "columns") => {
    const list = state[axis];
    const setList = (next: any[]) => set({ [axis]: next } as Partial<CrosstabState>);
    const at = (i: number, patch: any) => setList(list.map((g, j) => (j === i ? { ...g, ...patch } : g)));
    const move = (i: number, d: number) => {
      const next = [...list];
      [next[i], next[i + d]] = [next[i + d], next[i]];
      setList(next);
    };
    return (
      <>
        <div className="ew-row"><b>{axis === "rows" ? "Row Groups" : "Column Groups"}</b>
          <Button onClick={() => setList([...list, newCrosstabGroup(fields)])}>{axis === "rows" ? "+ Add Row Group" : "+ Add Column Group"}</Button></div>
        {!list.length && <div className="ew-hint">None yet — optional if the other axis has groups.</div>}
        {list.map((g, i) => (
          <div key={g.id} className="ew-card">
            <div className="ew-row"><span>{i + 1}. {g.name}</span>
              <button type="button" disabled={i === 0} onClick={() => move(i, -1)}>↑</button>
              <button type="button" disabled={i === list.length - 1} onClick={() => move(i, 1)}>↓</button>
              <button type="button" onClick={() => setList([...list.slice(0, i + 1), { ...g, id: crypto.randomUUID(), name: g.name + "_Copy" }, ...list.slice(i + 1)])}>Dup</button>
              <button type="button" onClick={() => setList(list.filter((_, j) => j !== i))}>Delete</button>
            </div>
            <Select label="Field" value={g.field} onChange={(f) => setList(list.map((x, j) => (j === i ? groupFieldChosen(x, fieldOf(f)) : x)))} options={fieldOptions} />
            <Select label="Sort" value={g.sortOrder} onChange={(sortOrder) => at(i, { sortOrder })} options={["Ascending", "Descending"].map((v) => ({ value: v, label: v }))} />
            {axis === "rows"
              ? <label className="ew-field"><span>Header Width</span><input className="kit-input" type="number" value={g.headerWidth} onChange={(e) => at(i, { headerWidth: Number(e.target.value) || 90 })} /></label>
              : <label className="ew-field"><span>Header Height</span><input className="kit-input" type="number" value={g.headerHeight} onChange={(e) => at(i, { headerHeight: Number(e.target.value) || 24 })} /></label>}
            <Select label="Date Bucket" value={g.bucketType} disabled={!isDateLike(fieldOf(g.field))} onChange={(bucketType) => at(i, { bucketType })}
              options={BUCKETS.map(([value, label]) => ({ value, label }))} />
            <Check label="Show Total" checked={!!g.showTotal} onChange={(showTotal) => at(i, { showTotal })} />
            {g.showTotal && (
              <>
                <Select label="Total Position" value={g.totalPosition} onChange={(totalPosition) => at(i, { totalPosition })} options={["End", "Start"].map((v) => ({ value: v, label: v }))} />
                <label className="ew-field"><span>Total Label</span><input className="kit-input" value={g.totalLabel} onChange={(e) => at(i, { totalLabel: e.target.value })} /></label>
              </>
            )}
          </div>
        ))}
      </>
    );
  };
  const measures = () => {
    const list = state.measures;
    const setList = (next: any[]) => set({ measures: next });
    const move = (i: number, d: number) => {
      const next = [...list];
      [next[i], next[i + d]] = [next[i + d], next[i]];
      setList(next);
    };
    return (
      <>
        <div className="ew-row"><b>Measures</b><Button onClick={() => setList([...list, newMeasure(fields)])}>+ Add Measure</Button></div>
        {list.map((m, i) => (
          <div key={m.id} className="ew-card" data-testid="crosstab-measure">
            <div className="ew-row"><span>{i + 1}. {m.displayLabel || m.name}</span>
              <button type="button" disabled={i === 0} onClick={() => move(i, -1)}>↑</button>
              <button type="button" disabled={i === list.length - 1} onClick={() => move(i, 1)}>↓</button>
              <button type="button" onClick={() => setList(list.filter((_, j) => j !== i))}>Delete</button>
            </div>
            <Select label="Field" value={m.field} onChange={(f) => setList(list.map((x, j) => (j === i ? measureFieldChosen(x, fieldOf(f)) : x)))} options={fieldOptions} />
            <Select label="Calculation" value={m.calculation}
              onChange={(calculation) => setList(list.map((x, j) => (j === i ? { ...x, calculation, ...measureNames(calculation, x.field) } : x)))}
              options={CALCULATIONS.map((c) => ({ value: c, label: c, disabled: !calculationAllowed(c, fieldOf(m.field)) }))} />
            {m.calculation === "Count" && <Check label="Count Rows (unchecked = count non-null field values)" checked={!!m.countRows}
              onChange={(countRows) => setList(list.map((x, j) => (j === i ? { ...x, countRows } : x)))} />}
            <label className="ew-field"><span>Format Pattern</span><input className="kit-input" placeholder="#,##0.00" value={m.formatPattern ?? ""}
              onChange={(e) => setList(list.map((x, j) => (j === i ? { ...x, formatPattern: e.target.value } : x)))} /></label>
          </div>
        ))}
        {list.length > 1 && <Select label="Measures displayed" value={state.layout} onChange={(v) => set({ layout: v as CrosstabState["layout"] })}
          options={[{ value: "columns", label: "As columns" }, { value: "rows", label: "As rows" }]} />}
      </>
    );
  };
  const stepName = CROSSTAB_STEPS[step];
  const axesEmpty = !state.rows.length && !state.columns.length;
  const nextDisabled = ((stepName === "Rows" || stepName === "Columns") && axesEmpty) || (stepName === "Measures" && !state.measures.length);
  return (
    <>
    <Dialog open onClose={leave} title={edited ? "Edit Crosstab" : "Crosstab Wizard"} size="md" testId="crosstab-wizard"
      subtitle={"Step " + (step + 1) + " of 7 — " + stepName + ". Tip: Summary or Group Footer bands are recommended, but placement is allowed in any band."}
      footer={<>
        <Button onClick={leave}>Cancel</Button>
        {step > 0 && <Button onClick={() => setStep(step - 1)}>Back</Button>}
        {step < CROSSTAB_STEPS.length - 1
          ? <Button variant="primary" disabled={nextDisabled} onClick={() => setStep(step + 1)}>Next</Button>
          : <Button variant="primary" busy={busy} onClick={finish}>{edited ? "Apply" : "Create"}</Button>}
      </>}>
      {stepName === "Data" && (
        <>
          <div className="ew-field"><span>Data Source</span><div>Use Current Report Dataset</div></div>
          <div className="ew-hint">Fields come from the report query and calculated fields. A dedicated crosstab subdataset can be added later.</div>
          <div>{fields.length} field(s) available</div>
        </>
      )}
      {stepName === "Rows" && groupCards("rows")}
      {stepName === "Columns" && groupCards("columns")}
      {stepName === "Measures" && measures()}
      {stepName === "Totals" && (
        <>
          <Check label="Show row totals" checked={state.rowTotals} onChange={(rowTotals) => set({ rowTotals })} />
          <Check label="Show column totals" checked={state.columnTotals} onChange={(columnTotals) => set({ columnTotals })} />
          <Check label="Show grand total" checked={state.grandTotal} onChange={(grandTotal) => set({ grandTotal })} />
          <label className="ew-field"><span>Grand Total Label</span><input className="kit-input" value={state.grandTotalLabel} onChange={(e) => set({ grandTotalLabel: e.target.value })} /></label>
          <div className="ew-hint">Per-group totals can still be toggled on each group. Totals are also labeled in headers (not color alone).</div>
        </>
      )}
      {stepName === "Style" && (
        <>
          <div className="ew-hint">Default crosstab styles use the report theme (corner, headers, measures, totals). You can refine colors and fonts in the Properties panel after creation.</div>
          <div className="ew-row">{[["Corner", "#E8EEF7"], ["Column Header", "#DCE6F2"], ["Row Header", "#EEF2F7"], ["Measure", "#FFFFFF"], ["Total", "#F2F2F2"], ["Grand Total", "#E6E6E6"]].map(([n, c]) => (
            <span key={n} className="ew-swatch"><span style={{ background: c }} />{n}</span>
          ))}</div>
        </>
      )}
      {stepName === "Finish" && (
        <>
          <label className="ew-field"><span>Element Name</span><input className="kit-input" aria-label="Element Name" value={state.name} onChange={(e) => set({ name: e.target.value })} /></label>
          <table className="ew-sample"><tbody>
            <tr><td /><td>{state.columns[0]?.field ?? ""}</td></tr>
            <tr><td>{state.rows[0]?.field ?? ""}</td><td>{state.measures[0]?.displayLabel ?? ""}</td></tr>
            {state.grandTotal && <tr><td>{state.grandTotalLabel}</td><td /></tr>}
          </tbody></table>
          <div>{crosstabSummary(state)}</div>
        </>
      )}
      {error && <div className="ew-error" role="alert">{error}</div>}
    </Dialog>
    {question}
    </>
  );
}

export function FrequencyTableWizard() {
  const open = useDesigner((s) => s.frequencyTableWizardOpen);
  return open ? <FrequencyBody /> : null;
}

function FrequencyBody() {
  const report = useDesigner((s) => s.report);
  const fields = wizardFields(report);
  // From the element menu with a frequency table selected, the wizard edits it.
  const [edited] = useState(() => {
    const s = st();
    const el = s.report?.elements?.[s.selectedElementIds[0]];
    return !s.pendingCreatePos && el?.type === "frequencyTable" ? { ...el, id: s.selectedElementIds[0] } : null;
  });
  const [opening] = useState<FrequencyState>(() => (edited ? frequencyFromElement(edited) : frequencyInitial()));
  const [state, setState] = useState<FrequencyState>(opening);
  const [step, setStep] = useState(0);
  const { busy, error, setError, run } = useRunner();
  const category = state.category || fields[0]?.name || "";
  const set = (patch: Partial<FrequencyState>) => setState({ ...state, ...patch });
  const s0 = st();
  const band = edited
    ? s0.report?.bands?.find((b: any) => (b.items ?? b.elements ?? []).some((i: any) => (typeof i === "string" ? i : i?.id) === edited.id))
    : creationBand(s0.report, s0.pendingBandId, "summary", "detail");
  const scope = edited ? edited.datasetScope || scopeForBand(band) : scopeForBand(band);
  const close = () => {
    setError("");
    clearPending();
    st().setFrequencyTableWizardOpen(false);
  };
  const { leave, question } = useDiscardQuestion({ changed: differs(state, opening), close, title: "Frequency Table Wizard",
    text: "Discard the frequency table settings?", testId: "frequency-discard-confirm" });
  const finish = async () => {
    if (!band) return setError("No band available");
    if (!category) return setError("Select a category field");
    const patch = frequencyPatch(state, category, scope);
    const ok = await run(async () => {
      if (edited) {
        const latest = st().report?.elements?.[edited.id] ?? edited;
        await st().updateElement({ ...latest, id: edited.id, ...patch });
        return;
      }
      const id = await createWith("frequencyTable", band, pendingPoint(), 360, 140, () => patch, "Failed to create frequency table");
      // Room below the table where the page has it.
      const y = Number(st().report?.elements?.[id]?.bounds?.y ?? 0);
      const latestBand = st().report?.bands?.find((b: any) => b.id === band.id) ?? band;
      const taller = noRoomError(st().report, band.id, y + FREQUENCY_HEIGHT) ? null : grownBand(latestBand, y, FREQUENCY_HEIGHT);
      if (taller) await st().updateBand(taller);
    });
    if (ok) close();
  };
  const stepName = FREQUENCY_STEPS[step];
  const group = (report?.groups ?? []).find((g: any) => g.id === band?.groupId);
  const columns = frequencyColumns(state, category);
  return (
    <>
    <Dialog open onClose={leave} title="Frequency Table Wizard" subtitle={"Step " + (step + 1) + " of 3 — " + stepName} size="sm" testId="frequency-wizard"
      banner={<Banner text={error} />}
      footer={<>
        <Button onClick={leave}>Cancel</Button>
        {step > 0 && <Button onClick={() => setStep(step - 1)}>Back</Button>}
        {step < 2 ? <Button variant="primary" disabled={step === 0 && !category} onClick={() => setStep(step + 1)}>Next</Button>
          : <Button variant="primary" busy={busy} onClick={finish}>{edited ? "Apply" : "Create"}</Button>}
      </>}>
      {stepName === "Category" && (
        <>
          <Select label="Category Field" value={category} onChange={(c) => set({ category: c })}
            options={fields.length ? fields.map((f) => ({ value: f.name, label: f.name })) : [{ value: "", label: "No fields available" }]} />
          <label className="ew-field"><span>Title</span><input className="kit-input" aria-label="Title" placeholder="Frequency Table" value={state.title} onChange={(e) => set({ title: e.target.value })} /></label>
          <div className="ew-hint">Groups rows by the category field and counts how often each value appears — no SQL required.</div>
        </>
      )}
      {stepName === "Options" && (
        <>
          <Select label="Aggregation" value={state.aggregation} onChange={(aggregation) => set({ aggregation })}
            options={[{ value: "Count", label: "Count" }, { value: "DistinctCount", label: "Count Distinct" }]} />
          <Select label="Sort" value={state.sort} onChange={(sort) => set({ sort })} options={FREQUENCY_SORTS.map(([value, label]) => ({ value, label }))} />
          <div className="ew-field"><span>Show</span>
            <Check label="Count" checked={state.showCount} onChange={(showCount) => set({ showCount })} />
            <Check label="Percentage" checked={state.showPercentage} onChange={(showPercentage) => set({ showPercentage })} />
            <Check label="Running Total" checked={state.showRunningTotal} onChange={(showRunningTotal) => set({ showRunningTotal })} />
            <Check label="Bar Indicator" checked={state.showBar} onChange={(showBar) => set({ showBar })} />
            <Check label="Show Grand Total" checked={state.showGrandTotal} onChange={(showGrandTotal) => set({ showGrandTotal })} />
          </div>
        </>
      )}
      {stepName === "Preview" && (
        <>
          <div>Category: {category}</div>
          <div>Aggregation: {state.aggregation === "DistinctCount" ? "Count Distinct" : "Count"}</div>
          <div>Scope: {SCOPE_LABEL[scope] ?? scope}{scope === "currentGroup" && group ? " (" + (String(group.fieldName ?? "").trim() || group.name) + ")" : ""}</div>
          <div>Columns: {columns.join(" · ")}</div>
          <table className="ew-sample"><thead><tr>{columns.map((c) => <th key={c}>{c}</th>)}</tr></thead>
            <tbody>{[["A", 3, "60%", 3, "60%"], ["B", 2, "40%", 5, "100%"]].map(([c, n, p, rn, rp]) => (
              <tr key={String(c)}>{columns.map((col, i) => <td key={col}>{i === 0 ? c : col === "Count" ? n : col === "%" ? p : col === "Running" ? rn : col === "Running %" ? rp : "▇"}</td>)}</tr>
            ))}</tbody></table>
        </>
      )}
    </Dialog>
    {question}
    </>
  );
}

export function ChartWizard() {
  const open = useDesigner((s) => s.chartWizardOpen);
  const report = useDesigner((s) => s.report);
  const [step, setStep] = useState(0);
  const [type, setType] = useState("bar");
  const [chosen, setChosen] = useState("");
  const [value, setValue] = useState(RECORD_COUNT);
  const [title, setTitle] = useState("Chart");
  const { busy, error, setError, run } = useRunner();
  const fields = wizardFields(report);
  const category = chartCategory(fields, chosen);
  const count = value === RECORD_COUNT;
  const s0 = st();
  const band = creationBand(s0.report, s0.pendingBandId, "summary", "detail");
  const scope = scopeForBand(band);
  const group = (report?.groups ?? []).find((g: any) => g.id === band?.groupId);
  const close = () => {
    setError("");
    setStep(0);
    setType("bar");
    setChosen("");
    setValue(RECORD_COUNT);
    setTitle("Chart");
    clearPending();
    st().setChartWizardOpen(false);
  };
  const changed = type !== "bar" || chosen !== "" || value !== RECORD_COUNT || title !== "Chart";
  const { leave, question } = useDiscardQuestion({ changed, close, title: "Chart Wizard", text: "Discard the chart settings?", testId: "chart-discard-confirm" });
  const create = async () => {
    if (!band) return setError("No band available");
    if (!category) return setError("Select a category field");
    const ok = await run(() => createWith("chart", band, pendingPoint(), 280, CHART_HEIGHT, () => chartPatch(type, title, category, value, scope), "Failed to create chart"));
    if (ok) close();
  };
  const stepName = CHART_STEPS[step];
  return (
    <>
    <Dialog open={open} onClose={leave} title="Chart Wizard" width={420} subtitle={"Step " + (step + 1) + " of 4 — " + stepName} testId="chart-wizard"
      banner={<Banner text={error} />}
      footer={<>
        <Button disabled={busy} onClick={leave}>Cancel</Button>
        {step > 0 && <Button disabled={busy} onClick={() => setStep(step - 1)}>Back</Button>}
        {step < 3 ? <Button variant="primary" onClick={() => setStep(step + 1)}>Next</Button>
          : <Button variant="primary" busy={busy} onClick={create}>Create</Button>}
      </>}>
      {stepName === "Chart Type" && <Select label="Chart Type" value={type} onChange={setType} options={CHART_WIZARD_TYPES.map(([value, label]) => ({ value, label }))} />}
      {stepName === "Category" && (
        <>
          <Select label="Category Field" value={category} onChange={(c) => {
            setChosen(c);
            const f = fields.find((x) => x.name === c);
            if (f?.dataType === "text" || f?.dataType === "unknown") setValue(RECORD_COUNT);
          }} options={fields.map((f) => ({ value: f.name, label: f.name + (f.kind === "calculated" ? " (calc)" : "") + (f.dataType === "text" ? " (text)" : "") }))} />
          <div className="ew-hint">Categories are labels on the axis (e.g. Intensity: Weak, Strong, …).</div>
        </>
      )}
      {stepName === "Value" && (
        <>
          <Select label="Value" value={value} onChange={setValue}
            options={[{ value: RECORD_COUNT, label: "Count of records" }, ...fields.map((f) => ({ value: f.name, label: fieldLabel(f) }))]} />
          {count
            ? <div className="ew-hint">Counts how many rows fall in each {category || "category"} value (e.g. how many "Strong", how many "Weak").</div>
            : <div className="ew-hint">Pick a numeric field to plot, or choose <b>Count of records</b> for frequencies of a text category.</div>}
        </>
      )}
      {stepName === "Preview" && (
        <>
          <label className="ew-field"><span>Title</span><input className="kit-input" aria-label="Title" value={title}
            placeholder={count ? "Count by " + category : "Chart"} onChange={(e) => setTitle(e.target.value)} /></label>
          <div className="ew-panel">
            <div><b>{chartTitle(title, value, category)}</b> · {type}</div>
            <div>{category} → {count ? "Count of records (" + (category || "category") + ")" : "Sum of " + value}</div>
            <div>Scope: {SCOPE_LABEL[scope]}{group ? " (" + (String(group.fieldName ?? "").trim() || group.name) + ")" : ""}</div>
          </div>
        </>
      )}
    </Dialog>
    {question}
    </>
  );
}

export function SubreportWizard() {
  const open = useDesigner((s) => s.subreportWizardOpen);
  return open ? <SubreportBody /> : null;
}

function SubreportBody() {
  const report = useDesigner((s) => s.report);
  const projectPath = useDesigner((s) => s.projectPath);
  const [page, setPage] = useState<"choose" | "create" | "existing">("choose");
  const [reports, setReports] = useState<any[]>([]);
  const [key, setKey] = useState("");
  const [newName, setNewName] = useState("");
  const [params, setParams] = useState<any[]>([]);
  const [mappings, setMappings] = useState<any[]>([]);
  const [filterField, setFilterField] = useState("");
  const [filterParam, setFilterParam] = useState("");
  const { busy, error, setError, run } = useRunner();
  const load = async () => setReports(((await api.listProjectReports()) ?? []).filter((r: any) => !r.isMain));
  useEffect(() => {
    run(load);
  }, []);
  const close = () => {
    clearPending();
    st().setSubreportWizardOpen(false);
  };
  const changed = key !== "" || newName.trim() !== "" || filterField !== "";
  const { leave, question } = useDiscardQuestion({ changed, close, title: "Insert Subreport", text: "Discard the subreport settings?", testId: "subreport-discard-confirm" });
  const select = async (k: string) => {
    setKey(k);
    let list: any[] = [];
    try {
      list = ((await api.getProjectReportParameters(k)) ?? []) as any[];
    } catch {
      list = [];
    }
    setParams(list);
    setMappings((m) => suggestedMappings(st().report, list, m));
    setFilterParam((p) => p || list[0]?.name || "");
  };
  const create = () => run(async () => {
    if (!projectPath) throw new Error("Save the project first, then create a subreport");
    const made = await api.createProjectReport(newName.trim() || "New Subreport");
    if (!made) throw new Error("Failed to create report");
    await load();
    await select(made.key);
    setPage("existing");
    st().setStatus("Created report: " + made.name);
  });
  const selected = reports.find((r) => r.key === key);
  const insert = () => run(async () => {
    const band = creationBand(st().report, st().pendingBandId, "detail");
    if (!band) throw new Error("No band available");
    const entry = { key, name: selected?.name || key, relativePath: selected?.relativePath };
    await createWith("subreport", band, pendingPoint(), 400, 80, () => subreportPatch(entry, mappings), "Failed to create subreport");
    st().setStatus("Inserted subreport: " + entry.name);
    close();
  });
  const fieldNames: string[] = (report?.fields ?? []).map((f: any) => f.name).filter(Boolean);
  const paramNames: string[] = params.map((p) => p.name);
  const paramChoices = paramNames;
  // A field the sub-report has no parameter for: the parameter can be made in the sub-report.
  const neededParam = filterField ? filterParameterName(filterField) : "";
  const offerParam = !!neededParam && !paramNames.includes(neededParam) && !!selected && !selected.broken;
  const createFilterParam = () => run(async () => {
    const list = ((await api.createProjectReportParameter(key, neededParam, filterField)) ?? []) as any[];
    setParams(list);
    setFilterParam(neededParam);
    const r = filterMapping(mappings, filterField, neededParam);
    if (!("error" in r)) setMappings(r.mappings);
    st().setStatus("Created parameter " + neededParam + " in " + (selected?.name || key));
  });
  const hasOwnParams = (report?.parameters ?? []).length > 0;
  const footer = page === "choose" ? <Button onClick={leave}>Cancel</Button>
    : page === "create" ? <><Button onClick={() => setPage("choose")}>Back</Button><Button variant="primary" disabled={busy || !projectPath} onClick={create}>Create</Button></>
      : <><Button onClick={() => setPage("choose")}>Back</Button><Button onClick={leave}>Cancel</Button>
        <Button variant="primary" disabled={busy || !key || !!selected?.broken} onClick={insert}>Insert</Button></>;
  return (
    <>
    <Dialog open onClose={leave} title="Insert Subreport" subtitle="Insert another report here. Jasper details stay hidden." width={480} testId="subreport-wizard" footer={footer}>
      {page === "choose" && (
        <div className="ew-row">
          <button type="button" className="ew-choice" onClick={() => setPage("existing")}><b>Choose Existing Report</b><span>Browse reports in this project</span></button>
          <button type="button" className="ew-choice" onClick={() => setPage("create")}><b>Create New Subreport</b><span>Adds a report under reports/ and inserts it</span></button>
        </div>
      )}
      {page === "create" && (
        <>
          <label className="ew-field"><span>Report name</span><input className="kit-input" aria-label="Report name" autoFocus placeholder="County Summary" value={newName} onChange={(e) => setNewName(e.target.value)} /></label>
          {!projectPath && <div className="ew-hint">Save the project first so the new report can be stored under reports/.</div>}
        </>
      )}
      {page === "existing" && (
        <>
          <div className="ew-field"><span>Project reports</span>
            {reports.length ? reports.map((r) => (
              <button key={r.key} type="button" className={"ew-report" + (r.key === key ? " current" : "")} onClick={() => select(r.key)}>
                <b>{r.name}</b> {r.broken ? <span className="ew-missing">Missing</span> : <span className="ew-hint">{r.relativePath}</span>}
              </button>
            )) : <div className="ew-hint">No reports yet — create one first.</div>}
          </div>
          {key && (
            <>
              <div className="ew-field"><span>Filter by current row</span>
                <div className="ew-hint">Pass the current field value into a subreport parameter (for example Region → p_region).</div>
                <div className="ew-row">
                  <select className="kit-input" aria-label="Filter field" value={filterField} onChange={(e) => setFilterField(e.target.value)}>
                    <option value="">Field…</option>{fieldNames.map((f) => <option key={f} value={f}>{f}</option>)}
                  </select>
                  <span>=</span>
                  <select className="kit-input" aria-label="Filter parameter" value={filterParam} onChange={(e) => setFilterParam(e.target.value)}>
                    <option value="">Subreport param…</option>{paramChoices.map((p) => <option key={p} value={p}>{p}</option>)}
                  </select>
                  <Button onClick={() => {
                    const r = filterMapping(mappings, filterField, filterParam);
                    if ("error" in r) setError(r.error);
                    else {
                      setError("");
                      setMappings(r.mappings);
                    }
                  }}>Add Filter</Button>
                </div>
                {offerParam && (
                  <div className="ew-row">
                    <span className="ew-hint">{(selected?.name || key) + " has no parameter for " + filterField + "."}</span>
                    <Button busy={busy} onClick={createFilterParam}>{"Create Parameter " + neededParam}</Button>
                  </div>
                )}
              </div>
              <div className="ew-field"><span>Parameter mapping</span>
                {mappings.length ? mappings.map((m) => (
                  <div key={m.id} className="ew-row" data-testid="subreport-mapping">
                    <span>{sourceText(m)}</span><span>↓</span><span>{m.subreportParameter}</span>
                    <button type="button" onClick={() => setMappings(mappings.filter((x) => x.id !== m.id))}>Remove</button>
                  </div>
                )) : <div className="ew-hint">No mappings yet. Same-named parameters are suggested automatically.</div>}
                {hasOwnParams && params.length > 0 && (
                  <Button onClick={() => setMappings(matchingParameterMappings(st().report, params, mappings))}>+ Map matching parameters</Button>
                )}
              </div>
            </>
          )}
        </>
      )}
      {error && <div className="ew-error" role="alert">{error}</div>}
    </Dialog>
    {question}
    </>
  );
}

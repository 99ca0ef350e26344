// The group, group-aggregate, total, calculated-field and summary-expression dialogs.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { api } from "../../bridge/api";
import { Button, Dialog, differs, useDiscardQuestion } from "../../kit/kit";
import { errorText } from "../../store/report";
import { store, useDesigner } from "../../store/store";
import { CALC_FUNCTION_INSERTS, CALC_RESULT_TYPES, calcInsertFor, calcTypeFromJavaClass, expressionFieldList } from "../../logic/expressions/check";
import {
  defaultTotalLabel, fallbackClassFor, fieldLabel, groupsInOrder, insertAtCursor, lastGroup, summaryInserts, summaryOpening, totalAction,
  totalFieldChosen, totalFieldList, totalOpening, withoutGeometry, type TotalState,
} from "../../logic/wizards/wizards";
import { NumberFormatPicker } from "../inspector/NumberFormatPicker";
import { patternKindOf } from "../../logic/inspector/patterns";
import { Glyph } from "../../kit/icons";
import "./element-wizards.css";

const st = () => store.getState();

export function Select(p: { label: string; value: string; onChange: (v: string) => void; options: { value: string; label: string; disabled?: boolean }[]; disabled?: boolean; testId?: string }) {
  return (
    <label className="ew-field">
      <span>{p.label}</span>
      <select className="kit-input" aria-label={p.label} data-testid={p.testId} value={p.value} disabled={p.disabled} onChange={(e) => p.onChange(e.target.value)}>
        {p.options.map((o) => <option key={o.value + o.label} value={o.value} disabled={o.disabled}>{o.label}</option>)}
      </select>
    </label>
  );
}

export function Check(p: { label: string; checked: boolean; onChange: (v: boolean) => void; disabled?: boolean; title?: string }) {
  return (
    <label className="ew-check" title={p.title}>
      <input type="checkbox" checked={p.checked} disabled={p.disabled} onChange={(e) => p.onChange(e.target.checked)} /> {p.label}
    </label>
  );
}

export const Banner = ({ text }: { text: string }) => (text ? <div className="kit-banner error" role="alert">{text}</div> : null);

// Runs a store action with the dialog's busy flag; a failure shows the service's text.
function useBusy(setMessage: (m: string) => void) {
  const [busy, setBusy] = useState(false);
  const run = async (fn: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await fn();
      return true;
    } catch (e) {
      setMessage(errorText(e) || "The change was not stored");
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { busy, run };
}

export function GroupDialog() {
  const open = useDesigner((s) => s.groupWizardOpen);
  const report = useDesigner((s) => s.report);
  const [field, setField] = useState("");
  const [sort, setSort] = useState("Ascending");
  const [keep, setKeep] = useState(true);
  const [newPage, setNewPage] = useState(false);
  const [reprint, setReprint] = useState(true);
  const [error, setError] = useState("");
  const { busy, run } = useBusy(setError);
  const fields = withoutGeometry(expressionFieldList(report)).filter((f) => f.name);
  const chosen = field || fields[0]?.name || "";
  const close = () => {
    setError("");
    setField("");
    setSort("Ascending");
    setKeep(true);
    setNewPage(false);
    setReprint(true);
    st().setGroupWizardOpen(false);
  };
  const changed = field !== "" || sort !== "Ascending" || !keep || newPage || !reprint;
  const { leave, question } = useDiscardQuestion({ changed, close, title: "Group Wizard", text: "Discard the group settings?", testId: "group-discard-confirm" });
  const create = async () => {
    if (!chosen) return setError("Select a group field");
    setError("");
    const ok = await run(() => st().addGroup({
      name: chosen, fieldName: chosen, expression: "", parentId: "", sortOrder: sort, keepTogether: keep, startNewPage: newPage, reprintHeader: reprint, autoPopulate: true,
    }));
    if (ok) {
      setField("");
      setSort("Ascending");
      setKeep(true);
      setNewPage(false);
      setReprint(true);
    }
  };
  return (
    <>
    <Dialog open={open} onClose={leave} title="Group Wizard" subtitle="Create a group with header and footer bands around Detail." size="sm" testId="group-wizard"
      banner={<Banner text={error} />}
      footer={<><Button variant="tertiary" onClick={leave}>Cancel</Button><Button variant="primary" disabled={busy || !chosen} onClick={create}>Create</Button></>}>
      <Select label="Group Field" value={chosen} onChange={setField}
        options={fields.length ? fields.map((f) => ({ value: f.name, label: fieldLabel(f) })) : [{ value: "", label: "No fields — apply a query first" }]} />
      <div className="ew-field"><span>Sort</span>
        {["Ascending", "Descending"].map((v) => (
          <label key={v} className="ew-check"><input type="radio" name="group-sort" checked={sort === v} onChange={() => setSort(v)} /> {v}</label>
        ))}
      </div>
      <Check label="Keep Together" checked={keep} onChange={setKeep} />
      <Check label="Start New Page" checked={newPage} onChange={setNewPage} />
      <Check label="Reprint Header" checked={reprint} onChange={setReprint} />
    </Dialog>
    {question}
    </>
  );
}

export function AggregateDialog() {
  const open = useDesigner((s) => s.aggregateWizardOpen);
  const report = useDesigner((s) => s.report);
  const groupId = useDesigner((s) => s.selectedGroupId);
  const [field, setField] = useState("");
  const [agg, setAgg] = useState("SUM");
  const [error, setError] = useState("");
  const { busy, run } = useBusy(setError);
  const group = (report?.groups ?? []).find((g: any) => g.id === groupId);
  const fields = withoutGeometry(expressionFieldList(report)).filter((f) => f.name);
  const chosen = field || fields[0]?.name || "";
  const close = () => {
    setError("");
    setField("");
    setAgg("SUM");
    st().setAggregateWizardOpen(false);
  };
  const { leave, question } = useDiscardQuestion({ changed: field !== "" || agg !== "SUM", close, title: "Group Aggregate",
    text: "Discard the aggregate settings?", testId: "aggregate-discard-confirm" });
  const add = async () => {
    if (!group || !chosen) return setError("Select a field");
    setError("");
    if (await run(() => st().addGroupAggregate(group.id, chosen, agg))) {
      setField("");
      setAgg("SUM");
    }
  };
  return (
    <>
    <Dialog open={open} onClose={leave} title="Group Aggregate" size="sm" testId="aggregate-wizard"
      subtitle={"Add an automatic total to the " + (group?.name ?? "group") + " footer. No expression writing required."}
      banner={<Banner text={error} />}
      footer={<><Button variant="tertiary" onClick={leave}>Cancel</Button><Button variant="primary" disabled={busy || !chosen || !group} onClick={add}>Add</Button></>}>
      <Select label="Field" value={chosen} onChange={setField} options={fields.map((f) => ({ value: f.name, label: fieldLabel(f) }))} />
      <Select label="Aggregate" value={agg} onChange={setAgg} options={["SUM", "AVG", "COUNT", "MIN", "MAX"].map((v) => ({ value: v, label: v }))} />
    </Dialog>
    {question}
    </>
  );
}

const TOTAL_FUNCTIONS = [
  ...["Sum", "Average", "Count", "Minimum", "Maximum"].map((v) => ({ value: v, label: v })),
  { value: "SummaryExpression", label: "Summary Expression…" },
];

export function TotalDialog() {
  const open = useDesigner((s) => s.totalWizardOpen);
  return open ? <TotalBody /> : null;
}

function TotalBody() {
  const report = useDesigner((s) => s.report);
  const [opening] = useState(() => {
    const s = st();
    return totalOpening(s.report, s.totalWizardFieldName, s.totalWizardPreferredScope, s.selectedGroupId);
  });
  const [state, setState] = useState<TotalState>(opening);
  const [label, setLabel] = useState("");
  const [pattern, setPattern] = useState("");
  const [error, setError] = useState("");
  const { busy, run } = useBusy(setError);
  const list = totalFieldList(report);
  const groups = groupsInOrder(report);
  const calc = list.find((f) => f.name === state.field)?.kind === "calculated";
  const summary = state.fn === "SummaryExpression";
  const close = () => st().setTotalWizardOpen(false);
  const changed = differs(state, opening) || label !== "" || pattern !== "";
  const { leave, question } = useDiscardQuestion({ changed, close, title: "Add Total", text: "Discard the total settings?", testId: "total-discard-confirm" });
  const primary = async () => {
    const a = totalAction(state, report, label, pattern);
    if ("seed" in a) {
      st().setTotalWizardOpen(false);
      st().setSummaryExpressionDialogOpen(true, a.seed);
      return;
    }
    if ("error" in a) return setError(a.error);
    setError("");
    await run(() => st().addTotal(a.options));
  };
  return (
    <>
    <Dialog open onClose={leave} title="Add Total" size="sm" testId="total-wizard" banner={<Banner text={error} />}
      subtitle="Aggregate a dataset or calculated field. Use Summary Expression for ratios such as SUM(a)/SUM(b) — not an average of a row-level formula."
      footer={<><Button variant="tertiary" onClick={leave}>Cancel</Button>
        <Button variant="primary" disabled={busy || (!state.field && !summary)} onClick={primary}>{summary ? "Continue…" : "Add"}</Button></>}>
      <Select label="Field" value={state.field} onChange={(f) => setState(totalFieldChosen(state, report, f))}
        options={list.map((f) => ({ value: f.name, label: fieldLabel(f) }))} />
      <Select label="Function" value={state.fn} onChange={(fn) => setState({ ...state, fn })} options={TOTAL_FUNCTIONS} />
      {calc && !summary && <div className="ew-hint">Tip: for calculated fields, Summary Expression is usually more accurate than Average.</div>}
      {!summary && (
        <>
          <Select label="Scope" value={state.scope} onChange={(v) => setState({ ...state, scope: v as TotalState["scope"], groupId: v === "Group" ? state.groupId || lastGroup(report)?.id || "" : "" })}
            options={[{ value: "Group", label: "Current Group", disabled: !groups.length }, { value: "Report", label: "Report" }]} />
          {state.scope === "Group" && groups.length > 1 && (
            <Select label="Group" value={state.groupId || lastGroup(report)?.id} onChange={(groupId) => setState({ ...state, groupId })}
              options={groups.map((g: any) => ({ value: g.id, label: g.name }))} />
          )}
          <label className="ew-field"><span>Label</span>
            <input className="kit-input" aria-label="Label" value={label} placeholder={defaultTotalLabel(state.fn, state.field)} onChange={(e) => setLabel(e.target.value)} /></label>
          <NumberFormatPicker pattern={pattern} onChange={setPattern}
            kind={state.fn === "Minimum" || state.fn === "Maximum" ? patternKindOf(report, state.field) : "either"} />
        </>
      )}
    </Dialog>
    {question}
    </>
  );
}

// A text area whose inserts go in at the cursor.
function useCursorText(initial: string) {
  const [text, setText] = useState(initial);
  const ref = useRef<HTMLTextAreaElement>(null);
  const insert = (t: string, offset = 0) => {
    const ta = ref.current;
    if (!ta) return setText((x) => x + t);
    const r = insertAtCursor(ta.value, ta.selectionStart, ta.selectionEnd, t, offset);
    setText(r.text);
    requestAnimationFrame(() => {
      ta.focus();
      ta.setSelectionRange(r.caret, r.caret);
    });
  };
  return { text, setText, ref, insert };
}

function Messages({ error, valid }: { error: string; valid: boolean }) {
  if (error) return <div className="ew-error" role="alert">{error}</div>;
  return valid ? <div className="ew-valid">Expression is valid</div> : null;
}

export function CalculatedFieldDialog() {
  const open = useDesigner((s) => s.calculatedFieldDialogOpen);
  return open ? <CalculatedFieldBody /> : null;
}

function CalculatedFieldBody() {
  const report = useDesigner((s) => s.report);
  const [edited] = useState(() => (st().report?.calculatedFields ?? []).find((c: any) => c.id === st().editingCalculatedFieldId));
  const [opening] = useState(() => ({
    name: String(edited?.name ?? ""), mode: edited?.language === "java" ? "java" : "calc", type: String(edited?.type ?? "") || "Decimal",
    expression: String(edited?.expression ?? ""),
  }) as const);
  const [name, setName] = useState(opening.name);
  const [mode, setMode] = useState<"calc" | "java">(opening.mode);
  const [type, setType] = useState(opening.type);
  const expr = useCursorText(opening.expression);
  const [error, setError] = useState("");
  const [valid, setValid] = useState(false);
  const [operators, setOperators] = useState(true);
  const { busy, run } = useBusy(setError);
  const java = mode === "java";
  const checkName = edited?.name || name;
  const close = () => st().setCalculatedFieldDialogOpen(false);
  const changed = name !== opening.name || mode !== opening.mode || type !== opening.type || expr.text !== opening.expression;
  const { leave, question } = useDiscardQuestion({ changed, close, title: edited ? "Edit Calculated Field" : "Add Calculated Field",
    text: "Discard unsaved changes to the calculated field?", testId: "calc-discard-confirm" });
  const validate = async () => {
    setError("");
    setValid(false);
    const answer = String((await api.validateCalculatedExpressionLang(expr.text, checkName, mode)) ?? "");
    if (answer) setError(answer);
    else setValid(true);
    return !answer;
  };
  const save = async () => {
    if (!name.trim()) return setError("Name required");
    if (!expr.text.trim()) return setError("Expression required");
    await run(async () => {
      if (!(await validate())) return;
      await st().upsertCalculatedField({ id: edited?.id ?? "", name: name.trim(), expression: expr.text.trim(), type, language: mode });
    });
  };
  const openBuilder = () =>
    st().openExpressionBuilder({
      value: expr.text, title: "Calculated Field" + (edited ? " · " + edited.name : ""), dialect: java ? "jasper" : "calc",
      excludeFieldName: checkName, fallbackReturnType: fallbackClassFor(type), castMacros: true,
      onApply: (r) => {
        expr.setText(r.expression);
        setMode(r.language === "java" ? "java" : "calc");
        setType(calcTypeFromJavaClass(r.returnType));
      },
    });
  const fields = expressionFieldList(report).filter((f) => f.name && !(f.kind === "calculated" && f.name === name));
  const examples = java
    ? ["TO_INTEGER($F{Intensity}) * 100", "TO_DOUBLE($F{Population}) / TO_DOUBLE($F{Area})", "Integer.parseInt($F{Intensity})"]
    : ["Revenue - Cost", "TO_DOUBLE(Population) / TO_DOUBLE(Area)", 'FirstName + " " + LastName'];
  return (
    <>
    <Dialog open onClose={leave} title={edited ? "Edit Calculated Field" : "Add Calculated Field"} size="md" testId="calc-dialog"
      subtitle={java ? "Java Expression mode — free-form Jasper/Java. Use $F{…} / $P{…} / $V{…} and cast helpers like TO_INTEGER()."
        : "Simple formula mode — bare field names and functions. Aggregate functions (SUM/AVG/COUNT) belong in Add Total → Summary Expression."}
      footer={<><Button onClick={leave}>Cancel</Button><Button variant="primary" busy={busy} onClick={save}>{edited ? "Save" : "Add"}</Button></>}>
      <label className="ew-field"><span>Name</span><input className="kit-input" aria-label="Name" placeholder="Profit" value={name} onChange={(e) => setName(e.target.value)} /></label>
      <div className="ew-field"><span>Expression Mode</span>
        <div className="ew-row">
          <Button variant={!java ? "primary" : "secondary"} onClick={() => setMode("calc")}>Simple Formula</Button>
          <Button variant={java ? "primary" : "secondary"} onClick={() => setMode("java")}>Java Expression</Button>
        </div>
      </div>
      <label className="ew-field"><span>Expression</span>
        <textarea ref={expr.ref} className="kit-input ew-code" aria-label="Expression" spellCheck={false} rows={4}
          placeholder={java ? "TO_INTEGER($F{Intensity}) * 100" : "Revenue - Cost"} value={expr.text}
          onChange={(e) => {
            expr.setText(e.target.value);
            setValid(false);
          }} /></label>
      <div className="ew-row">
        <select className="kit-input" aria-label="Insert Field…" value="" onChange={(e) => {
          const f = fields.find((x) => x.name === e.target.value);
          if (f) expr.insert(java ? (f.kind === "calculated" ? "$V{" : "$F{") + f.name + "}" : f.name);
        }}>
          <option value="">Insert Field…</option>
          {fields.map((f) => <option key={f.kind + f.name} value={f.name}>{fieldLabel(f)}</option>)}
        </select>
        <select className="kit-input" aria-label="Insert Function…" value="" onChange={(e) => {
          const f = CALC_FUNCTION_INSERTS.find((x) => x.name === e.target.value);
          if (f) {
            const i = calcInsertFor(f, java);
            expr.insert(i.insert, i.offset);
          }
        }}>
          <option value="">Insert Function…</option>
          {CALC_FUNCTION_INSERTS.map((f) => <option key={f.name} value={f.name}>{f.name}()</option>)}
        </select>
      </div>
      <div className="ew-row">
        <Button onClick={validate}>Validate</Button>
        {!java && <Button onClick={() => setOperators(!operators)}><>Operators <Glyph name={operators ? "chevron-up" : "chevron-down"} /></></Button>}
        <Button onClick={openBuilder}>Expression Builder…</Button>
      </div>
      {!java && operators && (
        <div className="ew-panel"><div className="ew-hint">Operators</div>
          <div className="ew-row">{["+", "-", "*", "/", "(", ")", "=", "!=", ">", "<", ">=", "<="].map((o) => (
            <button key={o} type="button" className="ew-op" onClick={() => expr.insert(" " + o + " ")}>{o}</button>
          ))}</div>
        </div>
      )}
      <Examples list={examples} />
      <Select label="Result Type" value={type} onChange={setType} options={CALC_RESULT_TYPES} />
      <Messages error={error} valid={valid} />
    </Dialog>
    {question}
    </>
  );
}

const Examples = ({ list }: { list: string[] }): ReactNode => (
  <div className="ew-panel"><div className="ew-hint">Examples</div>{list.map((x) => <code key={x} className="ew-example">{x}</code>)}</div>
);

export function SummaryExpressionDialog() {
  const open = useDesigner((s) => s.summaryExpressionDialogOpen);
  return open ? <SummaryBody /> : null;
}

function SummaryBody() {
  const report = useDesigner((s) => s.report);
  const [opening] = useState(() => summaryOpening(st().report, st().summaryExpressionSeed));
  const [name, setName] = useState(opening.name);
  const [type, setType] = useState(opening.type);
  const [scope, setScope] = useState(opening.scope);
  const [groupId, setGroupId] = useState(opening.groupId);
  const expr = useCursorText(opening.expression);
  const [error, setError] = useState("");
  const [valid, setValid] = useState(false);
  const { busy, run } = useBusy(setError);
  const groups = groupsInOrder(report);
  useEffect(() => setValid(false), [expr.text]);
  const close = () => st().setSummaryExpressionDialogOpen(false);
  const changed = name !== opening.name || type !== opening.type || scope !== opening.scope || groupId !== opening.groupId || expr.text !== opening.expression;
  const { leave, question } = useDiscardQuestion({ changed, close, title: "Summary Expression",
    text: "Discard unsaved changes to the summary expression?", testId: "summary-discard-confirm" });
  const validate = async () => {
    setError("");
    setValid(false);
    const answer = String((await api.validateSummaryExpression(expr.text)) ?? "");
    if (answer) setError(answer);
    else setValid(true);
    return !answer;
  };
  const add = async () => {
    if (!name.trim()) return setError("Name required");
    if (!expr.text.trim()) return setError("Expression required");
    if (scope === "Group" && !groups.length) return setError("Create a group first, or choose Report scope");
    await run(async () => {
      if (!(await validate())) return;
      await st().addSummaryExpression({
        id: "", name: name.trim(), expression: expr.text.trim(), type, scope,
        groupId: scope === "Group" ? groupId || lastGroup(report)?.id || "" : "", label: name.trim(),
      });
    });
  };
  return (
    <>
    <Dialog open onClose={leave} title="Summary Expression" size="md" testId="summary-dialog"
      subtitle="Build a formula from aggregates such as SUM(Households) / SUM(Persons). Evaluated once per Group or Report — not per row."
      footer={<><Button onClick={leave}>Cancel</Button><Button variant="primary" busy={busy} onClick={add}>Add</Button></>}>
      <label className="ew-field"><span>Name</span><input className="kit-input" aria-label="Name" placeholder="HouseholdsPerCapita" value={name} onChange={(e) => setName(e.target.value)} /></label>
      <label className="ew-field"><span>Expression</span>
        <textarea ref={expr.ref} className="kit-input ew-code" aria-label="Expression" spellCheck={false} rows={3}
          placeholder="(SUM(Households) / SUM(Persons)) * 100" value={expr.text} onChange={(e) => expr.setText(e.target.value)} /></label>
      <div className="ew-row">
        <select className="kit-input" aria-label="Insert Aggregate…" value="" onChange={(e) => e.target.value && expr.insert(e.target.value)}>
          <option value="">Insert Aggregate…</option>
          {summaryInserts(report).map((x) => <option key={x} value={x}>{x}</option>)}
        </select>
        <Button onClick={validate}>Validate</Button>
        <Button onClick={() => st().openExpressionBuilder({ value: expr.text, title: "Summary Expression", dialect: "calc", onApply: (r) => expr.setText(r.expression) })}>Expression Builder…</Button>
      </div>
      <Examples list={["(SUM(Households) / SUM(Persons)) * 100", "SUM(Revenue) - SUM(Cost)", "SUM(Sales) / COUNT(*)"]} />
      <Select label="Result Type" value={type} onChange={setType} options={CALC_RESULT_TYPES} />
      <Select label="Scope" value={scope} onChange={(v) => {
        setScope(v);
        setGroupId(v === "Group" ? groupId || lastGroup(report)?.id || "" : "");
      }} options={[{ value: "Group", label: "Current Group", disabled: !groups.length }, { value: "Report", label: "Report" }]} />
      {scope === "Group" && groups.length > 1 && (
        <Select label="Group" value={groupId} onChange={setGroupId} options={groups.map((g: any) => ({ value: g.id, label: g.name }))} />
      )}
      <Messages error={error} valid={valid} />
    </Dialog>
    {question}
    </>
  );
}

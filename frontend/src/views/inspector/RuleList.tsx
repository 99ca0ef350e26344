import { useState } from "react";
import { api } from "../../bridge/api";
import { errorText } from "../../store/report";
import { Button, Dialog, differs, useDiscardQuestion } from "../../kit/kit";
import { CheckField, Hint, SelectField } from "../../kit/fields";
import {
  addCondition, buildRule, checkRule, draftOf, fieldClassOf, OPERATORS, ruleSummary, swap, takesValue, type DraftRule,
} from "../../logic/inspector/rules";

interface Props {
  rules: any[] | undefined;
  names: string[];
  styleEffects: boolean;
  rowScope: boolean;
  report: any;
  onChange: (rules: any[]) => unknown;
}

// The rule list of conditional formatting; every change sends the whole new list.
export function RuleList(p: Props) {
  const rules = p.rules ?? [];
  const [editing, setEditing] = useState<{ index: number } | null>(null);
  return (
    <div className="fld-col" data-testid="rule-list">
      <div className="fld-hint">Rules are evaluated top-to-bottom. First match wins.</div>
      {rules.map((r, i) => (
        <div key={r.id ?? i} className="insp-box">
          <div className="insp-summary">{ruleSummary(r)}</div>
          <div className="fld-buttons">
            <button type="button" className="fld-btn" disabled={i === 0} onClick={() => p.onChange(swap(rules, i, i - 1))}>↑</button>
            <button type="button" className="fld-btn" disabled={i === rules.length - 1} onClick={() => p.onChange(swap(rules, i, i + 1))}>↓</button>
            <button type="button" className="fld-btn" onClick={() => setEditing({ index: i })}>Edit</button>
            <button type="button" className="fld-btn danger" onClick={() => p.onChange(rules.filter((_, j) => j !== i))}>Delete</button>
          </div>
        </div>
      ))}
      <button type="button" className="fld-btn" onClick={() => setEditing({ index: -1 })}>Add Rule</button>
      {editing && (
        <RuleDialog
          {...p}
          rule={editing.index >= 0 ? rules[editing.index] : null}
          onClose={() => setEditing(null)}
          onSave={(rule) => {
            const next = editing.index >= 0 ? rules.map((r, i) => (i === editing.index ? rule : r)) : [...rules, rule];
            setEditing(null);
            p.onChange(next);
          }}
        />
      )}
    </div>
  );
}

function RuleDialog(p: Props & { rule: any | null; onClose: () => void; onSave: (rule: any) => void }) {
  const [opening] = useState<DraftRule>(() => draftOf(p.rule, p.names));
  const [d, setD] = useState<DraftRule>(opening);
  const { leave, question } = useDiscardQuestion({ changed: differs(d, opening), close: p.onClose, title: "Conditional Formatting Rule",
    text: "Discard unsaved changes to the rule?", testId: "rule-discard-confirm" });
  const [error, setError] = useState("");
  const used = d.conditions.map((c) => c.field).filter((f) => f && !p.names.includes(f));
  const fieldOptions = [{ value: "", label: "Select field…" }, ...[...p.names, ...new Set(used)].map((n) => ({ value: n, label: n }))];
  const setCond = (i: number, keys: object) => setD({ ...d, conditions: d.conditions.map((c, j) => (j === i ? { ...c, ...keys } : c)) });
  const save = async () => {
    const msg = checkRule(d, p.styleEffects);
    if (msg) return setError(msg);
    const rule = buildRule(d, { id: p.rule?.id, styleEffects: p.styleEffects, rowScope: p.rowScope, classOf: (f) => fieldClassOf(p.report, f) });
    // The report's own check: a rule it cannot compile would never match when the report prints.
    let refused = "";
    try {
      refused = String((await api.checkConditionalFormatRule(rule)) ?? "");
    } catch (e) {
      refused = errorText(e) || "The rule could not be checked";
    }
    if (refused) return setError(refused);
    p.onSave(rule);
  };
  return (
    <>
    <Dialog open title="Conditional Formatting Rule" subtitle="First matching rule wins. Rules run top to bottom." size="md" onClose={leave}
      testId="rule-dialog"
      footer={<><Button onClick={leave}>Cancel</Button><Button variant="primary" onClick={save}>Save</Button></>}>
      <h4>Condition</h4>
      {d.conditions.map((c, i) => (
        <div key={i} className="insp-box">
          <SelectField label="Field" value={c.field} options={fieldOptions} onCommit={(v) => setCond(i, { field: v })} />
          <SelectField label="Operator" value={c.operator} options={OPERATORS.map(([label, value]) => ({ label, value }))} onCommit={(v) => setCond(i, { operator: v })} />
          {takesValue(c.operator) && (
            <label className="fld-col">
              <span className="fld-label">Value</span>
              <input className="fld-text" aria-label="Value" value={c.value} onChange={(e) => setCond(i, { value: e.target.value })} />
            </label>
          )}
          {i < d.conditions.length - 1 && <SelectField label="Join" value={c.join} options={["AND", "OR"]} onCommit={(v) => setCond(i, { join: v })} />}
          {d.conditions.length > 1 && (
            <button type="button" className="fld-link" onClick={() => setD({ ...d, conditions: d.conditions.filter((_, j) => j !== i) })}>Remove condition</button>
          )}
        </div>
      ))}
      <button type="button" className="fld-link" onClick={() => setD(addCondition(d, p.names))}>+ Add Condition</button>
      {p.rowScope && (
        <SelectField label="Apply To" value={d.row ? "row" : ""} options={[{ value: "row", label: "Entire Row" }, { value: "", label: "Table visibility only" }]}
          onCommit={(v) => setD({ ...d, row: v === "row" })} />
      )}
      <h4>Formatting</h4>
      {p.styleEffects && (
        <>
          <CheckField label="Bold" checked={d.bold} onCommit={(v) => setD({ ...d, bold: v })} />
          <CheckField label="Italic" checked={d.italic} onCommit={(v) => setD({ ...d, italic: v })} />
          <CheckField label="Underline" checked={d.underline} onCommit={(v) => setD({ ...d, underline: v })} />
          {(["textColor", "backgroundColor"] as const).map((k) => (
            <div key={k} className="fld-row">
              <span className="fld-label">{k === "textColor" ? "Text Color" : "Background Color"}</span>
              <input type="color" className="fld-color" aria-label={k === "textColor" ? "Text Color" : "Background Color"}
                value={(d[k] || (k === "textColor" ? "#000000" : "#ffffff")).slice(0, 7).toLowerCase()}
                onChange={(e) => setD({ ...d, [k]: e.target.value.toUpperCase() })} />
              {d[k] && <button type="button" className="fld-link" onClick={() => setD({ ...d, [k]: "" })}>Clear</button>}
            </div>
          ))}
        </>
      )}
      <CheckField label="Visible" checked={d.visible} onCommit={(v) => setD({ ...d, visible: v })} />
      {error && <Hint><span className="fld-error" data-testid="rule-error">{error}</span></Hint>}
    </Dialog>
    {question}
    </>
  );
}

import { useEffect, useState } from "react";
import { Button } from "../../kit/kit";
import { reportFailure, store, useDesigner } from "../../store/store";
import { reportSQL } from "../../store/report";
import { newParameter, TYPES } from "../../logic/preview/parameters";
import { byteSize, isMultiple } from "../../logic/preview/values";
import { ParameterEditor } from "./ParameterEditor";
import { cellText } from "../../logic/numberText";
import "./data.css";

const typeName = (t: string) => TYPES.find(([v]) => v === t)?.[1] ?? t;

// The Data tab's Parameters pane: the parameter manager.
export function ParametersPane() {
  const params = useDesigner((s) => s.report?.parameters ?? []) as any[];
  const [editing, setEditing] = useState<{ parameter: any; isNew: boolean } | null>(null);
  return (
    <div className="data-pane parameters-pane" data-testid="parameters-pane">
      <div className="data-pane-header">
        <span>Parameter Manager</span>
        <Button variant="primary" onClick={() => setEditing({ parameter: newParameter(), isNew: true })}>Add Parameter</Button>
      </div>
      <div className="data-grid" data-key-scroll="Parameters">
        <table className="param-table">
          <thead>
            <tr>{["Name", "Data Type", "Selection", "Prompt", "Default", "Lookup", "Required", "Hidden", ""].map((h) => <th key={h}>{h}</th>)}</tr>
          </thead>
          <tbody>
            {params.length === 0 ? (
              <tr><td colSpan={9}>No parameters yet. Add one and bind it to a query column to generate WHERE filters.</td></tr>
            ) : params.map((p) => (
              <tr key={p.id} data-param={p.name}>
                <td className="mono">{p.name}</td>
                <td>{typeName(p.type)}</td>
                <td>{isMultiple(p) ? "Multiple" : "Single"}</td>
                <td>{p.prompt}</td>
                <td>{isMultiple(p) && p.defaultValues?.length ? p.defaultValues.join(", ") : p.defaultValue}</td>
                <td>{p.lookup?.enabled ? "Yes" : ""}</td>
                <td>{p.required ? "Yes" : ""}</td>
                <td>{p.hidden ? "Yes" : ""}</td>
                <td>
                  <button onClick={() => setEditing({ parameter: p, isNew: false })}>Edit</button>{" "}
                  <button onClick={() => void store.getState().deleteParameter(p.id)}>Delete</button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {editing && <ParameterEditor key={editing.parameter.id} parameter={editing.parameter} isNew={editing.isNew} onClose={() => setEditing(null)} />}
    </div>
  );
}

// What makes the Data Preview run again while it is shown.
function previewKey(r: any): string {
  return JSON.stringify([
    reportSQL(r), r?.dataSource?.connectionId, r?.query?.connectionId, r?.dataSource?.provider,
    (r?.parameters ?? []).map((p: any) => [p.name, p.type, p.defaultValue, p.defaultValues]),
  ]);
}

// The Data tab's Data Preview pane: the first rows of the report's query.
export function DataPreviewPane() {
  const report = useDesigner((s) => s.report);
  const preview = useDesigner((s) => s.preview);
  const error = useDesigner((s) => s.previewError);
  const status = useDesigner((s) => s.status);
  const sql = reportSQL(report);
  const key = previewKey(report);
  useEffect(() => {
    store.getState().runPreview().catch(reportFailure);
  }, [key]);
  let footer: string;
  if (!sql) footer = "No query has been defined.";
  else if (preview) {
    footer = (preview.rows?.length ?? 0) + " rows" + (preview.truncated ? " (truncated at 100)" : "");
    if (Number(preview.bytesProcessed) > 0) footer += " · " + byteSize(preview.bytesProcessed) + " processed";
    else if (preview.message) footer += " · " + preview.message;
    footer += " · " + status;
  } else footer = status;
  return (
    <div className="data-pane data-preview-pane" data-testid="data-preview-pane">
      <div className="data-pane-header">
        <span>Data Preview</span>
        <Button disabled={!sql} onClick={() => store.getState().runPreview().catch(reportFailure)}>Refresh</Button>
      </div>
      {error && <div className="data-pane-error">{error}</div>}
      {!sql ? (
        <div className="data-pane-body">No query has been defined.</div>
      ) : !preview && !error ? (
        <div className="data-pane-body">Running preview…</div>
      ) : preview ? (
        <div className="data-grid" data-key-scroll="Rows">
          <table>
            <thead><tr>{(preview.columns ?? []).map((c: string, i: number) => <th key={i}>{c}</th>)}</tr></thead>
            <tbody>
              {(preview.rows ?? []).map((row: any[], i: number) => (
                <tr key={i}>{row.map((cell, j) => <td key={j} title={cellText(cell)}>{cellText(cell)}</td>)}</tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
      <div className="data-pane-footer" data-testid="data-preview-footer">{footer}</div>
    </div>
  );
}

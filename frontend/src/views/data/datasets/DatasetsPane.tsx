import { useState } from "react";
import { api } from "../../../bridge/api";
import { Button } from "../../../kit/kit";
import { newId } from "../../../store/canvas";
import { store, useDesigner } from "../../../store/store";
import { errorText } from "../../../store/report";
import "../analysis/analysis.css";

interface Form { id: string; name: string; sql: string; fields: any[] }
const blank: Form = { id: "", name: "", sql: "", fields: [] };

// The Custom Datasets pane: named second queries of the report, with their fields discovered.
export function DatasetsPane() {
  const report = useDesigner((s) => s.report);
  const [form, setForm] = useState<Form>(blank);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [busy, setBusy] = useState(false);
  if (!report) return <div className="data-pane"><div className="data-pane-body">No report loaded.</div></div>;
  const datasets = (report.datasets ?? []).filter((d: any) => !d.analysis);

  const choose = (d: any) => {
    setForm({ id: d.id, name: d.name ?? "", sql: d.query ?? "", fields: d.fields ?? [] });
    setError("");
    setSuccess("");
  };
  const save = async (discover: boolean) => {
    setError("");
    setSuccess("");
    const name = form.name.trim();
    if (!name) return setError("Dataset name is required");
    if (!form.sql.trim()) return setError("Dataset SQL is required");
    if ((report.datasets ?? []).some((d: any) => d.name === name && d.id !== form.id)) return setError('Dataset name "' + name + '" already exists');
    setBusy(true);
    try {
      const id = form.id || newId();
      const r = store.getState().report;
      const answer = await api.upsertDataset({
        id, name, provider: r.dataSource?.provider ?? "", connectionId: r.dataSource?.connectionId || r.query?.connectionId || "",
        query: form.sql, fields: [],
      });
      store.getState().applyReport(answer);
      const saved = (store.getState().report.datasets ?? []).find((d: any) => d.id === id) ?? (store.getState().report.datasets ?? []).find((d: any) => d.name === name);
      const fields = saved?.fields ?? [];
      setForm({ id: saved?.id ?? id, name, sql: saved?.query || form.sql, fields });
      setSuccess(discover ? "Discovered " + fields.length + (fields.length === 1 ? " field." : " fields.") : "Dataset saved. The main report query was not changed.");
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    const label = form.name.trim() || "this dataset";
    if (!window.confirm('Delete dataset "' + label + '"? Charts using it will show it as missing.')) return;
    setBusy(true);
    try {
      store.getState().applyReport(await api.deleteDataset(form.id));
      setForm(blank);
      setError("");
      setSuccess("Dataset deleted.");
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="data-pane datasets-pane" data-testid="datasets-pane">
      <div className="data-pane-header">
        <div className="ab-title">
          <b>Custom Datasets</b>
          <span className="ab-muted">Named SQL on {report.dataSource?.provider || "report connection"}. Does not change the main query.</span>
        </div>
        <div className="ab-actions">
          <Button onClick={() => { setForm(blank); setError(""); setSuccess(""); }}>New</Button>
          <Button busy={busy} onClick={() => void save(true)}>Discover fields</Button>
          <Button variant="primary" busy={busy} onClick={() => void save(false)}>Save</Button>
          <Button disabled={busy || !form.id} onClick={() => void remove()}>Delete</Button>
        </div>
      </div>
      {error ? <div className="ab-error" data-testid="datasets-error">{error}</div> : success ? <div className="ab-success" data-testid="datasets-success">{success}</div> : null}
      <div className="ab-main">
        <div className="ab-list">
          <div className="ab-list-title">Datasets</div>
          {datasets.length === 0 ? <div className="ab-muted">No custom datasets</div> : datasets.map((d: any) => (
            <button key={d.id} className={"ab-item" + (d.id === form.id ? " current" : "")} onClick={() => choose(d)}>{d.name}</button>
          ))}
        </div>
        <div className="ab-form">
          <p className="ab-muted">A custom dataset is a second SQL query. Use report parameters that already exist, such as $P{"{account_id}"}. Analysis Builder remains the PostGIS tool for statistical datasets.</p>
          <label className="ab-field">Name<input aria-label="Name" placeholder="Monthly Occupancy" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} /></label>
          <label className="ab-field">SQL
            <textarea aria-label="SQL" className="mono" spellCheck={false} style={{ minHeight: 192 }} value={form.sql}
              placeholder={"SELECT month, occupancy\nFROM occupancy_monthly\nWHERE account_id = $P{account_id}"}
              onChange={(e) => setForm({ ...form, sql: e.target.value })} />
          </label>
          <div className="ab-field">Fields</div>
          {form.fields.length === 0 ? <div className="ab-muted">Discover fields to read columns from this SQL.</div> : (
            <div className="ab-fields">
              {form.fields.map((f: any) => <div key={f.id ?? f.name} className="ab-field-line"><span>{f.name}</span><span className="ab-muted">{f.dataType || f.class}</span></div>)}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

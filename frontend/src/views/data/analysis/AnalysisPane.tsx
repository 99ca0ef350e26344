import { useEffect, useMemo, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { Button } from "../../../kit/kit";
import { newId } from "../../../store/canvas";
import { store, useDesigner } from "../../../store/store";
import { failureText } from "../../../logic/connections/readings";
import { defaultQueryValues } from "../../../store/preview";
import {
  ANALYSIS_TYPES, GROUPS, GEOMETRY_TYPES, PERCENTILES, SORTS, STATS, analysisProvider, buildInsert, buildSpec, changeClearsName,
  clampBins, formFromSpec, geometryField, groupChoices, insertBands, analysisPlacement, isSupportedProvider, newForm, numericFields,
  offeredGeometryTypes, plainFields, presentations, previewCell, targetBand, togglePercentile, toggleStat, withFieldDefaults,
  type AnalysisForm, type GeometryMeta, type Presentation,
} from "../../../logic/analysis";
import { Chevron } from "../../../kit/icons";
import { bandLabel } from "../../../logic/canvas/room";
import "./analysis.css";

const own = (message: string) => "Error: " + message;

function sourceSql(report: any): string {
  const q = report?.query ?? {};
  if (q.mode === "sql" && q.manualSql) return q.manualSql;
  return q.generatedSql || q.manualSql || "";
}

const connectionOf = (report: any) => report?.dataSource?.connectionId || report?.query?.connectionId || "";

// The Analysis Builder pane: statistical and geometric datasets over the report's query.
export function AnalysisPane() {
  const report = useDesigner((s) => s.report);
  const connections = useDesigner((s) => s.connections);
  if (!report) return <div className="data-pane"><div className="data-pane-body">No report loaded.</div></div>;
  const provider = analysisProvider(report, connections);
  if (!isSupportedProvider(provider)) {
    return (
      <div className="data-pane analysis-pane" data-testid="analysis-pane">
        <div className="data-pane-header"><b>Analysis Builder</b></div>
        <div className="data-pane-body">Analysis Builder is currently available for PostgreSQL/PostGIS data sources only.</div>
      </div>
    );
  }
  return <Builder report={report} provider={provider} />;
}

let kept: any = null;

function Builder({ report, provider }: { report: any; provider: string }) {
  // The form as the user left it (the pane is closed while another tab or pane shows), for the
  // same report only.
  const owner = useDesigner((s) => s.projectPath + "\u0001" + s.subreportKey);
  const draft = useRef(kept && kept.report === report.name && kept.owner === owner ? kept : null).current;
  const [form, setForm] = useState<AnalysisForm>(() => draft?.form ?? withFieldDefaults(newForm(report), report));
  const [name, setName] = useState<string>(draft?.name ?? "");
  const [nameSet, setNameSet] = useState<boolean>(draft?.nameSet ?? false);
  const [selectedId, setSelectedId] = useState<string>(draft?.selectedId ?? "");
  const [sql, setSql] = useState("");
  const [fields, setFields] = useState<any[]>([]);
  const [preview, setPreview] = useState<any>(draft?.preview ?? null);
  const previewFields = new Map<string, any>((preview?.fields ?? []).map((f: any) => [String(f?.name ?? ""), f]));
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [busy, setBusy] = useState(false);
  const [sqlOpen, setSqlOpen] = useState<boolean>(draft?.sqlOpen ?? false);
  const [insertBandId, setInsertBandId] = useState<string>(draft?.insertBandId ?? "");
  useEffect(() => {
    kept = { report: report.name, owner, form, name, nameSet, selectedId, preview, sqlOpen, insertBandId };
  }, [form, name, nameSet, selectedId, preview, sqlOpen, insertBandId]);
  const [geometry, setGeometry] = useState<GeometryMeta | null>(null);
  const genSeq = useRef(0);

  const analyses = (report.datasets ?? []).filter((d: any) => d.analysis);
  const numeric = numericFields(report), plain = plainFields(report);
  const geomField = geometryField(report);
  const choices = groupChoices(report);
  const selected = analyses.find((d: any) => d.id === selectedId);
  const bandChoices = selected ? insertBands(report, selected.analysis) : [];

  // Geometry details of the query's first table.
  const geoKey = JSON.stringify([connectionOf(report), report.query?.tables?.[0]?.schema, report.query?.tables?.[0]?.name, geomField?.name]);
  useEffect(() => {
    setGeometry(null);
    if (!geomField) return;
    const fallback = { column: geomField.name, geometryType: "", srid: 0 };
    const table = report.query?.tables?.[0];
    const conn = connectionOf(report);
    if (!conn || !table) return setGeometry(fallback);
    let live = true;
    api.resolveGeometryMeta(conn, table.schema, table.name, geomField.name).then(
      (m: any) => live && setGeometry({ column: m?.column || geomField.name, geometryType: m?.geometryType || "", srid: Number(m?.srid) || 0 }),
      () => live && setGeometry(fallback),
    );
    return () => {
      live = false;
    };
  }, [geoKey]);

  const spec = useMemo(() => buildSpec(form, geometry, geomField?.name ?? ""), [form, geometry, geomField?.name]);
  const specKey = JSON.stringify(spec);

  // The generated SQL follows the form after a short pause; only the latest answer counts.
  useEffect(() => {
    const seq = ++genSeq.current;
    const timer = setTimeout(() => {
      setError("");
      api.generateAnalysisSQL({ sourceSql: sourceSql(store.getState().report), spec }).then(
        (answer: any) => {
          if (seq !== genSeq.current) return;
          setSql(answer?.sql ?? "");
          setFields(answer?.fields ?? []);
          if (!nameSet && answer?.defaultName) setName(answer.defaultName);
        },
        (e: unknown) => {
          if (seq !== genSeq.current) return;
          setError(failureText(e));
          setSql("");
        },
      );
    }, 200);
    return () => clearTimeout(timer);
  }, [specKey, nameSet, report]);

  const change = <K extends keyof AnalysisForm>(key: K, value: AnalysisForm[K]) => {
    setForm((f) => withFieldDefaults({ ...f, [key]: value }, report));
    if (changeClearsName(key)) setNameSet(false);
    if (key === "type") setPreview(null);
  };

  const reset = () => {
    setSelectedId("");
    setInsertBandId("");
    setName("");
    setNameSet(false);
    setForm(withFieldDefaults(newForm(report), report));
    setPreview(null);
    setError("");
    setSuccess("");
    setSqlOpen(false);
  };
  const load = (d: any) => {
    setSelectedId(d.id);
    setInsertBandId("");
    setForm(withFieldDefaults(formFromSpec(d.analysis, report), report));
    setName(d.name ?? "");
    setNameSet(true);
    setSql(d.query ?? "");
    setPreview(null);
    setError("");
    setSuccess("");
  };

  const runPreview = async () => {
    setBusy(true);
    setError("");
    setSuccess("");
    setPreview(null);
    try {
      // The live SQL may hold the current-group parameter, which a preview binds to NULL: the
      // entire-dataset SQL is the only one to preview, and its generation error is the answer.
      const answer = await api.generateAnalysisSQL({ sourceSql: sourceSql(report), spec: { ...spec, scope: "entireDataset", groupField: undefined } });
      const text = String(answer?.sql ?? "");
      if (!text) return setError(own("No analysis SQL to preview"));
      const conn = connectionOf(report);
      if (!conn) return setError(own("No database connection"));
      const result = await api.previewQuery(conn, text, defaultQueryValues(report));
      setPreview({ ...result, fields: answer?.fields ?? [] });
      if (!result?.rows?.length) setError(own("Analysis returned no rows."));
      else if (form.scope === "currentGroup") setSuccess("Preview shows Entire Dataset; Current Group filter applies when the report is filled.");
    } catch (e) {
      const text = failureText(e);
      const lower = text.toLowerCase();
      const postgis = /postgis|geometry|does not exist/.test(lower) && /function|extension/.test(lower);
      setError(postgis ? "PostgreSQL does not have PostGIS enabled." : text);
    } finally {
      setBusy(false);
    }
  };

  const save = async () => {
    setError("");
    setSuccess("");
    const trimmed = name.trim();
    if (!trimmed) return setError(own("Analysis name is required"));
    if (form.scope === "currentGroup") {
      if (!form.groupField) return setError(own("Select a Jasper group for Current Group scope"));
      if (!choices.some((c) => c.value === form.groupField)) return setError(own("Current Group requires a Jasper group. Add a group on the Design tab first."));
    }
    if ((report.datasets ?? []).some((d: any) => d.name === trimmed && d.id !== selectedId)) return setError(own('dataset name "' + trimmed + '" already exists'));
    setBusy(true);
    try {
      const answer = await api.generateAnalysisSQL({ sourceSql: sourceSql(report), spec });
      if (!answer?.sql) return setError(own("Failed to generate analysis SQL"));
      const id = selectedId || newId();
      const dataset: any = {
        id, name: trimmed, provider: provider || "postgis", connectionId: connectionOf(report), query: answer.sql, fields: answer.fields ?? [], analysis: spec,
      };
      const geom = geometry?.column || geomField?.name;
      if (geom) dataset.geometryColumn = geom;
      store.getState().applyReport(await api.upsertDataset(dataset));
      setSelectedId(id);
      setSql(answer.sql);
      setNameSet(true);
      setSuccess(selectedId ? "Analysis updated. Optionally insert a presentation into the report." : "Analysis created. Optionally insert a presentation into the report.");
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  // A refused insert says so in the pane and in the status bar.
  const fail = (text: string) => {
    setError(text);
    store.getState().setStatus(text);
  };
  const insert = async (p: Presentation) => {
    setError("");
    setSuccess("");
    setBusy(true);
    try {
      const r = store.getState().report;
      const dataset = (r.datasets ?? []).find((d: any) => d.id === selectedId);
      const built = buildInsert(p, dataset);
      if (!built) return setError(own("Cannot build insert for this analysis"));
      const target = targetBand(r, dataset?.analysis);
      if (!target.band) return fail(own(target.error!));
      const st = store.getState();
      const placed = analysisPlacement(r, insertBands(r, dataset?.analysis), insertBandId, built.width, built.height,
        { snap: !!st.snapToGrid, size: Number(st.gridSize) || 0 });
      if ("error" in placed) return fail(own(placed.error));
      const band = placed.band;
      if (placed.grown) await st.updateBand(placed.grown);
      const id = await st.createElementAt(built.type, band.id, placed.x, placed.y, built.width, built.height, true);
      if (!id) return fail(own("Failed to create report element"));
      const created = store.getState().report.elements?.[id];
      if (!created) return fail(own("Created element not found"));
      const bounds = { ...(created.bounds ?? {}), width: built.width, height: built.height };
      await store.getState().updateElement({ ...created, ...built.settings, bounds });
      const asked = insertBands(r, dataset?.analysis).find((b) => b.id === insertBandId) ?? target.band;
      const where = band.name || band.type || "report";
      const text = "Inserted " + (built.settings.name || built.type) + " into " + where + "." +
        (asked.id !== band.id ? " The " + bandLabel(asked) + " band had no room left." : "");
      setSuccess(text);
      store.getState().setStatus(text);
      store.getState().setMainTab("design");
    } catch (e) {
      fail(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  const geometryTypes = geomField ? offeredGeometryTypes(geometry?.geometryType ?? "") : [];
  const offered = ANALYSIS_TYPES.filter(([v]) => !GEOMETRY_TYPES.includes(v) || geometryTypes.includes(v));
  const isGeometry = GEOMETRY_TYPES.includes(form.type);
  const fieldChoices = form.type === "frequency" ? plain : numeric;

  return (
    <div className="data-pane analysis-pane" data-testid="analysis-pane">
      <div className="data-pane-header">
        <div className="ab-title"><b>Analysis Builder</b><span className="ab-muted">PostgreSQL / PostGIS statistical analyses</span></div>
        <div className="ab-actions">
          <Button onClick={reset}>New</Button>
          <Button busy={busy} onClick={() => void runPreview()}>Preview</Button>
          <Button variant="primary" busy={busy} onClick={() => void save()}>{selected ? "Update Analysis" : "Create Analysis"}</Button>
        </div>
      </div>
      {error ? <div className="ab-error" data-testid="analysis-error">{error}</div> : success ? <div className="ab-success" data-testid="analysis-success">{success}</div> : null}
      <div className="ab-main">
        {analyses.length > 0 && (
          <div className="ab-list">
            <div className="ab-list-title">Datasets</div>
            <div className="ab-muted">Main Dataset</div>
            {analyses.map((d: any) => (
              <button key={d.id} className={"ab-item" + (d.id === selectedId ? " current" : "")} onClick={() => load(d)}>{d.name}</button>
            ))}
          </div>
        )}
        <div className="ab-form">
          <label className="ab-field">Analysis Type
            <select aria-label="Analysis Type" value={form.type} onChange={(e) => change("type", e.target.value)}>
              {GROUPS.map((g) => {
                const types = offered.filter(([, , group]) => group === g);
                if (g === "Geometry" && !geomField) {
                  return <optgroup key={g} label={g}><option disabled value="">No geometry field is available in the current dataset.</option></optgroup>;
                }
                if (!types.length) return null;
                return <optgroup key={g} label={g}>{types.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</optgroup>;
              })}
            </select>
          </label>
          <hr />
          <label className="ab-field">Analysis Name
            <input aria-label="Analysis Name" placeholder="PM2.5 Statistics" value={name} onChange={(e) => { setName(e.target.value); setNameSet(true); }} />
          </label>
          <div className="ab-field">Analysis Scope
            <div className="ab-radios">
              <label><input type="radio" checked={form.scope !== "currentGroup"} onChange={() => change("scope", "entireDataset")} /> Entire Dataset</label>
              <label><input type="radio" checked={form.scope === "currentGroup"} onChange={() => {
                change("scope", "currentGroup");
                if (!form.groupField && choices[0]) change("groupField", choices[0].value);
              }} /> Current Group</label>
            </div>
          </div>
          {form.scope === "currentGroup" && (choices.length === 0
            ? <div className="ab-amber">Add a Jasper group on the Design tab to use Current Group scope.</div>
            : (
              <label className="ab-field">Jasper Group
                <select value={form.groupField} onChange={(e) => change("groupField", e.target.value)}>
                  <option value="">Select group…</option>
                  {choices.map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
                </select>
                <span className="ab-muted">Filters the analysis to the active group value. Insert into that group's Header or Footer only (not Detail).</span>
              </label>
            ))}
          {["summaryStats", "percentiles", "numericDistribution", "frequency"].includes(form.type) && (
            <label className="ab-field">Field
              <select aria-label="Field" value={form.field} onChange={(e) => change("field", e.target.value)}>
                <option value="">{form.type === "frequency" ? "Select field…" : "Select numeric field…"}</option>
                {fieldChoices.map((f) => <option key={f.name} value={f.name}>{f.name}</option>)}
              </select>
            </label>
          )}
          {form.type === "frequency" && (
            <label className="ab-field">Sort
              <select value={form.frequencySort} onChange={(e) => change("frequencySort", e.target.value)}>
                {SORTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
              </select>
            </label>
          )}
          {(form.type === "summaryStats" || form.type === "percentiles") && (
            <label className="ab-field">Group By (optional)
              <select value={form.groupBy} onChange={(e) => change("groupBy", e.target.value)}>
                <option value="">None</option>
                {plain.filter((f) => f.name !== form.field).map((f) => <option key={f.name} value={f.name}>{f.name}</option>)}
              </select>
            </label>
          )}
          {form.type === "summaryStats" && (
            <div className="ab-field">Calculate
              <div className="ab-checks">
                {STATS.map(([v, l]) => <label key={v}><input type="checkbox" checked={form.stats.includes(v)} onChange={(e) => change("stats", toggleStat(form.stats, v, e.target.checked))} /> {l}</label>)}
              </div>
            </div>
          )}
          {form.type === "percentiles" && (
            <div className="ab-field">Percentiles
              <div className="ab-checks">
                {PERCENTILES.map(([v, l]) => <label key={v}><input type="checkbox" checked={form.percentiles.includes(v)} onChange={(e) => change("percentiles", togglePercentile(form.percentiles, v, e.target.checked))} /> {l}</label>)}
              </div>
            </div>
          )}
          {form.type === "numericDistribution" && (
            <label className="ab-field">Bins (2–100)
              <input type="number" aria-label="Bins" value={form.bins} onChange={(e) => change("bins", clampBins(e.target.value))} />
            </label>
          )}
          {(form.type === "correlation" || form.type === "regression") && (
            <>
              <label className="ab-field">{form.type === "regression" ? "X Field / Independent Variable" : "X Field"}
                <select value={form.xField} onChange={(e) => change("xField", e.target.value)}>{numeric.map((f) => <option key={f.name} value={f.name}>{f.name}</option>)}</select>
              </label>
              <label className="ab-field">{form.type === "regression" ? "Y Field / Dependent Variable" : "Y Field"}
                <select value={form.yField} onChange={(e) => change("yField", e.target.value)}>{numeric.map((f) => <option key={f.name} value={f.name}>{f.name}</option>)}</select>
              </label>
            </>
          )}
          {isGeometry && (
            <div className="ab-geometry" data-testid="geometry-box">
              Geometry: <span className="mono">{geometry?.column || geomField?.name || ""}</span>
              {geometry?.geometryType ? " · " + geometry.geometryType : ""}
              {geometry?.srid ? " · SRID " + geometry.srid : ""}
            </div>
          )}
          <hr />
          {selected && (
            <div className="ab-insert">
              <div className="ab-field">Insert into Report</div>
              <p className="ab-muted">Optional. Creates a normal report element bound to <span className="mono">{selected.name}</span>. You can skip this and keep the analysis dataset only.</p>
              <label className="ab-field">Band
                <select aria-label="Insert into band" value={insertBandId || bandChoices[0]?.id || ""} onChange={(e) => setInsertBandId(e.target.value)}>
                  {bandChoices.map((b) => <option key={b.id} value={b.id}>{bandLabel(b)}</option>)}
                </select>
              </label>
              <div className="ab-actions">
                {presentations(selected.analysis?.type || form.type, selected.analysis).map(([p, l]) => <Button key={p} busy={busy} onClick={() => void insert(p)}>{l}</Button>)}
              </div>
            </div>
          )}
          <div className="ab-field">Result Preview</div>
          {!preview ? <div className="ab-muted">Click Preview to run the analysis (limited rows).</div> : (
            <div className="data-grid ab-preview" data-testid="analysis-preview" data-key-scroll="Rows">
              <table>
                <thead><tr>{(preview.columns ?? []).map((c: string, i: number) => <th key={i}>{c}</th>)}</tr></thead>
                <tbody>{(preview.rows ?? []).slice(0, 50).map((row: any[], i: number) => <tr key={i}>{row.map((c, j) => <td key={j}>{previewCell(c, previewFields.get(preview.columns?.[j]))}</td>)}</tr>)}</tbody>
              </table>
            </div>
          )}
          <button className="ab-toggle" onClick={() => setSqlOpen(!sqlOpen)}><Chevron open={sqlOpen} /> Generated SQL</button>
          {sqlOpen && <textarea readOnly className="mono ab-sql" aria-label="Generated SQL" value={sql} data-fields={fields.length} />}
        </div>
      </div>
    </div>
  );
}

import { Suspense, useState } from "react";
import { api } from "../../../bridge/api";
import { Button } from "../../../kit/basic";
import { store, useDesigner } from "../../../store/store";
import { failureText } from "../../../logic/connections/readings";
import { newId } from "../../../store/canvas";
import {
  aggregatesFor, chooseParam, copyQuery, dropTableFromPane, effectiveMode, isAstra, isDocumentProvider, newFilter, newJoin,
  operatorsFor, paneTexts, queryProvider, tableLabel, tickParam, untickParam, valueInputs, type VisualQuery,
} from "../../../logic/query";
import { deferredView } from "../../lazy/load";

// The question's dialog code loads the first time it is asked.
const ConfirmDialog = deferredView(() => import("../../../kit/kit").then((m) => m.ConfirmDialog));
import "./query.css";

// SQL mode's code (the editor's completion) loads apart from the start-up script.
const SqlModePanel = deferredView(() => import("./SqlModePanel").then((m) => m.SqlModePanel));
export const preloadSqlMode = () => SqlModePanel.preload();

const edit = (change: (q: VisualQuery) => void) => {
  const q = copyQuery(store.getState().report?.query);
  change(q);
  void store.getState().setLocalQuery(q);
};

// The Query Builder pane: the report's main query, visually or as SQL.
export function QueryPane() {
  const report = useDesigner((s) => s.report);
  const connections = useDesigner((s) => s.connections);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [askVisual, setAskVisual] = useState(false);
  if (!report) return <div className="data-pane"><div className="data-pane-body">No report loaded.</div></div>;
  const query = report.query ?? {};
  const provider = queryProvider(report, connections);
  const astra = isAstra(connections.find((c) => c.id === query.connectionId));
  const mode = effectiveMode(provider, query);
  const texts = paneTexts(provider, astra, query);
  const fixedSql = provider === "cassandra" || provider === "bigquery";

  const apply = async (q: any) => {
    setBusy(true);
    setError("");
    try {
      await store.getState().applyQuery(provider === "cassandra" ? { ...q, mode: "sql" } : q);
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };
  const editSql = async () => {
    const current = store.getState().report.query;
    let generated = String(current.generatedSql ?? "");
    try {
      const compiled = await api.compileQuery(current);
      if (compiled?.generatedSql) generated = compiled.generatedSql;
    } catch {
      // The current generated SQL seeds the editor.
    }
    const latest = store.getState().report.query;
    void store.getState().setLocalQuery({ ...latest, mode: "sql", generatedSql: generated, manualSql: latest.manualSql ? latest.manualSql : generated });
  };
  // The visual builder does not drive a hand-written query: leaving it is asked about first.
  const askVisualMode = () => {
    if (handWritten(store.getState().report.query)) setAskVisual(true);
    else visualMode();
  };
  const visualMode = () => {
    setAskVisual(false);
    const q = { ...store.getState().report.query, mode: "visual" };
    void store.getState().setLocalQuery(q);
    void apply(q);
  };
  const previewData = () => {
    store.getState().setDataPane("preview");
  };

  const footerText = mode === "sql" ? String(query.manualSql ?? "") : String(query.generatedSql ?? "");
  return (
    <div className="data-pane query-pane" data-testid="query-pane">
      <div className="data-pane-header">
        <div className="qp-title">
          <b>{texts.title}</b>
          {texts.subtitle && <span className="qp-muted" data-testid="query-subtitle">{texts.subtitle}</span>}
        </div>
        <div className="qp-actions">
          {!fixedSql && (query.mode === "sql"
            ? <Button onClick={askVisualMode}>Visual Mode</Button>
            : <Button onClick={() => void editSql()}>Edit SQL</Button>)}
          <Button variant="primary" busy={busy} onClick={() => void apply(store.getState().report.query)}>Apply</Button>
          <Button onClick={previewData}>Preview Data</Button>
        </div>
      </div>
      {error && <div className="data-pane-error" data-testid="query-error">{error}</div>}
      <div className="qp-body" data-key-scroll="Query">
        {mode === "sql" ? <Suspense fallback={null}><SqlModePanel provider={provider} /></Suspense> : <VisualBody query={copyQuery(query)} provider={provider} parameters={report.parameters ?? []} />}
      </div>
      <div className="qp-footer">
        <div className="qp-footer-labels"><span>{texts.previewLabel}</span><span>{mode === "sql" ? "Manual" : "Generated"}</span></div>
        <pre data-testid="query-footer" data-key-scroll={texts.previewLabel}>{footerText || texts.emptyPreview}</pre>
      </div>
      {askVisual && (
        <Suspense fallback={null}>
          <ConfirmDialog open title="Visual Mode" testId="visual-mode-confirm" confirm="Discard"
            text="Discard the hand-written query and return to Visual Mode?"
            onConfirm={visualMode} onCancel={() => setAskVisual(false)} />
        </Suspense>
      )}
    </div>
  );
}

// SQL typed by hand: there is some, and it is not the generated SQL it started from.
export function handWritten(query: any): boolean {
  const manual = String(query?.manualSql ?? "").trim();
  return manual !== "" && manual !== String(query?.generatedSql ?? "").trim();
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return <section className="qp-section"><h4>{title}</h4>{children}</section>;
}

function TableSelect({ query, value, onChange }: { query: VisualQuery; value: string; onChange: (id: string) => void }) {
  return (
    <select aria-label="Table" value={value} onChange={(e) => onChange(e.target.value)}>
      {query.tables.map((t) => <option key={t.id} value={t.id}>{t.alias || t.name}</option>)}
    </select>
  );
}

function VisualBody({ query, provider, parameters }: { query: VisualQuery; provider: string; parameters: any[] }) {
  const doc = isDocumentProvider(provider);
  const byId = new Map(query.tables.map((t) => [t.id, t]));
  const label = (id: string) => (byId.has(id) ? tableLabel(byId.get(id)) : id);
  const firstColumn = query.select[0]?.column || "id";
  const noTables = query.tables.length === 0;
  const ops = operatorsFor(provider);
  return (
    <div className="qp-visual">
      <Section title="FROM">
        {noTables && <div className="qp-muted">Add tables or views from the Explorer (+).</div>}
        <div className="qp-chips">
          {query.tables.map((t) => (
            <span key={t.id} className="qp-chip" data-table-id={t.id}>
              {t.schema}.{t.name} AS{" "}
              <input aria-label="Alias" value={t.alias} onChange={(e) => edit((q) => { q.tables.find((x) => x.id === t.id)!.alias = e.target.value; })} />
              <button className="qp-remove" title="Remove table" onClick={() => void store.getState().setLocalQuery(dropTableFromPane(query, t.id))}>×</button>
            </span>
          ))}
        </div>
      </Section>
      <Section title="JOINS">
        {query.joins.map((j) => (
          <div key={j.id} className="qp-row" data-join-id={j.id}>
            <select aria-label="Join type" value={j.type} onChange={(e) => edit((q) => { q.joins.find((x) => x.id === j.id)!.type = e.target.value; })}>
              <option value="INNER">INNER JOIN</option>
              <option value="LEFT">LEFT JOIN</option>
            </select>
            <span>{label(j.leftTableId)}.</span>
            <input aria-label="Left column" value={j.leftColumn} onChange={(e) => edit((q) => { q.joins.find((x) => x.id === j.id)!.leftColumn = e.target.value; })} />
            <span>=</span>
            <span>{label(j.rightTableId)}.</span>
            <input aria-label="Right column" value={j.rightColumn} onChange={(e) => edit((q) => { q.joins.find((x) => x.id === j.id)!.rightColumn = e.target.value; })} />
            {j.autoDetected && <span className="qp-fk">FK</span>}
            <button className="qp-remove" onClick={() => edit((q) => { q.joins = q.joins.filter((x) => x.id !== j.id); })}>×</button>
          </div>
        ))}
        {!doc && (
          <Button disabled={query.tables.length < 2} onClick={() => edit((q) => {
            q.joins.push(newJoin({ tableId: q.tables[0].id, column: "id" }, { tableId: q.tables[1].id, column: "id" }));
          })}>+ Add Join</Button>
        )}
      </Section>
      <Section title="SELECT">
        <div className="qp-select" data-key-scroll="Columns">
          <table>
            <thead><tr><th>Incl.</th><th>Field</th><th>Alias</th><th>Aggregate</th></tr></thead>
            <tbody>
              {query.select.map((s) => (
                <tr key={s.id}>
                  <td><input type="checkbox" aria-label={"Include " + s.column} checked={!!s.selected} onChange={(e) => edit((q) => { q.select.find((x) => x.id === s.id)!.selected = e.target.checked; })} /></td>
                  <td>{label(s.tableId)}.{s.column}</td>
                  <td><input placeholder="optional" value={s.alias ?? ""} onChange={(e) => edit((q) => { q.select.find((x) => x.id === s.id)!.alias = e.target.value; })} /></td>
                  <td>
                    <select aria-label="Aggregate" value={s.aggregate ?? ""} onChange={(e) => edit((q) => { q.select.find((x) => x.id === s.id)!.aggregate = e.target.value; })}>
                      {aggregatesFor(provider).map((a) => <option key={a} value={a}>{a || "—"}</option>)}
                    </select>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </Section>
      <Section title="FILTERS">
        {query.filters.map((f, i) => {
          const set = (change: (x: any) => any) => edit((q) => { q.filters = q.filters.map((x) => (x.id === f.id ? change(x) : x)); });
          const inputs = valueInputs(f);
          return (
            <div key={f.id} className="qp-row" data-filter-id={f.id}>
              {i > 0 && (
                <select aria-label="Logic" value={f.logic || "AND"} onChange={(e) => set((x) => ({ ...x, logic: e.target.value }))}>
                  <option value="AND">AND</option><option value="OR">OR</option>
                </select>
              )}
              <TableSelect query={query} value={f.tableId} onChange={(id) => set((x) => ({ ...x, tableId: id }))} />
              <input aria-label="Filter column" value={f.column} onChange={(e) => set((x) => ({ ...x, column: e.target.value }))} />
              <select aria-label="Operator" value={f.operator} onChange={(e) => set((x) => ({ ...x, operator: e.target.value }))}>
                {ops.map((o) => <option key={o} value={o}>{o}</option>)}
              </select>
              {inputs === "param" && (
                <select aria-label="Parameter" className="mono" value={f.paramName ?? ""} onChange={(e) => set((x) => chooseParam(x, e.target.value, parameters))}>
                  <option value="">Select parameter…</option>
                  {parameters.map((p) => <option key={p.id ?? p.name} value={p.name}>{p.name}</option>)}
                </select>
              )}
              {(inputs === "one" || inputs === "two") && (
                <input placeholder="value" value={f.value ?? ""} onChange={(e) => set((x) => ({ ...x, value: e.target.value }))} />
              )}
              {inputs === "two" && <input placeholder="and" value={f.value2 ?? ""} onChange={(e) => set((x) => ({ ...x, value2: e.target.value }))} />}
              <label><input type="checkbox" checked={!!f.isParam} onChange={(e) => set((x) => (e.target.checked ? tickParam(x, parameters) : untickParam(x)))} /> Param</label>
              <button className="qp-remove" onClick={() => edit((q) => { q.filters = q.filters.filter((x) => x.id !== f.id); })}>×</button>
            </div>
          );
        })}
        <Button disabled={noTables} onClick={() => edit((q) => { q.filters.push(newFilter(q)); })}>+ Add Filter</Button>
      </Section>
      {!doc && (
        <Section title="GROUP BY">
          {query.groupBy.map((g) => (
            <div key={g.id} className="qp-row">
              <TableSelect query={query} value={g.tableId} onChange={(id) => edit((q) => { q.groupBy.find((x) => x.id === g.id)!.tableId = id; })} />
              <input aria-label="Group column" value={g.column} onChange={(e) => edit((q) => { q.groupBy.find((x) => x.id === g.id)!.column = e.target.value; })} />
              <button className="qp-remove" onClick={() => edit((q) => { q.groupBy = q.groupBy.filter((x) => x.id !== g.id); })}>×</button>
            </div>
          ))}
          <Button disabled={noTables} onClick={() => edit((q) => { q.groupBy.push({ id: newId(), tableId: q.tables[0].id, column: firstColumn }); })}>+ Add Group By</Button>
        </Section>
      )}
      <Section title="ORDER BY">
        {query.orderBy.map((o) => (
          <div key={o.id} className="qp-row">
            <TableSelect query={query} value={o.tableId} onChange={(id) => edit((q) => { q.orderBy.find((x) => x.id === o.id)!.tableId = id; })} />
            <input aria-label="Order column" value={o.column} onChange={(e) => edit((q) => { q.orderBy.find((x) => x.id === o.id)!.column = e.target.value; })} />
            <select aria-label="Direction" value={o.descending ? "DESC" : "ASC"} onChange={(e) => edit((q) => { q.orderBy.find((x) => x.id === o.id)!.descending = e.target.value === "DESC"; })}>
              <option>ASC</option><option>DESC</option>
            </select>
            <button className="qp-remove" onClick={() => edit((q) => { q.orderBy = q.orderBy.filter((x) => x.id !== o.id); })}>×</button>
          </div>
        ))}
        <Button disabled={noTables} onClick={() => edit((q) => { q.orderBy.push({ id: newId(), tableId: q.tables[0].id, column: firstColumn, descending: false }); })}>+ Add Order By</Button>
      </Section>
    </div>
  );
}

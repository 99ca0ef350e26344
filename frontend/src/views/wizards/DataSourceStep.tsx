import { useEffect, useId, useMemo, useState } from "react";
import { api } from "../../bridge/api";
import { Button, Dialog, differs, useDiscardQuestion } from "../../kit/kit";
import { useOptionList } from "../../kit/lists";
import { store, useDesigner } from "../../store/store";
import { tableLabel, unlinkedTables } from "../../logic/query";
import { DataStep, initialStepState, tablesPane, viewsPane, type StepState, type TableInfo } from "../../logic/wizards/dataStep";
import { NOT_CONNECTED, providerLabel, rowsText, type WizardState } from "../../logic/wizards/state";

interface Props {
  state: WizardState;
  patch: (p: Partial<WizardState>) => void;
  read: () => WizardState;
}

// The data step: connection, schema, tables and views, the chosen tables and their relationships.
export function DataSourceStep({ state, patch, read }: Props) {
  const connections = useDesigner((x) => x.connections) as any[];
  const report = useDesigner((x) => x.report);
  const [step, setStep] = useState<StepState>(initialStepState);
  const ids = useId();
  const schemaList = useOptionList();
  const tableList = useOptionList();
  const viewList = useOptionList();
  const ds = useMemo(() => {
    let current = initialStepState();
    return new DataStep(api as any, { get: read, set: patch }, {
      get: () => current,
      set: (p) => {
        current = { ...current, ...p };
        setStep(current);
      },
    });
  }, [read, patch]);

  useEffect(() => {
    void store.getState().refreshConnections().catch(() => {});
    ds.open();
  }, [ds]);

  const q = state.query;
  const unlinked = new Set(unlinkedTables(q));
  const inReport = (t: TableInfo) =>
    q.tables.some((x) => (x.schema + "." + x.name).toLowerCase() === ((t.schema || state.schema) + "." + t.name).toLowerCase());
  const entry = (t: TableInfo) => (
    <div key={(t.schema ?? "") + "." + t.name} className={"wz-item" + (t.name === state.table ? " chosen" : "")} role="option"
      aria-selected={t.name === state.table} data-testid={"wz-table-" + t.name} onClick={() => void ds.clickTable(t)}>
      <span>{t.name}</span>
      {inReport(t) && <span className="tag">in report</span>}
    </div>
  );
  const name = (id: string) => tableLabel(q.tables.find((x) => x.id === id));
  const tree = (id: string, depth: number): React.ReactNode[] =>
    q.joins.filter((j) => j.leftTableId === id && !unlinked.has(j.rightTableId)).flatMap((j) => {
      const t = q.tables.find((x) => x.id === j.rightTableId);
      if (!t || depth > q.tables.length) return [];
      return [
        <div key={t.id} style={{ paddingLeft: depth * 14 }} data-testid={"wz-joined-" + t.name}>
          {"└ " + (j.type || "INNER") + " JOIN " + t.name + " "}
          <span className="wz-muted">{name(j.leftTableId) + "." + j.leftColumn + " = " + name(j.rightTableId) + "." + j.rightColumn}</span>
          {j.autoDetected && <span className="tag"> FK</span>}
          <button className="wz-link" onClick={() => void ds.editRelationship(t.id)}>Edit Relationship</button>
          <button className="wz-link" onClick={() => ds.removeTable(t.id)}>Remove</button>
        </div>,
        ...tree(t.id, depth + 1),
      ];
    });

  return (
    <div className="wz-col" data-testid="wz-data-step">
      {step.error && <div className="wz-error" style={{ margin: 0 }} data-testid="wz-step-error">{step.error}</div>}
      {connections.length === 0 && (
        <div className="wz-muted">No data sources yet. Create a connection to PostgreSQL, MySQL, SQL Server, Oracle, SQLite, Db2, GeoPackage, GeoServer, or ArcGIS.</div>
      )}
      <div className="wz-row" style={{ alignItems: "center" }}>
        <label className="wz-check">Data source
          <select className="wz-select" aria-label="Data source" value={state.connectionId}
            onChange={(e) => {
              const c = connections.find((x) => x.id === e.target.value);
              void ds.chooseConnection(e.target.value, c?.provider ?? "");
            }}>
            <option value="">Select connection…</option>
            {connections.map((c) => (
              <option key={c.id} value={c.id}>{(c.name || c.id) + " (" + providerLabel(c.provider) + ")"}</option>
            ))}
          </select>
        </label>
        <Button onClick={() => store.getState().setShowConnectionManager(true)}>Create New Connection…</Button>
        {report?.query?.tables?.length > 0 && (
          <Button onClick={() => void ds.currentDataset(report, connections)}>Current Dataset</Button>
        )}
        {step.loading && <span className="wz-muted">Loading…</span>}
      </div>
      {state.connectionId && (
        <div className="wz-row wz-lists">
          <div className="wz-pane" style={{ width: 160 }}>
            <div className="wz-pane-title" id={ids + "schemas"}>Schemas</div>
            <div role="listbox" aria-labelledby={ids + "schemas"} {...schemaList}>
              {step.schemas.map((s) => (
                <div key={s} className={"wz-item" + (s === state.schema ? " chosen" : "")} role="option" aria-selected={s === state.schema}
                  onClick={() => void ds.chooseSchema(s)}>{s}</div>
              ))}
            </div>
          </div>
          <div className="wz-col">
            <div className="wz-pane">
              <div className="wz-pane-title" id={ids + "tables"}>Tables</div>
              <div role="listbox" aria-labelledby={ids + "tables"} data-testid="wz-tables" {...tableList}>{tablesPane(step.tables).map(entry)}</div>
            </div>
            <div className="wz-pane">
              <div className="wz-pane-title" id={ids + "views"}>Views</div>
              <div role="listbox" aria-labelledby={ids + "views"} {...viewList}>{viewsPane(step.tables).map(entry)}</div>
            </div>
          </div>
          {state.table && (
            <div className="wz-info" data-testid="wz-info" style={{ width: 200 }}>
              <span>Rows</span><span>{rowsText(state.previewRowCount)}</span>
              <span>Columns</span><span>{state.previewColumnCount || "—"}</span>
              <span>Geometry</span><span>{state.previewGeometryType || "None"}</span>
              <span>Primary key</span><span>{state.primaryKey || "—"}</span>
            </div>
          )}
        </div>
      )}
      {q.tables.length > 0 && (
        <div className="wz-col" data-testid="wz-selected-tables">
          <div className="wz-row" style={{ alignItems: "center" }}>
            <strong>Selected Tables</strong>
            <Button onClick={() => ds.startAdding()}>+ Add Table / View</Button>
          </div>
          {step.adding && (
            <div className="wz-banner">Select a table or view to add to the report.
              <button className="wz-link" onClick={() => ds.stopAdding()}>Cancel</button></div>
          )}
          <div className="wz-tree">
            <div>{q.tables[0].name}</div>
            {tree(q.tables[0].id, 1)}
            {q.tables.filter((t) => unlinked.has(t.id)).map((t) => (
              <div key={t.id} className="unlinked">
                {t.name} (not connected)
                <button className="wz-link" onClick={() => void ds.editRelationship(t.id)}>Edit Relationship</button>
                <button className="wz-link" onClick={() => ds.removeTable(t.id)}>Remove</button>
              </div>
            ))}
          </div>
          {unlinked.size > 0 && <div className="wz-error" style={{ margin: 0 }}>{NOT_CONNECTED}</div>}
        </div>
      )}
      <RelationshipDialog ds={ds} step={step} state={state} />
    </div>
  );
}

function RelationshipDialog({ ds, step, state }: { ds: DataStep; step: StepState; state: WizardState }) {
  const r = step.relationship;
  return r ? <RelationshipBody ds={ds} step={step} state={state} r={r} /> : null;
}

function RelationshipBody({ ds, step, state, r }: { ds: DataStep; step: StepState; state: WizardState; r: NonNullable<StepState["relationship"]> }) {
  const [opening] = useState(() => ({ type: r.type, leftTableId: r.leftTableId, leftColumn: r.leftColumn, rightColumn: r.rightColumn }));
  const changed = differs({ type: r.type, leftTableId: r.leftTableId, leftColumn: r.leftColumn, rightColumn: r.rightColumn }, opening);
  const { leave, question } = useDiscardQuestion({ changed, close: () => ds.cancelRelationship(), title: "Relationship",
    text: "Discard the changes to the relationship?", testId: "relationship-discard-confirm" });
  const table = (id: string) => state.query.tables.find((t) => t.id === id);
  const others = state.query.tables.filter((t) => t.id !== r.tableId);
  const columnsOf = (id: string) => r.columns[id] ?? [];
  return (
    <>
    <Dialog open title="Relationship" subtitle={table(r.tableId)?.name} size="sm" onClose={leave}
      closeOnOverlay={false} testId="wz-relationship"
      footer={<>
        <Button onClick={leave}>Cancel</Button>
        <Button variant="primary" onClick={() => ds.saveRelationship()}>Save</Button>
      </>}>
      <div className="wz-col">
        {step.error && <div className="wz-error" style={{ margin: 0 }}>{step.error}</div>}
        <label className="wz-check">Join Type
          <select className="wz-select" value={r.type} onChange={(e) => ds.updateRelationship({ type: e.target.value })}>
            <option value="LEFT">LEFT JOIN</option>
            <option value="INNER">INNER JOIN</option>
          </select>
        </label>
        <label className="wz-check">Left Source
          <select className="wz-select" value={r.leftTableId} onChange={(e) => ds.updateRelationship({ leftTableId: e.target.value })}>
            {others.map((t) => <option key={t.id} value={t.id}>{t.name}</option>)}
          </select>
        </label>
        <label className="wz-check">Left Column
          <select className="wz-select" value={r.leftColumn} onChange={(e) => ds.updateRelationship({ leftColumn: e.target.value })}>
            {columnsOf(r.leftTableId).map((c) => <option key={c} value={c}>{c}</option>)}
          </select>
        </label>
        <label className="wz-check">Right Source
          <input className="kit-input" readOnly value={table(r.tableId)?.name ?? ""} />
        </label>
        <label className="wz-check">Right Column
          <select className="wz-select" value={r.rightColumn} onChange={(e) => ds.updateRelationship({ rightColumn: e.target.value })}>
            {columnsOf(r.tableId).map((c) => <option key={c} value={c}>{c}</option>)}
          </select>
        </label>
      </div>
    </Dialog>
    {question}
    </>
  );
}

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { reportFailure, store, useDesigner } from "../../../store/store";
import { reportConnectionRef, resolveConnection } from "../../../bridge/connections";
import { failureText } from "../../../logic/connections/readings";
import { ProviderIcon } from "../../connections/ProviderIcon";
import { badge, groupKey, schemaHeading, treeRows, usesTypeGroups, type Row, type TreeState } from "./rows";
import { addTableToQuery } from "./add";
import { Chevron, Glyph } from "../../../kit/icons";
import "./explorer.css";

const ROW = 22;
const hidden = (p: unknown) => ["wms", "qgis"].includes(String(p ?? "").trim().toLowerCase());

function columnMarks(c: any, provider: string): string[] {
  const marks: string[] = [];
  if (c.isPrimaryKey) marks.push("PK");
  if (provider === "cassandra") {
    const udt = String(c.udtName ?? "").toLowerCase();
    if (udt.includes("clustering")) marks.push("CK");
    if (udt.includes("static")) marks.push("S");
  }
  return marks;
}

// The Data tab's explorer: a saved connection, its schemas, tables and columns.
export function Explorer() {
  const connections = useDesigner((s) => s.connections);
  const selectedId = useDesigner((s) => s.selectedConnectionId);
  const schemaTables = useDesigner((s) => s.schemaTables);
  const tableColumns = useDesigner((s) => s.tableColumns);
  // Only what the explorer shows of the report: typing in the query leaves the tree alone.
  const hasReport = useDesigner((s) => !!s.report);
  const reportRef = useDesigner(useShallow((s) => (s.report ? reportConnectionRef(s.report) : null)));
  const [tree, setTree] = useState<TreeState>({ schemas: [], openSchemas: {}, openGroups: {}, openTables: {}, errors: {} });
  const [listError, setListError] = useState("");
  const connection = connections.find((c) => c.id === selectedId);
  const provider = String(connection?.provider ?? "").trim().toLowerCase();

  useEffect(() => {
    let live = true;
    setListError("");
    setTree((t) => ({ ...t, schemas: [] }));
    if (!selectedId) return;
    store.getState().loadSchemas(selectedId).then(
      (schemas) => live && setTree((t) => ({ ...t, schemas })),
      (e) => live && setListError(failureText(e)),
    );
    return () => {
      live = false;
    };
  }, [selectedId]);

  const problem = useMemo(() => {
    const ref = reportRef;
    if (!ref) return "";
    if (!ref.connectionId && !ref.connectionName) return "";
    const r = resolveConnection(connections, ref);
    return r.executionId ? "" : r.message;
  }, [reportRef, connections]);

  const setError = (key: string, text: string) => setTree((t) => ({ ...t, errors: { ...t.errors, [key]: text } }));
  const clearError = (key: string) => setTree((t) => {
    if (!t.errors[key]) return t;
    const errors = { ...t.errors };
    delete errors[key];
    return { ...t, errors };
  });

  const toggleSchema = (schema: string) => {
    const open = !tree.openSchemas[schema];
    setTree((t) => ({
      ...t,
      openSchemas: { ...t.openSchemas, [schema]: open },
      openGroups: open && usesTypeGroups(provider) ? { ...t.openGroups, [groupKey(schema, "table")]: true } : t.openGroups,
    }));
    if (!open) return;
    clearError(schema);
    store.getState().loadTables(selectedId, schema).catch((e) => setError(schema, failureText(e)));
  };
  const toggleGroup = (schema: string, group: string) =>
    setTree((t) => ({ ...t, openGroups: { ...t.openGroups, [groupKey(schema, group)]: !t.openGroups[groupKey(schema, group)] } }));
  const toggleTable = (schema: string, name: string) => {
    const key = schema + "." + name;
    const open = !tree.openTables[key];
    setTree((t) => ({ ...t, openTables: { ...t.openTables, [key]: open } }));
    if (!open) return;
    clearError(key);
    store.getState().loadColumns(selectedId, schema, name).catch((e) => setError(key, failureText(e)));
  };

  const rows = useMemo(
    () => (selectedId ? treeRows(tree, provider, selectedId, schemaTables, tableColumns) : []),
    [tree, provider, selectedId, schemaTables, tableColumns],
  );

  return (
    <div className="data-explorer">
      <div className="dx-header">
        <span>Explorer</span>
        <button className="link" onClick={() => store.getState().setShowConnectionManager(true)}>Manage</button>
      </div>
      <label className="dx-label">
        Connection
        <span className="dx-select">
          {connection && <span className="dx-select-icon"><ProviderIcon provider={connection.provider} size={14} /></span>}
          <select
            aria-label="Connection"
            className={connection ? "with-icon" : ""}
            value={selectedId}
            onChange={(e) => store.getState().setSelectedConnectionId(e.target.value).catch(reportFailure)}
          >
            <option value="">Select…</option>
            {connections.filter((c) => !hidden(c.provider)).map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
          </select>
        </span>
      </label>
      {listError && <div className="dx-error">{listError}</div>}
      {problem && <div className="dx-error" data-testid="connection-problem">{problem}</div>}
      <div className="dx-tree-title">Connections</div>
      {!connection ? (
        <div className="dx-empty">Create a PostgreSQL, MySQL, Oracle, IBM Db2, SQL Server, Snowflake, or ArcGIS Feature Server connection to browse schemas and tables.</div>
      ) : (
        <>
          <div className="dx-node"><ProviderIcon provider={connection.provider} size={14} /> {connection.name || "Connection"}</div>
          <div className="dx-muted">{schemaHeading(provider)}</div>
          <VirtualRows
            rows={rows}
            render={(row) => (
              <TreeRow
                row={row}
                provider={provider}
                canAdd={hasReport && !!selectedId}
                onSchema={toggleSchema}
                onGroup={toggleGroup}
                onTable={toggleTable}
              />
            )}
          />
        </>
      )}
    </div>
  );
}

// Only the rows in view (and a few around them) are drawn.
function VirtualRows({ rows, render }: { rows: Row[]; render: (r: Row) => React.ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(600);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 600);
    measure();
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);
  const first = Math.max(0, Math.floor(top / ROW) - 10);
  const last = Math.min(rows.length, Math.ceil((top + height) / ROW) + 10);
  // The drawn rows are a pool kept by their place in view: scrolling gives a place another
  // row's texts rather than taking its elements down and building new ones.
  return (
    <div className="dx-tree" ref={box} data-testid="explorer-tree" onScroll={(e) => setTop((e.target as HTMLDivElement).scrollTop)}>
      <div style={{ height: rows.length * ROW, position: "relative" }}>
        {rows.slice(first, last).map((r, i) => (
          <PooledRow key={i} rowKey={r.key} top={(first + i) * ROW}>{render(r)}</PooledRow>
        ))}
      </div>
    </div>
  );
}

function PooledRow({ rowKey, top, children }: { rowKey: string; top: number; children: React.ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  // A place that shows another row lets go of the focus, as the row's own element leaving would.
  const shown = useRef(rowKey);
  useLayoutEffect(() => {
    if (shown.current === rowKey) return;
    shown.current = rowKey;
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && ref.current?.contains(focused)) focused.blur();
  }, [rowKey]);
  return <div ref={ref} className="dx-row" style={{ top, height: ROW }}>{children}</div>;
}

function TreeRow(p: {
  row: Row; provider: string; canAdd: boolean;
  onSchema: (s: string) => void; onGroup: (s: string, g: string) => void; onTable: (s: string, t: string) => void;
}) {
  const r = p.row;
  const arrow = (open: boolean) => <span className="dx-arrow"><Chevron open={open} size={10} /></span>;
  switch (r.kind) {
    case "schema":
      return <button className="dx-item" data-schema={r.schema} onClick={() => p.onSchema(r.schema)}>{arrow(r.open)}{r.schema}</button>;
    case "group":
      return <button className="dx-item" style={{ paddingLeft: 16 }} onClick={() => p.onGroup(r.schema, r.group)}>{arrow(r.open)}{r.label} ({r.count})</button>;
    case "table":
      return (
        <div className="dx-table" style={{ paddingLeft: r.depth * 12 }} data-table={r.table.name}>
          <button className="dx-item" onClick={() => p.onTable(r.schema, r.table.name)}>{arrow(r.open)}<span className="dx-name">{r.table.name}</span></button>
          <span className="dx-badge">{badge(String(r.table.type ?? ""))}</span>
          <button className="dx-add" title="Add to query" disabled={!p.canAdd} onClick={() => addTableToQuery(r.schema, r.table).catch(reportFailure)}>+</button>
        </div>
      );
    case "column":
      return (
        <div className="dx-column" style={{ paddingLeft: r.depth * 12 + 14 }} data-column={r.column.name}>
          <span className="dx-name">{r.column.name}</span>
          <span className="dx-type">{r.column.udtName || r.column.dataType}</span>
          {columnMarks(r.column, p.provider).map((m) => <span key={m} className="dx-mark">{m}</span>)}
          {r.column.isGeometry && <span title="Geometry column" className="dx-geometry"><Glyph name="globe" /></span>}
        </div>
      );
    case "error":
      return <div className="dx-error" style={{ paddingLeft: r.depth * 12 }}>{r.text}</div>;
  }
}

import { lazy, Suspense } from "react";
import { store, useDesigner } from "../../../store/store";
import { editorDialect } from "../../../logic/sql";
import { isAstra, sqlModeHint, sqlModeNote } from "../../../logic/query";
import { useCompletion } from "./useCompletion";

const SqlEditor = lazy(() => import("../../lazy/SqlEditor"));

// The query pane in SQL mode: a hint, a note on the provider's SQL and the editor.
export function SqlModePanel({ provider }: { provider: string }) {
  const report = useDesigner((s) => s.report);
  const connections = useDesigner((s) => s.connections);
  const selected = useDesigner((s) => s.selectedConnectionId);
  const query = report.query;
  const connectionId = query?.connectionId || report.dataSource?.connectionId || selected;
  const astra = isAstra(connections.find((c) => c.id === query?.connectionId));
  const note = sqlModeNote(provider, astra);
  const completion = useCompletion(connectionId, true);
  const onChange = (text: string) => {
    const q = store.getState().report?.query;
    store.getState().typeLocalQuery({ ...q, mode: "sql", manualSql: text });
  };
  return (
    <div className="qp-sql">
      <div className="qp-hint">{sqlModeHint(provider, astra)}</div>
      {note && <div className="qp-note"><b>{note[0]}</b>{note[1]}</div>}
      <div className="qp-editor">
        <Suspense fallback={null}>
          <SqlEditor
            value={String(query?.manualSql ?? "")}
            onChange={onChange}
            dialect={editorDialect(report, connections)}
            schema={completion.schema}
            defaultSchema={completion.defaultSchema}
            resolveColumns={completion.resolveColumns}
          />
        </Suspense>
      </div>
    </div>
  );
}

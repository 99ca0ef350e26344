// The explorer's "+": the table joins the report's query, with joins the back end suggests.
import { store } from "../../../store/store";
import { addQueryTable, appendSuggestedJoins, copyQuery } from "../../../logic/query";

export async function addTableToQuery(schema: string, table: any): Promise<void> {
  const s = store.getState();
  const connectionId = s.selectedConnectionId;
  if (!s.report || !connectionId) return;
  const columns = ((await s.loadColumns(connectionId, schema, table.name)) ?? []) as any[];
  const report = store.getState().report;
  const base = copyQuery(report.query?.tables ? report.query : null);
  const before = base.tables.slice();
  let { query, table: added } = addQueryTable(base, {
    schema, name: table.name, type: table.type, source: table.source, format: table.format,
    columns: columns.map((c) => ({ name: c.name, isGeometry: !!c.isGeometry })),
  });
  query.connectionId = connectionId;
  const provider = String(s.connections.find((c) => c.id === connectionId)?.provider ?? "").toLowerCase();
  if (provider === "cassandra") {
    const names = columns.filter((c) => !c.isGeometry).map((c) => c.name);
    const text = "SELECT " + (names.length ? names.join(", ") : "*") + "\nFROM " + schema + "." + table.name;
    query = { ...query, mode: "sql", joins: [], manualSql: text, generatedSql: text };
  } else {
    query = await appendSuggestedJoins(connectionId, query, before, added);
  }
  void store.getState().setLocalQuery(query);
  await store.getState().applyQuery(query);
}

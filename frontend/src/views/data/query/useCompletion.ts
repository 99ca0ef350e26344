// The SQL editor's completion source: the connection's schemas and their tables from the
// store's caches, columns loaded when a qualifier names a table.
import { useEffect, useMemo, useRef, useState } from "react";
import { store, useDesigner } from "../../../store/store";
import { candidateTables, completionSchema, defaultSchema, qualifierTables, type CompletionSchema } from "../../../logic/sql";

const PARALLEL = 4;

// Runs the jobs a few at a time.
async function inBatches<T>(items: T[], job: (item: T) => Promise<unknown>): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const item = items[next++];
      await job(item).catch(() => {});
    }
  };
  await Promise.all(Array.from({ length: Math.min(PARALLEL, items.length) }, worker));
}

export function useCompletion(connectionId: string, active: boolean) {
  const schemaTables = useDesigner((s) => s.schemaTables);
  const tableColumns = useDesigner((s) => s.tableColumns);
  const [schemas, setSchemas] = useState<string[]>([]);
  const latest = useRef(connectionId);
  latest.current = connectionId;

  useEffect(() => {
    setSchemas([]);
    if (!active || !connectionId) return;
    let live = true;
    (async () => {
      let names: string[] = [];
      try {
        names = await store.getState().loadSchemas(connectionId);
      } catch {
        names = [];
      }
      if (!live) return;
      setSchemas(names);
      // The default schema first, the others after it in the background.
      const first = defaultSchema(names);
      const ordered = first ? [first, ...names.filter((n) => n !== first)] : names;
      const missing = ordered.filter((n) => !store.getState().schemaTables[connectionId + ":" + n]);
      if (missing[0] === first && first) await store.getState().loadTables(connectionId, first).catch(() => {});
      if (!live) return;
      await inBatches(missing.filter((n) => n !== first), (n) => (live ? store.getState().loadTables(connectionId, n) : Promise.resolve()));
    })();
    return () => {
      live = false;
    };
  }, [connectionId, active]);

  // One completion schema per state of the caches: the editor builds its completion from it once
  // and keeps that while the same schema comes back (with 5,000 tables a build is not cheap).
  const built = useRef<{ key: unknown[]; schema: CompletionSchema } | null>(null);
  const schemaOf = (id: string, names: string[], tables: Record<string, any[]>, columns: Record<string, any[]>) => {
    const key = [id, names, tables, columns];
    if (!built.current || built.current.key.some((k, i) => k !== key[i])) {
      built.current = { key, schema: completionSchema(id, names, tables, columns) };
    }
    return built.current.schema;
  };
  const schema = useMemo(() => schemaOf(connectionId, schemas, schemaTables, tableColumns), [connectionId, schemas, schemaTables, tableColumns]);
  const dflt = useMemo(() => defaultSchema(schemas), [schemas]);

  const resolveColumns = async (statement: string, qualifier: string[]) => {
    const id = latest.current;
    const s = store.getState();
    const parts = qualifierTables(statement, qualifier);
    const candidates = candidateTables(parts, id, schemas, s.schemaTables);
    await Promise.all(
      candidates
        .filter((c) => !s.tableColumns[id + ":" + c.schema + "." + c.table])
        .map((c) => s.loadColumns(id, c.schema, c.table).catch(() => {})),
    );
    const now = store.getState();
    return { schema: schemaOf(id, schemas, now.schemaTables, now.tableColumns), defaultSchema: defaultSchema(schemas) };
  };

  return { schema, defaultSchema: dflt, resolveColumns };
}

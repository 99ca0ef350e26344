import { IDS, OPERATIONS, type Operation } from "./ids";
import { transport } from "./transport";
import type { Answer, Args, SentArgs } from "./types";

type Fn = (...args: any[]) => Promise<any>;

// Each key answers what the program's operation answers (bound.ts, generated from its table).
export type Api = { [K in Operation as Uncapitalize<K>]: (...args: SentArgs<Args<K>>) => Promise<Answer<K>> } & {
  setSummaryPagination: (report: any, newPage: boolean, withHeaderFooter: boolean) => Promise<Answer<"SetReport">>;
  // The catalogue calls take a trailing argument they do not pass on.
  listSchemas: (connection: string, ignored?: unknown) => Promise<Answer<"ListSchemas">>;
  listTables: (connection: string, schema: string, ignored?: unknown) => Promise<Answer<"ListTables">>;
  listColumns: (connection: string, schema: string, table: string, ignored?: unknown) => Promise<Answer<"ListColumns">>;
};

// What must reach the program before any other call goes out (the query typed in the SQL editor,
// whose sync waits for a pause in the typing). Reading the catalogue does not wait for it.
type Before = () => Promise<unknown> | null;
const before = new Set<Before>();
const UNGATED = new Set<string>(["SyncQuery", "ListSchemas", "ListTables", "ListColumns"]);
export function addBeforeCall(fn: Before): void {
  before.add(fn);
}

export function callOperation<K extends Operation>(name: K, args: unknown[]): Promise<Answer<K>> {
  if (before.size && !UNGATED.has(name)) {
    const first: Promise<unknown>[] = [];
    for (const fn of before) {
      const p = fn();
      if (p) first.push(p);
    }
    if (first.length) return Promise.all(first).then(() => transport().call(IDS[name], args)) as Promise<Answer<K>>;
  }
  return transport().call(IDS[name], args) as Promise<Answer<K>>;
}

const lowerFirst = (s: string) => s.charAt(0).toLowerCase() + s.slice(1);

// A stub is missing when the program does not bind the operation at all.
const isMissingStub = (e: unknown) => /unknown (bound operation|binding)/.test(String((e as Error)?.message ?? e));

function buildApi(): Record<string, Fn> {
  const api: Record<string, Fn> = {};
  for (const name of OPERATIONS) {
    api[lowerFirst(name)] = (...args: unknown[]) => callOperation(name, args);
  }
  api.setSummaryPagination = (report: any, newPage: boolean, withHeaderFooter: boolean) =>
    callOperation("SetReport", [{ ...report, summaryNewPage: newPage, summaryWithPageHeaderAndFooter: withHeaderFooter }]);
  // The answer is passed on: it tells whether files were written (a cancelled dialog writes none).
  api.exportJRXML = () => callOperation("ExportJRXML", []);
  api.listSchemas = (connection: unknown) => callOperation("ListSchemas", [connection]);
  api.listTables = (connection: unknown, schema: unknown) => callOperation("ListTables", [connection, schema]);
  api.listColumns = (connection: unknown, schema: unknown, table: unknown) =>
    callOperation("ListColumns", [connection, schema, table]);
  api.validateCalculatedExpressionLang = async (...args: unknown[]) => {
    try {
      return await callOperation("ValidateCalculatedExpressionLang", args);
    } catch (e) {
      if (!isMissingStub(e)) throw e;
      return callOperation("ValidateCalculatedExpression", args.slice(0, 2));
    }
  };
  api.inferCalculatedReturnType = async (...args: unknown[]) => {
    try {
      return await callOperation("InferCalculatedReturnType", args);
    } catch (e) {
      if (!isMissingStub(e)) throw e;
      const given = args[1];
      return typeof given === "string" && given ? given : "java.lang.Object";
    }
  };
  return api;
}

export const api: Api = buildApi() as unknown as Api;

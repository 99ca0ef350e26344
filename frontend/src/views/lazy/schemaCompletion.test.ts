import { describe, expect, it } from "vitest";
import { CompletionContext } from "@codemirror/autocomplete";
import { MySQL, PostgreSQL, schemaCompletionSource, sql, type SQLDialect, type SQLNamespace } from "@codemirror/lang-sql";
import { schemaCompletion } from "./schemaCompletion";
import type { CompletionSchema } from "../../logic/sql";
import { parsedState } from "../../test/editor";

// Schemas as the completion hook builds them: nested levels, tables with their columns when loaded
// (and a table at the top, which a lookup must not pass on to the default schema's table).
const withColumns: CompletionSchema = {
  public: { orders: ["id", "customer_id", "total"], customers: [], "Order Lines": ["qty", "Unit Price"], sales: ["amount"], loose: ["a"] },
  sales: { orders: [], regions: ["code", "name"] },
  empty: {},
  geo: { world: { countries: ["iso", "name"], rivers: [] } },
  orders: { archive: ["year"] },
  loose: [],
};
const noColumns: CompletionSchema = {
  public: { orders: [], customers: [], "Order Lines": [], sales: [], loose: [] },
  sales: { orders: [], regions: [] },
  empty: {},
  geo: { world: { countries: [], rivers: [] } },
  orders: { archive: [] },
  loose: [],
};

// Texts with the cursor at "|", each asked plainly and explicitly.
const TEXTS = [
  "SELECT |", "SELECT o|", "SELECT * FROM |", "SELECT * FROM pu|", "SELECT * FROM public.|", "SELECT * FROM public.or|",
  "SELECT public.orders.|", "SELECT public.orders.to|", "SELECT orders.|", "SELECT customers.|", "SELECT sales.|",
  "SELECT sales.regions.|", "SELECT empty.|", "SELECT geo.|", "SELECT geo.world.|", "SELECT geo.world.countries.|",
  "SELECT geo.world.rivers.|", "SELECT o.| FROM public.orders o", "SELECT r.n| FROM sales.regions AS r",
  "SELECT x.| FROM nowhere x", "SELECT \"public\".\"Order Lines\".|", "SELECT public.\"Or|", "SELECT orders.archive.|",
  "SELECT nothing.|", "SELECT public.orders.id.|", "SELECT * FROM sales.orders WHERE |", "SELECT `public`.`orders`.|", "SELECT loose.|",
];

function ask(source: (ctx: CompletionContext) => unknown, dialect: SQLDialect, text: string, explicit: boolean) {
  const pos = text.indexOf("|");
  const state = parsedState({ doc: text.replace("|", ""), extensions: [sql({ dialect })] });
  return JSON.parse(JSON.stringify(source(new CompletionContext(state, pos, explicit)) ?? null));
}

describe("schema completion built in parts", () => {
  const cases: [string, SQLDialect, string | undefined][] = [
    ["PostgreSQL with a default schema", PostgreSQL, "public"],
    ["PostgreSQL without one", PostgreSQL, undefined],
    ["MySQL quoting", MySQL, "public"],
  ];
  it.each(cases)("offers what the whole schema offers: %s", (_, dialect, dflt) => {
    const whole = (s: CompletionSchema) => schemaCompletionSource({ dialect, schema: s as SQLNamespace, defaultSchema: dflt });
    // Built at once, and reached by updates: columns loaded into kept tables, then a table added.
    const first = schemaCompletion(dialect, noColumns, dflt);
    const loaded = first.update(dialect, withColumns, dflt);
    const grown = { ...withColumns, sales: { ...(withColumns.sales as CompletionSchema), targets: ["goal"] } };
    const added = loaded.update(dialect, grown, dflt);
    for (const [built, schema] of [[first, noColumns], [schemaCompletion(dialect, withColumns, dflt), withColumns], [loaded, withColumns], [added, grown]] as const) {
      for (const text of TEXTS) {
        for (const explicit of [false, true]) {
          expect(ask(built.source, dialect, text, explicit), `${text} ${explicit}`).toEqual(ask(whole(schema), dialect, text, explicit));
        }
      }
    }
  });

  it("keeps the table part while only columns change", () => {
    const first = schemaCompletion(PostgreSQL, noColumns, "public");
    const text = "SELECT * FROM public.|";
    const tables = ask(first.source, PostgreSQL, text, true);
    const next = first.update(PostgreSQL, withColumns, "public");
    expect(next).not.toBe(first);
    expect(ask(next.source, PostgreSQL, text, true)).toEqual(tables);
    expect(first.update(PostgreSQL, noColumns, "public")).toBe(first);
  });
});

// The schema completion of the SQL editor, built in two parts so that a column list loaded while
// typing does not rebuild the completion of every table.
//
// Column lists are the tables' own levels and never add a level of their own, so the schema's
// levels (schemas and tables) do not change when columns load. The part that lists the levels is
// built from the schema with every column list left empty and is kept while the tables stay the
// same; the part that lists columns is built from every schema level but only the tables whose
// columns are known, which is small. A place in the text then reaches the same level in both, and
// its options are the levels' part's, or the columns' part's where that level is a table.
import type { CompletionContext, CompletionResult } from "@codemirror/autocomplete";
import { schemaCompletionSource, type SQLDialect, type SQLNamespace } from "@codemirror/lang-sql";
import type { CompletionSchema } from "../../logic/sql";

type Source = (ctx: CompletionContext) => CompletionResult | null;

// The schema's levels with every column list empty, and every level with only the tables that
// have columns. The top keeps all its names: a name missing there would send a lookup on to the
// default schema.
export function splitSchema(schema: CompletionSchema, top = true): { levels: CompletionSchema; columns: CompletionSchema } {
  const levels: CompletionSchema = {};
  const columns: CompletionSchema = {};
  for (const name of Object.keys(schema)) {
    const v = schema[name];
    if (Array.isArray(v)) {
      levels[name] = [];
      if (v.length || top) columns[name] = v;
    } else {
      const inner = splitSchema(v, false);
      levels[name] = inner.levels;
      columns[name] = inner.columns;
    }
  }
  return { levels, columns };
}

// Whether two schemas of empty column lists hold the same levels in the same order.
export function sameLevels(a: CompletionSchema, b: CompletionSchema): boolean {
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (let i = 0; i < ka.length; i++) {
    if (ka[i] !== kb[i]) return false;
    const va = a[ka[i]];
    const vb = b[kb[i]];
    if (Array.isArray(va) !== Array.isArray(vb)) return false;
    if (!Array.isArray(va) && !sameLevels(va, vb as CompletionSchema)) return false;
  }
  return true;
}

// Offers what the library's schema source built from the whole schema offers.
function joined(levels: Source, columns: Source): Source {
  return (ctx) => {
    const found = levels(ctx);
    if (!found || found.options.length) return found;
    return columns(ctx) ?? found;
  };
}

export interface SchemaCompletion {
  source: Source;
  update(dialect: SQLDialect, schema: CompletionSchema, defaultSchema: string | undefined): SchemaCompletion;
}

function build(dialect: SQLDialect, schema: CompletionSchema, defaultSchema: string | undefined): Source {
  return schemaCompletionSource({ dialect, schema: schema as SQLNamespace, defaultSchema }) as Source;
}

// The completion for a schema, rebuilding on update only the parts that changed.
export function schemaCompletion(dialect: SQLDialect, schema: CompletionSchema, defaultSchema: string | undefined): SchemaCompletion {
  const split = splitSchema(schema);
  return made(dialect, schema, defaultSchema, split.levels, build(dialect, split.levels, defaultSchema), build(dialect, split.columns, defaultSchema));
}

function made(
  dialect: SQLDialect, schema: CompletionSchema, defaultSchema: string | undefined,
  levels: CompletionSchema, levelSource: Source, columnSource: Source,
): SchemaCompletion {
  return {
    source: joined(levelSource, columnSource),
    update(nextDialect, nextSchema, nextDefault) {
      if (nextDialect === dialect && nextSchema === schema && nextDefault === defaultSchema) return this;
      if (nextDialect !== dialect || nextDefault !== defaultSchema) return schemaCompletion(nextDialect, nextSchema, nextDefault);
      const split = splitSchema(nextSchema);
      const same = sameLevels(levels, split.levels);
      return made(dialect, nextSchema, defaultSchema, same ? levels : split.levels,
        same ? levelSource : build(dialect, split.levels, defaultSchema), build(dialect, split.columns, defaultSchema));
    },
  };
}

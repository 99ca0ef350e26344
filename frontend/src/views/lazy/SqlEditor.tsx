import { useEffect, useRef } from "react";
import { EditorView, basicSetup } from "codemirror";
import { Compartment, EditorState } from "@codemirror/state";
import { keymap } from "@codemirror/view";
import { indentWithTab } from "@codemirror/commands";
import { autocompletion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import {
  Cassandra, MSSQL, MariaSQL, MySQL, PLSQL, PostgreSQL, SQLDialect, SQLite, StandardSQL,
  keywordCompletionSource, schemaCompletionSource, sql, type SQLNamespace,
} from "@codemirror/lang-sql";
import { qualifierBefore, qualifierColumns, type CompletionSchema, type EditorDialect } from "../../logic/sql";

const BigQuery = SQLDialect.define({ ...StandardSQL.spec, identifierQuotes: "`", caseInsensitiveIdentifiers: true });

const DIALECTS: Record<EditorDialect, SQLDialect> = {
  PostgreSQL, MySQL, MariaSQL, SQLite, MSSQL, Cassandra, PLSQL, StandardSQL, BigQuery,
};

export interface Completions {
  schema: CompletionSchema;
  defaultSchema?: string;
}

export interface SqlEditorProps {
  value: string;
  onChange: (text: string) => void;
  dialect: EditorDialect;
  schema: CompletionSchema;
  defaultSchema?: string;
  // Loads the columns a qualifier names and gives the completions refreshed.
  resolveColumns?: (statement: string, qualifier: string[]) => Promise<Completions>;
}

const look = EditorView.theme({
  "&": { height: "100%", fontSize: "12px", background: "#fff" },
  ".cm-scroller": { fontFamily: "var(--mono, monospace)", lineHeight: "1.45" },
  ".cm-content": { padding: "8px 0" },
  ".cm-gutters": { background: "#f3f4f6", color: "#6b7280", borderRight: "1px solid #e5e7eb" },
});

// The SQL editor: one CodeMirror view for the component's life; dialect and completions are
// reconfigured in place.
export default function SqlEditor(props: SqlEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const language = useRef(new Compartment());
  const completions = useRef<Completions>({ schema: props.schema, defaultSchema: props.defaultSchema });

  const languageFor = (dialect: EditorDialect, c: Completions) =>
    sql({ dialect: DIALECTS[dialect], schema: c.schema as SQLNamespace, defaultSchema: c.defaultSchema, upperCaseKeywords: true });

  // The schema source is built once per dialect and completion schema: building it walks every table.
  const built = useRef<{ key: unknown[]; source: ReturnType<typeof schemaCompletionSource> } | null>(null);
  const schemaSource = (dialect: SQLDialect) => {
    const c = completions.current;
    const key = [dialect, c.schema, c.defaultSchema];
    if (!built.current || built.current.key.some((k, i) => k !== key[i])) {
      built.current = { key, source: schemaCompletionSource({ dialect, schema: c.schema as SQLNamespace, defaultSchema: c.defaultSchema }) };
    }
    return built.current.source;
  };

  useEffect(() => {
    const source = async (ctx: CompletionContext): Promise<CompletionResult | null> => {
      const dialect = DIALECTS[latest.current.dialect];
      const keywords = keywordCompletionSource(dialect, true);
      const before = ctx.state.sliceDoc(Math.max(0, ctx.pos - 500), ctx.pos);
      const qualifier = qualifierBefore(before);
      const resolve = latest.current.resolveColumns;
      if (qualifier && resolve) {
        try {
          const refreshed = await resolve(ctx.state.doc.toString(), qualifier.parts);
          if (ctx.aborted) return null;
          completions.current = refreshed;
          view.current?.dispatch({ effects: language.current.reconfigure(languageFor(latest.current.dialect, refreshed)) });
        } catch {
          // Completion then offers what is already known.
        }
      }
      if (qualifier) {
        const columns = qualifierColumns(completions.current.schema, ctx.state.doc.toString(), qualifier.parts);
        if (columns?.length) {
          return { from: ctx.pos - qualifier.partial.length, options: columns.map((label) => ({ label, type: "property" })), validFor: /^[A-Za-z0-9_$]*$/ };
        }
      }
      const found = await schemaSource(dialect)(ctx);
      if (qualifier && found && found.options.length) return found;
      // Nothing the qualifier names: keywords and the schema names.
      const word = ctx.matchBefore(/[A-Za-z0-9_$]*$/);
      const from = word ? word.from : ctx.pos;
      if (qualifier) {
        const kw = (await keywords(ctx)) as CompletionResult | null;
        const schemas = Object.keys(completions.current.schema).map((label) => ({ label, type: "namespace" }));
        return { from, options: [...(kw?.options ?? []), ...schemas], validFor: /^[A-Za-z0-9_$]*$/ };
      }
      const kw = (await keywords(ctx)) as CompletionResult | null;
      if (!found) return kw;
      if (!kw) return found;
      return { from: Math.min(found.from, kw.from), options: [...found.options, ...kw.options], validFor: /^[A-Za-z0-9_$"]*$/ };
    };
    const v = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: props.value,
        extensions: [
          basicSetup,
          keymap.of([indentWithTab]),
          language.current.of(languageFor(props.dialect, completions.current)),
          autocompletion({ override: [source], activateOnTyping: true, activateOnTypingDelay: 0 }),
          EditorView.lineWrapping,
          EditorView.contentAttributes.of({ spellcheck: "false", "aria-label": "SQL editor" }),
          look,
          EditorView.updateListener.of((u) => {
            if (u.docChanged) latest.current.onChange(u.state.doc.toString());
          }),
        ],
      }),
    });
    view.current = v;
    return () => {
      v.destroy();
      view.current = null;
    };
  }, []);

  // Text from outside replaces the document only when it differs.
  useEffect(() => {
    const v = view.current;
    if (!v) return;
    const current = v.state.doc.toString();
    if (current !== props.value) v.dispatch({ changes: { from: 0, to: current.length, insert: props.value } });
  }, [props.value]);

  useEffect(() => {
    completions.current = { schema: props.schema, defaultSchema: props.defaultSchema };
    view.current?.dispatch({ effects: language.current.reconfigure(languageFor(props.dialect, completions.current)) });
  }, [props.dialect, props.schema, props.defaultSchema]);

  return <div className="sql-editor" ref={host} data-testid="sql-editor" />;
}

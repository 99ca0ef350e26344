import { useEffect, useRef } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { Glyph, type GlyphName } from "../../kit/icons";
import { EditorView, basicSetup } from "codemirror";
import { Compartment, EditorState } from "@codemirror/state";
import { keymap } from "@codemirror/view";
import { indentWithTab } from "@codemirror/commands";
import { autocompletion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import {
  Cassandra, MSSQL, MariaSQL, MySQL, PLSQL, PostgreSQL, SQLDialect, SQLite, StandardSQL,
  keywordCompletionSource, sql,
} from "@codemirror/lang-sql";
import { schemaCompletion, type SchemaCompletion } from "./schemaCompletion";
import { fromTables, inWhereClause, qualifierBefore, qualifierColumns, whereColumns, type CompletionSchema, type EditorDialect } from "../../logic/sql";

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

// The completion list's marks are the page's own glyphs: the library's are text glyphs (a key
// emoji among them) that a desktop without an emoji font shows as empty boxes.
const COMPLETION_GLYPHS: Record<string, GlyphName> = {
  keyword: "code", variable: "code", namespace: "database", type: "table", constant: "table", property: "text",
};
// One mark per type, drawn once and copied for each option: a list of a hundred options is drawn
// again on every key typed.
const MARKS = new Map<string, Node>();
export function completionIcon(c: { type?: string }): Node {
  const glyph = COMPLETION_GLYPHS[c.type ?? ""] ?? "text";
  let mark = MARKS.get(glyph);
  if (!mark) {
    const host = document.createElement("span");
    const root = createRoot(host);
    flushSync(() => root.render(<Glyph name={glyph} className="cm-completionMark" />));
    mark = host.firstChild!.cloneNode(true);
    root.unmount();
    MARKS.set(glyph, mark);
  }
  return mark.cloneNode(true);
}

const KEYS_ID = "sql-editor-keys";
export const LEAVE_TEXT = "Tab indents. To leave the editor, press Esc then Tab.";

const look = EditorView.theme({
  ".cm-completionMark": { marginRight: "6px", opacity: "0.6", verticalAlign: "-1px" },
  "&": { height: "100%", fontSize: "12px", background: "#fff" },
  ".cm-scroller": { fontFamily: "var(--mono, monospace)", lineHeight: "1.45" },
  ".cm-content": { padding: "8px 0" },
  ".cm-gutters": { background: "#f3f4f6", color: "#6b7280", borderRight: "1px solid #e5e7eb" },
});

// The keyword source of a dialect, made once: making it lists every keyword of the dialect.
const KEYWORDS = new Map<SQLDialect, ReturnType<typeof keywordCompletionSource>>();
function keywordsOf(dialect: SQLDialect) {
  let source = KEYWORDS.get(dialect);
  if (!source) KEYWORDS.set(dialect, (source = keywordCompletionSource(dialect, true)));
  return source;
}

// The SQL editor: one CodeMirror view for the component's life; dialect and completions are
// reconfigured in place.
export default function SqlEditor(props: SqlEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const language = useRef(new Compartment());
  const completions = useRef<Completions>({ schema: props.schema, defaultSchema: props.defaultSchema });

  // The language brings the dialect's syntax only: completion is the source below alone, so the
  // language is not given the schema (it would walk every table each time it is configured).
  const languageFor = (dialect: EditorDialect) => sql({ dialect: DIALECTS[dialect], upperCaseKeywords: true });

  // The schema source follows the dialect and completion schema: its table part is rebuilt only
  // when the tables change, not when a column list loads (with 5,000 tables that build is not cheap).
  const built = useRef<SchemaCompletion | null>(null);
  const schemaSource = (dialect: SQLDialect) => {
    const c = completions.current;
    built.current = built.current ? built.current.update(dialect, c.schema, c.defaultSchema) : schemaCompletion(dialect, c.schema, c.defaultSchema);
    return built.current.source;
  };

  useEffect(() => {
    const source = async (ctx: CompletionContext): Promise<CompletionResult | null> => {
      const dialect = DIALECTS[latest.current.dialect];
      const keywords = keywordsOf(dialect);
      const before = ctx.state.sliceDoc(Math.max(0, ctx.pos - 500), ctx.pos);
      const qualifier = qualifierBefore(before);
      const resolve = latest.current.resolveColumns;
      if (qualifier && resolve) {
        try {
          const refreshed = await resolve(ctx.state.doc.toString(), qualifier.parts);
          if (ctx.aborted) return null;
          completions.current = refreshed;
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
      // In a WHERE clause the columns of the tables read are offered bare, beside the keywords.
      let columns: { label: string; type: string; boost: number }[] = [];
      if (!qualifier && inWhereClause(before)) {
        const doc = ctx.state.doc.toString();
        if (resolve) {
          for (const parts of fromTables(doc)) {
            try {
              completions.current = await resolve(doc, parts);
            } catch {
              // Offer what is already known.
            }
          }
          if (ctx.aborted) return null;
        }
        columns = whereColumns(completions.current.schema, doc, before).map((label) => ({ label, type: "property", boost: 1 }));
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
      if (columns.length) {
        return { from, options: [...columns, ...(found?.options ?? []), ...(kw?.options ?? [])], validFor: /^[A-Za-z0-9_$]*$/ };
      }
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
          language.current.of(languageFor(props.dialect)),
          autocompletion({
            override: [source], activateOnTyping: true, activateOnTypingDelay: 0, icons: false,
            addToOptions: [{ render: completionIcon, position: 20 }],
          }),
          EditorView.lineWrapping,
          EditorView.contentAttributes.of({ spellcheck: "false", "aria-label": "SQL editor", "aria-describedby": KEYS_ID }),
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

  // The completion for the schema the editor is given is built when the browser is idle, not
  // on the key that first asks for it.
  useEffect(() => {
    completions.current = { schema: props.schema, defaultSchema: props.defaultSchema };
    const early = setTimeout(() => {
      if (view.current) schemaSource(DIALECTS[latest.current.dialect]);
    }, 50);
    return () => clearTimeout(early);
  }, [props.schema, props.defaultSchema]);

  const dialect = useRef(props.dialect);
  useEffect(() => {
    if (dialect.current === props.dialect) return;
    dialect.current = props.dialect;
    view.current?.dispatch({ effects: language.current.reconfigure(languageFor(props.dialect)) });
  }, [props.dialect]);

  // The editor keeps Tab for indenting, as code editors do; the line below it says how to leave.
  return (
    <>
      <div className="sql-editor" ref={host} data-testid="sql-editor" />
      <div className="sql-editor-keys" id={KEYS_ID} data-testid="sql-editor-keys">{LEAVE_TEXT}</div>
    </>
  );
}

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Button, Dialog, useDiscardQuestion } from "../../kit/kit";
import { useDesigner, store } from "../../store/store";
import {
  builderFields, builderResult, builderSubtitle, builderVariables, checkNames, dialectOf, referenceText, type ExpressionBuilderTarget,
} from "../../logic/expressions/builder";
import { byCategory, functionsFor, templatesFor, type CatalogueEntry, type Completion } from "../../logic/expressions/catalogue";
import { fieldTypeInfo, inferExpressionClass, TOKEN_COLORS, tokenize, validateJavaExpression, type FieldEntry } from "../../logic/expressions/check";
import {
  acceptCompletion, completionAt, insertPlain, insertTemplate, matchBracket, matchesSearch, nextPlaceholder, previousPlaceholder, typeLabel,
  type CompletionList, type EditState,
} from "../../logic/expressions/editor";
import { testExpression } from "../../logic/expressions/evaluate";
import {
  addExpressionFavorite, loadFavorites, loadRecentInserts, pageStorage, rememberExpression, rememberInsert, removeFavorite, toggleEntryFavorite,
  type Favorite, type RecentInsert,
} from "../../logic/expressions/storage";
import { Chevron, Glyph, TypeGlyph } from "../../kit/icons";
import "./expressions.css";

type SectionId = "Fields" | "Parameters" | "Variables" | "Functions" | "Templates" | "Recent" | "Favorites";
const SECTIONS: SectionId[] = ["Fields", "Parameters", "Variables", "Functions", "Templates", "Recent", "Favorites"];
const START_OPEN: Record<SectionId, boolean> = { Fields: true, Parameters: true, Variables: false, Functions: true, Templates: true, Recent: false, Favorites: false };
const ENTRY_TIP = "Click for docs · Double-click to insert";

export default function ExpressionBuilder() {
  const open = useDesigner((s) => s.expressionBuilderOpen);
  const target = useDesigner((s) => s.expressionBuilderTarget);
  if (!open || !target) return null;
  return <BuilderDialog target={target} />;
}

function BuilderDialog({ target }: { target: ExpressionBuilderTarget }) {
  const report = useDesigner((s) => s.report);
  const preview = useDesigner((s) => s.preview);
  const dialect = dialectOf(target);
  const storage = useMemo(pageStorage, []);
  const initial = target.value ?? "";
  const [edit, setEdit] = useState<EditState>({ text: initial, start: initial.length, end: initial.length });
  const [search, setSearch] = useState("");
  const [docs, setDocs] = useState<{ entry: CatalogueEntry; template: boolean } | null>(null);
  const [testOutput, setTestOutput] = useState("");
  const [flash, setFlash] = useState<"" | "pass" | "fail">("");
  const [recent, setRecent] = useState<RecentInsert[]>(() => loadRecentInserts(storage));
  const [favorites, setFavorites] = useState<Favorite[]>(() => loadFavorites(storage));
  const [completion, setCompletion] = useState<{ list: CompletionList; index: number } | null>(null);
  const editor = useRef<HTMLTextAreaElement>(null);
  const pendingSelection = useRef<EditState | null>({ ...edit });

  const close = useCallback(() => store.getState().closeExpressionBuilder(), []);
  const fields = useMemo(() => builderFields(target, report), [target, report]);
  const parameters: any[] = useMemo(() => (dialect === "calc" ? [] : report?.parameters ?? []), [dialect, report]);
  const variables = useMemo(() => builderVariables(report), [report]);
  const names = useMemo(() => checkNames(target, report, fields, variables), [target, report, fields, variables]);
  const functions = useMemo(() => functionsFor(dialect, dialect === "calc" || !!target.castMacros), [dialect, target.castMacros]);
  const templates = useMemo(() => templatesFor(dialect), [dialect]);

  const text = edit.text;
  const check = useMemo(() => {
    const t0 = performance.now();
    const result = validateJavaExpression(text, { expectedType: target.expectedType, fallback: target.fallbackReturnType, ...names });
    const tokens = tokenize(text);
    measure(t0);
    return { result, tokens };
  }, [text, names, target]);
  const returnType = text.trim()
    ? inferExpressionClass(text, { expectedType: target.expectedType, fallback: target.fallbackReturnType }) || check.result.resultType || "—"
    : "—";

  // A programmatic change of text or selection is put on the text area after the render.
  useLayoutEffect(() => {
    const s = pendingSelection.current;
    const ta = editor.current;
    if (!s || !ta) return;
    pendingSelection.current = null;
    ta.focus();
    ta.setSelectionRange(s.start, s.end);
  });
  const apply = (next: EditState, clearTest = true) => {
    pendingSelection.current = next;
    setEdit(next);
    setCompletion(null);
    if (clearTest) setTestOutput("");
  };
  const current = (): EditState => {
    const ta = editor.current;
    return ta ? { text: ta.value, start: ta.selectionStart, end: ta.selectionEnd } : edit;
  };
  const insertReference = (t: string) => apply(insertPlain(current(), t));
  const insertEntry = (e: CatalogueEntry, kind: "function" | "template") => {
    apply(insertTemplate(current(), e.insert, dialect));
    setRecent(rememberInsert(storage, { id: e.id, kind, name: e.name, insert: e.insert }));
  };
  const insertSaved = (insert: string) => apply(insertTemplate(current(), insert, dialect));

  const onInput = (value: string, start: number, end: number) => {
    setEdit({ text: value, start, end });
    setTestOutput("");
    const list = start === end ? completionAt(value, start, { fields, parameters, variables }) : null;
    setCompletion(list ? { list, index: 0 } : null);
  };
  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (completion) {
      const n = completion.list.items.length;
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setCompletion({ ...completion, index: (completion.index + (e.key === "ArrowDown" ? 1 : n - 1)) % n });
        return;
      }
      if (e.key === "Enter" || e.key === "Tab") {
        e.preventDefault();
        apply(acceptCompletion(current().text, completion.list, completion.list.items[completion.index]));
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        setCompletion(null);
        return;
      }
    }
    if (e.key === "Tab" && !e.altKey && !e.ctrlKey && !e.metaKey) {
      const s = current();
      const next = e.shiftKey ? previousPlaceholder(s) : nextPlaceholder(s);
      if (next) {
        e.preventDefault();
        apply(next, false);
      }
    }
  };

  const ok = () => {
    const result = builderResult(target, edit.text);
    rememberExpression(storage, result.expression);
    target.onApply(result);
    close();
  };
  const validate = () => {
    setTestOutput("");
    setFlash(check.result.ok ? "pass" : "fail");
  };
  useEffect(() => {
    if (!flash) return;
    const t = setTimeout(() => setFlash(""), 600);
    return () => clearTimeout(t);
  }, [flash]);
  const favoriteCurrent = () => {
    const proposal = edit.text.trim().slice(0, 40);
    const name = window.prompt("Favorite name", proposal);
    if (name === null) return;
    setFavorites(addExpressionFavorite(storage, name, edit.text));
  };

  // The toolbox draws again only when its own inputs change, not on every key in the editor.
  const act = useRef({ insertReference, insertEntry, insertSaved, setDocs, setFavorites });
  act.current = { insertReference, insertEntry, insertSaved, setDocs, setFavorites };

  // Cancel, Escape and the close button keep an edited expression unless the user lets it go.
  const { leave, question } = useDiscardQuestion({ changed: edit.text !== initial, close, title: "Expression Builder",
    text: "Discard unsaved changes to the expression?", testId: "expression-discard-confirm" });

  const calc = dialect === "calc";
  return (
    <>
    <Dialog open onClose={leave} title="Expression Builder" subtitle={builderSubtitle(target)} size="xl"
      width={Math.min(980, Math.floor(window.innerWidth * 0.98))} maxHeight="94vh" testId="expression-builder"
      footer={<>
        <Button variant="tertiary" title="Favorite current expression" onClick={favoriteCurrent}><Glyph name="star-filled" /> Favorite</Button>
        <span style={{ flex: 1 }} />
        <Button onClick={validate}>Validate</Button>
        <Button disabled={calc} title={calc ? "Test is available for Jasper expressions" : "Evaluate against Preview data"}
          onClick={() => setTestOutput(testExpression(edit.text, preview, report?.parameters ?? []))}>Test</Button>
        <Button onClick={leave}>Cancel</Button>
        <Button variant="primary" onClick={ok}>OK</Button>
      </>}>
      <div className="eb-body">
        <Toolbox search={search} setSearch={setSearch} dialect={dialect} fields={fields} parameters={parameters} variables={variables}
          functions={functions} templates={templates} recent={recent} favorites={favorites} docsId={docs?.entry.id ?? ""} storage={storage} act={act} />
        <div className="eb-main">
          <div className="eb-editor-title">Java Expression Editor</div>
          <Editor edit={edit} tokens={check.tokens} editorRef={editor} calc={calc} completion={completion}
            onInput={onInput} onKeyDown={onKeyDown} onSelect={(s) => setEdit(s)}
            onPick={(i) => completion && apply(acceptCompletion(current().text, completion.list, completion.list.items[i]))}
            onDropText={insertReference} />
          {docs && <Docs entry={docs.entry} template={docs.template} />}
          <div className={"eb-validation" + (flash ? " flash-" + flash : "")} data-testid="expr-validation">
            <div className="eb-panel-title">Validation</div>
            <div className={check.result.ok ? "eb-ok" : "eb-bad"} data-testid="expr-message">
              {check.result.ok ? "✓ " + check.result.message : check.result.message}
            </div>
            <div className="eb-return"><span>Return Type</span> <code data-testid="expr-return-type">{returnType}</code></div>
          </div>
          {testOutput && <pre className="eb-test" data-testid="expr-test-output">{testOutput}</pre>}
        </div>
      </div>
    </Dialog>
    {question}
    </>
  );
}

interface ToolboxActions {
  insertReference: (t: string) => void;
  insertEntry: (e: CatalogueEntry, kind: "function" | "template") => void;
  insertSaved: (insert: string) => void;
  setDocs: (d: { entry: CatalogueEntry; template: boolean } | null) => void;
  setFavorites: (f: Favorite[]) => void;
}

const Toolbox = memo(function Toolbox(p: {
  search: string; setSearch: (s: string) => void; dialect: string; fields: FieldEntry[]; parameters: any[]; variables: { name: string; detail: string }[];
  functions: CatalogueEntry[]; templates: CatalogueEntry[]; recent: RecentInsert[]; favorites: Favorite[]; docsId: string;
  storage: ReturnType<typeof pageStorage>; act: React.RefObject<ToolboxActions>;
}) {
  const { search, dialect, fields, parameters, variables, functions, templates, recent, favorites, storage, act } = p;
  const q = search;
  const searching = q.trim() !== "";
  const shownFields = fields.filter((f) => matchesSearch(q, [f.name, f.dataType, typeLabel(f.dataType)]));
  const shownParams = parameters.filter((p) => matchesSearch(q, [p.name]));
  const shownVars = variables.filter((v) => matchesSearch(q, [v.name, v.detail]));
  const shownFunctions = functions.filter((f) => matchesSearch(q, [f.name, f.category, f.description, ...(f.keywords ?? []), f.signature]));
  const shownTemplates = templates.filter((t) => matchesSearch(q, [t.name, t.category, t.description, ...(t.keywords ?? [])]));
  const shownRecent = recent.filter((r) => matchesSearch(q, [r.name, r.insert]));
  const shownFavorites = favorites.filter((f) => matchesSearch(q, [f.name, f.expression]));
  const isFavorite = (kind: string, id: string) => favorites.some((f) => f.kind === kind && f.refId === id);
  const star = (e: CatalogueEntry, kind: "function" | "template") => (
    <button type="button" className={"eb-star" + (isFavorite(kind, e.id) ? " on" : "")} title="Favorite"
      onClick={(ev) => {
        ev.stopPropagation();
        act.current.setFavorites(toggleEntryFavorite(storage, { kind, id: e.id, name: e.name, insert: e.insert }));
      }}><Glyph name={isFavorite(kind, e.id) ? "star-filled" : "star"} /></button>
  );
  const entryRow = (e: CatalogueEntry, kind: "function" | "template", detail: string) => (
    <div key={e.id} className={"eb-item" + (p.docsId === e.id ? " current" : "")} title={ENTRY_TIP}
      onClick={() => act.current.setDocs({ entry: e, template: kind === "template" })} onDoubleClick={() => act.current.insertEntry(e, kind)}>
      <span className="eb-name">{e.name}</span>
      <span className="eb-detail">{detail}</span>
      {star(e, kind)}
      <button type="button" className="eb-insert" title="Insert" onClick={(ev) => {
        ev.stopPropagation();
        act.current.insertEntry(e, kind);
      }}><Glyph name="enter" /></button>
    </div>
  );
  const refRow = (key: string, label: ReactNode, detail: string, insert: string, draggable: boolean) => (
    <div key={key} className="eb-item" draggable={draggable} onDoubleClick={() => act.current.insertReference(insert)}
      onDragStart={(ev) => ev.dataTransfer.setData("text/plain", insert)}>
      <span className="eb-name">{label}</span>
      <span className="eb-detail">{detail}</span>
    </div>
  );

  const counts: Record<SectionId, number> = {
    Fields: shownFields.length, Parameters: shownParams.length, Variables: shownVars.length, Functions: shownFunctions.length,
    Templates: shownTemplates.length, Recent: shownRecent.length, Favorites: shownFavorites.length,
  };
  const body: Record<SectionId, ReactNode> = {
    Fields: shownFields.map((f: FieldEntry) =>
      refRow("f:" + f.name, <><TypeGlyph type={fieldTypeInfo(f.dataType).icon} /> {f.name}</>, typeLabel(f.dataType),
        referenceText(f.kind, f.name, dialect), fieldTypeInfo(f.dataType).draggable)),
    Parameters: dialect === "calc"
      ? <div className="eb-note">Parameters use Jasper mode ($P{"{…}"}).</div>
      : shownParams.map((p) => refRow("p:" + p.name, p.name, "parameter", referenceText("parameter", p.name, dialect), true)),
    Variables: shownVars.map((v) => refRow("v:" + v.name, v.name, v.detail, referenceText("variable", v.name, dialect), true)),
    Functions: <FunctionGroups entries={shownFunctions} searching={searching} row={(e) => entryRow(e, "function", e.returns ?? "")} />,
    Templates: shownTemplates.map((t) => entryRow(t, "template", t.category)),
    Recent: shownRecent.length
      ? shownRecent.map((r) => (
        <div key={r.id + r.at} className="eb-item" title={r.insert} onDoubleClick={() => act.current.insertSaved(r.insert)}>
          <span className="eb-name">{r.name}</span>
          <button type="button" className="eb-insert" title="Insert" onClick={() => act.current.insertSaved(r.insert)}><Glyph name="enter" /></button>
        </div>))
      : <div className="eb-note">No recent inserts</div>,
    Favorites: shownFavorites.length
      ? shownFavorites.map((f) => (
        <div key={f.id} className="eb-item" title={f.expression} onDoubleClick={() => act.current.insertSaved(f.expression)}>
          <span className="eb-name">{f.name}</span>
          <button type="button" className="eb-insert" title="Insert" onClick={() => act.current.insertSaved(f.expression)}><Glyph name="enter" /></button>
          <button type="button" className="eb-remove" title="Remove" onClick={() => act.current.setFavorites(removeFavorite(storage, f.id))}>×</button>
        </div>))
      : <div className="eb-note">No favorites yet</div>,
  };

  return (
    <div className="eb-toolbox" data-testid="expr-toolbox">
      <input className="kit-input" aria-label="Search" placeholder="currency, area, null…" value={search} onChange={(e) => p.setSearch(e.target.value)} />
      <div className="eb-explorer-title">Explorer</div>
      <Explorer counts={counts} body={body} searching={searching} />
    </div>
  );
});

// Time spent checking and colouring one version of the text, for the benchmark.
function measure(start: number) {
  try {
    performance.clearMeasures("expression-check");
    performance.measure("expression-check", { start, end: performance.now() });
  } catch {
    // Timing is optional.
  }
}

function Explorer({ counts, body, searching }: { counts: Record<SectionId, number>; body: Record<SectionId, ReactNode>; searching: boolean }) {
  const [open, setOpen] = useState(START_OPEN);
  return (
    <div className="eb-explorer">
      {SECTIONS.map((id) => {
        const shown = searching || open[id];
        return (
          <div key={id} className="eb-section">
            <button type="button" className="eb-section-head" aria-expanded={shown} onClick={() => setOpen({ ...open, [id]: !open[id] })}>
              <Chevron open={shown} /> {id} <span className="eb-count">{counts[id]}</span>
            </button>
            {shown && <div className="eb-section-body">{body[id]}</div>}
          </div>
        );
      })}
    </div>
  );
}

function FunctionGroups({ entries, searching, row }: { entries: CatalogueEntry[]; searching: boolean; row: (e: CatalogueEntry) => ReactNode }) {
  const [closed, setClosed] = useState<Record<string, boolean>>({});
  return (
    <>
      {byCategory(entries).map(([category, list]) => {
        const shown = searching || !closed[category];
        return (
          <div key={category} className="eb-category">
            <button type="button" className="eb-category-head" onClick={() => setClosed({ ...closed, [category]: !closed[category] })}>
              <Chevron open={shown} /> {category} <span className="eb-count">{list.length}</span>
            </button>
            {shown && list.map(row)}
          </div>
        );
      })}
    </>
  );
}

function Docs({ entry, template }: { entry: CatalogueEntry; template: boolean }) {
  const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
  return (
    <div className="eb-docs" data-testid="expr-docs">
      <div className="eb-docs-name">{entry.name}</div>
      {template ? <div className="eb-docs-sub">{entry.category} template</div> : <code className="eb-docs-sub">{entry.signature}</code>}
      <div>{entry.description}</div>
      {!template && !!entry.arguments?.length && (
        <>
          <div className="eb-docs-head">Arguments</div>
          <ul>{entry.arguments.map((a) => <li key={a.name}><code>{a.name}</code> — {a.type}{a.description ? " · " + a.description : ""}</li>)}</ul>
        </>
      )}
      {!template && <><div className="eb-docs-head">Return Type</div><div>{cap(entry.returns ?? "any")}</div></>}
      <div className="eb-docs-head">Example</div><pre>{entry.example}</pre>
      <div className="eb-docs-head">Inserts</div><pre>{entry.insert}</pre>
    </div>
  );
}

type Part = [string, string, boolean];

// One line of the coloured layer; unchanged lines are not drawn again.
const Line = memo(function Line({ parts }: { parts: Part[]; sig: string }) {
  return (
    <div className="eb-line">
      {parts.map(([t, cls, mark], i) => (
        <span key={i} style={{ color: TOKEN_COLORS[cls as keyof typeof TOKEN_COLORS] }} className={mark ? "eb-match" : undefined}>{t}</span>
      ))}
      {"\n"}
    </div>
  );
}, (a, b) => a.sig === b.sig);

function layerLines(tokens: [string, string][], marks: number[]): { parts: Part[]; sig: string }[] {
  const lines: Part[][] = [[]];
  let at = 0;
  const pushText = (t: string, cls: string) => {
    const pieces = t.split("\n");
    pieces.forEach((p, i) => {
      if (i > 0) lines.push([]);
      if (p) lines[lines.length - 1].push([p, cls, false]);
    });
  };
  for (const [t, cls] of tokens) {
    const end = at + t.length;
    const inside = marks.filter((m) => m >= at && m < end).sort((x, y) => x - y);
    let from = 0;
    for (const m of inside) {
      pushText(t.slice(from, m - at), cls);
      lines[lines.length - 1].push([t[m - at], cls, true]);
      from = m - at + 1;
    }
    pushText(t.slice(from), cls);
    at = end;
  }
  return lines.map((parts) => ({ parts, sig: parts.map((p) => p[1] + (p[2] ? "!" : ":") + p[0]).join("\u0001") }));
}

function Editor(p: {
  edit: EditState; tokens: [string, string][]; editorRef: React.RefObject<HTMLTextAreaElement | null>; calc: boolean;
  completion: { list: CompletionList; index: number } | null;
  onInput: (value: string, start: number, end: number) => void; onKeyDown: (e: React.KeyboardEvent<HTMLTextAreaElement>) => void;
  onSelect: (s: EditState) => void; onPick: (index: number) => void; onDropText: (t: string) => void;
}) {
  const layer = useRef<HTMLPreElement>(null);
  const gutter = useRef<HTMLDivElement>(null);
  const { text, start, end } = p.edit;
  const brackets = start === end ? matchBracket(text, start) : null;
  const lines = useMemo(() => layerLines(p.tokens, brackets ?? []), [p.tokens, brackets?.[0], brackets?.[1]]);
  const lineCount = lines.length;
  const caretLine = text.slice(0, start).split("\n");
  const sync = () => {
    const ta = p.editorRef.current;
    if (!ta) return;
    if (layer.current) {
      layer.current.scrollTop = ta.scrollTop;
      layer.current.scrollLeft = ta.scrollLeft;
    }
    if (gutter.current) gutter.current.scrollTop = ta.scrollTop;
  };
  const selectionChanged = (e: React.SyntheticEvent<HTMLTextAreaElement>) => {
    const ta = e.currentTarget;
    if (ta.selectionStart !== start || ta.selectionEnd !== end) p.onSelect({ text: ta.value, start: ta.selectionStart, end: ta.selectionEnd });
  };
  return (
    <div className="eb-editor">
      <div className="eb-gutter" ref={gutter} aria-hidden>
        {Array.from({ length: lineCount }, (_, i) => <div key={i}>{i + 1}</div>)}
      </div>
      <div className="eb-stack">
        <pre className="eb-layer" ref={layer} aria-hidden>{lines.map((l, i) => <Line key={i} parts={l.parts} sig={l.sig} />)}</pre>
        <textarea ref={p.editorRef} className="eb-input" data-testid="expr-editor" aria-label="Expression" spellCheck={false} wrap="off"
          placeholder={p.calc ? "Revenue - Cost" : "$F{sales} * 1.15"} value={text}
          onChange={(e) => p.onInput(e.target.value, e.target.selectionStart, e.target.selectionEnd)}
          onKeyDown={p.onKeyDown} onSelect={selectionChanged} onScroll={sync}
          onDrop={(e) => {
            const t = e.dataTransfer.getData("text/plain");
            if (!t) return;
            e.preventDefault();
            p.onDropText(t);
          }} />
        {p.completion && (
          <div className="eb-completion" role="listbox" data-testid="expr-completion"
            style={{ top: 8 + caretLine.length * 18 - (p.editorRef.current?.scrollTop ?? 0), left: 8 + Math.min(40, caretLine[caretLine.length - 1].length) * 7.8 }}>
            {p.completion.list.items.map((c: Completion, i: number) => (
              <div key={c.label} role="option" aria-selected={i === p.completion!.index} className={"eb-option" + (i === p.completion!.index ? " current" : "")}
                onMouseDown={(e) => {
                  e.preventDefault();
                  p.onPick(i);
                }}>
                <span>{c.label}</span><span className="eb-detail">{c.detail}</span>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

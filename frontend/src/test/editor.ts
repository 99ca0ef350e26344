import { EditorState, type EditorStateConfig } from "@codemirror/state";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";

// An editor state whose syntax tree covers the whole document. A new state parses only as far as
// a short time budget takes it, and on a loaded machine that may stop mid-document; what is asked
// of the tree then depends on the machine's speed.
export function parsedState(config: EditorStateConfig): EditorState {
  const created = EditorState.create(config);
  if (!ensureSyntaxTree(created, created.doc.length, 1e9)) throw new Error("the document was not parsed");
  // The parse went on in the state's parse context; the next state takes its tree from there.
  const state = created.update({}).state;
  if (syntaxTree(state).length < state.doc.length) throw new Error("the state kept a partial syntax tree");
  return state;
}

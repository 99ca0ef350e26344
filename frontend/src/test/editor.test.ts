import { afterEach, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { syntaxTree } from "@codemirror/language";
import { MySQL, sql } from "@codemirror/lang-sql";
import { parsedState } from "./editor";

afterEach(() => vi.restoreAllMocks());

// As on a loaded machine: every reading of the clock finds the parser's time budget spent.
it("gives a state whose tree covers the document however slowly the parser runs", () => {
  let now = 0;
  vi.spyOn(Date, "now").mockImplementation(() => (now += 50));
  const config = { doc: "SELECT `public`.`orders`.total FROM `public`.`orders` WHERE id > 1", extensions: [sql({ dialect: MySQL })] };
  expect(syntaxTree(EditorState.create(config)).length).toBeLessThan(config.doc.length);
  const state = parsedState(config);
  expect(syntaxTree(state).length).toBe(config.doc.length);
  expect(state.doc.toString()).toBe(config.doc);
});

import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const bin = process.env.ORVANE_BIN || resolve(import.meta.dirname, "../../../build/orvane");
const here = import.meta.dirname;

describe("the generated types of the bound operations", () => {
  it.runIf(!!process.env.ORVANE_BIN || existsSync(bin))("are the program's: regenerate bound.ts with `orvane --print-binding-types`", () => {
    const generated = execFileSync(bin, ["--print-binding-types"], { encoding: "utf8" });
    expect(readFileSync(resolve(here, "bound.ts"), "utf8")).toBe(generated);
  });

  // A test's scripted answer, and the page's use of an answer or its arguments, are checked
  // against the program's types: the export answers a flag, and a fake that answers a path (as
  // the store once expected) fails to compile.
  const check = (body: string) => {
    const file = resolve(here, "drift.fixture.ts");
    const source = `import { scriptedBridge } from "../test/scripted";\nimport { api } from "./api";\nvoid api;\n${body}\n`;
    const options: ts.CompilerOptions = { strict: true, noEmit: true, target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext, moduleResolution: ts.ModuleResolutionKind.Bundler, skipLibCheck: true, types: [], lib: ["lib.es2022.d.ts", "lib.dom.d.ts"] };
    const host = ts.createCompilerHost(options);
    const getSourceFile = host.getSourceFile.bind(host);
    host.getSourceFile = (name, version, ...rest) =>
      resolve(name) === file ? ts.createSourceFile(name, source, version) : getSourceFile(name, version, ...rest);
    const fileExists = host.fileExists.bind(host);
    host.fileExists = (name) => resolve(name) === file || fileExists(name);
    const program = ts.createProgram([file], options, host);
    return ts.getPreEmitDiagnostics(program).map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n")).join("\n");
  };

  it.each([
    ["the flag the program answers", "scriptedBridge({ ExportJRXML: () => true });", null],
    ["a cancelled export", "scriptedBridge({ ExportJRXML: async () => false });", null],
    ["a path", 'scriptedBridge({ ExportJRXML: () => "/tmp/x/R.jrxml" });', /not assignable to type 'boolean/],
    ["a record of what was written", 'scriptedBridge({ ExportJRXML: () => ({ written: "/tmp/x/R.jrxml" }) });', /not assignable/],
    ["part of a compile result", 'scriptedBridge({ CompileReport: () => ({ ok: true, jasperPath: "/p/r.jasper" }) });', null],
    ["a compile result of the wrong kind", "scriptedBridge({ CompileReport: () => ({ ok: true, jasperPath: 7 }) });", /not assignable/],
    ["a call with the program's arguments", 'void api.createElement("staticText", "b1", 10, 5, 200, 20);', null],
    ["a call with an argument of the wrong kind", 'void api.createElement("staticText", "b1", "10", 5, 200, 20);', /not assignable to parameter of type 'number/],
    ["a page that reads the export's answer as a path", 'void api.exportJRXML().then((p) => p.split("/"));', /does not exist on type 'boolean'/],
  ])("a fake answering %s", (_what, body, error) => {
    const found = check(body);
    if (error) expect(found).toMatch(error);
    else expect(found).toBe("");
  });
});

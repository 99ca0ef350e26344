import { describe, expect, it } from "vitest";
import { allEntries, CATALOGUE, functionsFor, templatesFor, byCategory } from "./catalogue";
import { calcTypeFromJavaClass, expressionFieldList, fieldDataType, inferExpressionClass, tokenize, validateJavaExpression } from "./check";
import { acceptCompletion, completionAt, fillPlaceholders, insertTemplate, matchBracket, nextPlaceholder, placeholders, previousPlaceholder } from "./editor";
import { testExpression } from "./evaluate";
import { formatPreview } from "./formats";
import { addExpressionFavorite, loadFavorites, loadRecent, loadRecentInserts, rememberExpression, rememberInsert, toggleEntryFavorite, type KeyValueStore } from "./storage";

const names = { fields: ["amount", "price"], parameters: ["p_geometry"], variables: ["PAGE_NUMBER", "Total"] };

describe("validateJavaExpression", () => {
  it.each([
    ["", "Expression is empty"],
    ["1 + )", 'Unexpected ")"'],
    ["(1 + 2", 'Missing closing ")"'],
    ['")" + 1', "Valid Expression"],
    ["$F{}", "Empty $F/$P/$V reference"],
    ["$F{a", "Unclosed $F/$P/$V reference"],
    ["${value}.trim()", "Replace placeholder ${value} with a field (e.g. $F{geom})"],
    ['"open', "Unclosed string literal"],
    ["$F{a} +", "Expected expression after +"],
    ["$F{a} ==", "Expected expression after =="],
    ["$F{a} ? 1 :", "Expected expression after :"],
    ["!", "Expected expression after !"],
    ["$F{a}.", "Expected member after ."],
    [".", "Expected member after ."],
    ["f(1,", 'Missing closing ")"'],
    ["1,", "Valid Expression"],
  ])("%j → %s", (text, message) => expect(validateJavaExpression(text).message).toBe(message));

  it("compares names exactly, as the engine does", () => {
    expect(validateJavaExpression("$F{AMOUNT} * 2", names)).toEqual({ ok: false, message: "Unknown field “AMOUNT”" });
    expect(validateJavaExpression("$F{amount} * $P{p_geometry}", names).ok).toBe(true);
    expect(validateJavaExpression("$P{other}", names).message).toBe("Unknown parameter “other”");
    expect(validateJavaExpression("$V{ Total } + $V{page_number}", names).message).toBe("Unknown variable “page_number”");
    // Without lists nothing is checked by name.
    expect(validateJavaExpression("$F{AMOUNT}").ok).toBe(true);
  });

  it("reports the expected boolean against the inferred class without refusing", () => {
    const b = { expectedType: "boolean" };
    expect(validateJavaExpression("$F{a} > 5", b)).toEqual({ ok: true, message: "Valid Expression", resultType: "Boolean" });
    expect(validateJavaExpression("$F{a} + 1", b).message).toBe("Valid Expression");
    expect(validateJavaExpression("TO_INTEGER($F{a})", b)).toEqual({ ok: true, message: "Valid Expression (expected Boolean; inferred Integer)", resultType: "Integer" });
  });
});

describe("inferExpressionClass", () => {
  it.each([
    ["TO_STRING($F{x}) + 1", {}, "java.lang.String"],
    ["Math.min($F{price}, 100)", {}, "java.lang.Double"],
    ["Math.round($F{p})", {}, "java.lang.Long"],
    ["ROUND($F{p}, 2)", {}, "java.lang.Double"],
    ["round($F{p})", {}, "java.lang.Long"],
    ["new java.lang.Integer(3)", {}, "java.lang.Integer"],
    ["LocalDateTime.now()", {}, "java.time.LocalDateTime"],
    ["$F{a}.toUpperCase()", {}, "java.lang.String"],
    ["$F{a} < 3", {}, "java.lang.Boolean"],
    ["OrvaneFunctions.buffer($F{g})", {}, "org.locationtech.jts.geom.Geometry"],
    ['com.orvane.map.OrvaneFunctions.formatDate($F{d}, "yyyy-MM-dd")', {}, "java.lang.String"],
    ["com.orvane.map.OrvaneFunctions.daysBetween($F{a}, $F{b})", {}, "java.lang.Long"],
    ["$F{a} % 2", {}, "java.lang.Double"],
    ["$F{a}", { fallback: "java.math.BigDecimal" }, "java.math.BigDecimal"],
    ["$F{a}", { expectedType: "date" }, "java.util.Date"],
    ["", {}, "java.lang.Object"],
  ])("%s %j → %s", (text, o, cls) => expect(inferExpressionClass(text, o)).toBe(cls));

  it.each([
    ["java.lang.Integer", "Integer"], ["long", "Long"], ["java.math.BigDecimal", "Decimal"], ["Boolean", "Boolean"],
    ["java.time.LocalDate", "Date"], ["java.sql.Timestamp", "DateTime"], ["String", "Text"], ["java.lang.Object", "Decimal"],
  ])("calc type of %s is %s", (cls, t) => expect(calcTypeFromJavaClass(cls)).toBe(t));
});

describe("tokens and tables", () => {
  it("colours references, strings, numbers and keywords", () => {
    expect(tokenize('$F{a} + "x\\"y" * 2.5d + Math.min(TO_INTEGER($P{p}), $V{v')).toEqual([
      ["$F{a}", "field"], [" + ", "plain"], ['"x\\"y"', "string"], [" * ", "plain"], ["2.5d", "number"], [" + ", "plain"],
      ["Math.min", "keyword"], ["(", "plain"], ["TO_INTEGER", "keyword"], ["(", "plain"], ["$P{p}", "parameter"], ["), ", "plain"], ["$V{v", "variable"],
    ]);
  });

  it("lists dataset fields, then calculated fields with their mapped types", () => {
    const report = {
      fields: [{ name: "amount", class: "java.math.BigDecimal" }, { name: "geom", class: "org.locationtech.jts.geom.Geometry" }, { name: "x", class: "java.lang.Object" }, { name: "t", dataType: "text", class: "java.lang.Integer" }],
      calculatedFields: [{ id: "c1", name: "Total", type: "DateTime" }],
    };
    expect(expressionFieldList(report).map((f) => [f.name, f.kind, f.dataType, f.className])).toEqual([
      ["amount", "field", "double", "java.math.BigDecimal"], ["geom", "field", "geometry", "org.locationtech.jts.geom.Geometry"],
      ["x", "field", "unknown", "java.lang.Object"], ["t", "field", "text", "java.lang.Integer"], ["Total", "calculated", "date", "java.sql.Timestamp"],
    ]);
    expect(fieldDataType({ class: "java.sql.Timestamp" })).toBe("date");
  });

  it.each([["0.00%", "123456789.00%"], ["0.00E0", "1.23E6"]])("format example of %s", (p, want) => expect(formatPreview(p)).toBe(want));
});

describe("catalogue", () => {
  it("has its sets, dialect lists and categories", () => {
    expect([CATALOGUE.java.length, CATALOGUE.cast.length, CATALOGUE.calc.length, CATALOGUE.templates.length]).toEqual([45, 9, 8, 14]);
    expect(functionsFor("jasper", true)).toHaveLength(54);
    expect(functionsFor("calc")).toHaveLength(17);
    expect(templatesFor("jasper")).toHaveLength(14);
    expect(new Set(allEntries().map((e) => e.id)).size).toBe(76);
    // Targets whose expressions are not expanded leave the cast macros out.
    const plain = functionsFor("jasper");
    expect(plain).toHaveLength(45);
    expect(plain.some((e) => /^(TO_|ROUND)/.test(e.name))).toBe(false);
    expect(byCategory(plain).map(([c]) => c)).toEqual(["Text", "Math", "Formatting", "Date", "GIS", "Report", "Statistics", "Business", "Color", "Logic"]);
    expect(CATALOGUE.java.find((e) => e.id === "report.pageCount")?.description).toBe("Records processed on the current page");
  });

  // Each example is its insert with the placeholders filled by the builder's own code.
  it.each(allEntries().map((e) => [e.id, e] as const))("%s: example fills the insert", (_id, e) => {
    const list = placeholders(e.insert);
    let pattern = "";
    let last = 0;
    const seen = new Map<string, number>();
    for (const p of list) {
      pattern += e.insert.slice(last, p.start).replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
      pattern += seen.has(p.name) ? "\\" + seen.get(p.name) : "(.+?)";
      if (!seen.has(p.name)) seen.set(p.name, seen.size + 1);
      last = p.end;
    }
    pattern += e.insert.slice(last).replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const m = new RegExp("^" + pattern + "$", "s").exec(e.example);
    expect(m, e.example).not.toBeNull();
    const values = Object.fromEntries([...seen.keys()].map((k, i) => [k, m![i + 1]]));
    expect(fillPlaceholders(e.insert, values)).toBe(e.example);
    expect(placeholders(e.example)).toEqual([]);
  });
});

describe("editing", () => {
  it("fills the first placeholder with the selection and selects the next", () => {
    const s = insertTemplate({ text: "$F{price}", start: 0, end: 9 }, "Math.min(${a}, ${b})", "jasper");
    expect(s.text).toBe("Math.min($F{price}, ${b})");
    expect(s.text.slice(s.start, s.end)).toBe("${b}");
    const tab = nextPlaceholder(s)!;
    expect([tab.start, tab.end]).toEqual([s.start, s.end]);
  });

  it("fills every occurrence and selects the filled text when nothing is left", () => {
    const s = insertTemplate({ text: "x ", start: 2, end: 2 }, "${value} == null ? \"\" : ${value}", "jasper");
    expect(s.text.slice(s.start, s.end)).toBe("${value}");
    const t = insertTemplate({ text: "a", start: 0, end: 1 }, "${value}.trim()", "jasper");
    expect([t.text, t.text.slice(t.start, t.end)]).toEqual(["a.trim()", "a"]);
    const all = insertTemplate({ text: "v", start: 0, end: 1 }, "${value} == null ? \"\" : ${value}", "jasper");
    expect(all.text).toBe('v == null ? "" : v');
    expect([all.start, all.end]).toEqual([0, 1]);
  });

  it("reduces references in the calc dialect and puts the caret after a plain insert", () => {
    const s = insertTemplate({ text: "", start: 0, end: 0 }, "com.orvane.map.OrvaneFunctions.area($F{geom}, (java.sql.Connection)$P{REPORT_CONNECTION})", "calc");
    expect(s.text).toBe("com.orvane.map.OrvaneFunctions.area(geom, (java.sql.Connection)REPORT_CONNECTION)");
    expect(s.start).toBe(s.text.length);
  });

  it("walks placeholders with Tab and Shift+Tab, wrapping", () => {
    const text = "${a} + ${b} + ${c}";
    const at = (start: number, end: number) => ({ text, start, end });
    expect(nextPlaceholder(at(0, 4))!.start).toBe(7);
    expect(nextPlaceholder(at(14, 18))!.start).toBe(0);
    expect(previousPlaceholder(at(7, 11))!.start).toBe(0);
    expect(previousPlaceholder(at(0, 4))!.start).toBe(14);
    expect(nextPlaceholder(at(0, 0))).toMatchObject({ start: 0, end: 4 });
    expect(nextPlaceholder({ text: "1 + 2", start: 0, end: 0 })).toBeNull();
  });

  const src = {
    fields: [{ name: "price", kind: "field", dataType: "double" }, { name: "Total", kind: "calculated", dataType: "double" }],
    parameters: [{ name: "p_from" }],
    variables: [{ name: "PAGE_NUMBER", detail: "Current page number" }],
  };
  it("completes references, converter members, java.text classes and methods", () => {
    const f = completionAt("$F{pr", 5, src)!;
    expect(f.items.map((i) => i.label)).toEqual(["price"]);
    expect(acceptCompletion("$F{pr", f, f.items[0])).toEqual({ text: "$F{price}", start: 9, end: 9 });
    expect(completionAt("$V{t", 4, src)!.items.map((i) => [i.label, i.detail])).toEqual([["Total", "double"]]);
    expect(completionAt("$F{tot", 6, src)).toBeNull();
    expect(completionAt("OrvaneFunctions.ar", 18, src)!.items.map((i) => i.label)).toEqual(["area()", "areaSquareMeters()"]);
    expect(completionAt("new java.text.Si", 16, src)!.items.map((i) => i.label)).toEqual(["SimpleDateFormat"]);
    const m = completionAt("$F{a}.su", 8, src)!;
    const done = acceptCompletion("$F{a}.su", m, m.items[0]);
    expect(done.text).toBe("$F{a}.substring(${begin}, ${end})");
    expect(done.text.slice(done.start, done.end)).toBe("${begin}");
  });

  it("finds bracket partners, skipping strings forward", () => {
    const t = 'f(")", (1))';
    expect(matchBracket(t, 2)).toEqual([1, 10]);
    expect(matchBracket(t, 11)).toEqual([1, 10]);
    expect(matchBracket(t, 8)).toEqual([7, 9]);
    expect(matchBracket("abc", 1)).toBeNull();
  });
});

function memoryStore(init: Record<string, string> = {}): KeyValueStore & { data: Record<string, string> } {
  const data = { ...init };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}

describe("storage", () => {
  it("keeps 20 distinct inserts, newest first, and one entry per insert", () => {
    const s = memoryStore();
    rememberInsert(s, { id: "math.min", kind: "function", name: "Math.Min()", insert: "Math.min(${a}, ${b})" }, 1);
    rememberInsert(s, { id: "math.min", kind: "function", name: "Math.Min()", insert: "Math.min(${a}, ${b})" }, 2);
    expect(loadRecentInserts(s)).toHaveLength(1);
    for (let i = 0; i < 20; i++) rememberInsert(s, { id: "f" + i, kind: "function", name: "F" + i, insert: "f" + i + "()" }, 10 + i);
    const list = loadRecentInserts(s);
    expect(list).toHaveLength(20);
    expect(list[0].id).toBe("f19");
    expect(list.some((r) => r.id === "math.min")).toBe(false);
  });

  it("reads garbled content as empty and survives storage that throws", () => {
    const garbled = memoryStore({ "orvane.expressionBuilder.recent": "{not json", "orvane.expressionBuilder.favorites": '[1, null, {"id": 2}]' });
    expect(loadRecent(garbled)).toEqual([]);
    expect(loadFavorites(garbled)).toEqual([]);
    const broken: KeyValueStore = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("quota");
      },
    };
    expect(rememberExpression(broken, "1 + 1")).toEqual(["1 + 1"]);
    expect(loadRecentInserts(broken)).toEqual([]);
    expect(addExpressionFavorite(broken, "", "  $F{a}  ")[0]).toMatchObject({ name: "$F{a}", expression: "$F{a}" });
  });

  it("toggles catalogue favourites and replaces a favourite of the same expression", () => {
    const s = memoryStore();
    const entry = { kind: "function" as const, id: "math.min", name: "Math.Min()", insert: "Math.min(${a}, ${b})" };
    expect(toggleEntryFavorite(s, entry, 36)[0]).toEqual({ id: "fav_10", kind: "function", name: "Math.Min()", expression: entry.insert, refId: "math.min" });
    expect(toggleEntryFavorite(s, entry)).toEqual([]);
    addExpressionFavorite(s, "a", "1 + 1");
    expect(addExpressionFavorite(s, "b", "1 + 1").map((f) => f.name)).toEqual(["b"]);
    expect(addExpressionFavorite(s, "c", "   ")).toHaveLength(1);
    expect(rememberExpression(s, "x").concat(rememberExpression(s, "x"))).toEqual(["x", "x"]);
  });
});

describe("Test", () => {
  const preview = { columns: ["name", "amount", "qty", "c", "code", "empty"], rows: [["abc", "21", "9", '" + 1 + "', "007", null]] };
  const params = [{ name: "p_region", selection: "multiple", defaultValues: [" Mtn ", "", "Pacific"] }, { name: "p_n", defaultValue: "5" }];
  const run = (e: string) => testExpression(e, preview, params);
  const result = (e: string) => run(e).split("\n").pop();

  it("shows the record and the result", () => {
    expect(run("$F{amount} * 2")).toBe(
      'Current Record\n\nname\n"abc"\n\namount\n21\n\nqty\n9\n\nc\n"\\" + 1 + \\""\n\ncode\n7\n\nempty\nnull\n\nResult\n\n42',
    );
  });

  it.each([
    ["0.1 + 0.2", "0.30000000000000004"],
    ["$F{name}.toUpperCase()", "ABC"],
    ["$F{qty} > 5", "TRUE"],
    ['$F{c} + "x"', '" + 1 + "x'],
    ["$F{code} + 1", "0071"],
    ["$F{empty} == null && $F{AMOUNT} == 21", "TRUE"],
    ["$P{p_region}", "Mtn, Pacific"],
    ["$P{P_N} * 2 + $V{PAGE_NUMBER} + $V{X}", "11"],
    ['"a" < "b" ? "yes" : "no"', "yes"],
    ["1 / 0", "Infinity"],
    ['"x" * 1', "NaN"],
    ["$F{empty} || \"fallback\"", "fallback"],
    ['"abcb".replace("b", "$&")', "a$&cb"],
    ['"hello".substring(1, 3).length()', "2"],
    ["Math.round(2.5) + Math.round(-2.5)", "1"],
    ['new java.text.DecimalFormat("#,##0.00").format($F{amount})', "21"],
    ["(org.locationtech.jts.geom.Geometry)$F{name}", "abc"],
    ["!true || -$F{qty} == -9", "TRUE"],
    ["true == 1", "TRUE"],
  ])("%s → %s", (e, want) => expect(result(e)).toBe(want));

  it.each([
    ["a = 1", "Assignment is not supported in Test"],
    ["1000L", "Unsupported expression for Test"],
    ["alert(1)", "Unsupported expression for Test"],
    ["TO_INTEGER($F{amount})", "Unsupported expression for Test"],
    ["com.orvane.map.OrvaneFunctions.area($F{name}, null)", "Unsupported expression for Test"],
    ["(1 + 2", "Unsupported expression for Test"],
    ["$F{x} + 1", "Unknown field “x” in Preview data"],
    ["  ", "Expression is empty"],
  ])("%s gives %s", (e, message) => expect(run(e)).toBe(message));

  it("needs a preview", () => {
    expect(testExpression("1", null, [])).toBe("No Preview dataset loaded. Run Data → Preview first.");
    expect(testExpression("1", { columns: ["a"], rows: [] }, [])).toBe("No Preview dataset loaded. Run Data → Preview first.");
  });
});

import { describe, expect, it } from "vitest";
import { previewFingerprint } from "./fingerprint";
import { byteSize, defaultExpression, typedParams } from "./values";
import { diagnosticBadge, errorTitle, zoomIn, zoomOut, zoomText } from "./view";
import { buildPromptList, descendants, lookupConnection, lookupValues, missingParents, optionsOf, promptHint, startingValues, unfilledHint } from "./prompt";
import { lookupFieldNames, promoteCollections, savedParameter, splitDefaultEntry } from "./parameters";

const param = (name: string, extra: object = {}) => ({ id: name, name, type: "Text", selection: "single", ...extra });
const lookup = (sql: string, extra: object = {}) => ({ lookup: { enabled: true, sql, ...extra } });

describe("value typing and texts", () => {
  it("types each value by its report parameter", () => {
    const report = {
      parameters: [
        param("country", { selection: "multiple" }), param("s", { type: "String" }), param("d", { type: "Double" }),
        param("n", { type: "Integer" }), param("blank", { type: "" }),
      ],
    };
    expect(typedParams(report, { country: ["Smith, John", "Pacific"], s: "a", d: "1.5", n: "3", blank: "x", other: "y" })).toEqual({
      country: { type: "Collection", value: "Smith, John, Pacific", values: ["Smith, John", "Pacific"] },
      s: { type: "Text", value: "a" },
      d: { type: "Decimal", value: "1.5" },
      n: { type: "Integer", value: "3" },
      blank: { type: "Text", value: "x" },
      other: { type: "Text", value: "y" },
    });
  });

  it.each([
    [0, "0 B"], [1023, "1023 B"], [1536, "1.50 KB"], [1024 * 1024 * 3, "3.00 MB"], [2 ** 50 * 2, "2.00 PB"], [undefined, "0 B"],
  ])("%s bytes read %s", (n, text) => expect(byteSize(n)).toBe(text));

  it("keeps the zoom between 25 % and 400 %", () => {
    expect([zoomIn(3.95), zoomText(zoomIn(3.95))]).toEqual([4, "400 %"]);
    expect(zoomOut(0.3)).toBe(0.25);
    expect([zoomIn(1), zoomOut(1), zoomOut(0.25)]).toEqual([1.1, 0.9, 0.25]);
  });

  it.each([
    ["compilation", "Compilation error"], ["sql", "SQL error"], ["missing_field", "Missing field"],
    ["missing_parameter", "Missing parameter"], ["runtime", "Preview error"], ["timeout", "Preview error"],
  ])("category %s is titled %s", (c, t) => expect(errorTitle(c)).toBe(t));

  it.each([
    [{ line: 3, column: 7 }, "Line 3, col 7"], [{ line: 3, column: 0 }, "Line 3"], [{ line: 0, column: 4 }, "•"], [{}, "•"],
  ])("diagnostic %j shows %s", (d, badge) => expect(diagnosticBadge(d)).toBe(badge));
});

describe("fingerprint", () => {
  const base = () => ({
    name: "R", page: { width: 612 }, bands: [], elements: { e: { id: "e", x: 1 } }, parameters: [], query: { mode: "visual" },
    calculatedFields: [{ id: "c", expression: "a + b" }], styles: [], summaryNewPage: false,
  });
  it("ignores the name and follows every printed part", () => {
    const r = base();
    const fp = previewFingerprint(r, {});
    expect(previewFingerprint({ ...r, name: "Other" }, {})).toBe(fp);
    const changed = [
      { ...r, calculatedFields: [{ id: "c", expression: "a - b" }] },
      { ...r, elements: { e: { id: "e", x: 2 } } },
      { ...r, summaryNewPage: true },
      { ...r, styles: [{ name: "Body" }] },
      { ...r, datasets: [{ id: "d" }] },
      { ...r, summaryExpressions: [{ id: "s" }] },
      { ...r, summaryWithPageHeaderAndFooter: true },
    ];
    for (const c of changed) expect(previewFingerprint(c, {})).not.toBe(fp);
    expect(previewFingerprint(r, { a: "1" })).not.toBe(fp);
    expect(previewFingerprint(null, {})).toBe("");
  });
  it("is the JSON of the printed parts and the values", () => {
    const fp = JSON.parse(previewFingerprint(base(), { a: "1" }));
    expect(Object.keys(fp).slice(0, 10)).toEqual(["page", "bands", "elements", "groups", "fields", "parameters", "variables", "query", "queryString", "dataSource"]);
    expect(fp.params).toEqual({ a: "1" });
  });
});

describe("prompt list", () => {
  const country = param("country", { selection: "multiple", ...lookup("select distinct country from towns") });
  const city = param("city", lookup("select city from towns where $X{IN, country, country}"));

  it("lists city after country, locked until a country is chosen", () => {
    const list = buildPromptList([city, country]);
    expect(list.map((e) => e.name)).toEqual(["country", "city"]);
    const values = startingValues(list, {});
    expect(values).toEqual({ country: [], city: "" });
    const cityEntry = list[1];
    expect(unfilledHint(missingParents(cityEntry, values))).toBe("Select country first");
    expect(missingParents(cityEntry, { country: ["Chile"] })).toEqual([]);
    expect(descendants(list, "country")).toEqual(["city"]);
  });

  it("lists a cycle in report order, a hidden parent with its default, an unknown name as a required text", () => {
    const a = param("a", lookup("select x from t where y = $P{b}"));
    const b = param("b", lookup("select x from t where y = $P{a}"));
    expect(buildPromptList([a, b]).map((e) => e.name)).toEqual(["a", "b"]);

    const region = param("region", { hidden: true, defaultValue: "West" });
    const town = param("town", lookup("select x from t", { dependsOn: "region; region" }));
    const list = buildPromptList([region, town]);
    expect(list.map((e) => e.name)).toEqual(["region", "town"]);
    expect(startingValues(list, {})).toEqual({ region: "West", town: "" });

    const unknown = buildPromptList([param("q", lookup("select x from t where k = $P{zone} and $X{NOTIN , c.d , q}"))]);
    expect(unknown.map((e) => [e.name, e.unknown, e.param.required, e.param.prompt, e.param.type])).toEqual([
      ["zone", true, true, "zone", "Text"], ["q", false, undefined, undefined, "Text"],
    ]);
  });

  // Which defaults are expressions is the program's decision, read from the parameter record.
  it.each([
    [param("today", { type: "Date", defaultValue: "new java.util.Date()", defaultIsExpression: true }), "new java.util.Date()"],
    [param("label", { defaultValue: " $P{From} ", defaultIsExpression: true }), "$P{From}"],
    [param("offer", { defaultValue: '"Best" offers' }), ""],
    [param("unit", { defaultValue: "Sales (EUR)" }), ""],
    [param("ids", { type: "Integer", selection: "multiple", defaultValues: ["1", "Integer.valueOf(2)"], defaultIsExpression: true }), "1, Integer.valueOf(2)"],
  ])("the default of %j is the expression %j", (p, expression) => expect(defaultExpression(p)).toBe(expression));

  it("starts an expression default empty with the expression as hint, or with today for a date", () => {
    const now = new Date();
    const today = now.getFullYear() + "-" + String(now.getMonth() + 1).padStart(2, "0") + "-" + String(now.getDate()).padStart(2, "0");
    const list = buildPromptList([
      param("today", { type: "Date", defaultValue: "new java.util.Date()", defaultIsExpression: true, defaultIsNow: true }),
      param("label", { defaultValue: "$P{From}", defaultIsExpression: true }),
      param("unit", { defaultValue: "Sales (EUR)" }),
      param("offer", { defaultValue: '"Best" offers' }),
      param("tags", { selection: "multiple", defaultValues: ["$P{From}"], defaultIsExpression: true }),
    ]);
    const values = startingValues(list, {});
    expect(values).toEqual({ today, label: "", unit: "Sales (EUR)", offer: '"Best" offers', tags: [] });
    expect(list.map((e) => promptHint(e, [], values[e.name]))).toEqual(["", "Default: $P{From}", "", "", "Default: $P{From}"]);
    expect(promptHint(list[1], [], "typed")).toBe("");
    expect(promptHint(list[1], ["region"], "")).toBe("Select region first");
  });

  it("sends a multiple selection to the lookups as a list and keeps a value with a comma whole", () => {
    const list = buildPromptList([param("who", { selection: "multiple" }), param("t")]);
    expect(lookupValues(list, { who: ["Smith, John", "Pacific"], t: "x" })).toEqual({ who: ["Smith, John", "Pacific"], t: "x" });
  });

  it("builds options by the lookup's fields, skipping empty and repeated values", () => {
    const answer = { columns: ["Name", "CODE"], rows: [["Chile", "CL"], ["", ""], ["Chile again", "CL"], ["Peru", "PE"], ["X", null]] };
    expect(optionsOf(answer, { displayField: "name", valueField: "code" })).toEqual([
      { value: "CL", label: "Chile" }, { value: "PE", label: "Peru" },
    ]);
    expect(optionsOf(answer, { valueField: "nope" }).map((o) => o.value)).toEqual(["Chile", "Chile again", "Peru", "X"]);
  });

  it("finds the lookup's connection", () => {
    const connections = [{ id: "c1", name: "Towns", provider: "sqlite" }, { id: "c2", name: "Other", provider: "postgis" }];
    const report = { dataSource: { provider: "sqlite", connectionId: "c1" }, query: { connectionId: "q9" } };
    expect(lookupConnection({ lookup: { datasource: "" } }, report, connections)).toBe("c1");
    expect(lookupConnection({ lookup: { datasource: "Other" } }, report, connections)).toBe("c2");
    expect(lookupConnection({ lookup: { datasource: "gone" } }, report, connections)).toBe("q9");
    expect(lookupConnection({ lookup: { datasource: "gone" } }, { query: {} }, connections)).toBe("");
  });
});

describe("parameter editor rules", () => {
  it.each([
    ["Mtn, Pacific", [], ["Mtn", "Pacific"]],
    ["Smith, John, Pacific", ["Smith, John", "Pacific"], ["Smith, John", "Pacific"]],
    ["Smith, Johnny", ["Smith, John"], ["Smith", "Johnny"]],
    [" ,, a ,", ["a"], ["a"]],
    ["   ", ["x"], []],
  ])("%j with lookup values %j splits into %j", (entry, values, out) => expect(splitDefaultEntry(entry, values)).toEqual(out));

  it.each([
    ["SELECT DISTINCT t.city AS \"Town\", [code] c, 1 one, * FROM towns", ["Town", "c", "one"]],
    ["select `a`.`b`, 2x from t", ["b"]],
    ["no query here", []],
  ])("the fields of %s are %j", (sql, names) => expect(lookupFieldNames(sql)).toEqual(names));

  it.each([
    ["select city from t where city = $P{p_country}", "select city from t where $X{IN, city, p_country}"],
    ["where $P{P_COUNTRY}=t.\"Country\"", "where $X{IN, t.\"Country\", p_country}"],
    ["where [s].[t].[c] in ( $P{p_country} ) and k = $P{other}", "where $X{IN, [s].[t].[c], p_country} and k = $P{other}"],
  ])("%s is saved as %s", (sql, out) => expect(promoteCollections(sql, ["p_country"])).toBe(out));

  it("saves the defaults split, the name with underscores, and clears an untouched cascade child's defaults", () => {
    const report = { parameters: [param("p_country", { selection: "multiple" })] };
    const work = param(" my  region ", { selection: "multiple", defaultValues: ["Mtn, Pacific"], overrideJava: false, javaClass: "java.util.Collection" });
    const saved = savedParameter(work, report, { defaultsTouched: false, lookupValues: [] });
    expect([saved.name, saved.defaultValues, saved.defaultValue, saved.javaClass, saved.lookup]).toEqual(["my__region", ["Mtn", "Pacific"], "", "", undefined]);

    const child = { ...work, lookup: { enabled: true, sql: "select c from t where c = $P{p_country}", dependsOn: ["p_country"] } };
    const cleared = savedParameter(child, report, { defaultsTouched: false, lookupValues: [] });
    expect([cleared.defaultValues, cleared.lookup.sql]).toEqual([[], "select c from t where $X{IN, c, p_country}"]);
    expect(savedParameter(child, report, { defaultsTouched: true, lookupValues: [] }).defaultValues).toEqual(["Mtn", "Pacific"]);
  });
});

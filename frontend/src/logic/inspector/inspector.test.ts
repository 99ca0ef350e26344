import { describe, expect, it } from "vitest";
import { advancedExpression, appendReference, displayText, effectiveBinding, isComplexExpression, toBound, toStatic } from "./binding";
import { chartTakesLabels, chartTypePatch, chooseRecordCount, isRecordCount, scopeOf, enclosingGroup, groupLabel, seriesShown, seriesPatch, columnWidth, backgroundChoice, customDatasetPatch, chartData } from "./chart";
import { addMapping, chooseReport, reportOptions, showTotal, listDatasetPatch } from "./editors";
import { EMBED_DUPLICATE, EMBED_FORMAT, embedIdError, fillEnabled, lineWidth, boundsValue, nullTextPatch, borderPatch } from "./element";
import { formatPreview } from "../expressions/formats";
import { calcTypeFromJavaClass } from "../expressions/check";
import { imageSource, moduleWidth, switchCodeSource, switchImageSource } from "./media";
import {
  bandHeight, calcChanged, calcDraftOf, chooseRepeat, choosePanel, functionSent, functionShown, pageSizeChoice, pageLine,
  scopeGroupId, showGroupColumnHeader, transparentBackground, bandTransparent, useThemeBackground,
} from "./panels";
import { buildRule, checkRule, draftOf, ruleSummary, ruleValue } from "./rules";

const report = {
  fields: [
    { name: "code", class: "java.lang.String" },
    { name: "amount", class: "java.math.BigDecimal" },
    { name: "photo", dataType: "binary" },
    { name: "geom", dataType: "geometry" },
  ],
  calculatedFields: [{ id: "c1", name: "Margin", type: "Decimal", expression: "a - b", language: "calc" }],
  variables: [{ id: "v1", name: "TotalAmount", calculation: "Sum", resetType: "Report" }],
  parameters: [{ name: "Region", type: "Text" }],
  bands: [
    { id: "b1", type: "detail", items: ["e1", "e2"] },
    { id: "gf", type: "groupFooter", groupId: "g2", items: ["ft"] },
  ],
  groups: [
    { id: "g1", name: "A", order: 0 },
    { id: "g2", name: "B", fieldName: " region ", order: 1 },
    { id: "g3", name: "C", order: 2 },
  ],
  datasets: [
    { name: "ds1", query: "select 1", analysis: { scope: "currentGroup" } },
    { name: "empty" },
  ],
  elements: { e1: { id: "e1", type: "field", embedId: "used" }, e2: { id: "e2", type: "chart" }, ft: { id: "ft", type: "frequencyTable", bandId: "gf" } },
};

describe("binding", () => {
  it.each([
    ["$P{Region}", { binding: { type: "parameter", parameter: "Region" }, expression: "", text: "Region", name: "Region" }],
    ["$F{a} + $F{b}", { expression: "$F{a} + $F{b}", binding: { type: "" }, text: "<Expr>" }],
    ['"Hello"', { expression: '"Hello"', text: '"Hello"' }],
    ["  ", { expression: "", binding: { type: "" }, text: "<Field>" }],
  ])("Advanced Expression %j", (typed, want) => {
    expect(advancedExpression({ type: "field", name: "" }, typed)).toMatchObject(want);
  });

  it.each([
    // the model's reading of an expression: reference, quoted text, computation, bare word
    [{ type: "field", expression: "$F{x}" }, { type: "field", field: "x" }, "x"],
    [{ type: "field", expression: '"a \\"b\\""' }, { type: "literal", literal: 'a "b"' }, 'a "b"'],
    [{ type: "field", expression: "$F{a}.length()" }, { type: "" }, "<Field>"],
    [{ type: "field", expression: "plain" }, { type: "literal", literal: "plain" }, "plain"],
    [{ type: "field", text: "Hi" }, undefined, "Hi"],
    [{ type: "field", text: "$F{x}" }, undefined, "<Field>"],
    [{ type: "staticText", text: "" }, undefined, "Label"],
  ])("%j binds %j and shows %j", (el, binding, text) => {
    if (binding) expect(effectiveBinding(el)).toEqual(binding);
    expect(displayText(el)).toBe(text);
  });

  it.each([
    ["$F{a}", false],
    ['"word"', false],
    ["a.b", true],
    ["new Date()", true],
    ["word", false],
  ])("%j complex: %j", (t, want) => expect(isComplexExpression(t)).toBe(want));

  it("Bound binds calculated fields and variables as variables and keeps a total's binding", () => {
    const onTotal = { type: "field", binding: { type: "variable", variable: "TotalAmount" } };
    expect(toBound(report, onTotal).binding).toEqual({ type: "variable", variable: "TotalAmount" });
    const calc = { type: "field", binding: { type: "variable", variable: "Margin" } };
    const made = toStatic(calc);
    expect(made).toMatchObject({ binding: { type: "literal", literal: "Margin" }, text: "Margin" });
    expect(toBound(report, { ...calc, ...made }).binding).toEqual({ type: "field", field: "code" });
    expect(toBound({ calculatedFields: [{ name: "M" }] }, { type: "field" }).binding).toEqual({ type: "variable", variable: "M" });
  });

  it.each([
    ["$F{b}", "$F{b} + $F{a}"],
    ["", "$F{a}"],
    [' "" ', "$F{a}"],
  ])("inserting field a into %j gives %j", (expr, want) => expect(appendReference(expr, "$F{a}")).toBe(want));
});

describe("element sections", () => {
  it.each([
    ["1abc", EMBED_FORMAT],
    ["Abc", EMBED_FORMAT],
    ["a".repeat(65), EMBED_FORMAT],
    ["a".repeat(64), ""],
    ["a", ""],
    ["used", EMBED_DUPLICATE],
    ["", ""],
  ])("Embed ID %j", (text, msg) => expect(embedIdError(report, "e2", text)).toBe(msg));

  it("an element's own Embed ID is not a duplicate", () => expect(embedIdError(report, "e1", "used")).toBe(""));

  it.each([
    [{ type: "rectangle" }, 0, { width: 0, style: "none", color: "#000000" }],
    [{ type: "rectangle", border: { color: "#FF0000" } }, 3, { width: 3, style: "solid", color: "#FF0000" }],
    [{ type: "line" }, 0, { width: 1, style: "solid" }],
    [{ type: "line", foregroundColor: "#00FF00" }, -4, { width: 1, color: "#00FF00" }],
  ])("Line Width on %j (%j) gives %j", (el, v, border) => expect(lineWidth(el, v).border).toMatchObject(border));

  it.each([
    ["#FFFFFF", false, "#FFFFFF00"],
    ["#FFFFFF00", true, "#FFFFFF"],
    ["", true, "#FFFFFF"],
  ])("Fill Enabled on %j set %j stores %j", (bg, on, want) =>
    expect(fillEnabled({ backgroundColor: bg }, on)).toEqual({ fillEnabled: on, backgroundColor: want }));

  it.each([
    [{ type: "text" }, "width", 3, 8],
    [{ type: "line" }, "height", 0, 1],
    [{ type: "ellipse" }, "height", 2, 8],
    [{ type: "ellipse" }, "x", -3, -3],
  ] as const)("%j %s %j sends %j", (el, key, v, want) => expect(boundsValue(el, key, v)).toBe(want));

  it("null handling and border", () => {
    expect(nullTextPatch({ blankWhenNull: true }, "N/A")).toEqual({ nullText: "N/A", blankWhenNull: true });
    expect(nullTextPatch({}, "N/A")).toEqual({ nullText: "N/A", blankWhenNull: false });
    expect(nullTextPatch({}, " ")).toEqual({ nullText: " ", blankWhenNull: true });
    expect(nullTextPatch({ blankWhenNull: false }, "")).toEqual({ nullText: "", blankWhenNull: false });
    expect(borderPatch({ border: { width: 3, color: "#123456", style: "dashed" } }, "solid").border).toEqual({ width: 3, color: "#123456", style: "solid" });
    expect(borderPatch({}, "none").border).toEqual({ width: 0, color: "#000000", style: "none" });
  });
});

describe("rules", () => {
  const classOf = (f: string) => report.fields.find((x) => x.name === f)?.class ?? "";
  const save = (field: string, operator: string, value: string) =>
    buildRule({ ...draftOf(null, []), conditions: [{ field, operator, value, join: "AND" }], bold: true }, { styleEffects: true, rowScope: false, classOf }).conditions[0].value;

  it.each([
    ["amount", ">", "12.50", 12.5],
    ["amount", ">", "-3", -3],
    ["amount", ">", "1e3", "1e3"],
    ["amount", ">", "12,5", "12,5"],
    ["code", "=", " 007 ", "007"],
    ["amount", "contains", "0012", "0012"],
    ["amount", "startsWith", "01", "01"],
  ])("%s %s %j stores %j", (field, op, value, want) => expect(save(field, op, value)).toBe(want));

  it.each([
    [{ conditions: [{ field: "", operator: ">", value: "1", join: "AND" }] }, true, "Each condition needs a field"],
    [{ conditions: [{ field: "a", operator: "", value: "1", join: "AND" }] }, true, "Each condition needs an operator"],
    [{ conditions: [{ field: "a", operator: ">", value: " ", join: "AND" }] }, true, "Enter a value for each comparison"],
    [{ conditions: [{ field: "a", operator: "isNull", value: "", join: "AND" }] }, true, "Choose at least one formatting option"],
    [{ conditions: [{ field: "a", operator: "isNull", value: "", join: "AND" }] }, false, "Uncheck Visible to hide when the condition matches"],
    [{ conditions: [{ field: "a", operator: "isNull", value: "", join: "AND" }], visible: false }, false, ""],
  ])("checks %j (style effects %j)", (d, style, msg) => expect(checkRule({ ...draftOf(null, []), ...d } as any, style)).toBe(msg));

  it("summarises conditions and effects, and writes joins, scope and effects only where they apply", () => {
    const d = {
      ...draftOf(null, []),
      conditions: [
        { field: "a", operator: ">", value: "5", join: "OR" as const },
        { field: "b", operator: "isNull", value: "", join: "AND" as const },
      ],
      bold: true,
      backgroundColor: "#FF0000",
    };
    const rule = buildRule(d, { styleEffects: true, rowScope: true, classOf, id: "r1" });
    expect(rule).toEqual({
      id: "r1",
      conditions: [{ field: "a", operator: ">", value: 5, join: "or" }, { field: "b", operator: "isNull" }],
      visible: true,
      scope: "row",
      bold: true,
      backgroundColor: "#FF0000",
    });
    expect(ruleSummary(rule)).toBe("a > 5 (+1) → Bold, bg #FF0000, Row");
    const image = buildRule({ ...d, visible: false }, { styleEffects: false, rowScope: false, classOf, id: "r2" });
    expect(image).toEqual({ id: "r2", conditions: rule.conditions, visible: false });
    expect(ruleSummary(image)).toBe("a > 5 (+1) → Hidden");
  });
});

describe("number formats", () => {
  it.each([
    ["#,##0.00%", "123,456,789.00%"],
    ["0.00%", "123456789.00%"],
    ["dd.MM.yyyy", "03.08.2026"],
    ["MM/dd/yyyy HH:mm", "08/03/2026 13:00"],
    ["HH:mm:ss", "13:00:00"],
    ["0.00E0", "1.23E6"],
    ["$#,##0", "$1,234,568"],
    ["#,##0.0000", "1,234,567.8900"],
    ["0", "1234568"],
    ["", ""],
  ])("%j previews as %j", (p, want) => expect(formatPreview(p)).toBe(want));
});

describe("panels", () => {
  const sel = { report, selectedElementId: null, selectedElementIds: [] as string[], selectedGroupId: null, selectedBandId: null, selectedCalculatedFieldId: null, selectedVariableId: null };
  it.each([
    [{ report: null }, "none"],
    [{ selectedElementIds: ["e1", "e2"], selectedElementId: "e2" }, "multiple"],
    [{ selectedElementIds: ["e1"], selectedElementId: "e1" }, "element"],
    [{ selectedCalculatedFieldId: "c1", selectedVariableId: "v1" }, "calculated"],
    [{ selectedVariableId: "v1", selectedGroupId: "g1" }, "variable"],
    [{ selectedGroupId: "g1", selectedBandId: "b1" }, "group"],
    [{ selectedBandId: "b1" }, "band"],
    [{ selectedBandId: "gone" }, "page"],
  ])("%j shows the %s panel", (s, kind) => expect(choosePanel({ ...sel, ...s } as any).kind).toBe(kind));

  it.each([
    [{ width: 842, height: 595, orientation: "Landscape" }, "A4", false, "842 × 595 px · Landscape"],
    [{ width: 600, height: 800, orientation: "Portrait" }, "Letter", true, "600 × 800 px · Portrait"],
    [{ width: 613.4, height: 790.6 }, "Letter", false, "613 × 791 px · Portrait"],
  ])("page %j shows %s (custom %j)", (page, name, custom, line) => {
    expect(pageSizeChoice(page)).toEqual({ name, custom });
    expect(pageLine(page)).toBe(line);
  });

  it("band backgrounds", () => {
    expect(bandHeight(0)).toBe(1);
    expect(bandHeight(-5)).toBe(1);
    const dark = { id: "dark", bands: { detail: { background: "#1E1E1E" }, summary: { background: "#222", borderColor: "#333", borderWidth: 2 } } };
    expect(useThemeBackground({ type: "detail", backgroundColor: "#FFFFFF", borderColor: "#000", borderWidth: 1 }, true, dark)).toEqual({
      useThemeBackground: true, backgroundColor: "#1E1E1E", borderColor: "", borderWidth: 0,
    });
    expect(useThemeBackground({ type: "groupFooter" }, true, dark)).toMatchObject({ backgroundColor: "#222", borderWidth: 2 });
    expect(useThemeBackground({ type: "title" }, true, undefined)).toMatchObject({ backgroundColor: "#FFFFFF" });
    expect(useThemeBackground({ type: "detail" }, false, dark)).toEqual({ useThemeBackground: false });
    expect(transparentBackground({ backgroundColor: "#1A1A2E00" }, false)).toEqual({ useThemeBackground: false, backgroundColor: "#1A1A2E" });
    expect(bandTransparent({ backgroundColor: "#FF0000" })).toBe(false);
    expect(bandTransparent({ backgroundColor: "" })).toBe(true);
  });

  it("group column header", () => {
    expect(chooseRepeat("everyPage")).toEqual({ groupColumnHeaderRepeat: "everyPage", reprintHeaderOnEachPage: true });
    expect(showGroupColumnHeader({ groupColumnHeaderRepeat: "everyPage", hideColumnHeaderForMapOnly: false }, false)).toEqual({ showGroupColumnHeader: false });
    expect(showGroupColumnHeader({ hideColumnHeaderForMapOnly: false }, true)).toEqual({
      showGroupColumnHeader: true, groupColumnHeaderRepeat: "tabularContinuation",
      hideColumnHeaderIfNoDetail: true, hideColumnHeaderForMapOnly: false, hideColumnHeaderForChartOnly: true,
    });
  });

  it("totals: functions and the group a Current Group scope names", () => {
    expect([functionShown("Lowest"), functionShown(""), functionShown("StdDev"), functionSent("Maximum")]).toEqual(["Minimum", "Sum", "StdDev", "Highest"]);
    expect(scopeGroupId(report, { resetGroup: "zzz" })).toBe("g3");
    expect(scopeGroupId(report, { resetGroup: "A" })).toBe("g1");
  });

  it.each([
    ["java.lang.Short", "Decimal"],
    ["int", "Integer"],
    ["java.sql.Timestamp", "DateTime"],
    ["String", "Text"],
    ["java.time.LocalDate", "Date"],
  ])("builder type %s gives %s", (t, want) => expect(calcTypeFromJavaClass(t)).toBe(want));

  it("the calculated-field panel is changed only when one of its four values differs", () => {
    const f = report.calculatedFields[0];
    const d = calcDraftOf(f);
    expect(calcChanged(f, d)).toBe(false);
    expect(calcChanged(f, { ...d, mode: "java" })).toBe(true);
  });
});

describe("charts and tables", () => {
  it("a three-series bar chart made Pie keeps its first series and sets the legacy value", () => {
    const chart = { chartType: "bar", series: [1, 2, 3].map((i) => ({ id: "s" + i, valueExpression: "v" + i })) };
    expect(chartTypePatch(chart, "pie")).toEqual({ chartType: "pie", series: [chart.series[0]], valueExpression: "v1" });
    expect(chartTypePatch({ chartType: "horizontalBar" }, "line")).toEqual({ chartType: "line", orientation: "Vertical" });
    expect(chartTypePatch({}, "horizontalBar")).toEqual({ chartType: "horizontalBar", orientation: "Horizontal" });
  });

  it("the legacy value shows as one series", () => {
    const shown = seriesShown({ valueExpression: "amount" });
    expect(shown).toEqual([{ id: "legacy", name: "Series", valueExpression: "amount" }]);
    expect(seriesPatch([{ ...shown[0], name: "Renamed" }])).toEqual({ series: [{ id: "legacy", name: "Renamed", valueExpression: "amount" }], valueExpression: "amount" });
  });

  it.each([
    ["$V{ChartCount_Region}", true],
    ["__record_count__", true],
    ["$V{Count_All_x}", true],
    ["amount", false],
  ])("%j shows Count of records: %j", (v, want) => expect(isRecordCount(v)).toBe(want));

  it("Count of records needs a category", () => {
    const series = [{ id: "s", name: "", valueExpression: "" }];
    expect(chooseRecordCount({}, series, 0)).toEqual({ alert: "Set the Category field first, then choose Count of records." });
    expect(chooseRecordCount({ categoryExpression: "region" }, series, 0)).toEqual({ series: [{ id: "s", name: "Count of region", valueExpression: "__record_count__" }] });
  });

  it("scope defaults and the enclosing group", () => {
    const ft = report.elements.ft;
    expect(scopeOf(report, ft)).toBe("currentGroup");
    expect(groupLabel(enclosingGroup(report, ft))).toBe("region");
    expect(scopeOf(report, report.elements.e2)).toBe("entireReport");
    expect(groupLabel(enclosingGroup(report, report.elements.e2))).toBe("(no enclosing group)");
  });

  it("datasets: a missing one is reported, Custom Dataset takes the first offered one and its analysis scope", () => {
    expect(chartData(report, { datasetName: "gone" })).toEqual({ kind: "missing", name: "gone" });
    expect(customDatasetPatch(report, {})).toEqual({ datasetName: "ds1", datasetScope: "currentGroup" });
    expect(listDatasetPatch(report, "ds1")).toEqual({ datasetName: "ds1", datasetScope: "currentGroup" });
    expect(listDatasetPatch(report, "")).toEqual({ datasetName: "" });
  });

  it("widths and backgrounds", () => {
    expect([columnWidth(5), columnWidth(120)]).toEqual([20, 120]);
    expect([backgroundChoice("#1E1E1E"), backgroundChoice(""), backgroundChoice("#f5f5f5")]).toEqual(["custom", "#FFFFFF00", "#F5F5F5"]);
  });
});

describe("image, barcode and QR code", () => {
  it.each([
    [{ expression: "$P{logo}" }, "Parameter"],
    [{ binding: { type: "literal", literal: "HTTPS://x/a.png" } }, "URL"],
    [{ binding: { type: "literal", literal: "images/a.png" } }, "Static"],
    [{ expression: '"http://x/a.png"' }, "URL"],
    [{ expression: '""' }, "Static"],
    [{ expression: "$F{a} + 1" }, "Expression"],
    [{ imageSource: "Database" }, "Database"],
  ])("%j has the source %s", (el, want) => expect(imageSource(el)).toBe(want));

  it("source switches", () => {
    expect(switchImageSource(report, { binding: { type: "literal", literal: "https://h/a.png" } }, "Static")).toEqual({
      imageSource: "Static", binding: { type: "literal", literal: "https://h/a.png" }, expression: "",
    });
    expect(switchImageSource(report, {}, "Database").binding).toEqual({ type: "field", field: "photo" });
    expect(switchImageSource({ fields: [] }, {}, "Database").binding).toEqual({ type: "" });
    expect(switchImageSource(report, {}, "URL").binding).toEqual({ type: "literal", literal: "https://" });
    expect(switchCodeSource(report, { binding: { type: "field", field: "code" } }, "expression", false)).toEqual({ binding: { type: "" }, expression: "$F{code}" });
    expect(switchCodeSource(report, {}, "literal", true)).toEqual({ binding: { type: "literal", literal: "https://" }, expression: "" });
    expect(switchCodeSource(report, {}, "variable", false).binding).toEqual({ type: "variable", variable: "TotalAmount" });
  });

  it.each([
    [0, 1],
    [undefined, 1],
    [0.05, 0.1],
    [2.5, 2.5],
  ])("Module Width %j commits %j", (v, want) => expect(moduleWidth(v)).toBe(want));
});

describe("subreport, crosstab and list", () => {
  const reports = [
    { key: "main", name: "Main", isMain: true },
    { key: "live", name: "Live", relativePath: "reports/live.jasper" },
    { key: "gone", name: "Gone", broken: true },
  ];
  it("lists the live sibling and the missing one disabled", () => {
    expect(reportOptions(reports, "")).toEqual([
      { value: "live", label: "Live", disabled: false },
      { value: "gone", label: "Gone (missing)", disabled: true },
    ]);
    expect(reportOptions(reports, "gone")[1].disabled).toBe(false);
    expect(chooseReport(reports, {}, "live")).toEqual({ subreportReportKey: "live", subreportPath: "reports/live.jasper", name: "Live" });
    expect(chooseReport([], { name: "Old" }, "k")).toEqual({ subreportReportKey: "k", subreportPath: "reports/k.jasper", name: "k" });
    expect(chooseReport([], { name: "Old" }, "")).toEqual({ subreportReportKey: "", subreportPath: "", name: "Old" });
  });

  it("a second mapping to the same parameter replaces the first and comes last", () => {
    const one = addMapping([], "P", "field", "code");
    const two = addMapping([...one, { id: "x", subreportParameter: "Q", source: { type: "field", field: "a" } }], "P", "parameter", "Region");
    expect(two.map((m) => [m.subreportParameter, m.source])).toEqual([
      ["Q", { type: "field", field: "a" }],
      ["P", { type: "parameter", parameter: "Region" }],
    ]);
  });

  it("Show Total", () => {
    expect(showTotal({}, true)).toEqual({ showTotal: true, totalPosition: "End" });
    expect(showTotal({ totalPosition: "Start" }, true)).toEqual({ showTotal: true, totalPosition: "Start" });
    expect(showTotal({ totalPosition: "Start" }, false)).toEqual({ showTotal: false, totalPosition: "None" });
  });
});

describe("chart labels", () => {
  it("are offered on bar and pie charts only", () => {
    const takes = ["bar", "horizontalBar", "stackedBar", "pie", "line", "area", "scatter", undefined].map(chartTakesLabels);
    expect(takes).toEqual([true, true, true, true, false, false, false, true]);
  });
});

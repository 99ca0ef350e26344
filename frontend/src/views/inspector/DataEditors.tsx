import { useEffect, useState } from "react";
import { api } from "../../bridge/api";
import { CheckField, ColorField, Hint, NumberField, RadioGroup, Section, SelectField, TextField } from "../../kit/fields";
import { enclosingGroup, groupLabel, isGeometryField, newColumn, columnWidth, scopeOf } from "../../logic/inspector/chart";
import { addMapping, chooseReport, crosstabFont, groupField, listDatasetPatch, mappingSource, reportOptions, showTotal, shownOr } from "../../logic/inspector/editors";
import { swap } from "../../logic/inspector/rules";
import { store } from "../../store/store";
import { AddFieldSelect } from "./ChartSections";
import type { EditorProps } from "./common";
import { NumberFormatPicker } from "./NumberFormatPicker";
import { patternKindOf } from "../../logic/inspector/patterns";

const SCOPES = [
  { value: "entireReport", label: "Entire Report" },
  { value: "currentGroup", label: "Current Group" },
  { value: "currentPage", label: "Current Page" },
];

const safeList = async (call: () => Promise<any>) => {
  try {
    const v = await call();
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
};

export function SubreportEditor({ el, report, commit }: EditorProps) {
  const [reports, setReports] = useState<any[]>([]);
  const [params, setParams] = useState<any[]>([]);
  const [kind, setKind] = useState<"field" | "parameter">("field");
  const [main, setMain] = useState("");
  const [target, setTarget] = useState("");
  const key = String(el.subreportReportKey ?? "");
  useEffect(() => {
    let live = true;
    safeList(() => api.listProjectReports()).then((r) => live && setReports(r));
    return () => {
      live = false;
    };
  }, [el.id]);
  useEffect(() => {
    let live = true;
    if (!key) setParams([]);
    else safeList(() => api.getProjectReportParameters(key)).then((p) => live && setParams(p));
    return () => {
      live = false;
    };
  }, [key]);
  const options = reportOptions(reports, key);
  const ds = el.subreportDataSource || "same";
  const mappings: any[] = el.subreportParameters ?? [];
  const mainNames = (kind === "field" ? report.fields ?? [] : report.parameters ?? []).map((x: any) => x.name);
  return (
    <>
      <Section title="Subreport">
        <SelectField label="Report" testId="subreport-report" value={key} options={[{ value: "", label: "Select report…" }, ...options]}
          onCommit={(k) => commit((l) => chooseReport(reports, l, k))} />
        <div className="insp-path" title={el.subreportPath ?? ""}>{el.subreportPath ?? ""}</div>
      </Section>
      <Section title="Data Source">
        <RadioGroup name={"sds-" + el.id} value={ds}
          options={[{ value: "same", label: "Same Data Source" }, { value: "newQuery", label: "New Query" }, { value: "collection", label: "Collection" }, { value: "empty", label: "Empty Data Source" }]}
          onCommit={(subreportDataSource) => commit({ subreportDataSource })} />
        {ds === "collection" && (
          <>
            <SelectField label="Collection type" value={el.subreportCollectionKind ?? ""}
              options={[{ value: "", label: "Collection type…" }, { value: "bean", label: "Bean Collection" }, { value: "json", label: "JSON Collection" }, { value: "tableDataset", label: "Table Dataset" }]}
              onCommit={(subreportCollectionKind) => commit({ subreportCollectionKind })} />
            <TextField label="Collection expression (advanced)" value={el.subreportCollectionExpr} onCommit={(subreportCollectionExpr) => commit({ subreportCollectionExpr })} />
          </>
        )}
      </Section>
      {(ds === "same" || ds === "newQuery") && (
        <Section title="Connection">
          <RadioGroup name={"scn-" + el.id} value={el.subreportConnection || "main"}
            options={[{ value: "main", label: "Use Main Report Connection" }, { value: "custom", label: "Custom Connection" }]}
            onCommit={(subreportConnection) => commit({ subreportConnection })} />
          {el.subreportConnection === "custom" && (
            <TextField label="Connection expression" value={el.subreportConnectionExpr} onCommit={(subreportConnectionExpr) => commit({ subreportConnectionExpr })} />
          )}
        </Section>
      )}
      <Section title="Parameters">
        {mappings.length === 0 && <Hint>No parameter mappings</Hint>}
        {mappings.map((m) => (
          <div key={m.id} className="fld-row" data-testid="mapping">
            <span>{mappingSource(m)} ↓ {m.subreportParameter}</span>
            <button type="button" className="fld-btn" onClick={() => commit((l) => ({ subreportParameters: (l.subreportParameters ?? []).filter((x: any) => x.id !== m.id) }))}>×</button>
          </div>
        ))}
        <div className="insp-box">
          <SelectField label="Add mapping" value={kind} options={[{ value: "field", label: "Field" }, { value: "parameter", label: "Parameter" }]}
            onCommit={(k) => {
              setKind(k as "field" | "parameter");
              setMain("");
            }} />
          <SelectField label="Main" testId="mapping-main" value={main} options={[{ value: "", label: "Main…" }, ...mainNames.map((n: string) => ({ value: n, label: n }))]} onCommit={setMain} />
          <span>↓</span>
          <SelectField label="Subreport parameter" testId="mapping-target" value={target}
            options={[{ value: "", label: "Subreport parameter…" }, ...params.map((p) => ({ value: p.name, label: p.name }))]} onCommit={setTarget} />
          <button type="button" className="fld-btn" data-testid="mapping-add" disabled={!main || !target} onClick={() => {
            const [t, k, n] = [target, kind, main];
            setMain("");
            setTarget("");
            return commit((l) => ({ subreportParameters: addMapping(l.subreportParameters, t, k, n) }));
          }}>Add Mapping</button>
        </div>
      </Section>
      <Section title="Layout">
        <CheckField label="Stretch with Overflow" checked={!!el.stretchWithOverflow} onCommit={(stretchWithOverflow) => commit({ stretchWithOverflow })} />
        <CheckField label="Keep Together" checked={!!el.keepTogether} onCommit={(keepTogether) => commit({ keepTogether })} />
        <CheckField label="Print Repeated Values" checked={el.printRepeatedValues !== false} onCommit={(printRepeatedValues) => commit({ printRepeatedValues })} />
        <CheckField label="Remove Blank Space" checked={!!el.removeLineWhenBlank} onCommit={(removeLineWhenBlank) => commit({ removeLineWhenBlank })} />
      </Section>
    </>
  );
}

const STYLE_BOXES: [string, string][] = [
  ["Corner", "crosstabCornerStyle"],
  ["Row Header", "crosstabRowHeaderStyle"],
  ["Column Header", "crosstabColumnHeaderStyle"],
  ["Measure", "crosstabMeasureStyle"],
  ["Total", "crosstabTotalStyle"],
  ["Grand Total", "crosstabGrandTotalStyle"],
];

const categoryNames = (report: any) => [
  ...(report.fields ?? []).filter((f: any) => !isGeometryField(f)).map((f: any) => f.name),
  ...(report.calculatedFields ?? []).map((f: any) => f.name),
];

export function CrosstabEditor({ el, report, commit }: EditorProps) {
  const names = categoryNames(report);
  const groupList = (listKey: "crosstabRowGroups" | "crosstabColumnGroups", sizeKey: "headerWidth" | "headerHeight", sizeLabel: string, fallback: number) => {
    const groups: any[] = el[listKey] ?? [];
    const set = (i: number, keys: object) => commit((l) => ({ [listKey]: (l[listKey] ?? []).map((g: any, j: number) => (j === i ? { ...g, ...keys } : g)) }));
    if (!groups.length) return <Hint>{listKey === "crosstabRowGroups" ? "No row groups" : "No column groups"}</Hint>;
    return groups.map((g, i) => (
      <div key={g.id ?? i} className="insp-box">
        <div className="fld-label">{g.name || g.field}</div>
        <SelectField label="Field" value={g.field ?? ""} options={[...new Set([g.field ?? "", ...names])].map((n) => ({ value: n, label: n || "—" }))}
          onCommit={(n) => set(i, groupField(n))} />
        <NumberField label={sizeLabel} value={shownOr(g[sizeKey], fallback)} onCommit={(v) => set(i, { [sizeKey]: v })} />
        <CheckField label="Show Total" checked={!!g.showTotal} onCommit={(on) => set(i, showTotal(g, on))} />
      </div>
    ));
  };
  const measures: any[] = el.crosstabMeasures ?? [];
  return (
    <>
      <Section title="Crosstab">
        <button type="button" className="fld-btn" onClick={() => store.setState({ crosstabWizardOpen: true })}>Edit Crosstab…</button>
        <Hint>Dataset: Current Report Dataset</Hint>
      </Section>
      <Section title="Row Groups">{groupList("crosstabRowGroups", "headerWidth", "Header Width", 90)}</Section>
      <Section title="Column Groups">{groupList("crosstabColumnGroups", "headerHeight", "Header Height", 24)}</Section>
      <Section title="Measures">
        {!measures.length && <Hint>No measures</Hint>}
        {measures.map((m, i) => (
          <div key={m.id ?? i} className="insp-box">
            <div className="fld-label">{m.displayLabel || m.name}</div>
            <div className="fld-hint">{m.calculation} · {m.field}</div>
            <NumberFormatPicker compact kind="number" pattern={m.formatPattern}
              onChange={(formatPattern) => commit((l) => ({ crosstabMeasures: (l.crosstabMeasures ?? []).map((x: any, j: number) => (j === i ? { ...x, formatPattern } : x)) }))} />
          </div>
        ))}
        {measures.length > 1 && (
          <SelectField label="Measures Layout" value={el.crosstabMeasuresLayout || "columns"} options={[{ value: "columns", label: "As columns" }, { value: "rows", label: "As rows" }]}
            onCommit={(crosstabMeasuresLayout) => commit({ crosstabMeasuresLayout })} />
        )}
      </Section>
      <Section title="Totals">
        <CheckField label="Show row totals" checked={!!el.crosstabShowRowTotals} onCommit={(v) => commit({ crosstabShowRowTotals: v })} />
        <CheckField label="Show column totals" checked={!!el.crosstabShowColumnTotals} onCommit={(v) => commit({ crosstabShowColumnTotals: v })} />
        <CheckField label="Show grand total" checked={!!el.crosstabShowGrandTotal} onCommit={(v) => commit({ crosstabShowGrandTotal: v })} />
        <TextField label="Grand Total Label" value={el.crosstabGrandTotalLabel || "Grand Total"} onCommit={(v) => commit({ crosstabGrandTotalLabel: v })} />
      </Section>
      <Section title="Layout">
        <CheckField label="Repeat row headers" checked={el.crosstabRepeatRowHeaders !== false} onCommit={(v) => commit({ crosstabRepeatRowHeaders: v })} />
        <CheckField label="Repeat column headers" checked={el.crosstabRepeatColumnHeaders !== false} onCommit={(v) => commit({ crosstabRepeatColumnHeaders: v })} />
        <CheckField label="Ignore width" checked={!!el.crosstabIgnoreWidth} onCommit={(v) => commit({ crosstabIgnoreWidth: v })} />
        <NumberField label="Column break offset" value={el.crosstabColumnBreakOffset ?? 10} onCommit={(v) => commit({ crosstabColumnBreakOffset: v })} />
        <NumberField label="Cell width" value={shownOr(el.crosstabCellWidth, 80)} onCommit={(v) => commit({ crosstabCellWidth: v })} />
        <NumberField label="Cell height" value={shownOr(el.crosstabCellHeight, 20)} onCommit={(v) => commit({ crosstabCellHeight: v })} />
      </Section>
      <Section title="Style">
        {STYLE_BOXES.map(([label, key]) => {
          const s = el[key] ?? {};
          const set = (keys: object) => commit((l) => ({ [key]: { ...(l[key] ?? {}), ...keys } }));
          const font = (k: string, v: unknown) => commit((l) => ({ [key]: crosstabFont(l[key], k, v) }));
          return (
            <div key={key} className="insp-box">
              <div className="fld-label">{label}</div>
              <ColorField label="Background" value={s.backgroundColor} fallback="#FFFFFF" onCommit={(backgroundColor) => set({ backgroundColor })} />
              <ColorField label="Text" value={s.foregroundColor} onCommit={(foregroundColor) => set({ foregroundColor })} />
              <NumberField label="Font Size" value={s.font?.size ?? 10} onCommit={(v) => font("size", v)} />
              <CheckField label="Bold" checked={!!s.font?.bold} onCommit={(v) => font("bold", v)} />
            </div>
          );
        })}
      </Section>
    </>
  );
}

function ScopeBox({ el, report }: { el: any; report: any }) {
  return scopeOf(report, el) === "currentGroup" ? <div className="insp-box" data-testid="scope-group">Group: {groupLabel(enclosingGroup(report, el))}</div> : null;
}

export function FrequencyEditor({ el, report, commit }: EditorProps) {
  return (
    <>
      <Section title="Frequency Table">
        <button type="button" className="fld-btn" onClick={() => store.setState({ frequencyTableWizardOpen: true })}>Open Wizard…</button>
        <TextField label="Title" value={el.title} onCommit={(title) => commit({ title })} />
        <SelectField label="Category Field" value={el.categoryExpression ?? ""}
          options={[{ value: "", label: "—" }, ...categoryNames(report).map((n) => ({ value: n, label: n }))]}
          onCommit={(categoryExpression) => commit({ categoryExpression })} />
      </Section>
      <Section title="Dataset">
        <RadioGroup name={"fds-" + el.id} value="current" options={[{ value: "current", label: "Current Report Dataset" }, { value: "custom", label: "Custom Dataset", disabled: true }]}
          onCommit={() => undefined} />
        <RadioGroup label="Scope" name={"fsc-" + el.id} value={scopeOf(report, el)} options={SCOPES} onCommit={(datasetScope) => commit({ datasetScope })} />
        <ScopeBox el={el} report={report} />
      </Section>
      <Section title="Aggregation">
        <SelectField label="Aggregation" value={el.frequencyAggregation || "Count"} options={[{ value: "Count", label: "Count" }, { value: "DistinctCount", label: "Count Distinct" }]}
          onCommit={(frequencyAggregation) => commit({ frequencyAggregation })} />
        <SelectField label="Sort" value={el.frequencySort || "countDesc"}
          options={[{ value: "categoryAsc", label: "Category Ascending" }, { value: "categoryDesc", label: "Category Descending" }, { value: "countAsc", label: "Count Ascending" }, { value: "countDesc", label: "Count Descending" }]}
          onCommit={(frequencySort) => commit({ frequencySort })} />
      </Section>
      <Section title="Show">
        <CheckField label="Count" checked={el.frequencyShowCount !== false} onCommit={(v) => commit({ frequencyShowCount: v })} />
        <CheckField label="Percentage" checked={el.frequencyShowPercent !== false} onCommit={(v) => commit({ frequencyShowPercent: v })} />
        <CheckField label="Running Total" checked={!!el.frequencyShowRunningTotal} onCommit={(v) => commit({ frequencyShowRunningTotal: v })} />
        <CheckField label="Bar Indicator" checked={!!el.frequencyShowBar} onCommit={(v) => commit({ frequencyShowBar: v })} />
        <CheckField label="Show Grand Total" checked={el.frequencyShowGrandTotal !== false} onCommit={(v) => commit({ frequencyShowGrandTotal: v })} />
        {el.frequencyShowGrandTotal !== false && (
          <TextField label="Grand Total Label" value={el.frequencyGrandTotalLabel || "Total"} onCommit={(v) => commit({ frequencyGrandTotalLabel: v })} />
        )}
      </Section>
      <Section title="Appearance">
        <CheckField label="Show Grid" checked={!!el.showGrid} onCommit={(showGrid) => commit({ showGrid })} />
        <CheckField label="Alternating Rows" checked={!!el.alternatingRows} onCommit={(alternatingRows) => commit({ alternatingRows })} />
      </Section>
    </>
  );
}

export function ListEditor({ el, report, commit }: EditorProps) {
  const cols: any[] = el.columns ?? [];
  const setCols = (columns: any[]) => commit({ columns });
  const setCol = (i: number, keys: object) => commit((l) => ({ columns: (l.columns ?? []).map((c: any, j: number) => (j === i ? { ...c, ...keys } : c)) }));
  const datasets: any[] = report.datasets ?? [];
  return (
    <>
      <Section title="List">
        <SelectField label="Print Order" value={el.listPrintOrder || "Vertical"} options={["Vertical", "Horizontal"]} onCommit={(listPrintOrder) => commit({ listPrintOrder })} />
        <NumberField label="Header Height" value={shownOr(el.headerHeight, 20)} onCommit={(headerHeight) => commit({ headerHeight })} />
        <NumberField label="Row Height" value={el.rowHeight ?? 18} onCommit={(rowHeight) => commit({ rowHeight })} />
        <CheckField label="Ignore Width" checked={!!el.listIgnoreWidth} onCommit={(listIgnoreWidth) => commit({ listIgnoreWidth })} />
        <CheckField label="Grid" checked={!!el.showGrid} onCommit={(showGrid) => commit({ showGrid })} />
        <CheckField label="Alternating Rows" checked={!!el.alternatingRows} onCommit={(alternatingRows) => commit({ alternatingRows })} />
        {el.alternatingRows && <ColorField label="Alternate Color" value={el.alternateColor} fallback="#F5F7FA" onCommit={(alternateColor) => commit({ alternateColor })} />}
        <SelectField label="Dataset Scope" value={scopeOf(report, el)} options={SCOPES} onCommit={(datasetScope) => commit({ datasetScope })} />
        {datasets.length ? (
          <>
            <SelectField label="Dataset Name" value={el.datasetName ?? ""}
              options={[{ value: "", label: "Main query (auto)" }, ...datasets.map((d) => ({ value: d.name, label: d.name }))]}
              onCommit={(name) => commit(listDatasetPatch(report, name))} />
            <Hint>Select an Analysis Builder dataset, or Main query (auto).</Hint>
          </>
        ) : (
          <>
            <TextField label="Dataset Name" value={el.datasetName} onCommit={(datasetName) => commit({ datasetName })} />
            <Hint>Leave blank to auto-generate a subDataset from the report query.</Hint>
          </>
        )}
      </Section>
      <Section title="Columns">
        {cols.map((c, i) => (
          <div key={c.id ?? i} className="insp-box">
            <TextField label="Header" value={c.header} onCommit={(header) => setCol(i, { header })} />
            <TextField label="Field Name" value={c.fieldName} onCommit={(fieldName) => setCol(i, { fieldName })} />
            <NumberField label="Width" testId="list-column-width" value={c.width} onCommit={(v) => setCol(i, { width: columnWidth(v) })} />
            <NumberFormatPicker compact kind={patternKindOf(report, c.fieldName)} pattern={c.pattern} onChange={(pattern) => setCol(i, { pattern })} />
            <div className="fld-buttons">
              <button type="button" className="fld-btn" disabled={i === 0} onClick={() => setCols(swap(cols, i, i - 1))}>↑</button>
              <button type="button" className="fld-btn" disabled={i === cols.length - 1} onClick={() => setCols(swap(cols, i, i + 1))}>↓</button>
              <button type="button" className="fld-btn danger" onClick={() => setCols(cols.filter((_, j) => j !== i))}>Delete</button>
            </div>
          </div>
        ))}
        <AddFieldSelect label="Add Column" report={report} onPick={(name) => commit((l) => ({ columns: [...(l.columns ?? []), newColumn(name)] }))} />
      </Section>
    </>
  );
}

import { useState } from "react";
import { CheckField, ColorField, ExpressionField, Hint, NumberField, RadioGroup, Section, SelectField, TextField } from "../../kit/fields";
import { fieldList } from "../../logic/inspector/binding";
import { fieldDataType } from "../../logic/expressions/check";
import { store } from "../../store/store";
import {
  backgroundChoice, builderStart, builderStored, CHART_BACKGROUNDS, CHART_TYPES, chartData, chartTakesLabels, chartTypePatch, chooseDataset, chooseRecordCount,
  columnWidth, customDatasetPatch, datasetsOffered, enclosingGroup, groupLabel, isGeometryField, isRecordCount, newColumn, newSeries, PALETTES,
  RECORD_COUNT, scopeOf, valueNames, seriesName, seriesPatch, seriesShown, setSeriesValue,
} from "../../logic/inspector/chart";
import { swap } from "../../logic/inspector/rules";
import type { EditorProps } from "./common";
import { RuleList } from "./RuleList";

export function TableSection({ el, report, commit }: EditorProps) {
  const cols: any[] = el.columns ?? [];
  const setCols = (columns: any[]) => commit({ columns });
  const setCol = (i: number, keys: object) => commit((l) => ({ columns: (l.columns ?? []).map((c: any, j: number) => (j === i ? { ...c, ...keys } : c)) }));
  const names = fieldList(report);
  return (
    <Section title="Table">
      <NumberField label="Header Height" value={el.headerHeight ?? 20} onCommit={(headerHeight) => commit({ headerHeight })} />
      <NumberField label="Row Height" value={el.rowHeight ?? 18} onCommit={(rowHeight) => commit({ rowHeight })} />
      <CheckField label="Grid" checked={!!el.showGrid} onCommit={(showGrid) => commit({ showGrid })} />
      <CheckField label="Alternating Rows" checked={!!el.alternatingRows} onCommit={(alternatingRows) => commit({ alternatingRows })} />
      {el.alternatingRows && <ColorField label="Alternate Color" value={el.alternateColor} fallback="#F5F7FA" onCommit={(alternateColor) => commit({ alternateColor })} />}
      <CheckField label="Footer" checked={!!el.showFooter} onCommit={(showFooter) => commit({ showFooter })} />
      <span className="fld-label">Columns</span>
      {cols.map((c, i) => (
        <div key={c.id ?? i} className="insp-box">
          <TextField label="Header" value={c.header} onCommit={(header) => setCol(i, { header })} />
          <NumberField label="Width" value={c.width} onCommit={(v) => setCol(i, { width: columnWidth(v) })} />
          <div className="fld-buttons">
            <button type="button" className="fld-btn" disabled={i === 0} onClick={() => setCols(swap(cols, i, i - 1))}>↑</button>
            <button type="button" className="fld-btn" disabled={i === cols.length - 1} onClick={() => setCols(swap(cols, i, i + 1))}>↓</button>
            <button type="button" className="fld-btn danger" onClick={() => setCols(cols.filter((_, j) => j !== i))}>Delete</button>
          </div>
          {el.showFooter && (
            <CheckField label="Total" checked={!!c.total} onCommit={(total) => setCol(i, { total, totalCalc: c.totalCalc || "Sum" })} />
          )}
          <span className="fld-label">Cell Conditional Formatting</span>
          <RuleList rules={c.conditionalFormatting} names={names} styleEffects rowScope={false} report={report}
            onChange={(conditionalFormatting) => setCol(i, { conditionalFormatting })} />
        </div>
      ))}
      <AddFieldSelect label="Add Column" report={report} onPick={(name) => commit((l) => ({ columns: [...(l.columns ?? []), newColumn(name)] }))} />
    </Section>
  );
}

// A choice headed "Select field…" of the report's non-geometry fields; it returns to its heading.
export function AddFieldSelect({ label, report, onPick }: { label: string; report: any; onPick: (name: string) => unknown }) {
  const fields = (report.fields ?? []).filter((f: any) => !isGeometryField(f));
  return (
    <SelectField label={label} value="" options={[{ value: "", label: "Select field…" }, ...fields.map((f: any) => ({ value: f.name, label: f.name }))]}
      onCommit={(v) => (v ? onPick(v) : undefined)} />
  );
}

export function ChartSections({ el, report, commit }: EditorProps) {
  const data = chartData(report, el);
  const offered = datasetsOffered(report);
  const scope = scopeOf(report, el);
  const radio = data.kind === "report" ? scope : "custom";
  const series = seriesShown(el);
  const names = valueNames(report, el);
  const dataFields = data.kind === "dataset"
    ? (data.dataset.fields ?? []).filter((f: any) => f?.name).map((f: any) => ({ name: String(f.name), dataType: fieldDataType(f), className: String(f.class ?? "") || "java.lang.String" }))
    : undefined;
  const openBuilder = store.getState().openExpressionBuilder;
  const setSeries = (list: any[]) => commit(seriesPatch(list));
  const [customBg, setCustomBg] = useState(false);
  const bg = backgroundChoice(el.backgroundColor);
  const pie = el.chartType === "pie";
  return (
    <>
      <Section title="Chart">
        <ExpressionField label="Title" title="Chart Title Expression" placeholder="Sales by Region" value={el.title} onCommit={(title) => commit({ title })} />
        <ExpressionField label="Subtitle" title="Chart Subtitle Expression" value={el.subtitle} onCommit={(subtitle) => commit({ subtitle })} />
        <SelectField label="Type" value={el.chartType || "bar"} options={CHART_TYPES.map(([value, label]) => ({ value, label }))}
          onCommit={(t) => commit((l) => chartTypePatch(l, t))} />
        <SelectField label="Palette" value={el.palette || "default"} options={PALETTES.map(([value, label]) => ({ value, label }))} onCommit={(palette) => commit({ palette })} />
      </Section>
      <Section title="Dataset Scope">
        <RadioGroup name={"scope-" + el.id} value={radio}
          options={[
            { value: "entireReport", label: "Entire Report" },
            { value: "currentGroup", label: "Current Group" },
            { value: "currentPage", label: "Current Page" },
            { value: "custom", label: "Custom Dataset", disabled: !offered.length && data.kind === "report" },
          ]}
          onCommit={(v) => commit((l) => (v === "custom" ? customDatasetPatch(report, l) : { datasetScope: v, datasetName: "" }))} />
        {data.kind !== "report" && offered.length > 0 && (
          <SelectField label="Dataset Name" value={data.kind === "dataset" ? el.datasetName : ""}
            options={[...(data.kind === "missing" ? [{ value: "", label: "Select a dataset" }] : []), ...offered.map((d) => ({ value: d.name, label: d.name }))]}
            onCommit={(name) => (name ? commit(chooseDataset(report, name)) : undefined)} />
        )}
        {data.kind === "missing" && (
          <div className="insp-amber">Dataset "{data.name}" is not in this report. Choose another dataset or Entire Report. Export will not reference a missing dataset.</div>
        )}
        {data.kind === "dataset" && <Hint>Chart fields come from {data.dataset.name}.</Hint>}
        {data.kind === "report" && scope === "currentGroup" && <Hint>Group: {groupLabel(enclosingGroup(report, el))}</Hint>}
      </Section>
      <Section title="Series">
        {series.map((s, i) => (
          <div key={s.id ?? i} className="insp-box">
            <div className="fld-label">Series {i + 1}</div>
            <TextField label="Name" value={s.name} onCommit={(name) => setSeries(series.map((x, j) => (j === i ? { ...x, name } : x)))} />
            <div className="fld-expr-head">
              <span className="fld-label">Value</span>
              <button type="button" className="fld-link" onClick={() => openBuilder({
                value: builderStart(s.valueExpression), title: "Chart Series " + (i + 1) + " Value", expectedType: "number", dialect: "jasper", fields: dataFields,
                onApply: (r) => setSeries(setSeriesValue(series, i, builderStored(r.expression))),
              })}>Expression Builder…</button>
            </div>
            <SelectField label="Value" value={isRecordCount(s.valueExpression) ? RECORD_COUNT : s.valueExpression ?? ""}
              options={[{ value: "", label: "—" }, ...(data.kind === "report" ? [{ value: RECORD_COUNT, label: "Count of records" }] : []),
                ...withCurrent(names, s.valueExpression).map((n) => ({ value: n, label: n }))]}
              onCommit={(v) => {
                if (v === RECORD_COUNT) {
                  const r = chooseRecordCount(el, series, i);
                  if ("alert" in r) return window.alert(r.alert);
                  return setSeries(r.series);
                }
                return setSeries(series.map((x, j) => (j === i ? { ...x, valueExpression: v, name: seriesName(x, v, i + 1) } : x)));
              }} />
            <SelectField label="Type" value={s.chartType ?? ""}
              options={[{ value: "", label: "Default (" + (el.chartType || "bar") + ")" }, { value: "bar", label: "Bar" }, { value: "line", label: "Line" },
                { value: "area", label: "Area" }, { value: "stackedBar", label: "Stacked Bar" }]}
              onCommit={(t) => setSeries(series.map((x, j) => (j === i ? { ...x, chartType: t || undefined } : x)))} />
            <CheckField label="Secondary axis (overlay)" checked={!!s.secondaryAxis} onCommit={(v) => setSeries(series.map((x, j) => (j === i ? { ...x, secondaryAxis: v } : x)))} />
            <div className="fld-row">
              <ColorField label="Color" value={s.color} fallback="#4C78A8" title={s.color || "Palette / auto"}
                onCommit={(color) => setSeries(series.map((x, j) => (j === i ? { ...x, color } : x)))} />
              <button type="button" className="fld-btn" disabled={!s.color} onClick={() => setSeries(series.map((x, j) => (j === i ? { ...x, color: "" } : x)))}>Auto</button>
            </div>
            <div className="fld-buttons">
              <button type="button" className="fld-btn" disabled={i === 0} onClick={() => setSeries(swap(series, i, i - 1))}>↑</button>
              <button type="button" className="fld-btn" disabled={i === series.length - 1} onClick={() => setSeries(swap(series, i, i + 1))}>↓</button>
              <button type="button" className="fld-btn" disabled={series.length <= 1} onClick={() => setSeries(series.filter((_, j) => j !== i))}>Remove</button>
            </div>
          </div>
        ))}
        {pie && series.length >= 1 ? (
          <Hint>Pie charts use a single value series.</Hint>
        ) : (
          <button type="button" className="fld-btn" onClick={() => setSeries([...series, newSeries(series)])}>+ Add Series</button>
        )}
        {!pie && series.length > 1 && <Hint>Set a series Type to Line (or Area) to overlay it on a bar chart. Use Secondary axis when scales differ.</Hint>}
      </Section>
      <Section title="Appearance">
        <ColorField label="Foreground" value={el.foregroundColor} onCommit={(foregroundColor) => commit({ foregroundColor })} />
        <SelectField label="Background" value={customBg ? "custom" : bg}
          options={[...CHART_BACKGROUNDS.map(([value, label]) => ({ value, label })), { value: "custom", label: "Custom…" }]}
          onCommit={(v) => {
            setCustomBg(v === "custom");
            return v === "custom" ? undefined : commit({ backgroundColor: v });
          }} />
        {(customBg || bg === "custom") && (
          <ColorField label="Custom Color" value={bg === "custom" ? el.backgroundColor : "#FFFFFF"} onCommit={(backgroundColor) => commit({ backgroundColor })} />
        )}
      </Section>
      <Section title="Legend">
        <CheckField label="Show Legend" checked={!!el.showLegend} onCommit={(showLegend) => commit({ showLegend })} />
      </Section>
      <Section title="Axes">
        <div className="fld-expr-head">
          <span className="fld-label">Category</span>
          <button type="button" className="fld-link" onClick={() => openBuilder({
            value: builderStart(el.categoryExpression), title: "Chart Category Expression", expectedType: "any", dialect: "jasper", fields: dataFields,
            onApply: (r) => commit({ categoryExpression: builderStored(r.expression) }),
          })}>Expression Builder…</button>
        </div>
        <SelectField label="Category" value={el.categoryExpression ?? ""}
          options={[{ value: "", label: "—" }, ...withCurrent(names, el.categoryExpression).map((n) => ({ value: n, label: n }))]}
          onCommit={(categoryExpression) => commit({ categoryExpression })} />
        <SelectField label="Orientation" value={el.orientation || "Vertical"} options={["Vertical", "Horizontal"]} onCommit={(orientation) => commit({ orientation })} />
        <CheckField label="Grid" checked={!!el.showGrid} onCommit={(showGrid) => commit({ showGrid })} />
        <CheckField label="Labels" testId="chart-labels" checked={!!el.showLabels && chartTakesLabels(el.chartType)} disabled={!chartTakesLabels(el.chartType)}
          onCommit={(showLabels) => commit({ showLabels })} />
      </Section>
    </>
  );
}

// A stored value that is no offered name is still shown as it is.
const withCurrent = (names: string[], v: unknown) => {
  const s = String(v ?? "");
  return s && s !== RECORD_COUNT && !isRecordCount(s) && !names.includes(s) ? [...names, s] : names;
};

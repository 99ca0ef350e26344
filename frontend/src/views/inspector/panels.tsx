import { useEffect, useState } from "react";
import {
  CheckField, ColorField, ExpressionField, Hint, NumberField, RadioGroup, Section, SelectField, TextField,
} from "../../kit/fields";
import {
  bandHeight, bandTransparent, calcChanged, calcDraftOf, calcToSave, chooseRepeat, currentTheme, functionSent, functionShown,
  FUNCTIONS, groupsInOrder, labelElementOf, pageLine, pageSizeChoice, repeatShown, scopeGroupId,
  showGroupColumnHeader, transparentBackground, useThemeBackground, valueElementOf, type CalcDraft,
} from "../../logic/inspector/panels";
import { errorText } from "../../store/report";
import { CALC_RESULT_TYPES, calcTypeFromJavaClass } from "../../logic/expressions/check";
import type { BuilderResult } from "../../logic/expressions/builder";
import { reportFailure, useDesigner } from "../../store/store";
import { NumberFormatPicker } from "./NumberFormatPicker";
import { openAggregateWizard, openCalculatedFieldDialog, openTotalWizard, quiet, st } from "./common";
import { fittedBand } from "../../logic/inspector/fit";

const ALIGN: [string, string][] = [
  ["Align Left", "left"],
  ["Align Right", "right"],
  ["Align Top", "top"],
  ["Align Bottom", "bottom"],
  ["Center Horizontally", "centerH"],
  ["Center Vertically", "centerV"],
  ["Same Width", "sameWidth"],
  ["Same Height", "sameHeight"],
];

export function MultiPanel() {
  const align = (mode: string) => {
    const fn = (st() as any).alignSelected;
    if (typeof fn === "function") Promise.resolve(fn(mode)).catch(reportFailure);
  };
  return (
    <Section title="Align Objects">
      <div className="insp-grid2">
        {ALIGN.map(([label, mode]) => (
          <button key={mode} type="button" className="fld-btn" onClick={() => align(mode)}>{label}</button>
        ))}
      </div>
    </Section>
  );
}

export function PagePanel({ report }: { report: any }) {
  const size = pageSizeChoice(report.page);
  return (
    <Section title="Page">
      <SelectField label="Size" value={size.name} options={["Letter", "A4"]} onCommit={(v) => quiet(st().applyPageSizeQueued(v))} />
      <div className="fld-hint" data-testid="page-line">{pageLine(report.page)}</div>
      <Hint>Select an object or group to edit its properties.</Hint>
    </Section>
  );
}

export function BandPanel({ band, report }: { band: any; report: any }) {
  const themes = useDesigner((s) => s.themes);
  const themeId = useDesigner((s) => s.currentThemeId);
  useEffect(() => {
    if (!themes.length) st().loadThemes().catch(reportFailure);
  }, [band.id, themes.length]);
  const patch = (keys: Record<string, unknown>) => quiet(st().patchBand(band.id, keys));
  const theme = currentTheme(themes, themeId);
  return (
    <>
      <Section title="Band">
        <NumberField label="Height" value={band.height} testId="band-height" onCommit={(v) => quiet(st().patchBand(band.id, (l) => fittedBand(st().report, l, bandHeight(v))))} />
        <CheckField label="Use Theme Background" testId="band-use-theme" checked={band.useThemeBackground !== false}
          onCommit={(on) => patch(useThemeBackground(band, on, theme))} />
        <CheckField label="Transparent Background" checked={bandTransparent(band)} onCommit={(on) => patch(transparentBackground(band, on))} />
        <ColorField label="Background Color" value={band.backgroundColor} fallback="#FFFFFF"
          onCommit={(c) => patch({ backgroundColor: c, useThemeBackground: false })} />
      </Section>
      {band.type === "summary" && (
        <Section title="Pagination">
          <CheckField label="Start on New Page" checked={!!report.summaryNewPage}
            onCommit={(v) => quiet(st().setSummaryPaginationQueued(v, !!report.summaryWithPageHeaderAndFooter))} />
          {report.summaryNewPage && (
            <CheckField label="Include Page Header and Footer" checked={!!report.summaryWithPageHeaderAndFooter}
              onCommit={(v) => quiet(st().setSummaryPaginationQueued(true, v))} />
          )}
        </Section>
      )}
    </>
  );
}

export function GroupPanel({ group }: { group: any }) {
  const patch = (keys: Record<string, unknown>) => quiet(st().patchGroup(group.id, keys));
  return (
    <Section title="Group">
      <TextField label="Name" testId="group-name" value={group.name} onCommit={(name) => patch({ name })} />
      <ExpressionField label="Expression" title="Group Expression" placeholder="$F{Field}" value={group.expression} onCommit={(expression) => patch({ expression })} />
      <SelectField label="Sort" value={group.sortOrder || "Ascending"} options={["Ascending", "Descending"]} onCommit={(sortOrder) => patch({ sortOrder })} />
      <CheckField label="Repeat Header" checked={!!group.reprintHeaderOnEachPage} onCommit={(v) => patch({ reprintHeaderOnEachPage: v })} />
      <CheckField label="Keep Together" checked={!!group.keepTogether} onCommit={(v) => patch({ keepTogether: v })} />
      <CheckField label="Start New Page" checked={!!group.startNewPage} onCommit={(v) => patch({ startNewPage: v })} />
      <CheckField label="Show Group Column Header" checked={!!group.showGroupColumnHeader} onCommit={(v) => patch(showGroupColumnHeader(group, v))} />
      {group.showGroupColumnHeader && (
        <>
          <RadioGroup label="Repeat Group Column Header" name={"gch-" + group.id} value={repeatShown(group.groupColumnHeaderRepeat)}
            options={[
              { value: "never", label: "Never" },
              { value: "tabularContinuation", label: "Only for Tabular Continuation" },
              { value: "everyPage", label: "Every Page" },
            ]}
            onCommit={(v) => patch(chooseRepeat(v))} />
          <CheckField label="Hide if no Detail Records" checked={!!group.hideColumnHeaderIfNoDetail} onCommit={(v) => patch({ hideColumnHeaderIfNoDetail: v })} />
          <CheckField label="Hide for Map-only Groups" checked={!!group.hideColumnHeaderForMapOnly} onCommit={(v) => patch({ hideColumnHeaderForMapOnly: v })} />
          <CheckField label="Hide for Chart-only Groups" checked={!!group.hideColumnHeaderForChartOnly} onCommit={(v) => patch({ hideColumnHeaderForChartOnly: v })} />
        </>
      )}
      <div className="fld-buttons">
        <button type="button" className="fld-btn" onClick={() => openAggregateWizard()}>Add Footer Aggregate…</button>
        <button type="button" className="fld-btn" onClick={() => openTotalWizard()}>Add Total…</button>
      </div>
    </Section>
  );
}

const RESULT_TYPES = CALC_RESULT_TYPES;

export function CalculatedPanel({ field }: { field: any }) {
  const [d, setD] = useState<CalcDraft>(() => calcDraftOf(field));
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const key = [field.id, field.name, field.expression, field.type, field.language].join("\u0001");
  useEffect(() => setD(calcDraftOf(field)), [key]);
  const apply = async () => {
    setSaving(true);
    setError("");
    try {
      await st().upsertCalculatedField(calcToSave(field, d));
    } catch (e) {
      setError(errorText(e) || "Saving failed");
    } finally {
      setSaving(false);
    }
  };
  const java = d.mode === "java";
  return (
    <>
      <Section title="Calculated Field">
        <label className="fld-col">
          <span className="fld-label">Name</span>
          <input className="fld-text" aria-label="Name" data-testid="calc-name" value={d.name} onChange={(e) => setD({ ...d, name: e.target.value })} />
        </label>
        <SelectField label="Expression Mode" value={d.mode} options={[{ value: "calc", label: "Simple Formula" }, { value: "java", label: "Java Expression" }]}
          onCommit={(v) => setD({ ...d, mode: v as CalcDraft["mode"] })} />
        <LocalExpression label="Expression" value={d.expression} multiline testId="calc-expression"
          title={"Calculated Field · " + field.name} dialect={java ? "jasper" : "calc"} excludeFieldName={field.name}
          placeholder={java ? "TO_INTEGER($F{Intensity})" : "Revenue - Cost"}
          onChange={(expression) => setD({ ...d, expression })}
          onBuilder={(r) =>
            setD({ ...d, expression: r.expression, mode: r.language === "java" ? "java" : "calc", type: r.returnType ? calcTypeFromJavaClass(r.returnType) : d.type })} />
        <SelectField label="Result Type" value={d.type} options={RESULT_TYPES} onCommit={(type) => setD({ ...d, type })} />
        {error && <div className="fld-error" data-testid="calc-error">{error}</div>}
        <div className="fld-buttons">
          <button type="button" className="fld-btn current" data-testid="calc-apply" disabled={saving || !calcChanged(field, d)} onClick={apply}>Apply</button>
          <button type="button" className="fld-btn" onClick={() => openCalculatedFieldDialog(field.id)}>Edit Details…</button>
        </div>
      </Section>
      <Section title="Actions">
        <button type="button" className="fld-btn" onClick={() => openTotalWizard(field.name)}>Add Total…</button>
      </Section>
    </>
  );
}

// An expression input whose text stays local (the calculated-field panel collects until Apply).
function LocalExpression(p: {
  label: string; value: string; multiline?: boolean; title: string; dialect: string; excludeFieldName?: string; placeholder: string; testId?: string;
  onChange: (v: string) => void; onBuilder: (result: BuilderResult) => void;
}) {
  return (
    <ExpressionField label={p.label} value={p.value} multiline={p.multiline} title={p.title} dialect={p.dialect} excludeFieldName={p.excludeFieldName}
      castMacros placeholder={p.placeholder} testId={p.testId} fallbackReturnType="java.math.BigDecimal" onCommit={p.onChange} onBuilderApply={p.onBuilder} />
  );
}

export function VariablePanel({ variable, report }: { variable: any; report: any }) {
  return (
    <>
      <TotalSection variable={variable} report={report} />
      <Section title="Actions">
        <button type="button" className="fld-btn danger" onClick={() => {
          if (window.confirm("Delete “" + variable.name + "”?")) quiet(st().deleteVariableQueued(variable.id));
        }}>Delete Variable</button>
      </Section>
    </>
  );
}

// The total section, for a variable, or at the head of an element bound to a total.
export function TotalSection({ variable, report, element }: { variable: any; report: any; element?: any }) {
  const label = labelElementOf(report, variable);
  const valueEl = element ?? valueElementOf(report, variable);
  const groups = groupsInOrder(report);
  const scope = variable.resetType === "Group" ? "Group" : "Report";
  const setScope = (s: string, groupId: string) =>
    quiet(element ? st().setElementTotalScope(element.id, s, groupId) : st().setVariableTotalScope(variable.id, s, groupId));
  const currentGroup = scopeGroupId(report, variable);
  return (
    <Section title="Total">
      <TextField label="Label" placeholder={variable.name} value={label?.text ?? ""}
        onCommit={(text) => (label ? quiet(st().patchElement(label.id, { text })) : undefined)} />
      <ExpressionField label="Expression" title={"Variable · " + variable.name} placeholder="$F{field}" value={variable.expression}
        onCommit={(expression) => quiet(st().patchVariable(variable.id, { expression }))} />
      <SelectField label="Function" value={functionShown(variable.calculation)}
        options={[...new Set([...FUNCTIONS, functionShown(variable.calculation)])]}
        onCommit={(v) => quiet(st().patchVariable(variable.id, { calculation: functionSent(v) }))} />
      <SelectField label="Scope" value={scope}
        options={[{ value: "Group", label: "Current Group", disabled: !groups.length }, { value: "Report", label: "Report" }]}
        onCommit={(v) => setScope(v, v === "Group" ? currentGroup : "")} />
      {scope === "Group" && groups.length > 1 && (
        <SelectField label="Group" value={currentGroup} options={groups.map((g) => ({ value: g.id, label: g.name }))} onCommit={(id) => setScope("Group", id)} />
      )}
      {valueEl && <NumberFormatPicker pattern={valueEl.pattern} onChange={(pattern) => quiet(st().patchElement(valueEl.id, { pattern }))} />}
    </Section>
  );
}

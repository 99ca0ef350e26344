import { lazy, Suspense, useState } from "react";
import {
  ButtonRow, CheckField, ColorField, ExpressionField, Hint, NumberField, Section, SelectField, TextField,
} from "../../kit/fields";
import {
  advancedExpression, advancedShown, bindingName, chooseField, effectiveBinding, fieldList, isBound, staticText, toBound, toStatic,
} from "../../logic/inspector/binding";
import {
  blankWhenNullPatch, blankWhenNullShown, borderPatch, borderShown, boundsValue, clampOpacity, DEFAULT_FONT, embedIdError, EVALUATION_HINT,
  fillEnabled, fillShown, fontPatch, lineStroke, lineStrokeShown, lineWidth, lineWidthShown, nullTextPatch, opacityShown, SHAPE_TITLES, SHAPES,
  STYLE_NAMES, strokeColour,
} from "../../logic/inspector/element";
import { totalOf } from "../../logic/inspector/panels";
import { fittedBounds } from "../../logic/inspector/fit";
import { ChartSections, TableSection } from "./ChartSections";
import { elementCommit, type EditorProps } from "./common";
import { BarcodeEditor, ImageEditor } from "./MediaEditors";
import { NumberFormatPicker } from "./NumberFormatPicker";
import { patternKindOf } from "../../logic/inspector/patterns";
import { CrosstabEditor, FrequencyEditor, ListEditor, SubreportEditor } from "./DataEditors";
import { RuleList } from "./RuleList";
import { store } from "../../store/store";

// The report of the latest answer, for rules that read the report when the change is sent.
const latestReport = () => store.getState().report;
import { TotalSection } from "./panels";

// The map section's code loads the first time a map is selected.
const MapInspector = lazy(() => import("../map/MapInspector"));

const EDITORS: Record<string, (p: EditorProps) => React.ReactNode> = {
  image: ImageEditor,
  barcode: (p) => <BarcodeEditor {...p} qr={false} />,
  qrcode: (p) => <BarcodeEditor {...p} qr />,
  subreport: SubreportEditor,
  crosstab: CrosstabEditor,
  frequencyTable: FrequencyEditor,
  list: ListEditor,
};

const NO_PLAIN_APPEARANCE = new Set(["staticText", "field", "chart", "image", "barcode", "qrcode", ...SHAPES]);

export function ElementPanel({ el, report }: { el: any; report: any }) {
  const commit = elementCommit(el.id);
  const t = el.type;
  const isField = t === "field";
  const total = totalOf(report, el);
  const formatted = isField && (isBound(el) || String(el.expression ?? "").trim() !== "");
  const Editor = EDITORS[t];
  const props = { el, report, commit };
  return (
    <>
      {total && <TotalSection variable={total} report={report} element={el} />}
      <GeneralSection {...props} />
      {isField && <BindingSection {...props} />}
      {isField && (
        <Section title="Evaluation">
          <SelectField label="Evaluation Time" value={el.evaluationTime === "Report" ? "Report" : "Now"} options={["Now", "Report"]}
            onCommit={(v) => commit({ evaluationTime: v === "Report" ? "Report" : "" })} />
          <Hint>{EVALUATION_HINT}</Hint>
        </Section>
      )}
      {t === "staticText" && (
        <Section title="Text">
          <TextField label="Text" testId="static-text" value={el.text} onCommit={(text) => commit({ text })} />
        </Section>
      )}
      {Editor && <Editor {...props} />}
      {t === "map" && <Suspense fallback={null}><MapInspector key={el.id} {...props} /></Suspense>}
      {formatted && (
        <Section title="Formatting">
          <NumberFormatPicker pattern={el.pattern} kind={patternKindOf(report, el.binding?.type === "field" ? el.binding.field : el.binding?.type === "variable" ? el.binding.variable : "")}
            onChange={(pattern) => commit({ pattern })} />
          <Hint>Applies JasperReports pattern formatting to numeric and date values (e.g. #,##0 for population counts).</Hint>
        </Section>
      )}
      {formatted && (
        <Section title="Null Handling">
          <TextField label="Default Text" placeholder="N/A" value={el.nullText} onCommit={(text) => commit((l) => nullTextPatch(l, text))} />
          <CheckField label="Blank when null" checked={blankWhenNullShown(el)} onCommit={(on) => commit(blankWhenNullPatch(on))} />
        </Section>
      )}
      <Section title="Visibility">
        <ButtonRow value={el.visible === false ? "hidden" : "visible"} options={[{ value: "visible", label: "Always Visible" }, { value: "hidden", label: "Hidden" }]}
          onCommit={(v) => commit({ visible: v === "visible" })} />
        <ExpressionField label="Print When" multiline title="Print When Expression" expectedType="boolean" placeholder="$F{active} == true"
          value={el.printWhenExpression} onCommit={(printWhenExpression) => commit({ printWhenExpression })} />
        <Hint>Use Conditional Formatting below for rule-based visibility, or Print When for a Jasper boolean expression.</Hint>
      </Section>
      {SHAPES.has(t) && <ShapeSection {...props} />}
      {(isField || t === "image" || t === "table") && (
        <Section title="Conditional Formatting">
          <RuleList rules={el.conditionalFormatting} names={fieldList(report)} styleEffects={t !== "image"} rowScope={t === "table"} report={report}
            onChange={(conditionalFormatting) => commit({ conditionalFormatting })} />
        </Section>
      )}
      {(t === "staticText" || isField) && <TextAppearance {...props} />}
      {!NO_PLAIN_APPEARANCE.has(t) && (
        <Section title="Appearance">
          <Colours {...props} />
        </Section>
      )}
      {(t === "staticText" || isField) && (
        <Section title="Alignment">
          <ButtonRow value={el.horizontalAlign ?? ""} options={["Left", "Center", "Right"]} onCommit={(horizontalAlign) => commit({ horizontalAlign })} />
        </Section>
      )}
      {t === "table" && <TableSection {...props} />}
      {t === "chart" && <ChartSections {...props} />}
      {!SHAPES.has(t) && (
        <Section title="Border">
          <ButtonRow value={borderShown(el)} options={[{ value: "none", label: "None" }, { value: "solid", label: "Solid" }]}
            onCommit={(v) => commit((l) => borderPatch(l, v as "none" | "solid"))} />
        </Section>
      )}
    </>
  );
}

function GeneralSection({ el, report, commit }: EditorProps) {
  const b = el.bounds ?? {};
  const [embedDraft, setEmbedDraft] = useState<string | null>(null);
  const embedError = embedDraft === null ? "" : embedIdError(report, el.id, embedDraft);
  const keys = [["X", "x"], ["Y", "y"], ["Width", "width"], ["Height", "height"]] as const;
  return (
    <Section title="General">
      {keys.map(([label, k]) => (
        <NumberField key={k} label={label} value={b[k]} testId={"bounds-" + k}
          onCommit={(v) => commit((l) => fittedBounds(latestReport(), l, { ...(l.bounds ?? {}), [k]: boundsValue(l, k, v) }))} />
      ))}
      {(el.type === "chart" || el.type === "field" || el.type === "map") && (
        <>
          <TextField label="Embed ID" testId="embed-id" value={el.embedId} error={embedError} keepDraft={!!embedError}
            onChangeText={(t) => setEmbedDraft(t)}
            onCommit={(t) => (embedIdError(report, el.id, t) ? undefined : commit({ embedId: t }))} />
          <Hint>Stable ID used for Embedded Analytics.</Hint>
        </>
      )}
    </Section>
  );
}

function BindingSection({ el, report, commit }: EditorProps) {
  const bound = isBound(el);
  const names = fieldList(report);
  const b = effectiveBinding(el);
  const current = b.type === "field" || b.type === "variable" || b.type === "parameter" ? bindingName(b) : "";
  const fields = (report.fields ?? []).map((f: any) => ({ value: f.name, label: f.name }));
  const calcs = (report.calculatedFields ?? []).map((f: any) => ({ value: f.name, label: f.name + " (calc)" }));
  const options = [...(current ? [] : [{ value: "", label: "Select field…" }]), ...fields, ...calcs];
  if (current && !names.includes(current)) options.push({ value: current, label: current + " (missing)" });
  else if (current && !options.some((o) => o.value === current)) options.push({ value: current, label: current });
  return (
    <Section title="Binding">
      <ButtonRow testId="binding-mode" value={bound ? "bound" : "static"} options={[{ value: "static", label: "Static" }, { value: "bound", label: "Bound" }]}
        onCommit={(v) => commit((l) => (v === "bound" ? toBound(latestReport(), l) : toStatic(l)))} />
      {bound ? (
        <SelectField label="Field" value={current} options={options} onCommit={(name) => name && commit((l) => chooseField(latestReport(), l, name))} />
      ) : (
        <TextField label="Text" testId="field-text" value={el.text} onCommit={(text) => commit(staticText(text))} />
      )}
      <ExpressionField label="Advanced Expression" multiline testId="advanced-expression"
        title="Text Field Expression (use $F{fieldName}, not field_x.getValue())" placeholder="$F{persons}"
        value={advancedShown(el)} onCommit={(text) => commit((l) => advancedExpression(l, text))} />
      <Hint>{"Use Binding for simple fields. For formulas, prefer Calculated Fields. Advanced Expression must be Jasper syntax like $F{persons} — never field_*.getValue()."}</Hint>
    </Section>
  );
}


function ShapeSection({ el, commit }: EditorProps) {
  const t = el.type;
  const line = t === "line";
  return (
    <Section title={SHAPE_TITLES[t]}>
      {line ? (
        <>
          <ColorField label="Stroke Color" value={lineStrokeShown(el)} onCommit={(c) => commit((l) => lineStroke(l, c))} />
          <NumberField label="Line Width" value={lineWidthShown(el)} onCommit={(v) => commit((l) => lineWidth(l, v))} />
        </>
      ) : (
        <>
          <ColorField label={t === "frame" ? "Border Color" : "Stroke Color"} value={el.border?.color} onCommit={(c) => commit((l) => strokeColour(l, c))} />
          <NumberField label="Line Width" testId="line-width" value={lineWidthShown(el)} onCommit={(v) => commit((l) => lineWidth(l, v))} />
          <CheckField label="Fill Enabled" testId="fill-enabled" checked={fillShown(el)} onCommit={(on) => commit((l) => fillEnabled(l, on))} />
          {fillShown(el) && <ColorField label="Fill Color" value={el.backgroundColor} fallback="#FFFFFF" onCommit={(c) => commit({ backgroundColor: c, fillEnabled: true })} />}
        </>
      )}
      {t === "roundedRectangle" && (
        <NumberField label="Corner Radius" value={el.radius ?? 8} onCommit={(v) => commit({ radius: Math.max(0, v) })} />
      )}
      {t === "frame" && (
        <>
          <NumberField label="Padding" value={el.padding} onCommit={(v) => commit({ padding: Math.max(0, v) })} />
          <CheckField label="Clip Contents" checked={el.clipContents !== false} onCommit={(v) => commit({ clipContents: v })} />
        </>
      )}
      <NumberField label="Opacity" step={0.1} value={opacityShown(el)} onCommit={(v) => commit({ opacity: clampOpacity(v) })} />
    </Section>
  );
}

function Colours({ el, commit }: EditorProps) {
  return (
    <>
      <ColorField label="Foreground Color" value={el.foregroundColor} onCommit={(foregroundColor) => commit({ foregroundColor })} />
      <ColorField label="Background Color" value={el.backgroundColor} fallback="#ffffff" onCommit={(backgroundColor) => commit({ backgroundColor })} />
    </>
  );
}

function TextAppearance(p: EditorProps) {
  const { el, commit } = p;
  const font = { ...DEFAULT_FONT, ...(el.font ?? {}) };
  const setFont = (k: string, v: unknown) => commit((l) => fontPatch(l, k, v));
  return (
    <Section title="Appearance">
      <SelectField label="Style" value={el.styleName ?? ""} options={[{ value: "", label: "(none)" }, ...STYLE_NAMES]}
        onCommit={(v) => commit({ styleName: v || undefined })} />
      <TextField label="Font" value={font.family} onCommit={(v) => setFont("family", v)} />
      <NumberField label="Font Size" value={font.size} onCommit={(v) => setFont("size", v)} />
      <CheckField label="Bold" testId="font-bold" checked={!!font.bold} onCommit={(v) => setFont("bold", v)} />
      <CheckField label="Italic" testId="font-italic" checked={!!font.italic} onCommit={(v) => setFont("italic", v)} />
      <CheckField label="Underline" checked={!!font.underline} onCommit={(v) => setFont("underline", v)} />
      <Colours {...p} />
    </Section>
  );
}

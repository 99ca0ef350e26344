import { useState } from "react";
import { api } from "../../bridge/api";
import { ButtonRow, CheckField, ExpressionField, Hint, NumberField, Section, SelectField, TextField } from "../../kit/fields";
import {
  appendReference, fieldBinding, literalBinding, noBinding, parameterBinding, variableBinding,
} from "../../logic/inspector/binding";
import { enclosingGroup } from "../../logic/inspector/chart";
import { codeSource, imageSource, isImageField, isImageParameter, moduleWidth, switchCodeSource, switchImageSource, SYMBOLOGIES } from "../../logic/inspector/media";
import { errorText } from "../../store/report";
import type { EditorProps } from "./common";

// A select of names with its prompt, and the current name marked missing when it is not offered.
function NameSelect(p: { label: string; prompt: string; names: string[]; current: string; onPick: (name: string) => unknown; markMissing?: boolean }) {
  const options = [{ value: "", label: p.prompt }, ...p.names.map((n) => ({ value: n, label: n }))];
  if (p.current && !p.names.includes(p.current)) options.push({ value: p.current, label: p.current + (p.markMissing ? " (missing)" : "") });
  return <SelectField label={p.label} value={p.current} options={options} onCommit={p.onPick} />;
}

// "Insert Field…" and "Insert Parameter…": append a reference, then return to the prompt.
function InsertPickers({ report, expression, onInsert }: { report: any; expression: unknown; onInsert: (e: string) => unknown }) {
  const pick = (prompt: string, list: any[], ref: (n: string) => string) => (
    <SelectField label={prompt} value="" options={[{ value: "", label: prompt }, ...list.map((x) => ({ value: x.name, label: x.name }))]}
      onCommit={(n) => (n ? onInsert(appendReference(expression, ref(n))) : undefined)} />
  );
  return (
    <div className="insp-grid2">
      {pick("Insert Field…", report.fields ?? [], (n) => "$F{" + n + "}")}
      {pick("Insert Parameter…", report.parameters ?? [], (n) => "$P{" + n + "}")}
    </div>
  );
}

export function ImageEditor({ el, report, commit }: EditorProps) {
  const [browseError, setBrowseError] = useState("");
  const source = imageSource(el);
  const b = el.binding ?? {};
  const literal = b.type === "literal" ? b.literal ?? "" : "";
  const setLiteral = (t: string) => commit({ imageSource: source, binding: literalBinding(t), expression: "" });
  const browse = async () => {
    setBrowseError("");
    try {
      const path = await api.pickImageFile();
      if (path) await setLiteral(String(path));
    } catch (e) {
      setBrowseError(errorText(e));
    }
  };
  return (
    <>
      <Section title="Source">
        <SelectField label="Source" testId="image-source" value={source}
          options={[{ value: "Static", label: "Static File" }, { value: "Database", label: "Database Field" }, "URL", "Parameter", "Expression"]}
          onCommit={(s) => {
            setBrowseError("");
            return commit((l) => switchImageSource(report, l, s));
          }} />
        {source === "Static" && (
          <>
            <TextField label="Image File" testId="image-file" placeholder="images/logo.png" value={literal} onCommit={setLiteral} />
            <button type="button" className="fld-btn" data-testid="image-browse" onClick={browse}>Browse…</button>
            {browseError && <div className="fld-error">{browseError}</div>}
          </>
        )}
        {source === "Database" && (
          <NameSelect label="Image Field" prompt="Select field…" markMissing names={(report.fields ?? []).filter(isImageField).map((f: any) => f.name)}
            current={b.type === "field" ? b.field ?? "" : ""}
            onPick={(n) => commit({ imageSource: source, binding: n ? fieldBinding(n) : noBinding(), expression: "" })} />
        )}
        {source === "URL" && <TextField label="Image URL" placeholder="https://…" value={literal} onCommit={setLiteral} />}
        {source === "Parameter" && (
          <NameSelect label="Parameter" prompt="Select parameter…" markMissing names={(report.parameters ?? []).filter(isImageParameter).map((p: any) => p.name)}
            current={b.type === "parameter" ? b.parameter ?? "" : ""}
            onPick={(n) => commit({ imageSource: source, binding: n ? parameterBinding(n) : noBinding(), expression: "" })} />
        )}
        {source === "Expression" && (
          <>
            <ExpressionField label="Expression" multiline compact title="Image Expression" placeholder={'"images/logo.png"'} value={el.expression}
              onCommit={(expression) => commit({ imageSource: "Expression", binding: noBinding(), expression })} />
            <InsertPickers report={report} expression={el.expression}
              onInsert={(expression) => commit({ imageSource: "Expression", binding: noBinding(), expression })} />
          </>
        )}
      </Section>
      <Section title="Scaling">
        <SelectField label="Scale" value={el.scaleImage || "RetainShape"}
          options={[{ value: "RealSize", label: "Fit Image" }, { value: "FillFrame", label: "Fill Frame" }, { value: "Clip", label: "Clip" },
            { value: "RetainShape", label: "Retain Shape" }, ...(el.scaleImage === "RealHeight" ? [{ value: "RealHeight", label: "Real Height" }] : [])]}
          onCommit={(scaleImage) => commit({ scaleImage })} />
      </Section>
      <Section title="Alignment">
        <ButtonRow label="Horizontal" value={el.horizontalAlign || "Left"} options={["Left", "Center", "Right"]} onCommit={(horizontalAlign) => commit({ horizontalAlign })} />
        <ButtonRow label="Vertical" value={el.verticalAlign || "Top"} options={["Top", "Middle", "Bottom"]} onCommit={(verticalAlign) => commit({ verticalAlign })} />
      </Section>
      <Section title="Rotation">
        <ButtonRow value={el.rotation || "None"} options={["None", "Left", "Right", { value: "UpsideDown", label: "Upside Down" }]} onCommit={(rotation) => commit({ rotation })} />
        <Hint>Previewed in the designer. JasperReports 7 JRXML does not yet serialize rotation.</Hint>
      </Section>
      <Section title="Missing Images">
        <SelectField label="When Image Missing" value={el.onErrorType || "Blank"} options={["Blank", "Error", { value: "Icon", label: "Placeholder" }]}
          onCommit={(onErrorType) => commit({ onErrorType })} />
      </Section>
    </>
  );
}

const CODE_PLACEHOLDER = '$F{code}\n"https://example.com/item"';
const QR_PLACEHOLDER = '"https://example.com"\n"https://maps.google.com/?q=" + $F{latitude} + "," + $F{longitude}';

// The evaluation times the barcode components take: no "Auto", and "Group" only with a group.
const codeTimes = (report: any, el: any) => ["Now", "Report", "Page", "Column", ...(enclosingGroup(report, el) ? ["Group"] : []), "Band"];

export function BarcodeEditor({ el, report, commit, qr }: EditorProps & { qr: boolean }) {
  const source = codeSource(el);
  const b = el.binding ?? {};
  const bindTo = (make: (n: string) => any) => (n: string) => commit({ binding: n ? make(n) : noBinding(), expression: "" });
  const names = (list: any[] | undefined) => (list ?? []).map((x) => x.name);
  return (
    <>
      <Section title="Expression">
        <SelectField label="Source" value={source}
          options={[{ value: "field", label: "Field" }, { value: "parameter", label: "Parameter" }, { value: "variable", label: "Variable" },
            { value: "literal", label: "Literal" }, { value: "expression", label: "Expression" }]}
          onCommit={(s) => commit((l) => switchCodeSource(report, l, s, qr))} />
        {source === "field" && <NameSelect label="Field" prompt="Select field…" names={names(report.fields)} current={b.field ?? ""} onPick={bindTo(fieldBinding)} />}
        {source === "parameter" && <NameSelect label="Parameter" prompt="Select parameter…" names={names(report.parameters)} current={b.parameter ?? ""} onPick={bindTo(parameterBinding)} />}
        {source === "variable" && <NameSelect label="Variable" prompt="Select variable…" names={names(report.variables)} current={b.variable ?? ""} onPick={bindTo(variableBinding)} />}
        {source === "literal" && (
          <TextField label="Value" placeholder={qr ? "https://example.com" : "1234567890"} value={b.literal ?? ""}
            onCommit={(t) => commit({ binding: literalBinding(t), expression: "" })} />
        )}
        {source === "expression" && (
          <>
            <ExpressionField label="Expression" multiline compact title={qr ? "QR Code Expression" : "Barcode Expression"}
              placeholder={qr ? QR_PLACEHOLDER : CODE_PLACEHOLDER} value={el.expression} onCommit={(expression) => commit({ binding: noBinding(), expression })} />
            <InsertPickers report={report} expression={el.expression} onInsert={(expression) => commit({ binding: noBinding(), expression })} />
          </>
        )}
      </Section>
      {qr ? (
        <Section title="QR Code">
          <SelectField label="Error Correction" value={el.qrErrorCorrection || "M"}
            options={[{ value: "L", label: "L (Low ~7%)" }, { value: "M", label: "M (Medium ~15%)" }, { value: "Q", label: "Q (Quartile ~25%)" }, { value: "H", label: "H (High ~30%)" }]}
            onCommit={(qrErrorCorrection) => commit({ qrErrorCorrection })} />
          <NumberField label="Margin" min={0} value={el.qrMargin ?? 2} emptyValue={0} onCommit={(v) => commit({ qrMargin: Math.max(0, v) })} />
          <SelectField label="Character Encoding" value={el.qrEncoding || "UTF-8"} options={["UTF-8", "ISO-8859-1", "Shift_JIS"]} onCommit={(qrEncoding) => commit({ qrEncoding })} />
        </Section>
      ) : (
        <Section title="Barcode">
          <SelectField label="Symbology" value={el.barcodeSymbology || "Code128"} options={SYMBOLOGIES.map(([value, label]) => ({ value, label }))}
            onCommit={(barcodeSymbology) => commit({ barcodeSymbology })} />
          <CheckField label="Show Human Readable Text" checked={el.barcodeShowText !== false && el.barcodeShowText !== null}
            onCommit={(barcodeShowText) => commit({ barcodeShowText })} />
          <NumberField label="Module Width" step={0.1} min={0.1} value={el.barcodeModuleWidth ?? 1} emptyValue={0} testId="module-width"
            onCommit={(v) => commit({ barcodeModuleWidth: moduleWidth(v) })} />
          <SelectField label="Orientation" value={String(el.barcodeOrientation ?? "0") || "0"}
            options={["0", "90", "180", "270"].map((v) => ({ value: v, label: v + "°" }))} onCommit={(barcodeOrientation) => commit({ barcodeOrientation })} />
          <NumberField label="Quiet Zone" min={0} value={el.barcodeQuietZone ?? 10} emptyValue={0} onCommit={(v) => commit({ barcodeQuietZone: Math.max(0, v) })} />
        </Section>
      )}
      <Section title="Layout">
        <SelectField label="Evaluation Time" testId="code-evaluation-time" value={codeTimes(report, el).includes(el.evaluationTime) ? el.evaluationTime : "Now"}
          options={codeTimes(report, el)} onCommit={(evaluationTime) => commit({ evaluationTime })} />
        <SelectField label="Stretch Type" value={el.stretchType || "NoStretch"} options={["NoStretch", "RelativeToTallestObject", "RelativeToBandHeight"]}
          onCommit={(stretchType) => commit({ stretchType })} />
        <SelectField label="Rotation" value={el.rotation || "None"} options={["None", "Left", "Right", "UpsideDown"]} onCommit={(rotation) => commit({ rotation })} />
        <SelectField label="Style" value={el.styleName ?? ""} options={[{ value: "", label: "(none)" }, "Heading1", "Heading2", "Body", "Caption", "Footer"]}
          onCommit={(v) => commit({ styleName: v || undefined })} />
      </Section>
    </>
  );
}

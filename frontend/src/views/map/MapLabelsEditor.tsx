import { CheckField, ColorField, NumberField, Section, SelectField, TextField } from "../../kit/fields";
import {
  builderValue, defaultWhenZero, editorsShown, fieldFromExpression, fontFamilies, labelFieldOptions, labelsPatch, placements, scaleEntry,
  shownLabels, type LabelConfig,
} from "../../logic/map/editors";
import type { Patch } from "../../store/inspector";
import { store } from "../../store/store";

export interface MapEditorProps {
  el: any;
  commit: (patch: Patch) => unknown;
  fields: string[];
  // Shown in place of a field's name (the map source's column types).
  fieldLabels?: Record<string, string>;
}

export const fieldChoices = (fields: string[], labels?: Record<string, string>) =>
  fields.map((f) => ({ value: f, label: labels?.[f] ?? f }));

// A scale limit: empty with "Any" when there is none.
function ScaleField({ label, value, onCommit }: { label: string; value: number; onCommit: (n: number) => void }) {
  return (
    <label className="fld-row">
      <span className="fld-label">{label}</span>
      <input type="number" className="fld-number" aria-label={label} min={0} step={1} placeholder="Any" value={value > 0 ? value : ""}
        onChange={(e) => onCommit(scaleEntry(e.target.value))} />
    </label>
  );
}

export function MapLabelsEditor({ el, commit, fields, fieldLabels }: MapEditorProps) {
  if (!editorsShown(el)) return null;
  const lab = shownLabels(el);
  const change = (c: Partial<LabelConfig>) => commit((l) => labelsPatch(c, l));
  const options = labelFieldOptions(fields, el.geometryColumn);
  const openBuilder = () =>
    store.getState().openExpressionBuilder({
      value: builderValue(lab.field), title: "Map Label Expression", expectedType: "string",
      onApply: (r: any) => change({ field: fieldFromExpression(String(r?.expression ?? "")) }),
    });
  return (
    <Section title="Labels" testId="map-labels">
      <CheckField label="Enable Labels" checked={lab.enabled} onCommit={(enabled) => change({ enabled })} />
      {lab.enabled && (
        <>
          <div className="map-heading">
            <span>Label Field</span>
            <button type="button" onClick={openBuilder}>Expression Builder…</button>
          </div>
          {options.length ? (
            <SelectField label="Label Field" value={lab.field} options={[{ value: "", label: "Select field…" }, ...fieldChoices(options, fieldLabels), ...(lab.field && !options.includes(lab.field) ? [lab.field] : [])]}
              onCommit={(field) => change({ field })} />
          ) : (
            <TextField label="Label Field" placeholder="customerName" value={lab.field} onCommit={(field) => change({ field })} />
          )}
          <div className="map-box-title">Font</div>
          <SelectField label="Family" value={lab.fontFamily} options={fontFamilies} onCommit={(fontFamily) => change({ fontFamily })} />
          <NumberField label="Size" min={4} step={1} value={lab.fontSize} emptyValue={10} onCommit={(n) => change({ fontSize: defaultWhenZero(String(n), 10) })} />
          <ColorField label="Font Color" value={lab.fontColor} onCommit={(fontColor) => change({ fontColor })} />
          <CheckField label="Bold" checked={lab.bold} onCommit={(bold) => change({ bold })} />
          <CheckField label="Italic" checked={lab.italic} onCommit={(italic) => change({ italic })} />
          <div className="map-box-title">Halo</div>
          <CheckField label="Draw Halo" checked={lab.halo} onCommit={(halo) => change({ halo })} />
          {lab.halo && (
            <>
              <ColorField label="Halo Color" value={lab.haloColor} fallback="#FFFFFF" onCommit={(haloColor) => change({ haloColor })} />
              <NumberField label="Halo Width" min={0.5} step={0.5} value={lab.haloWidth} emptyValue={2}
                onCommit={(n) => change({ haloWidth: defaultWhenZero(String(n), 2) })} />
            </>
          )}
          <SelectField label="Placement" value={lab.placement} options={placements.map(([value, label]) => ({ value, label }))}
            onCommit={(placement) => change({ placement })} />
          <div className="map-box-title">Offset (px)</div>
          <NumberField label="Horizontal" value={lab.offsetX} emptyValue={0} onCommit={(offsetX) => change({ offsetX })} />
          <NumberField label="Vertical" value={lab.offsetY} emptyValue={0} onCommit={(offsetY) => change({ offsetY })} />
          <div className="map-box-title">Collision Handling</div>
          <CheckField label="Avoid overlapping labels" checked={lab.avoidOverlap} onCommit={(avoidOverlap) => change({ avoidOverlap })} />
          <div className="map-box-title">Scale Visibility</div>
          <ScaleField label="Minimum Scale" value={lab.minScale} onCommit={(minScale) => change({ minScale })} />
          <ScaleField label="Maximum Scale" value={lab.maxScale} onCommit={(maxScale) => change({ maxScale })} />
        </>
      )}
    </Section>
  );
}

import { ColorField, Hint, NumberField, RadioGroup, Section, SelectField, TextField } from "../../kit/fields";
import {
  addCategory, classesEntry, classifications, colorRamps, editCategory, editorsShown, removeCategory, renderers, shownSymbology,
  symbologyPatch, visibleControls, type MapCategory, type SymbologyChange,
} from "../../logic/map/editors";
import { fieldChoices, type MapEditorProps } from "./MapLabelsEditor";

export function MapSymbologyEditor({ el, commit, fields, fieldLabels }: MapEditorProps) {
  if (!editorsShown(el)) return null;
  const sym = shownSymbology(el);
  const change = (c: SymbologyChange) => commit((l) => symbologyPatch(c, l));
  const categories = (fn: (l: any) => MapCategory[]) => commit((l) => symbologyPatch({ categories: fn(l) }, l));
  const show = visibleControls(sym.renderer);
  const heat = sym.renderer === "heatmap";
  const ss = sym.singleSymbol;
  return (
    <Section title="Symbology" testId="map-symbology">
      <RadioGroup name={"renderer-" + el.id} value={sym.renderer} options={renderers.map(([value, label]) => ({ value, label }))}
        onCommit={(renderer) => change({ renderer })} />
      {show.symbol && (
        <div className="map-box">
          <div className="map-box-title">{sym.renderer === "proportional" ? "Symbol Style" : "Single Symbol"}</div>
          <ColorField label="Fill Color" value={ss.fillColor} fallback="#26a69a" onCommit={(fillColor) => change({ singleSymbol: { fillColor } })} />
          <ColorField label="Outline Color" value={ss.outlineColor} fallback="#00796b" onCommit={(outlineColor) => change({ singleSymbol: { outlineColor } })} />
          <NumberField label="Outline Width" min={0} step={0.5} value={ss.outlineWidth} emptyValue={0}
            onCommit={(outlineWidth) => change({ singleSymbol: { outlineWidth } })} />
          <NumberField label="Opacity" min={0} step={0.05} value={ss.opacity} emptyValue={0} onCommit={(opacity) => change({ singleSymbol: { opacity } })} />
          {sym.renderer === "proportional" && <Hint>Circle size scales with the field value (min→max).</Hint>}
        </div>
      )}
      {show.field && (
        <div className="map-box">
          {fields.length ? (
            <SelectField label={heat ? "Weight field" : "Field"} value={sym.field ?? ""}
              options={[{ value: "", label: "Select field…" }, ...fieldChoices(fields, fieldLabels)]} onCommit={(field) => change({ field })} />
          ) : (
            <TextField label={heat ? "Weight field" : "Field"} placeholder="persons" value={sym.field} onCommit={(field) => change({ field })} />
          )}
          <Hint>{heat ? "Optional numeric weight; omit for equal weight per feature." : fieldLabels ? "From the map's own table." : "From the report dataset (includes joined tables)."}</Hint>
        </div>
      )}
      {show.classification && (
        <>
          <SelectField label="Classification" value={sym.classification} options={classifications.map(([value, label]) => ({ value, label }))}
            onCommit={(classification) => change({ classification })} />
          <NumberField label="Number of classes" min={2} step={1} value={sym.classes} emptyValue={5}
            onCommit={(n) => change({ classes: classesEntry(String(n)) })} />
          <SelectField label="Color ramp" value={sym.colorRamp} options={colorRamps} onCommit={(colorRamp) => change({ colorRamp })} />
        </>
      )}
      {show.categories && (
        <>
          <SelectField label="Color ramp" value={sym.colorRamp} options={colorRamps} onCommit={(colorRamp) => change({ colorRamp })} />
          <Hint>Used when the category list is empty (auto from distinct values).</Hint>
          <div className="map-heading">
            <span>Categories</span>
            <button type="button" onClick={() => categories((l) => addCategory(l))}>Add</button>
          </div>
          {sym.categories.length === 0 ? (
            <Hint>Empty list → auto-build from distinct field values at render time.</Hint>
          ) : (
            <div className="map-scroll">
              {sym.categories.map((c, i) => (
                <div className="map-box" key={i}>
                  <TextField label="Value" placeholder="Value" value={c.value} onCommit={(value) => categories((l) => editCategory(l, i, { value }))} />
                  <button type="button" onClick={() => categories((l) => removeCategory(l, i))}>Remove</button>
                  <TextField label="Label (optional)" value={c.label} onCommit={(label) => categories((l) => editCategory(l, i, { label }))} />
                  <ColorField label="Fill" value={c.fillColor} fallback="#9e9e9e" onCommit={(fillColor) => categories((l) => editCategory(l, i, { fillColor }))} />
                  <ColorField label="Outline" value={c.outlineColor} fallback="#424242"
                    onCommit={(outlineColor) => categories((l) => editCategory(l, i, { outlineColor }))} />
                </div>
              ))}
            </div>
          )}
        </>
      )}
      {el.showLegend && show.field && <Hint>Legend will be drawn on the map image when previewed / exported.</Hint>}
    </Section>
  );
}

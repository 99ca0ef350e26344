// Report parameters mapped to layer fields or table columns: the filter a GeoServer, QGIS Server
// or database-table map applies.
import { Button } from "../../kit/kit";
import { Hint, SelectField, TextField } from "../../kit/fields";
import { filterOperators } from "../../logic/map/catalog";

export interface FilterMapping {
  reportParameter: string;
  geoserverField: string;
  operator: string;
}

interface Props {
  mappings: FilterMapping[] | undefined;
  parameters: { name?: string }[] | undefined;
  onChange: (next: FilterMapping[]) => void;
  legend?: string;
  description?: string;
  fieldLabel?: string;
}

export const geoServerTexts = {
  legend: "CQL filter mappings",
  description: "Map report parameters to GeoServer layer fields. Empty list omits CQL_FILTER at render time.",
  fieldLabel: "GeoServer field",
};

export const tableTexts = {
  legend: "Filter mappings",
  description: "Map report parameters to columns of the map's table. Each adds a condition with the parameter's value.",
  fieldLabel: "Column",
};

export const qgisTexts = {
  legend: "Filter mappings",
  description:
    "Map report parameters to QGIS layer attributes. Empty list omits FILTER at render time. QGIS Server requires FILTER=Layer:\"field\" = 'value', not CQL_FILTER.",
  fieldLabel: "Layer attribute",
};

// The parameter choices of one row: a parameter deleted from the report stays visible.
export function parameterOptions(parameters: { name?: string }[] | undefined, current: string) {
  const names = (parameters ?? []).map((p) => p.name ?? "").filter((n) => n !== "");
  const options = [{ value: "", label: "Select…" }, ...names.map((n) => ({ value: n, label: n }))];
  if (current !== "" && !names.includes(current)) options.push({ value: current, label: current });
  return options;
}

export function FilterMappingEditor(p: Props) {
  const mappings = p.mappings ?? [];
  const texts = {
    legend: p.legend ?? geoServerTexts.legend,
    description: p.description ?? geoServerTexts.description,
    fieldLabel: p.fieldLabel ?? geoServerTexts.fieldLabel,
  };
  const edit = (i: number, patch: Partial<FilterMapping>) =>
    p.onChange(mappings.map((m, k) => (k === i ? { ...m, ...patch } : m)));
  return (
    <fieldset className="map-filter-mappings" data-testid="filter-mappings">
      <legend>{texts.legend}</legend>
      <Hint>{texts.description}</Hint>
      {mappings.map((m, i) => (
        <div className="map-filter-row" key={i} data-testid={"filter-mapping-" + i}>
          <SelectField label="Parameter" value={m.reportParameter} options={parameterOptions(p.parameters, m.reportParameter)}
            onCommit={(v) => edit(i, { reportParameter: v })} />
          <TextField label={texts.fieldLabel} value={m.geoserverField} placeholder="sub_region"
            onCommit={(v) => edit(i, { geoserverField: v })} />
          <SelectField label="Op" value={m.operator || "="} options={filterOperators} onCommit={(v) => edit(i, { operator: v })} />
          <Button title="Remove mapping" onClick={() => p.onChange(mappings.filter((_, k) => k !== i))}>×</Button>
        </div>
      ))}
      <Button onClick={() => p.onChange([...mappings, { reportParameter: "", geoserverField: "", operator: "=" }])}>+ Add mapping</Button>
    </fieldset>
  );
}

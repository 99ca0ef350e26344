// Which leaf of a QGIS Server group a filter applies to: QGIS cannot filter a WMS group itself.
import { Hint, SelectField } from "../../kit/fields";
import { findCatalogLayer, type Catalog } from "../../logic/map/catalog";

interface Props {
  catalog: Catalog | undefined;
  layerName: string;
  filterLayer: string;
  onChange: (leaf: string) => void;
}

export function QgisFilterLayerPicker(p: Props) {
  if (p.layerName.trim() === "") return null;
  const children = (findCatalogLayer(p.catalog, p.layerName)?.childLayers ?? []).map((c) => c.trim()).filter((c) => c !== "");
  if (children.length === 0) return null;
  if (children.length === 1) {
    return <Hint>{"Filtering uses leaf layer " + children[0] + ". QGIS cannot apply FILTER to a WMS group GetMap."}</Hint>;
  }
  return (
    <div data-testid="qgis-filter-layer">
      <SelectField label="Filter layer" value={p.filterLayer} onCommit={p.onChange}
        options={[{ value: "", label: "Select leaf layer…" }, ...children.map((c) => ({ value: c, label: c }))]} />
      <Hint>
        This WMS group has multiple child layers. QGIS cannot filter the group itself — pick the leaf that contains the filter attribute. The filtered map renders that leaf, not the group.
      </Hint>
    </div>
  );
}

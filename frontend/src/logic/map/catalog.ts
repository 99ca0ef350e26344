// The map sources, their labels and the pure helpers that turn a layer catalogue answer into
// values of a map element's fields.

export interface StyleInfo {
  name: string;
  title?: string;
}

export interface MapExtent {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export interface CatalogLayer {
  id: string;
  name: string;
  title?: string;
  nativeName?: string;
  schema?: string;
  table?: string;
  geometryColumn?: string;
  styles?: StyleInfo[];
  extent?: MapExtent;
  crs?: string[];
  // An entry of the catalogue's inheritedCrs; crs then holds only what the layer adds.
  inheritsCrs?: number;
  childLayers?: string[];
}

// Codes layers inherit from one ancestor: its own, after those of the entry it inherits in turn.
export interface InheritedCrs {
  codes: string[];
  parent?: number;
}

export interface Catalog {
  layers: CatalogLayer[];
  styles: StyleInfo[];
  imageFormats?: string[];
  projections: string[];
  inheritedCrs?: InheritedCrs[];
  preferredCrs?: string;
}

export interface MapLayer {
  id: string;
  name: string;
  enabled: boolean;
  nativeName: string;
  title: string;
  schema: string;
  table: string;
  geometryColumn: string;
  styleName: string;
}

export interface MapSource {
  value: string;
  label: string;
  needsUrl: boolean;
  needsConnection: boolean;
}

export const mapSources: MapSource[] = [
  ["reportDataset", "Current Report Dataset", false, false],
  ["postgis", "PostGIS", false, true],
  ["oracle_spatial", "Oracle Spatial", false, true],
  ["mysql_spatial", "MySQL Spatial", false, true],
  ["db2_spatial", "IBM Db2 Spatial", false, true],
  ["sqlserver_spatial", "Microsoft SQL Server Spatial", false, true],
  ["snowflake_spatial", "Snowflake Spatial", false, true],
  ["sqlite_spatial", "SQLite / GeoPackage", false, true],
  ["geoserver", "GeoServer", false, true],
  ["arcgis", "ArcGIS Feature Server", false, true],
  ["wms", "Web Map Service (WMS)", false, true],
  ["qgisServer", "QGIS Server", false, true],
  ["xyz", "XYZ", true, false],
  ["vectorTiles", "Vector Tiles", true, false],
].map(([value, label, needsUrl, needsConnection]) => ({
  value: value as string,
  label: label as string,
  needsUrl: needsUrl as boolean,
  needsConnection: needsConnection as boolean,
}));

// An unknown or empty source is the first row.
export function mapSourceOf(value: string | undefined): MapSource {
  return mapSources.find((s) => s.value === value) ?? mapSources[0];
}

const offeredProvider: Record<string, string> = {
  postgis: "postgis",
  oracle_spatial: "oracle",
  mysql_spatial: "mysql",
  db2_spatial: "db2",
  sqlserver_spatial: "sqlserver",
  snowflake_spatial: "snowflake",
  sqlite_spatial: "sqlite",
  geoserver: "geoserver",
  arcgis: "arcgis",
  wms: "wms",
  qgisServer: "qgis",
};

// The saved connections a source offers: one provider's (PostGIS also takes those without one).
export function connectionsForSource<T extends { provider?: string }>(source: string, connections: T[]): T[] {
  const want = offeredProvider[source];
  if (!want) return [];
  return connections.filter((c) => (c.provider ?? "") === want || (want === "postgis" && !c.provider));
}

export const extentModeLabels: Record<string, string> = {
  currentRecord: "Current Record",
  currentGroup: "Current Group",
  currentSelection: "Current Selection",
  entireDataset: "Full Layer Extent",
  fixed: "Fixed Extent",
  sql: "SQL",
  parameter: "Parameter Extent",
};

export function extentModeLabel(mode: string): string {
  return extentModeLabels[mode] ?? mode;
}

export const basemapOptions: [string, string][] = [
  ["none", "None"],
  ["osm", "OpenStreetMap"],
  ["openfreemap_light", "OpenFreeMap Light"],
  ["openfreemap_dark", "OpenFreeMap Dark"],
  ["esri_imagery", "ESRI Satellite"],
];

export const filterOperators = ["=", "<>", ">", ">=", "<", "<=", "LIKE", "ILIKE", "IN"];

const numericClasses = new Set([
  "java.lang.Integer", "java.lang.Long", "java.lang.Short", "java.lang.Byte", "java.lang.Float", "java.lang.Double",
  "java.math.BigDecimal", "java.lang.Number", "int", "long", "short", "byte", "float", "double",
]);

export const placeholderStyle: StyleInfo = { name: "", title: "Default" };

// The program's own rule (model::NormalizeMapBasemap); both read one case table.
export function normalizeBasemap(text: string | undefined): string {
  const k = (text ?? "").trim().toLowerCase();
  if (["osm", "openstreetmap"].includes(k)) return "osm";
  if (["openfreemap_light", "openfreemap light", "openfreemap_positron", "positron", "carto_light", "carto light", "carto"].includes(k)) {
    return "openfreemap_light";
  }
  if (["openfreemap_dark", "openfreemap dark", "carto_dark", "carto dark"].includes(k)) return "openfreemap_dark";
  if (["esri_imagery", "esri imagery", "esri_satellite", "esri satellite", "satellite"].includes(k)) return "esri_imagery";
  return "none";
}

// The program's own rule (model::PreferWMSCRS); both read one case table.
export function pickPreferredCrs(names: string[] | undefined): string {
  const kept = (names ?? []).map((n) => n.trim()).filter((n) => n !== "");
  for (const want of ["EPSG:4326", "CRS:84", "EPSG:3857"]) {
    const hit = kept.find((n) => n.toUpperCase() === want);
    if (hit !== undefined) return hit;
  }
  return kept[0] ?? "EPSG:4326";
}

// Every code of the layer: those it inherits, outermost ancestor first, then its own.
export function layerCrs(catalog: Catalog | undefined, layer: CatalogLayer | undefined): string[] {
  const lists = catalog?.inheritedCrs ?? [];
  const chain: InheritedCrs[] = [];
  // Each entry's parent comes before it, so the walk ends.
  for (let at = layer?.inheritsCrs, below = Infinity; at !== undefined && at >= 0 && at < lists.length && at < below;
    below = at, at = lists[at].parent) {
    chain.unshift(lists[at]);
  }
  return [...chain.flatMap((l) => l.codes), ...(layer?.crs ?? [])];
}

// The codes the service draws a layer in, else the catalogue's.
export function layerProjections(catalog: Catalog | undefined, layer: CatalogLayer | undefined): string[] {
  const codes = layerCrs(catalog, layer);
  return codes.length ? codes : catalog?.projections ?? [];
}

// The projection a map over the layer takes: the one preferred among the layer's codes, else the
// catalogue's preferred; "" when the catalogue offers none.
export function layerPreferredCrs(catalog: Catalog | undefined, layer: CatalogLayer | undefined): string {
  const codes = layerCrs(catalog, layer);
  if (codes.length) return pickPreferredCrs(codes);
  return catalog?.preferredCrs || (catalog?.projections.length ? pickPreferredCrs(catalog.projections) : "");
}

// A map over a layer keeps its projection when the layer's codes list it, else takes the one
// preferred among them.
export function keptOrPreferredCrs(codes: string[], current: string | undefined): string {
  return current && codes.includes(current) ? current : codes.length ? pickPreferredCrs(codes) : "";
}

export function normalizeImageFormat(text: string | undefined): string {
  const t = (text ?? "").trim().toLowerCase();
  return t.includes("jpeg") || t.includes("jpg") ? "image/jpeg" : "image/png";
}

export function imageFormatOptions(catalog: Catalog | undefined): string[] {
  const all = [...(catalog?.imageFormats ?? []).map(normalizeImageFormat), "image/png", "image/jpeg"];
  return all.filter((f, i) => all.indexOf(f) === i);
}

export function findCatalogLayer(catalog: Catalog | undefined, name: string): CatalogLayer | undefined {
  const n = name.trim();
  if (!catalog || n === "") return undefined;
  return catalog.layers.find((l) => l.nativeName === n || l.name === n || l.id === n || l.title === n);
}

function prefixOf(name: string): string {
  const i = name.indexOf(":");
  return i > 0 ? name.slice(0, i) : "";
}

export function layersInWorkspace(catalog: Catalog | undefined, workspace: string): CatalogLayer[] {
  const ws = workspace.trim();
  const layers = catalog?.layers ?? [];
  if (ws === "") return layers;
  return layers.filter((l) => (l.schema ? l.schema : prefixOf(l.nativeName || l.name)) === ws);
}

export function stylesForLayer(catalog: Catalog | undefined, name: string): StyleInfo[] {
  const layer = catalog?.layers.find((l) => l.nativeName === name || l.name === name || l.id === name);
  if (layer?.styles?.length) return layer.styles;
  if (catalog?.styles?.length) return catalog.styles;
  return [placeholderStyle];
}

function afterColon(name: string): string {
  const i = name.indexOf(":");
  return i < 0 ? name : name.slice(i + 1);
}

export function geoServerLayerPatch(workspace: string, layer: string, style: string, title: string | undefined,
  extent: MapExtent | undefined, existingId?: string) {
  return {
    geoserverWorkspace: workspace,
    geoserverLayer: layer,
    wmsLayers: layer,
    geoserverStyle: style,
    style,
    extent: extent ?? undefined,
    layers: [{
      id: existingId || crypto.randomUUID(), name: title || layer, title: title || layer, enabled: true,
      nativeName: layer, schema: workspace, table: afterColon(layer), geometryColumn: "", styleName: style,
    } satisfies MapLayer],
  };
}

export function wmsLayerPatch(layer: string, style: string | undefined, title: string | undefined, extent: MapExtent | undefined,
  projection: string | undefined, imageFormat: string | undefined, version: string | undefined) {
  return {
    wmsLayers: layer,
    style: style ?? "",
    projection: projection ?? "",
    wmsImageFormat: normalizeImageFormat(imageFormat),
    wmsVersion: version || "auto",
    extent: extent ?? undefined,
    layers: [{
      id: crypto.randomUUID(), name: title || layer, title: title || layer, enabled: true, nativeName: layer,
      schema: "", table: "", geometryColumn: "", styleName: style ?? "",
    } satisfies MapLayer],
  };
}

export function qgisLayerPatch(project: string, layer: string, style: string, title: string | undefined,
  extent: MapExtent | undefined, existingId: string | undefined, filterLayer: string | undefined) {
  return {
    qgisProject: project,
    qgisLayer: layer,
    wmsLayers: layer,
    qgisStyle: style,
    style,
    qgisFilterLayer: filterLayer ?? "",
    extent: extent ?? undefined,
    layers: [{
      id: existingId || crypto.randomUUID(), name: title || layer, title: title || layer, enabled: true,
      nativeName: layer, schema: "", table: layer, geometryColumn: "", styleName: style,
    } satisfies MapLayer],
  };
}

// The leaf a QGIS Server filter applies to: "" when a group has several children to choose from.
export function qgisFilterLeaf(catalog: Catalog | undefined, layerName: string, current: string | undefined): string {
  const name = layerName.trim();
  if (name === "") return "";
  const children = (findCatalogLayer(catalog, name)?.childLayers ?? []).map((c) => c.trim()).filter((c) => c !== "");
  const cur = (current ?? "").trim();
  if (cur !== "" && (cur === name || children.includes(cur))) return cur;
  if (children.length === 1) return children[0];
  if (children.length === 0) return name;
  return "";
}

interface ReportField {
  name?: string;
  class?: string;
  dataType?: string;
}

function isGeometryField(f: ReportField): boolean {
  const cls = f.class ?? "";
  return f.dataType === "geometry" || cls === "org.locationtech.jts.geom.Geometry" ||
    cls === "com.vividsolutions.jts.geom.Geometry" || cls.includes("Geometry");
}

export function locationFieldOptions(fields: ReportField[], current?: string): string[] {
  const names = fields
    .filter((f) => f.name && !isGeometryField(f) && f.dataType !== "binary" && numericClasses.has((f.class ?? "").trim()))
    .map((f) => f.name as string);
  if (current && !names.includes(current)) names.unshift(current);
  return names;
}

export function locationReady(source: string | undefined, enabledLayers: number, lat: string | undefined, lon: string | undefined): boolean {
  if ((source ?? "").trim().toLowerCase() === "coordinates") return (lat ?? "").trim() !== "" && (lon ?? "").trim() !== "";
  return enabledLayers > 0;
}

function dotted(schema?: string, table?: string, column?: string): string {
  return `${schema ?? ""}.${table ?? ""}.${column ?? ""}`;
}

// Keeps the user's layer choices (enabled flags, styles, ids) across a catalogue reload.
export function mergeCatalogLayers(current: MapLayer[], layers: CatalogLayer[]): MapLayer[] {
  // A database layer is its schema, table and column: two schemas may hold tables of one name.
  const keyOf = (schema?: string, table?: string, column?: string, native?: string) =>
    schema || table ? dotted(schema, table, column) : native ?? "";
  const byKey = new Map<string, MapLayer>();
  for (const l of current) byKey.set(keyOf(l.schema, l.table, l.geometryColumn, l.nativeName), l);
  return layers.map((c, i) => {
    const hit = byKey.get(keyOf(c.schema, c.table, c.geometryColumn, c.nativeName || c.id)) ?? byKey.get(c.name);
    return {
      id: hit?.id ?? crypto.randomUUID(),
      name: c.title || c.name,
      title: c.title || c.name,
      nativeName: c.nativeName || c.name,
      schema: c.schema ?? "",
      table: c.table ?? "",
      geometryColumn: c.geometryColumn ?? "",
      styleName: hit?.styleName ?? "",
      enabled: hit ? hit.enabled : i === 0 && current.length === 0,
    };
  });
}

// The catalogue layer an element layer was made from: a database layer by its schema, table and
// column, any other by its native name, else its name.
export function catalogLayerFor(catalog: Catalog | undefined, l: MapLayer | undefined): CatalogLayer | undefined {
  if (!catalog || !l) return undefined;
  if (l.table) {
    const key = dotted(l.schema, l.table, l.geometryColumn);
    return catalog.layers.find((c) => dotted(c.schema, c.table, c.geometryColumn) === key);
  }
  return catalog.layers.find((c) => (c.nativeName || c.name) === (l.nativeName || l.name)) ?? catalog.layers.find((c) => c.name === l.name);
}

// The layer a map of several follows: the first enabled one, else the first.
export const leadLayer = (layers: MapLayer[]): MapLayer | undefined => layers.find((l) => l.enabled) ?? layers[0];

const sameExtent = (a: MapExtent | undefined, b: MapExtent | undefined) =>
  !!a && !!b && a.minX === b.minX && a.minY === b.minY && a.maxX === b.maxX && a.maxY === b.maxY;

// When another layer leads the map: a projection that is new, unlisted or the one the old lead
// gave becomes the new lead's, and so does an extent taken from the old lead (or none in the
// fixed mode). A projection or extent the user chose stays.
export function followLead(catalog: Catalog | undefined, before: MapLayer | undefined, after: MapLayer | undefined,
  current: { projection?: string; extent?: MapExtent; extentMode?: string }): { projection?: string; extent?: MapExtent } {
  const out: { projection?: string; extent?: MapExtent } = {};
  if (!catalog || !after || before?.id === after.id) return out;
  const was = catalogLayerFor(catalog, before), now = catalogLayerFor(catalog, after);
  if (!now) return out;
  const projection = layerPreferredCrs(catalog, now);
  const p = current.projection ?? "";
  if (projection && projection !== p && (!p || !catalog.projections.includes(p) || (!!was && p === layerPreferredCrs(catalog, was)))) {
    out.projection = projection;
  }
  const fromLead = current.extent ? sameExtent(current.extent, was?.extent) : current.extentMode === "fixed";
  if (now.extent && fromLead && !sameExtent(current.extent, now.extent)) out.extent = { ...now.extent };
  return out;
}

export function catalogLayerToMapLayer(layer: CatalogLayer, enabled: boolean, styleName = ""): MapLayer {
  return {
    id: crypto.randomUUID(), name: layer.title || layer.name, title: layer.title || layer.name, enabled,
    nativeName: layer.nativeName || layer.name, schema: layer.schema ?? "", table: layer.table ?? "",
    geometryColumn: layer.geometryColumn ?? "", styleName,
  };
}

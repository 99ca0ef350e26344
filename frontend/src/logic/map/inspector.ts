// The "Map" section's rules: what it derives from the element, which catalogue request it makes,
// and the patches its edits and the catalogue answers commit. Every patch that rebuilds a record or
// list is a function of the latest element, so an edit made before an earlier answer arrives keeps
// that earlier edit.
import {
  catalogLayerFor, connectionsForSource, findCatalogLayer, followLead, geoServerLayerPatch, keptOrPreferredCrs, layerPreferredCrs,
  layerProjections, layersInWorkspace, leadLayer, mapSourceOf, mergeCatalogLayers, pickPreferredCrs, placeholderStyle, qgisFilterLeaf,
  qgisLayerPatch, stylesForLayer, wmsLayerPatch, type Catalog, type CatalogLayer, type MapExtent, type MapLayer, type StyleInfo,
} from "./catalog";

export type El = Record<string, any>;
export type Fields = Record<string, unknown>;

export interface FullCatalog extends Catalog {
  workspaces?: string[];
  defaultWorkspace?: string;
  extentModes?: string[];
  defaultExtent?: MapExtent;
  serviceUrl?: string;
  wmsVersion?: string;
  defaultProject?: string;
  message?: string;
}

export interface CatalogRequest {
  source: string;
  connectionId: string;
  serviceUrl: string;
  project: string;
  schema: string;
  table: string;
  geometryColumn: string;
  tables: { schema: string; name: string }[];
}

export interface Connection {
  id: string;
  name?: string;
  provider?: string;
  host?: string;
  options?: Record<string, string>;
}

export const spatialDatabaseSources = new Set([
  "postgis", "oracle_spatial", "mysql_spatial", "db2_spatial", "sqlserver_spatial", "snowflake_spatial", "sqlite_spatial",
]);
const namedConnectionSources = new Set(["geoserver", "qgisServer", "wms", "arcgis"]);

export const sourceOf = (el: El): string => (el?.source ? String(el.source) : "reportDataset");

export const locationMode = (el: El): "coordinates" | "geometry" =>
  sourceOf(el) === "reportDataset" && el?.locationSource === "coordinates" ? "coordinates" : "geometry";

export function reportConnection(report: any): string {
  return String(report?.dataSource?.connectionId || report?.query?.connectionId || "");
}

// The report's geometry: the query's geometry column, else its first geometry field (a query
// in SQL mode names none).
export const queryGeometryColumn = (report: any): string =>
  String(report?.query?.geometryColumn ?? "").trim() ||
  String((report?.fields ?? []).find((f: any) => f?.dataType === "geometry")?.name ?? "");

// The report sources a map cannot send SQL to: the program reads them itself, so the report
// fills without a database connection.
const ownReadSources: Record<string, string> = {
  csv: "CSV", json: "JSON", xml: "XML", excel: "Excel", arcgis: "ArcGIS", geoserver: "GeoServer",
  bigquery: "BigQuery", cassandra: "Cassandra",
};

// Why a map on the report's dataset cannot draw the report's own query, or "". The geometry is
// the map's own column, else its first enabled layer's, else the query's.
export function datasetMapProblem(el: El, report: any): string {
  if (sourceOf(el) !== "reportDataset") return "";
  const provider = String(report?.dataSource?.provider ?? "").trim().toLowerCase();
  const label = ownReadSources[provider];
  if (label) return `A map cannot query the report's ${label} source: choose a spatial database as the map's source.`;
  if (locationMode(el) === "coordinates" || String(el?.mapSql ?? "").trim()) return "";
  const layer = (el?.layers ?? []).find((l: any) => l?.enabled);
  const geom = String(el?.geometryColumn ?? "").trim() || String(layer?.geometryColumn ?? "").trim() ||
    String(report?.query?.geometryColumn ?? "").trim();
  const fields: any[] = report?.fields ?? [];
  const bare = geom.replace(/^["`[]|["`\]]$/g, "").toLowerCase();
  if (!geom || !fields.length || fields.some((f) => String(f?.name ?? "").trim().toLowerCase() === bare)) return "";
  return `The report's query does not give the geometry column "${geom}": the map reads its table instead, without the query's computed columns and parameters.`;
}

export const queryTables = (report: any): { schema: string; name: string }[] =>
  (report?.query?.tables ?? []).map((t: any) => ({ schema: String(t?.schema ?? ""), name: String(t?.name ?? "") }));

export function effectiveConnection(el: El, report: any): string {
  if (el?.connectionId) return String(el.connectionId);
  return namedConnectionSources.has(sourceOf(el)) ? "" : reportConnection(report);
}

export function legacyUrlMode(el: El, report: any): boolean {
  const s = sourceOf(el);
  return (s === "geoserver" || s === "wms") && !effectiveConnection(el, report) && String(el?.serviceUrl ?? "").trim() !== "";
}

const firstEnabledNative = (el: El): string => (el?.layers ?? []).find((l: MapLayer) => l.enabled)?.nativeName ?? "";

export function chosenLayer(el: El): string {
  const s = sourceOf(el);
  if (s === "wms") return el.wmsLayers || firstEnabledNative(el);
  if (s === "qgisServer") return el.qgisLayer || el.wmsLayers || firstEnabledNative(el);
  return el.geoserverLayer || el.wmsLayers || "";
}

export function chosenStyle(el: El): string {
  const s = sourceOf(el);
  if (s === "wms") return el.style ?? "";
  if (s === "qgisServer") return el.qgisStyle || el.style || "";
  return el.geoserverStyle || el.style || "";
}

export function workspaceOptions(catalog: FullCatalog | undefined, el: El): string[] {
  const list = [...(catalog?.workspaces ?? [])];
  const ws = el?.geoserverWorkspace ?? "";
  if (ws && !list.includes(ws)) list.push(ws);
  return list;
}

export function fieldOptions(report: any): string[] {
  const names = (report?.fields ?? []).map((f: any) => String(f?.name ?? "")).filter((n: string) => n !== "");
  return names.filter((n: string, i: number) => names.indexOf(n) === i);
}

export interface OwnTable {
  connectionId: string;
  schema: string;
  table: string;
}

// The table a map draws when it is not the report's dataset: the spatial database table named
// by the element or its first enabled layer. Null for the report's dataset, a hand-written map
// SQL and the services, whose fields the report's own field list serves.
export function ownTable(el: El, report: any): OwnTable | null {
  if (!spatialDatabaseSources.has(sourceOf(el)) || String(el?.mapSql ?? "").trim() !== "") return null;
  const layer = (el?.layers ?? []).find((l: any) => l?.enabled);
  const table = String(el?.table || layer?.table || "").trim();
  const connectionId = effectiveConnection(el, report);
  if (!table || !connectionId) return null;
  return { connectionId, schema: String(el?.schema || layer?.schema || "").trim(), table };
}

export interface SourceColumn {
  name: string;
  dataType?: string;
  isGeometry?: boolean;
}

// The map source's columns for the symbology and label field lists: names, their types as
// labels, the geometry columns left out.
export function sourceFields(columns: SourceColumn[] | null | undefined): { names: string[]; labels: Record<string, string> } {
  const names: string[] = [];
  const labels: Record<string, string> = {};
  for (const c of columns ?? []) {
    const name = String(c?.name ?? "");
    if (!name || c?.isGeometry || names.includes(name)) continue;
    names.push(name);
    const type = String(c?.dataType ?? "").trim();
    labels[name] = type ? `${name} (${type})` : name;
  }
  return { names, labels };
}

function paramRefs(sql: string): string[] {
  const out: string[] = [];
  for (const m of sql.matchAll(/\$P!?\{([^}]+)\}/g)) out.push(m[1].trim());
  for (const m of sql.matchAll(/\$X\{\s*(?:IN|NOTIN)\s*,[^}]*,\s*([^,}\s]+)\s*\}/gi)) out.push(m[1].trim());
  return out;
}

// The report parameters whose values change what the map draws: those its SQL, filter, filter
// mappings and extent name, and the parameter filters of the report's query that the map
// receives (all of them over the report's dataset, those of dependent lists otherwise).
export function parametersReachingMap(el: El, report: any): string[] {
  const s = sourceOf(el);
  const params = new Map<string, any>();
  for (const p of report?.parameters ?? []) if (p?.name) params.set(String(p.name), p);
  const names: string[] = [];
  names.push(...paramRefs(String(el?.mapSql ?? "")), ...paramRefs(String(el?.filter ?? "")));
  const overDataset = s === "reportDataset";
  if (overDataset && locationMode(el) === "coordinates") names.push(...paramRefs(String(report?.query?.manualSql ?? "")));
  if (overDataset || spatialDatabaseSources.has(s)) {
    for (const f of report?.query?.filters ?? []) {
      if (!f?.isParam || !String(f?.column ?? "").trim()) continue;
      const name = String(f.paramName || String(f.value ?? "").replace(/^:/, "")).trim();
      const p = params.get(name);
      if (!p) continue;
      if (overDataset || (p.lookup?.enabled && (p.lookup?.dependsOn ?? []).length > 0)) names.push(name);
    }
  }
  if (spatialDatabaseSources.has(s) || s === "geoserver" || s === "qgisServer") {
    for (const m of el?.filterMappings ?? []) names.push(String(m?.reportParameter ?? "").trim());
  }
  if (el?.extentMode === "parameter") names.push(String(el?.extentParameter ?? "").trim());
  return names.filter((n, i) => n !== "" && params.has(n) && names.indexOf(n) === i);
}

// The inputs whose change schedules a new catalogue request.
export function requestKey(el: El, report: any): string {
  return JSON.stringify([sourceOf(el), effectiveConnection(el, report), el?.serviceUrl ?? "", queryGeometryColumn(report),
    queryTables(report), el?.qgisProject ?? ""]);
}

export type RequestPlan = { send: false } | { send: true; delay: number; request: CatalogRequest };

export function inspectorRequestPlan(el: El, report: any): RequestPlan {
  const s = sourceOf(el);
  const row = mapSourceOf(s);
  const conn = effectiveConnection(el, report);
  const url = String(el?.serviceUrl ?? "");
  const legacy = legacyUrlMode(el, report);
  if (row.needsUrl && url.trim() === "") return { send: false };
  if ((s === "geoserver" || s === "wms") && !conn && url.trim() === "") return { send: false };
  if (s === "qgisServer" && !conn) return { send: false };
  if ((s === "reportDataset" || spatialDatabaseSources.has(s) || s === "arcgis") && !conn) return { send: false };
  const dataset = s === "reportDataset";
  const tables = dataset ? queryTables(report) : [];
  return {
    send: true,
    delay: row.needsUrl || legacy || s === "qgisServer" ? 400 : 0,
    request: {
      source: s,
      connectionId: s === "xyz" || s === "vectorTiles" ? "" : conn,
      serviceUrl: row.needsUrl || legacy ? url : "",
      project: s === "qgisServer" ? String(el?.qgisProject ?? "") : "",
      geometryColumn: dataset ? queryGeometryColumn(report) : "",
      schema: dataset ? tables[0]?.schema ?? "" : "",
      table: dataset ? tables[0]?.name ?? "" : "",
      tables,
    },
  };
}

const copyExtent = (e: MapExtent | undefined): MapExtent | undefined =>
  e ? { minX: e.minX, minY: e.minY, maxX: e.maxX, maxY: e.maxY } : undefined;

const layersDiffer = (a: MapLayer[], b: MapLayer[]) =>
  a.length !== b.length ||
  a.some((l, i) => (["nativeName", "name", "schema", "table", "geometryColumn", "enabled"] as const).some((k) => l[k] !== b[i][k]));

// The patch a catalogue answer makes, built from the element as it is when the answer arrives.
export function answerPatch(catalog: FullCatalog, el: El): Fields {
  const s = sourceOf(el);
  const p: Fields = {};
  const urlChanged = () => {
    if (catalog.serviceUrl && catalog.serviceUrl !== el.serviceUrl) p.serviceUrl = catalog.serviceUrl;
  };
  const mapProjectionAndExtent = () => {
    if (!el.projection) p.projection = layerPreferredCrs(catalog, findCatalogLayer(catalog, chosenLayer(el)));
    if (!el.extent && catalog.defaultExtent && (el.extentMode === "fixed" || el.extentMode === "entireDataset")) {
      p.extent = copyExtent(catalog.defaultExtent);
    }
  };
  if (s === "geoserver") {
    urlChanged();
    if (!el.geoserverWorkspace && catalog.defaultWorkspace) p.geoserverWorkspace = catalog.defaultWorkspace;
  } else if (s === "qgisServer") {
    urlChanged();
    if (!el.qgisProject && catalog.defaultProject) p.qgisProject = catalog.defaultProject;
    mapProjectionAndExtent();
    const layer = chosenLayer(el);
    if (layer) {
      const leaf = qgisFilterLeaf(catalog, layer, el.qgisFilterLayer);
      if (leaf && leaf !== el.qgisFilterLayer) p.qgisFilterLayer = leaf;
    }
  } else if (s === "wms") {
    urlChanged();
    if (!el.wmsVersion && catalog.wmsVersion) p.wmsVersion = catalog.wmsVersion;
    if (!el.wmsImageFormat) p.wmsImageFormat = catalog.imageFormats?.[0] || "image/png";
    mapProjectionAndExtent();
  } else {
    if (s === "arcgis") urlChanged();
    if (locationMode(el) !== "coordinates") {
      const current: MapLayer[] = el.layers ?? [];
      if (catalog.layers.length) {
        const merged = mergeCatalogLayers(current, catalog.layers);
        if (layersDiffer(merged, current)) p.layers = merged;
      } else if (current.length) {
        p.layers = [];
      }
    }
  }
  const modes = catalog.extentModes ?? [];
  let mode = el.extentMode;
  if (modes.length && mode && !modes.includes(mode) && mode !== "currentGroup") {
    mode = modes[0];
    p.extentMode = mode;
  }
  if (s === "reportDataset" && locationMode(el) === "coordinates" && !String(el.projection ?? "").trim()) {
    p.projection = "EPSG:4326";
  } else if (s === "geoserver") {
    const projection = keptOrPreferredCrs(layerProjections(catalog, findCatalogLayer(catalog, chosenLayer(el))), el.projection);
    if (projection && projection !== el.projection) p.projection = projection;
  } else if (s !== "wms" && s !== "qgisServer" && catalog.projections.length) {
    // A new or unlisted projection: the one the map's leading layer is in.
    if (!el.projection || !catalog.projections.includes(el.projection)) {
      const lead = leadLayer((p.layers as MapLayer[] | undefined) ?? el.layers ?? []);
      p.projection = layerPreferredCrs(catalog, catalogLayerFor(catalog, lead));
    }
  }
  if (catalog.defaultExtent && !el.extent && mode === "fixed" && p.extent === undefined) p.extent = copyExtent(catalog.defaultExtent);
  return p;
}

const connectionById = (connections: Connection[], id: string) => connections.find((c) => c.id === id);

// The "Source" select: the new source, its connection, and the source-bound fields cleared.
export function sourceChangePatch(next: string, el: El, report: any, connections: Connection[]): Fields {
  const row = mapSourceOf(next);
  const offered = connectionsForSource(next, connections);
  let conn = "";
  if (next === "reportDataset") conn = reportConnection(report);
  else if (next === "postgis") conn = el.connectionId || reportConnection(report);
  else if (next === "xyz" || next === "vectorTiles") conn = "";
  else conn = el.connectionId || offered[0]?.id || "";
  const chosen = connectionById(connections, conn) ?? offered[0];
  const filtered = next === "geoserver" || next === "qgisServer";
  // A map over another database table is filtered by its mappings too; it has no zoom switch.
  const mapped = filtered || spatialDatabaseSources.has(next);
  return {
    source: next,
    connectionId: conn,
    layers: [], style: "", wmsLayers: "", schema: "", table: "",
    geoserverWorkspace: "", geoserverLayer: "", geoserverStyle: "", qgisLayer: "", qgisStyle: "",
    serviceUrl: row.needsUrl ? el.serviceUrl ?? "" : "",
    connectionName: namedConnectionSources.has(next) ? chosen?.name ?? "" : undefined,
    wmsVersion: next === "wms" ? chosen?.options?.wmsVersion || "auto" : "",
    wmsImageFormat: next === "wms" ? "image/png" : "",
    geometryColumn: next === "reportDataset" ? queryGeometryColumn(report) : "",
    qgisProject: next === "qgisServer" ? chosen?.options?.defaultProject ?? "" : "",
    zoomToFiltered: filtered ? true : undefined,
    filterMappings: mapped ? el.filterMappings ?? [] : undefined,
    qgisFilterLayer: next === "qgisServer" ? el.qgisFilterLayer : undefined,
  };
}

export function connectionChangePatch(id: string, el: El, connections: Connection[]): Fields {
  const c = connectionById(connections, id);
  const name = c?.name ?? "";
  switch (sourceOf(el)) {
    case "geoserver":
      return { connectionId: id, connectionName: name, geoserverWorkspace: "", geoserverLayer: "", geoserverStyle: "", layers: [], wmsLayers: "", style: "" };
    case "qgisServer":
      return {
        connectionId: id, connectionName: name, qgisProject: c?.options?.defaultProject ?? "", qgisLayer: "", qgisStyle: "",
        qgisFilterLayer: "", layers: [], wmsLayers: "", style: "", serviceUrl: "",
      };
    case "wms":
      return {
        connectionId: id, connectionName: name, serviceUrl: "", layers: [], wmsLayers: "", style: "",
        wmsVersion: c?.options?.wmsVersion || "auto", wmsImageFormat: "image/png",
      };
    case "arcgis":
      return { connectionId: id, connectionName: name, serviceUrl: "", layers: [], schema: "", table: "", geometryColumn: "" };
    default:
      return { connectionId: id };
  }
}

const plainIdentifier = /^[a-z_][a-z0-9_]*$/;

// A name as the source's SQL must read it: plain lower-case identifiers as they are, others quoted.
export function quoteName(source: string, name: string): string {
  if (plainIdentifier.test(name)) return name;
  const q = source === "mysql_spatial" ? "`" : '"';
  return q + name.split(q).join(q + q) + q;
}

export function mapSqlFor(source: string, layer: MapLayer): string {
  const table = (layer.schema ? quoteName(source, layer.schema) + "." : "") + quoteName(source, layer.table);
  return "SELECT " + quoteName(source, layer.geometryColumn) + " FROM " + table;
}

// A layer check box of the sources whose layers the map reads itself; the projection and extent
// follow a new leading layer.
export function layerTogglePatch(layerId: string, el: El, catalog?: Catalog): Fields {
  const layers: MapLayer[] = (el.layers ?? []).map((l: MapLayer) => (l.id === layerId ? { ...l, enabled: !l.enabled } : l));
  const enabled = layers.filter((l) => l.enabled);
  const lead = leadLayer(layers);
  const p: Fields = {
    layers, wmsLayers: enabled.map((l) => l.nativeName || l.name).join(","),
    ...followLead(catalog, leadLayer(el.layers ?? []), lead, el),
  };
  if (lead) {
    p.schema = lead.schema;
    p.table = lead.table;
    p.geometryColumn = lead.geometryColumn;
  }
  if (el.mapSql) p.mapSql = el.mapSql;
  else if (lead?.table && lead.geometryColumn) p.mapSql = mapSqlFor(sourceOf(el), lead);
  return p;
}

export function layerStylePatch(style: string, el: El): Fields {
  return { style, layers: (el.layers ?? []).map((l: MapLayer) => (l.enabled ? { ...l, styleName: style } : l)) };
}

export function extentCoordinatePatch(key: keyof MapExtent, value: number, el: El): Fields {
  const base = el.extent ?? { minX: 0, minY: 0, maxX: 0, maxY: 0 };
  return { extent: { ...base, [key]: Number.isFinite(value) ? value : 0 } };
}

export function locationPatch(mode: string, remembered: string): Fields {
  return mode === "coordinates"
    ? { locationSource: "coordinates", projection: "EPSG:4326" }
    : { locationSource: "geometry", projection: remembered };
}

// GeoServer pickers.
export function workspacePatch(ws: string): Fields {
  return { geoserverWorkspace: ws, geoserverLayer: "", geoserverStyle: "", style: "", wmsLayers: "", layers: [] };
}

export function geoserverLayerPick(catalog: FullCatalog | undefined, name: string, el: El): Fields {
  const layer = layersInWorkspace(catalog, el.geoserverWorkspace ?? "").find((l) => (l.nativeName || l.name) === name) ??
    findCatalogLayer(catalog, name);
  const prefix = name.includes(":") && name.indexOf(":") > 0 ? name.slice(0, name.indexOf(":")) : "";
  const ws = el.geoserverWorkspace || layer?.schema || prefix;
  const style = layer?.styles?.[0]?.name ?? "";
  const projection = keptOrPreferredCrs(layerProjections(catalog, layer), el.projection);
  return {
    ...geoServerLayerPatch(ws, name, style, layer?.title || layer?.name, copyExtent(layer?.extent) ?? el.extent, el.layers?.[0]?.id),
    ...(projection ? { projection } : {}),
  };
}

function madeLayer(name: string, schema: string, table: string, style: string): MapLayer {
  return { id: crypto.randomUUID(), name, title: name, enabled: true, nativeName: name, schema, table, geometryColumn: "", styleName: style };
}

export function geoserverStylePick(style: string, el: El): Fields {
  let layers: MapLayer[] = (el.layers ?? []).map((l: MapLayer) => ({ ...l, styleName: style, enabled: true }));
  const chosen = chosenLayer(el);
  if (!layers.length && chosen) layers = [madeLayer(chosen, el.geoserverWorkspace ?? "", "", style)];
  return { geoserverStyle: style, style, layers };
}

export function qgisProjectPatch(project: string): Fields {
  return { qgisProject: project, qgisLayer: "", qgisStyle: "", qgisFilterLayer: "", layers: [], wmsLayers: "", style: "" };
}

export function qgisLayerPick(catalog: FullCatalog | undefined, name: string, el: El): Fields {
  const layer = findCatalogLayer(catalog, name);
  const style = stylesForLayer(catalog, name)[0]?.name ?? "";
  const codes = layerProjections(catalog, layer);
  const crs = codes.length ? pickPreferredCrs(codes) : "";
  const leaf = qgisFilterLeaf(catalog, name, el.qgisFilterLayer);
  return {
    ...qgisLayerPatch(el.qgisProject || catalog?.defaultProject || "", name, style, layer?.title || layer?.name,
      copyExtent(layer?.extent ?? catalog?.defaultExtent) ?? el.extent, el.layers?.[0]?.id, leaf),
    serviceUrl: catalog?.serviceUrl || el.serviceUrl || "",
    projection: crs || el.projection || "",
  };
}

export function qgisStylePick(style: string, el: El): Fields {
  let layers: MapLayer[] = (el.layers ?? []).map((l: MapLayer) => ({ ...l, styleName: style, enabled: true }));
  const chosen = chosenLayer(el);
  if (!layers.length && chosen) layers = [madeLayer(chosen, "", chosen, style)];
  return { qgisStyle: style, style, layers };
}

export function wmsLayerPick(catalog: FullCatalog | undefined, name: string, el: El): Fields {
  const layer = findCatalogLayer(catalog, name);
  const style = layer?.styles?.[0]?.name ?? "";
  const crs = pickPreferredCrs(layerProjections(catalog, layer));
  return {
    ...wmsLayerPatch(name, style, layer?.title || layer?.name, copyExtent(layer?.extent ?? catalog?.defaultExtent) ?? el.extent, crs,
      el.wmsImageFormat || catalog?.imageFormats?.[0] || "image/png", el.wmsVersion || catalog?.wmsVersion || "auto"),
    serviceUrl: catalog?.serviceUrl || el.serviceUrl || "",
  };
}

export function wmsStylePick(style: string, el: El): Fields {
  return { style, layers: (el.layers ?? []).map((l: MapLayer) => (l.enabled ? { ...l, styleName: style } : { ...l, enabled: false })) };
}

const withPlaceholder = (list: StyleInfo[]) => (list.length ? list : [placeholderStyle]);

function matchesLayer(c: CatalogLayer, l: MapLayer): boolean {
  return (!!c.nativeName && c.nativeName === l.nativeName) || c.name === l.name ||
    ((c.schema ?? "") === l.schema && (c.table ?? "") === l.table && (c.geometryColumn ?? "") === l.geometryColumn);
}

export function styleOptions(catalog: FullCatalog | undefined, el: El): StyleInfo[] {
  const s = sourceOf(el);
  const layer = chosenLayer(el);
  if (s === "geoserver" || s === "qgisServer") return stylesForLayer(catalog, layer);
  if (s === "wms") {
    const found = findCatalogLayer(catalog, layer);
    return withPlaceholder(found?.styles?.length ? found.styles : catalog?.styles ?? []);
  }
  const enabled: MapLayer[] = (el.layers ?? []).filter((l: MapLayer) => l.enabled);
  if (enabled.length === 1) {
    const match = catalog?.layers.find((c) => matchesLayer(c, enabled[0]));
    if (match?.styles?.length) return match.styles;
  }
  return withPlaceholder(catalog?.styles ?? []);
}

export const styleLabel = (s: StyleInfo) => s.title || s.name || "Default";

export function extentOptions(catalog: FullCatalog | undefined, current: string | undefined): string[] {
  const modes = catalog?.extentModes?.length ? [...catalog.extentModes] : ["entireDataset"];
  if (!modes.includes("currentGroup")) {
    const i = modes.indexOf("currentRecord");
    modes.splice(i < 0 ? 0 : i + 1, 0, "currentGroup");
  }
  if (current && !modes.includes(current)) modes.push(current);
  return modes;
}

// The group whose extent "Current Group" follows: that of the element's band.
export function enclosingGroupText(el: El, report: any): string {
  const band = (report?.bands ?? []).find((b: any) => b.id === el.bandId);
  const g = (report?.groups ?? []).find((x: any) => band?.groupId && x.id === band.groupId);
  const t = String(g?.fieldName || g?.name || "").trim();
  return t || "(no enclosing group)";
}

// The "Map Properties" dialog's rules. The dialog keeps every choice in its own state until
// "Insert Map"; these functions answer the next state, the catalogue request and the new element.
import {
  catalogLayerToMapLayer, connectionsForSource, findCatalogLayer, followLead, geoServerLayerPatch, imageFormatOptions, layersInWorkspace,
  keptOrPreferredCrs, layerPreferredCrs, layerProjections, leadLayer, locationReady, mapSourceOf, pickPreferredCrs, qgisFilterLeaf,
  qgisLayerPatch, stylesForLayer, wmsLayerPatch, type MapExtent, type MapLayer,
} from "./catalog";
import {
  queryGeometryColumn, queryTables, reportConnection, spatialDatabaseSources, type CatalogRequest, type Connection, type FullCatalog,
} from "./inspector";

export interface WizardState {
  source: string;
  locationSource: string;
  latitudeField: string;
  longitudeField: string;
  connectionId: string;
  serviceUrl: string;
  layers: MapLayer[];
  workspace: string;
  geoserverLayer: string;
  wmsLayer: string;
  qgisLayer: string;
  qgisFilterLayer: string;
  qgisProject: string;
  style: string;
  extentMode: string;
  extent?: MapExtent;
  extentSql: string;
  extentParameter: string;
  projection: string;
  imageFormat: string;
  basemap: string;
  filterMappings: { reportParameter: string; geoserverField: string; operator: string }[];
  zoomToFiltered: boolean;
  showLegend: boolean;
  showScaleBar: boolean;
  showNorthArrow: boolean;
  showCopyright: boolean;
  showOverview: boolean;
  catalog?: FullCatalog;
  error: string;
}

const groupBands = new Set(["groupHeader", "groupColumnHeader", "groupFooter"]);

export function targetBand(report: any, pendingBandId: string | null): any {
  const bands = report?.bands ?? [];
  return bands.find((b: any) => b.id === pendingBandId) ?? bands.find((b: any) => b.type === "detail");
}

export const openingExtentMode = (band: any) => (groupBands.has(band?.type) ? "currentGroup" : "entireDataset");

export function initialWizardState(report: any): WizardState {
  return {
    source: "reportDataset", locationSource: "geometry", latitudeField: "", longitudeField: "", connectionId: reportConnection(report),
    serviceUrl: "", layers: [], workspace: "", geoserverLayer: "", wmsLayer: "", qgisLayer: "", qgisFilterLayer: "", qgisProject: "",
    style: "", extentMode: "entireDataset", extent: undefined, extentSql: "", extentParameter: "", projection: "", imageFormat: "image/png",
    basemap: "none", filterMappings: [], zoomToFiltered: true, showLegend: true, showScaleBar: true, showNorthArrow: true,
    showCopyright: false, showOverview: false, catalog: undefined, error: "",
  };
}

// A new opening keeps the earlier choices but the location fields and the extent mode.
export function reopenedState(prev: WizardState | null, report: any, band: any): WizardState {
  const base = prev ?? initialWizardState(report);
  return { ...base, locationSource: "geometry", latitudeField: "", longitudeField: "", extentMode: openingExtentMode(band) };
}

// The connection a source goes on with while the dialog is open.
export function connectionDefault(s: WizardState, connections: Connection[], report: any): Partial<WizardState> {
  if (s.source === "reportDataset") {
    const c = reportConnection(report);
    return c === s.connectionId ? {} : { connectionId: c };
  }
  if (s.source === "postgis" || !mapSourceOf(s.source).needsConnection) return {};
  const offered = connectionsForSource(s.source, connections);
  if (offered.some((c) => c.id === s.connectionId)) return {};
  const first = offered[0];
  const p: Partial<WizardState> = { connectionId: first?.id ?? "" };
  if (s.source === "qgisServer" && first) p.qgisProject = first.options?.defaultProject ?? "";
  return p.connectionId === s.connectionId && p.qgisProject === undefined ? {} : p;
}

export function chooseSource(s: WizardState, next: string, connections: Connection[]): WizardState {
  const reset: WizardState = {
    ...s, source: next, layers: [], catalog: undefined, error: "", workspace: "", geoserverLayer: "", wmsLayer: "", qgisLayer: "",
    qgisFilterLayer: "", qgisProject: "", imageFormat: "image/png", filterMappings: [], zoomToFiltered: true,
  };
  if (["reportDataset", "postgis", "xyz", "vectorTiles"].includes(next)) return reset;
  const first = connectionsForSource(next, connections)[0];
  return { ...reset, connectionId: first?.id ?? "", qgisProject: next === "qgisServer" ? first?.options?.defaultProject ?? "" : "" };
}

const missingConnection: Record<string, string> = {
  postgis: "Select a PostGIS connection to load available layers.",
  oracle_spatial: "Select an Oracle connection to load available spatial layers.",
  mysql_spatial: "Select a MySQL connection to load available spatial layers.",
  db2_spatial: "Select an IBM Db2 connection to load available spatial layers.",
  sqlserver_spatial: "Select a Microsoft SQL Server connection to load available spatial layers.",
  snowflake_spatial: "Select a Snowflake connection to load available spatial layers.",
  sqlite_spatial: "Select a SQLite / GeoPackage connection to load available spatial layers.",
  arcgis: "Select an ArcGIS Feature Server connection to load available layers.",
  qgisServer: "Select a QGIS Server connection to load project layers.",
  geoserver: "Select a GeoServer connection to load workspaces, layers, and styles.",
  wms: "Select a WMS connection to load layers, styles, and formats.",
};

export type WizardPlan =
  | { send: false; message: string; clear: Partial<WizardState> }
  | { send: true; delay: number; request: CatalogRequest };

export const wizardRequestKey = (s: WizardState, report: any) =>
  JSON.stringify([s.source, s.connectionId, reportConnection(report), s.serviceUrl, s.qgisProject]);

export function wizardRequestPlan(s: WizardState, report: any): WizardPlan {
  const row = mapSourceOf(s.source);
  if (row.needsUrl && s.serviceUrl.trim() === "") {
    return { send: false, message: "Enter a service URL to load layers and styles.", clear: { layers: [] } };
  }
  if (row.needsConnection && !s.connectionId) {
    const clear: Partial<WizardState> = { layers: [] };
    if (s.source === "qgisServer") clear.qgisLayer = "";
    if (s.source === "geoserver") Object.assign(clear, { workspace: "", geoserverLayer: "" });
    if (s.source === "wms") clear.wmsLayer = "";
    return { send: false, message: missingConnection[s.source], clear };
  }
  const dataset = s.source === "reportDataset";
  const tables = dataset ? queryTables(report) : [];
  const tiles = s.source === "xyz" || s.source === "vectorTiles";
  return {
    send: true,
    delay: row.needsUrl || s.source === "qgisServer" ? 400 : 0,
    request: {
      source: s.source,
      connectionId: tiles ? "" : dataset ? s.connectionId || reportConnection(report) : s.connectionId,
      serviceUrl: row.needsUrl ? s.serviceUrl : "",
      project: s.source === "qgisServer" ? s.qgisProject : "",
      geometryColumn: dataset ? queryGeometryColumn(report) : "",
      schema: dataset ? tables[0]?.schema ?? "" : "",
      table: dataset ? tables[0]?.name ?? "" : "",
      tables,
    },
  };
}

const copy = (e?: MapExtent): MapExtent | undefined => (e ? { minX: e.minX, minY: e.minY, maxX: e.maxX, maxY: e.maxY } : undefined);
const firstStyle = (c: FullCatalog, layerStyles?: { name: string }[]) => layerStyles?.[0]?.name ?? c.styles[0]?.name ?? "";

export function wizardAnswer(s: WizardState, c: FullCatalog): WizardState {
  const n: WizardState = { ...s, catalog: c, error: "" };
  if (s.source === "geoserver") {
    const ws = c.workspaces ?? [];
    n.workspace = c.defaultWorkspace && ws.includes(c.defaultWorkspace) ? c.defaultWorkspace : ws[0] ?? "";
    const layer = layersInWorkspace(c, n.workspace)[0];
    n.geoserverLayer = layer ? layer.nativeName || layer.name : "";
    n.style = layer ? firstStyle(c, layer.styles) : "";
    n.layers = layer ? [catalogLayerToMapLayer(layer, true, n.style)] : [];
    n.extent = copy(layer?.extent ?? c.defaultExtent);
    n.projection = keptOrPreferredCrs(layerProjections(c, layer), s.projection);
  } else if (s.source === "qgisServer" || s.source === "wms") {
    if (s.source === "qgisServer" && !s.qgisProject && c.defaultProject) n.qgisProject = c.defaultProject;
    n.layers = c.layers.map((l) => catalogLayerToMapLayer(l, false));
    const layer = c.layers[0];
    const name = layer ? layer.nativeName || layer.name : "";
    if (s.source === "qgisServer") n.qgisLayer = name;
    else n.wmsLayer = name;
    n.style = layer ? firstStyle(c, layer.styles) : c.styles[0]?.name ?? "";
    n.extent = copy(layer?.extent ?? c.defaultExtent);
    if (s.source === "wms") n.imageFormat = imageFormatOptions(c)[0] ?? "image/png";
    n.projection = layerPreferredCrs(c, layer);
  } else {
    n.layers = c.layers.map((l, i) => catalogLayerToMapLayer(l, i === 0));
    n.extent = copy(c.defaultExtent);
    n.style = c.styles.some((st) => st.name === s.style) ? s.style : c.styles[0]?.name ?? "";
  }
  const modes = c.extentModes ?? [];
  if (modes.length && !modes.includes(n.extentMode)) n.extentMode = modes[0];
  if (s.source === "reportDataset" && s.locationSource === "coordinates") n.projection = s.projection || "EPSG:4326";
  else if (s.source !== "wms" && s.source !== "qgisServer" && s.source !== "geoserver") {
    // A new or unlisted projection: the one the first layer, enabled, is in.
    n.projection = c.projections.includes(s.projection) ? s.projection : layerPreferredCrs(c, c.layers[0]);
  }
  return n;
}

export function wizardFailure(s: WizardState, message: string): WizardState {
  return { ...s, catalog: undefined, layers: [], wmsLayer: "", error: message };
}

export function pickWorkspace(s: WizardState, ws: string): WizardState {
  const layer = layersInWorkspace(s.catalog, ws)[0];
  const style = layer?.styles?.[0]?.name ?? "";
  return {
    ...s, workspace: ws, geoserverLayer: layer ? layer.nativeName || layer.name : "", style,
    layers: layer ? [catalogLayerToMapLayer(layer, true, style)] : [], extent: layer?.extent ? copy(layer.extent) : s.extent,
    projection: keptOrPreferredCrs(layerProjections(s.catalog, layer), s.projection),
  };
}

export function pickGeoserverLayer(s: WizardState, name: string): WizardState {
  const layer = findCatalogLayer(s.catalog, name);
  const style = layer?.styles?.[0]?.name ?? "";
  return {
    ...s, geoserverLayer: name, style, layers: layer ? [catalogLayerToMapLayer(layer, true, style)] : [],
    extent: layer?.extent ? copy(layer.extent) : s.extent, workspace: !s.workspace && layer?.schema ? layer.schema : s.workspace,
    projection: keptOrPreferredCrs(layerProjections(s.catalog, layer), s.projection),
  };
}

function pickServiceLayer(s: WizardState, name: string, style: string): WizardState {
  const layer = findCatalogLayer(s.catalog, name);
  return {
    ...s, style,
    layers: (s.catalog?.layers ?? []).map((l) => catalogLayerToMapLayer(l, (l.nativeName || l.name) === name, style)),
    extent: layer?.extent ? copy(layer.extent) : s.extent,
    projection: pickPreferredCrs(layerProjections(s.catalog, layer)),
  };
}

export function pickWmsLayer(s: WizardState, name: string): WizardState {
  return { ...pickServiceLayer(s, name, findCatalogLayer(s.catalog, name)?.styles?.[0]?.name ?? ""), wmsLayer: name };
}

export function pickQgisLayer(s: WizardState, name: string): WizardState {
  return {
    ...pickServiceLayer(s, name, stylesForLayer(s.catalog, name)[0]?.name ?? ""), qgisLayer: name,
    qgisFilterLayer: qgisFilterLeaf(s.catalog, name, ""),
  };
}

// The projections offered: the picked layer's codes for GeoServer and QGIS Server, else the
// catalogue's; EPSG:4326 first for a report dataset in coordinates mode.
export function projectionChoices(s: WizardState): string[] {
  const picked = s.source === "geoserver" ? s.geoserverLayer : s.source === "qgisServer" ? s.qgisLayer : "";
  const list = picked ? layerProjections(s.catalog, findCatalogLayer(s.catalog, picked)) : s.catalog?.projections ?? [];
  const coords = s.source === "reportDataset" && s.locationSource === "coordinates";
  return coords && !list.includes("EPSG:4326") ? ["EPSG:4326", ...list] : list;
}

export function pickConnection(s: WizardState, id: string, connections: Connection[]): WizardState {
  const c = connections.find((x) => x.id === id);
  return {
    ...s, connectionId: id, workspace: "", geoserverLayer: "", layers: [], qgisLayer: "",
    qgisProject: c?.provider === "qgis" ? c.options?.defaultProject ?? "" : "",
  };
}

// A layer check box; the projection and extent follow a new leading layer.
export function toggleLayer(s: WizardState, id: string): WizardState {
  const layers = s.layers.map((l) => (l.id === id ? { ...l, enabled: !l.enabled } : l));
  return { ...s, layers, ...followLead(s.catalog, leadLayer(s.layers), leadLayer(layers), s) };
}

const enabledCount = (s: WizardState) => s.layers.filter((l) => l.enabled).length;

export function insertEnabled(s: WizardState, loading: boolean, inserting: boolean): boolean {
  if (inserting) return false;
  if (s.source === "geoserver") return !!s.geoserverLayer && !loading;
  if (s.source === "qgisServer") return !!s.qgisLayer && !loading;
  if (s.source === "wms") return !!s.wmsLayer && !loading;
  if (s.source === "reportDataset") return locationReady(s.locationSource, enabledCount(s), s.latitudeField, s.longitudeField) && !loading;
  return enabledCount(s) > 0 && !loading;
}

export function insertCheck(s: WizardState): string {
  if (s.source === "geoserver" && !s.geoserverLayer) return "Select a GeoServer layer";
  if (s.source === "qgisServer" && !s.qgisLayer) return "Select a QGIS Server layer";
  if (s.source === "wms" && !s.wmsLayer) return "Select a WMS layer";
  if (s.source === "reportDataset" && !locationReady(s.locationSource, enabledCount(s), s.latitudeField, s.longitudeField)) {
    return s.locationSource === "coordinates" ? "Select latitude and longitude fields" : "Select at least one layer from the data source";
  }
  if (!["geoserver", "qgisServer", "wms", "reportDataset"].includes(s.source) && enabledCount(s) === 0) {
    return "Select at least one layer from the data source";
  }
  return "";
}

const prefixOf = (name: string) => (name.indexOf(":") > 0 ? name.slice(0, name.indexOf(":")) : "");

export const MAP_WIDTH = 400;
export const MAP_HEIGHT = 300;

// The created element with every map field the dialog chose. The session fits a new element into
// its band; the map keeps its full height and the band grows to it instead. Its width stays as
// the session fitted it into the printable width.
export function insertedElement(created: any, s: WizardState, report: any, connections: Connection[]): any {
  const c = s.catalog;
  const conn = connections.find((x) => x.id === s.connectionId);
  const fixed = s.extentMode === "fixed";
  const serviceExtent = fixed || s.extentMode === "entireDataset";
  const el: any = {
    ...created, bounds: { ...(created?.bounds ?? {}), width: Math.min(MAP_WIDTH, Number(created?.bounds?.width) || MAP_WIDTH), height: MAP_HEIGHT }, source: s.source, extentMode: s.extentMode,
    extentSql: s.extentMode === "sql" ? s.extentSql : "", extentParameter: s.extentMode === "parameter" ? s.extentParameter : "",
    showLegend: s.showLegend, showScaleBar: s.showScaleBar, showNorthArrow: s.showNorthArrow, showCopyright: s.showCopyright,
    showOverview: s.showOverview, basemap: s.basemap, name: "Map",
  };
  if (s.source === "geoserver") {
    const layer = findCatalogLayer(c, s.geoserverLayer);
    const ws = s.workspace || layer?.schema || prefixOf(s.geoserverLayer);
    Object.assign(el, geoServerLayerPatch(ws, s.geoserverLayer, s.style, layer?.title || layer?.name, fixed ? s.extent : undefined), {
      extent: fixed ? s.extent : undefined, serviceUrl: c?.serviceUrl ?? "", connectionId: s.connectionId,
      connectionName: conn?.name ?? "", filterMappings: s.filterMappings, zoomToFiltered: s.zoomToFiltered, projection: s.projection,
    });
  } else if (s.source === "qgisServer" || s.source === "wms") {
    const name = s.source === "wms" ? s.wmsLayer : s.qgisLayer;
    const layer = findCatalogLayer(c, name);
    const extent = serviceExtent ? copy(s.extent ?? layer?.extent ?? c?.defaultExtent) : undefined;
    const projection = s.projection || pickPreferredCrs(layerProjections(c, layer));
    const common = { serviceUrl: c?.serviceUrl || conn?.host || "", connectionId: s.connectionId, connectionName: conn?.name ?? "" };
    if (s.source === "qgisServer") {
      Object.assign(el, qgisLayerPatch(s.qgisProject || c?.defaultProject || conn?.options?.defaultProject || "", name, s.style,
        layer?.title || layer?.name, extent, undefined, s.qgisFilterLayer || qgisFilterLeaf(c, name, "")), common, {
        filterMappings: s.filterMappings, zoomToFiltered: s.zoomToFiltered, projection,
      });
    } else {
      Object.assign(el, wmsLayerPatch(name, s.style, layer?.title || layer?.name, extent, projection, s.imageFormat,
        c?.wmsVersion || conn?.options?.wmsVersion || "auto"), common);
    }
  } else {
    const coords = s.source === "reportDataset" && s.locationSource === "coordinates";
    const layers = coords ? [] : s.layers.map((l) => (l.enabled ? { ...l, styleName: s.style || l.styleName } : l));
    const lead = layers.find((l) => l.enabled);
    const ownConnection = s.source === "reportDataset" || spatialDatabaseSources.has(s.source) || s.source === "arcgis";
    Object.assign(el, {
      layers, extent: fixed ? s.extent : undefined, style: s.style,
      serviceUrl: s.source === "arcgis" ? c?.serviceUrl ?? "" : mapSourceOf(s.source).needsUrl ? s.serviceUrl : "",
      wmsLayers: "", projection: s.projection || (coords ? "EPSG:4326" : ""),
      connectionId: ownConnection ? s.connectionId || reportConnection(report) : "",
      connectionName: s.source === "arcgis" ? conn?.name ?? "" : "",
      schema: coords ? "" : lead?.schema ?? "", table: coords ? "" : lead?.table ?? "",
      geometryColumn: coords ? "" : lead?.geometryColumn || queryGeometryColumn(report),
    });
    if (s.source === "reportDataset") {
      el.locationSource = s.locationSource;
      el.latitudeField = coords ? s.latitudeField : "";
      el.longitudeField = coords ? s.longitudeField : "";
    }
  }
  return el;
}

// The band's height after the insertion, or nothing when every element already fits.
export function grownBandHeight(report: any, bandId: string): number | null {
  const band = (report?.bands ?? []).find((b: any) => b.id === bandId);
  if (!band) return null;
  let bottom = 0;
  for (const item of band.items ?? []) {
    const id = typeof item === "string" ? item : item?.id;
    const b = report?.elements?.[id]?.bounds;
    if (b) bottom = Math.max(bottom, Number(b.y ?? 0) + Number(b.height ?? 0) + 8);
  }
  return bottom > Number(band.height ?? 0) ? bottom : null;
}

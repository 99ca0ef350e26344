import { useEffect, useRef, useState } from "react";
import { CheckField, Hint, NumberField, Section, SelectField, TextField } from "../../kit/fields";
import { api } from "../../bridge/api";
import { store, useDesigner } from "../../store/store";
import type { Patch } from "../../store/inspector";
import {
  basemapOptions, connectionsForSource, extentModeLabel, findCatalogLayer, imageFormatOptions, layersInWorkspace, locationFieldOptions,
  layerCrs, layerProjections, mapSourceOf, mapSources, normalizeBasemap, normalizeImageFormat, pickPreferredCrs, type MapLayer,
} from "../../logic/map/catalog";
import {
  answerPatch, chosenLayer, chosenStyle, connectionChangePatch, datasetMapProblem, enclosingGroupText, extentCoordinatePatch,
  extentOptions, fieldOptions, geoserverLayerPick, geoserverStylePick, inspectorRequestPlan, layerStylePatch, layerTogglePatch,
  legacyUrlMode, locationMode, locationPatch, ownTable, parametersReachingMap, qgisLayerPick, qgisProjectPatch, qgisStylePick, queryGeometryColumn, reportConnection,
  requestKey, sourceChangePatch, sourceFields, sourceOf, spatialDatabaseSources, styleLabel, styleOptions, wmsLayerPick, wmsStylePick,
  workspaceOptions, workspacePatch, type FullCatalog,
} from "../../logic/map/inspector";
import { LatestRequest } from "../../logic/map/latest";
import { FilterMappingEditor, qgisTexts, tableTexts } from "./FilterMappingEditor";
import { QgisFilterLayerPicker } from "./QgisFilterLayerPicker";
import { MapSymbologyEditor } from "./MapSymbologyEditor";
import { MapLabelsEditor } from "./MapLabelsEditor";
import "./map.css";

// How long typing must rest before the text is committed.
export const SQL_PAUSE_MS = 600;

// A multi-line SQL field committed after a pause in typing or on leaving it, so that an edit is one
// change of the report (and one undo step), not one per key.
function PausedTextArea(p: { label: string; value: string; placeholder?: string; onCommit: (v: string) => unknown }) {
  const [draft, setDraft] = useState<string | null>(null);
  const pending = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const commitRef = useRef(p.onCommit);
  commitRef.current = p.onCommit;
  const valueRef = useRef(p.value);
  valueRef.current = p.value;
  const flush = () => {
    clearTimeout(timer.current);
    timer.current = undefined;
    const text = pending.current;
    pending.current = null;
    if (text !== null && text !== valueRef.current) commitRef.current(text);
  };
  // The draft shows until the report holds what was typed; leaving the element commits what is left.
  useEffect(() => {
    if (draft !== null && pending.current === null && draft === p.value) setDraft(null);
  }, [p.value, draft]);
  useEffect(() => flush, []);
  return (
    <label className="fld-col">
      <span className="fld-label">{p.label}</span>
      <textarea className="fld-text" aria-label={p.label} placeholder={p.placeholder} value={draft ?? p.value}
        onChange={(e) => {
          const text = e.target.value;
          setDraft(text);
          pending.current = text;
          clearTimeout(timer.current);
          timer.current = setTimeout(flush, SQL_PAUSE_MS);
        }}
        onBlur={flush} />
    </label>
  );
}

const latestElement = (id: string) => store.getState().report?.elements?.[id];
const isEmpty = (p: Record<string, unknown>) => Object.keys(p).length === 0;

export default function MapInspector({ el, report, commit }: { el: any; report: any; commit: (p: Patch) => unknown }) {
  const connections = useDesigner((s) => s.connections) as any[];
  const [catalog, setCatalog] = useState<FullCatalog | undefined>(undefined);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const requests = useRef(new LatestRequest<FullCatalog>());
  const remembered = useRef<{ id: string; projection: string }>({ id: el.id, projection: el.projection ?? "" });
  if (remembered.current.id !== el.id) remembered.current = { id: el.id, projection: el.projection ?? "" };
  else if (locationMode(el) !== "coordinates") remembered.current.projection = el.projection ?? "";

  useEffect(() => {
    void Promise.resolve(store.getState().refreshConnections()).catch(() => {});
  }, []);

  const key = requestKey(el, report);
  useEffect(() => {
    const plan = inspectorRequestPlan(el, report);
    if (!plan.send) {
      requests.current.cancel();
      setCatalog(undefined);
      setLoading(false);
      return;
    }
    requests.current.schedule(plan.delay, () => api.discoverMapCatalog(plan.request), {
      start: () => {
        setLoading(true);
        setError("");
      },
      answer: (c) => {
        setCatalog(c);
        const latest = latestElement(el.id);
        if (latest && !isEmpty(answerPatch(c, latest))) commit((l) => answerPatch(c, l));
      },
      error: (m) => {
        setCatalog(undefined);
        setError(m);
      },
      end: () => setLoading(false),
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, el.id]);
  useEffect(() => () => requests.current.cancel(), []);

  // A map over another table than the report's classifies and labels by that table's columns.
  const own = ownTable(el, report);
  const ownKey = own ? JSON.stringify(own) : "";
  const [columns, setColumns] = useState<{ key: string; list: any[] }>({ key: "", list: [] });
  useEffect(() => {
    if (!own) return;
    let live = true;
    Promise.resolve(api.listColumns(own.connectionId, own.schema, own.table))
      .then((list: any) => live && setColumns({ key: ownKey, list: Array.isArray(list) ? list : [] }))
      .catch(() => live && setColumns({ key: ownKey, list: [] }));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ownKey]);

  const source = sourceOf(el);
  const row = mapSourceOf(source);
  const coords = locationMode(el) === "coordinates";
  const reportConn = reportConnection(report);
  const geom = queryGeometryColumn(report);
  const offered = connectionsForSource(source, connections);
  const sourceColumns = own && columns.key === ownKey ? sourceFields(columns.list) : null;
  const fields = sourceColumns ? sourceColumns.names : fieldOptions(report);
  const fieldLabels = sourceColumns?.labels;
  const reaching = parametersReachingMap(el, report);
  const datasetProblem = datasetMapProblem(el, report);
  const layerName = chosenLayer(el);
  const styles = styleOptions(catalog, el).map((s) => ({ value: s.name, label: styleLabel(s) }));
  const loadingText = loading ? " · loading…" : "";
  const emptyText = (tail: string) => catalog?.message || error || tail;
  const dbLike = source === "reportDataset" || spatialDatabaseSources.has(source);
  const extentMode = el.extentMode || "entireDataset";
  // A service layer offers the codes the service lists for it.
  const projections = source === "geoserver" || source === "qgisServer"
    ? layerProjections(catalog, findCatalogLayer(catalog, layerName)) : catalog?.projections ?? [];

  return (
    <Section title="Map" testId="map-inspector">
      <SelectField label="Source" testId="map-source" value={source} options={mapSources.map((s) => ({ value: s.value, label: s.label }))}
        onCommit={(v) => commit((l) => sourceChangePatch(v, l, store.getState().report, store.getState().connections))} />
      {source === "reportDataset" && (
        <SelectField label="Location Source" value={locationMode(el)}
          options={[{ value: "geometry", label: "Geometry Field" }, { value: "coordinates", label: "Latitude / Longitude Fields" }]}
          onCommit={(v) => commit(locationPatch(v, remembered.current.projection))} />
      )}
      {source === "reportDataset" && !coords && (
        <Hint>{reportConn ? "Report connection" + (geom ? " · " + geom : " · no geometry field") : "No report data connection configured"}</Hint>
      )}
      {datasetProblem && <div className="map-warning" role="alert" data-testid="map-dataset-problem">{datasetProblem}</div>}
      {coords && (
        <>
          <Hint>{reportConn ? "Report connection · longitude / latitude fields" : "No report data connection configured"}</Hint>
          <SelectField label="Latitude Field" value={el.latitudeField ?? ""}
            options={[{ value: "", label: "Select field…" }, ...locationFieldOptions(report.fields ?? [], el.latitudeField)]}
            onCommit={(latitudeField) => commit({ latitudeField })} />
          <SelectField label="Longitude Field" value={el.longitudeField ?? ""}
            options={[{ value: "", label: "Select field…" }, ...locationFieldOptions(report.fields ?? [], el.longitudeField)]}
            onCommit={(longitudeField) => commit({ longitudeField })} />
        </>
      )}
      {((source === "reportDataset" && !coords) || spatialDatabaseSources.has(source)) && (
        <>
          <PausedTextArea key={el.id + ":mapSql"} label="Map SQL" placeholder="SELECT geom FROM states" value={el.mapSql ?? ""}
            onCommit={(mapSql) => commit({ mapSql })} />
          <TextField label="Geometry column" placeholder={geom || "geom"} value={el.geometryColumn} onCommit={(geometryColumn) => commit({ geometryColumn })} />
        </>
      )}
      {!["geoserver", "wms", "qgisServer"].includes(source) && (
        <>
          <MapSymbologyEditor el={el} commit={commit} fields={fields} fieldLabels={fieldLabels} />
          <MapLabelsEditor el={el} commit={commit} fields={fields} fieldLabels={fieldLabels} />
        </>
      )}
      {spatialDatabaseSources.has(source) && (
        <FilterMappingEditor mappings={el.filterMappings ?? []} parameters={report.parameters ?? []} {...tableTexts}
          onChange={(filterMappings) => commit({ filterMappings })} />
      )}
      <div data-testid="map-parameters">
        <Hint>{reaching.length ? "Parameters reaching the map: " + reaching.join(", ") : "No report parameter reaches the map"}</Hint>
      </div>
      {row.needsConnection && (
        <SelectField label="Connection" testId="map-connection" value={el.connectionId ?? ""}
          options={[{ value: "", label: "Select connection…" }, ...offered.map((c: any) => ({ value: c.id, label: c.name || c.id }))]}
          onCommit={(id) => commit((l) => connectionChangePatch(id, l, store.getState().connections))} />
      )}
      {legacyUrlMode(el, report) && <Hint>{"Legacy service URL (no connection): " + el.serviceUrl}</Hint>}
      {row.needsUrl && <TextField label="Service URL" placeholder="https://…" value={el.serviceUrl} onCommit={(serviceUrl) => commit({ serviceUrl })} />}

      {source === "geoserver" && (
        <>
          <SelectField label={"Workspace" + loadingText} value={el.geoserverWorkspace ?? ""} disabled={!catalog && !loading}
            options={[{ value: "", label: "Select workspace…" }, ...workspaceOptions(catalog, el)]}
            onCommit={(ws) => commit(workspacePatch(ws))} />
          <SelectField label="Layer" value={layerName} disabled={!el.geoserverWorkspace && !!catalog?.workspaces?.length}
            options={[{ value: "", label: "Select layer…" }, ...layersInWorkspace(catalog, el.geoserverWorkspace ?? "").map((l) => ({
              value: l.nativeName || l.name, label: l.title || l.name || l.nativeName || "",
            }))]}
            onCommit={(name) => commit((l) => geoserverLayerPick(catalog, name, l))} />
          <SelectField label="Style" value={chosenStyle(el)} disabled={!layerName} options={styles}
            onCommit={(s) => commit((l) => geoserverStylePick(s, l))} />
          {!loading && !(catalog?.layers.length) && <Hint>{emptyText("No layers from this source.")}</Hint>}
          <FilterMappingEditor mappings={el.filterMappings ?? []} parameters={report.parameters ?? []} onChange={(filterMappings) => commit({ filterMappings })} />
          <CheckField label="Zoom to filtered" checked={el.zoomToFiltered !== false} onCommit={(zoomToFiltered) => commit({ zoomToFiltered })} />
        </>
      )}
      {source === "qgisServer" && (
        <>
          <TextField label="Project filename" placeholder={catalog?.defaultProject || "planning.qgz"} value={el.qgisProject}
            onCommit={(p) => commit(qgisProjectPatch(p))} />
          <Hint>Filename only (created in QGIS Desktop). Leave blank to use the connection default or QGIS Server default project.</Hint>
          <ServiceLayerSelect catalog={catalog} value={layerName} loadingText={loadingText} loading={loading}
            onCommit={(name) => commit((l) => qgisLayerPick(catalog, name, l))} />
          <LayerInfoBox catalog={catalog} el={el} name={layerName} />
          <SelectField label="Style" value={chosenStyle(el)} options={styles} onCommit={(s) => commit((l) => qgisStylePick(s, l))} />
          <Hint>QGIS Desktop owns cartography. Named styles appear only when QGIS Server advertises them.</Hint>
          <QgisFilterLayerPicker catalog={catalog} layerName={layerName} filterLayer={el.qgisFilterLayer ?? ""}
            onChange={(qgisFilterLayer) => commit({ qgisFilterLayer })} />
          <FilterMappingEditor mappings={el.filterMappings ?? []} parameters={report.parameters ?? []} {...qgisTexts}
            onChange={(filterMappings) => commit({ filterMappings })} />
          <CheckField label="Zoom to filtered" checked={el.zoomToFiltered !== false} onCommit={(zoomToFiltered) => commit({ zoomToFiltered })} />
          {!loading && !(catalog?.layers.length) && <Hint>{emptyText("No layers from this QGIS Server project.")}</Hint>}
        </>
      )}
      {source === "wms" && (
        <>
          <ServiceLayerSelect catalog={catalog} value={layerName} loadingText={loadingText} loading={loading}
            onCommit={(name) => commit((l) => wmsLayerPick(catalog, name, l))} />
          <LayerInfoBox catalog={catalog} el={el} name={layerName} withAbstract />
          <SelectField label="Style" value={chosenStyle(el)} options={styles} onCommit={(s) => commit((l) => wmsStylePick(s, l))} />
          <SelectField label="Image Format" value={normalizeImageFormat(el.wmsImageFormat)}
            options={imageFormatOptions(catalog).map((f) => ({ value: f, label: f === "image/jpeg" ? "JPEG" : "PNG" }))}
            onCommit={(wmsImageFormat) => commit({ wmsImageFormat })} />
          {el.projection && <Hint>{"CRS (automatic): " + el.projection}</Hint>}
          {!loading && !(catalog?.layers.length) && <Hint>{emptyText("No layers from this WMS.")}</Hint>}
        </>
      )}
      {!["geoserver", "wms", "qgisServer"].includes(source) && !coords && (
        <div className="map-layers" data-testid="map-layers">
          <div className="map-heading"><span>{"Layers" + loadingText}</span></div>
          {!(el.layers ?? []).length && !loading && <Hint>{emptyText("No layers from this source.")}</Hint>}
          {(el.layers ?? []).map((l: MapLayer) => (
            <CheckField key={l.id} label={l.title || l.name} checked={!!l.enabled} onCommit={() => commit((latest) => layerTogglePatch(l.id, latest, catalog))} />
          ))}
          <SelectField label="Style" value={el.style ?? ""} options={styles} onCommit={(s) => commit((latest) => layerStylePatch(s, latest))} />
        </div>
      )}

      <SelectField label="Extent" testId="map-extent" value={extentMode}
        options={extentOptions(catalog, el.extentMode).map((m) => ({ value: m, label: extentModeLabel(m) }))}
        onCommit={(extentMode) => commit({ extentMode })} />
      {extentMode === "currentGroup" && <Hint>{"Group: " + enclosingGroupText(el, report)}</Hint>}
      {extentMode === "fixed" && (["minX", "minY", "maxX", "maxY"] as const).map((k) => (
        <NumberField key={k} label={k} value={el.extent?.[k] ?? 0}
          onCommit={(v) => commit((l) => extentCoordinatePatch(k, v, l))} />
      ))}
      {extentMode === "sql" && (
        <PausedTextArea key={el.id + ":extentSql"} label="Extent SQL" value={el.extentSql ?? ""}
          onCommit={(extentSql) => commit({ extentSql })} />
      )}
      {extentMode === "parameter" && (
        <TextField label="Extent parameter" value={el.extentParameter} onCommit={(extentParameter) => commit({ extentParameter })} />
      )}
      {source !== "wms" && (projections.length ? (
        <SelectField label="Projection" value={el.projection || projections[0]}
          options={[...projections, ...(el.projection && !projections.includes(el.projection) ? [el.projection] : [])]}
          onCommit={(projection) => commit({ projection })} />
      ) : (
        <TextField label="Projection" placeholder="From source…" value={el.projection} onCommit={(projection) => commit({ projection })} />
      ))}
      <SelectField label="Basemap" value={normalizeBasemap(el.basemap)} options={basemapOptions.map(([value, label]) => ({ value, label }))}
        onCommit={(basemap) => commit({ basemap })} />
      {error && <div className="map-error">{error}</div>}
      <CheckField label="Legend" checked={!!el.showLegend} onCommit={(showLegend) => commit({ showLegend })} />
      <CheckField label="North Arrow" checked={!!el.showNorthArrow} onCommit={(showNorthArrow) => commit({ showNorthArrow })} />
      <CheckField label="Scale Bar" checked={!!el.showScaleBar} onCommit={(showScaleBar) => commit({ showScaleBar })} />
      <CheckField label="Copyright" checked={!!el.showCopyright} onCommit={(showCopyright) => commit({ showCopyright })} />
    </Section>
  );
}

function ServiceLayerSelect(p: { catalog?: FullCatalog; value: string; loading: boolean; loadingText: string; onCommit: (v: string) => void }) {
  return (
    <SelectField label={"Layer" + p.loadingText} value={p.value} disabled={!p.catalog && !p.loading}
      options={[{ value: "", label: "Select layer…" }, ...(p.catalog?.layers ?? []).map((l) => ({ value: l.nativeName || l.name, label: l.title || l.name }))]}
      onCommit={p.onCommit} />
  );
}

function LayerInfoBox({ catalog, el, name, withAbstract }: { catalog?: FullCatalog; el: any; name: string; withAbstract?: boolean }) {
  const layer = findCatalogLayer(catalog, name) as any;
  if (!layer) return null;
  const e = el.extent;
  return (
    <div className="map-info">
      <div>{"Name: " + (layer.nativeName || layer.name)}</div>
      <div>{"Title: " + (layer.title || layer.name)}</div>
      {withAbstract && layer.abstract && <div>{"Abstract: " + layer.abstract}</div>}
      <div>{"CRS: " + (el.projection || pickPreferredCrs(layerCrs(catalog, layer)))}</div>
      {e && <div>{"BBOX: " + [e.minX, e.minY, e.maxX, e.maxY].join(", ")}</div>}
    </div>
  );
}

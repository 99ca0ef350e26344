import { useEffect, useRef, useState } from "react";
import { Button, Dialog, useDiscardQuestion, useTyped } from "../../kit/kit";
import { CheckField, Hint, NumberField, RadioGroup, SelectField, TextField } from "../../kit/fields";
import { api } from "../../bridge/api";
import { store, useDesigner } from "../../store/store";
import {
  basemapOptions, connectionsForSource, extentModeLabel, findCatalogLayer, imageFormatOptions, layersInWorkspace, locationFieldOptions,
  layerProjections, mapSourceOf, mapSources, pickPreferredCrs,
} from "../../logic/map/catalog";
import { datasetMapProblem, extentOptions, queryGeometryColumn, reportConnection, styleLabel, type FullCatalog } from "../../logic/map/inspector";
import { LatestRequest } from "../../logic/map/latest";
import {
  MAP_HEIGHT, MAP_WIDTH, chooseSource, connectionDefault, grownBandHeight, insertCheck, insertEnabled, insertedElement, pickConnection, pickGeoserverLayer,
  pickQgisLayer, pickWmsLayer, pickWorkspace, projectionChoices, reopenedState, targetBand, toggleLayer, wizardAnswer, wizardFailure, wizardRequestKey,
  wizardRequestPlan, type WizardState,
} from "../../logic/map/wizard";
import { stylesForLayer, placeholderStyle, qgisFilterLeaf } from "../../logic/map/catalog";
import { FilterMappingEditor, qgisTexts } from "./FilterMappingEditor";
import { QgisFilterLayerPicker } from "./QgisFilterLayerPicker";
import { noRoomError } from "../../logic/canvas/room";
import "./map.css";

// Choices made in an earlier opening stay for the next one.
let kept: WizardState | null = null;

const st = () => store.getState();

export default function MapWizardDialog() {
  const open = useDesigner((s) => s.mapWizardOpen);
  return open ? <MapWizardBody /> : null;
}

function MapWizardBody() {
  const report = useDesigner((s) => s.report);
  const connections = useDesigner((s) => s.connections) as any[];
  const pendingBandId = useDesigner((s) => s.pendingBandId);
  const pos = useDesigner((s) => s.pendingCreatePos);
  const band = targetBand(report, pendingBandId);
  const [s, setState] = useState<WizardState>(() => reopenedState(kept, report, band));
  const [loading, setLoading] = useState(false);
  const [inserting, setInserting] = useState(false);
  const requests = useRef(new LatestRequest<FullCatalog>());
  const update = (fn: (x: WizardState) => WizardState) => setState((x) => {
    const n = fn(x);
    kept = n;
    return n;
  });

  useEffect(() => {
    void Promise.resolve(st().refreshConnections()).catch(() => {});
    return () => requests.current.cancel();
  }, []);

  useEffect(() => {
    const d = connectionDefault(s, connections, report);
    if (Object.keys(d).length) update((x) => ({ ...x, ...d }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.source, connections, report]);

  const key = wizardRequestKey(s, report);
  useEffect(() => {
    const plan = wizardRequestPlan(s, report);
    if (!plan.send) {
      requests.current.cancel();
      setLoading(false);
      update((x) => ({ ...x, ...plan.clear, catalog: { layers: [], styles: [], projections: [], extentModes: [], message: plan.message } }));
      return;
    }
    requests.current.schedule(plan.delay, () => api.discoverMapCatalog(plan.request), {
      start: () => {
        setLoading(true);
        update((x) => ({ ...x, error: "" }));
      },
      answer: (c) => update((x) => wizardAnswer(x, c)),
      error: (m) => update((x) => wizardFailure(x, m)),
      end: () => setLoading(false),
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  // While a QGIS Server layer is chosen, a new catalogue may name a different leaf.
  useEffect(() => {
    if (s.source !== "qgisServer" || !s.qgisLayer) return;
    const leaf = qgisFilterLeaf(s.catalog, s.qgisLayer, s.qgisFilterLayer);
    if (leaf && leaf !== s.qgisFilterLayer) update((x) => ({ ...x, qgisFilterLayer: leaf }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.catalog]);

  const close = () => {
    st().setMapWizardOpen(false);
    st().setPendingCreate(null, null);
  };
  const { typed, props: typedProps } = useTyped();
  const { leave, question } = useDiscardQuestion({ changed: typed, close, title: "Map Properties",
    text: "Discard the map settings?", testId: "map-discard-confirm" });

  const insert = async () => {
    if (!band) {
      update((x) => ({ ...x, error: "No band available" }));
      return;
    }
    const check = insertCheck(s);
    if (check) {
      update((x) => ({ ...x, error: check }));
      return;
    }
    const refusal = noRoomError(st().report, band.id, (pos?.y ?? 0) + MAP_HEIGHT + 8);
    if (refusal && (pos?.y ?? 0) + MAP_HEIGHT + 8 > Number(band.height ?? 0)) {
      update((x) => ({ ...x, error: refusal }));
      return;
    }
    setInserting(true);
    update((x) => ({ ...x, error: "" }));
    try {
      const id = await st().createElementAt("map", band.id, pos?.x ?? 0, pos?.y ?? 0, MAP_WIDTH, MAP_HEIGHT);
      if (!id) throw new Error("Failed to create map");
      const created = st().report?.elements?.[id];
      await st().updateElement(insertedElement(created, s, st().report, st().connections));
      const latest = st().report;
      const height = grownBandHeight(latest, band.id);
      if (height !== null) await st().updateBand({ ...latest.bands.find((b: any) => b.id === band.id), height });
      close();
    } catch (e) {
      update((x) => ({ ...x, error: String((e as Error)?.message ?? e) }));
    } finally {
      setInserting(false);
    }
  };

  const row = mapSourceOf(s.source);
  const reportConn = reportConnection(report);
  const geom = queryGeometryColumn(report);
  const coords = s.source === "reportDataset" && s.locationSource === "coordinates";
  const offered = connectionsForSource(s.source, connections);
  const c = s.catalog;
  const loadingText = loading ? " · loading…" : "";
  const styles = styleChoices(s).map((x) => ({ value: x.name, label: styleLabel(x) }));
  const projections = projectionChoices(s);
  const showMessage = !!c?.message && (s.source === "geoserver" ? !s.geoserverLayer : s.source === "wms" ? !s.wmsLayer : s.layers.length === 0);
  const set = (p: Partial<WizardState>) => update((x) => ({ ...x, ...p }));
  const fieldOpts = locationFieldOptions(report?.fields ?? []);
  const datasetProblem = datasetMapProblem({ source: s.source, locationSource: s.locationSource, layers: s.layers }, report);

  return (
    <>
    <Dialog open title="Map Properties" subtitle="Layers, styles, and extents are loaded from the selected GIS source." width={480}
      onClose={leave} testId="map-wizard"
      footer={
        <>
          <Button onClick={leave} disabled={inserting}>Cancel</Button>
          <Button variant="primary" onClick={() => void insert()} disabled={!insertEnabled(s, loading, inserting)}>Insert Map</Button>
        </>
      }>
      <div {...typedProps}>
      <div className="map-sources">
        <RadioGroup label="Source" name="map-wizard-source" value={s.source} options={mapSources.map((m) => ({ value: m.value, label: m.label }))}
          onCommit={(v) => update((x) => chooseSource(x, v, connections))} />
      </div>
      {s.source === "reportDataset" && (
        <SelectField label="Location Source" value={s.locationSource}
          options={[{ value: "geometry", label: "Geometry Field" }, { value: "coordinates", label: "Latitude / Longitude Fields" }]}
          onCommit={(v) => set({ locationSource: v, error: "", ...(v === "coordinates" && !s.projection ? { projection: "EPSG:4326" } : {}) })} />
      )}
      {s.source === "reportDataset" && !coords && (
        <Hint>{reportConn ? "Using report connection" + (geom ? " · geometry " + geom : " · no geometry field configured")
          : "No report data connection yet. Configure a query on the Data tab."}</Hint>
      )}
      {datasetProblem && <div className="map-warning" role="alert" data-testid="map-dataset-problem">{datasetProblem}</div>}
      {coords && (
        <>
          <Hint>{reportConn ? "Using report connection · longitude / latitude fields" : "No report data connection yet. Configure a query on the Data tab."}</Hint>
          <SelectField label="Latitude Field" value={s.latitudeField} options={[{ value: "", label: "Select field…" }, ...fieldOpts]}
            onCommit={(latitudeField) => set({ latitudeField })} />
          <SelectField label="Longitude Field" value={s.longitudeField} options={[{ value: "", label: "Select field…" }, ...fieldOpts]}
            onCommit={(longitudeField) => set({ longitudeField })} />
        </>
      )}
      {row.needsConnection && (
        <SelectField label="Connection" value={s.connectionId}
          options={[{ value: "", label: "Select connection…" }, ...offered.map((x: any) => ({ value: x.id, label: x.name || x.id }))]}
          onCommit={(id) => update((x) => pickConnection(x, id, connections))} />
      )}
      {row.needsUrl && <TextField label="Service URL" placeholder="https://…" value={s.serviceUrl} onCommit={(serviceUrl) => set({ serviceUrl })} />}

      {s.source === "geoserver" && (
        <>
          <SelectField label={"Workspace" + loadingText} value={s.workspace} options={[{ value: "", label: "Select workspace…" }, ...(c?.workspaces ?? [])]}
            onCommit={(ws) => update((x) => pickWorkspace(x, ws))} />
          <SelectField label="Layer" value={s.geoserverLayer} disabled={!s.workspace && !!c?.workspaces?.length}
            options={[{ value: "", label: "Select layer…" }, ...layersInWorkspace(c, s.workspace).map((l) => ({
              value: l.nativeName || l.name, label: l.title || l.name || l.nativeName || "",
            }))]}
            onCommit={(name) => update((x) => pickGeoserverLayer(x, name))} />
          <SelectField label="Style" value={s.style} disabled={!s.geoserverLayer} options={styles} onCommit={(style) => set({ style })} />
          <FilterMappingEditor mappings={s.filterMappings} parameters={report?.parameters ?? []} onChange={(filterMappings) => set({ filterMappings })} />
          <CheckField label="Zoom to filtered" checked={s.zoomToFiltered} onCommit={(zoomToFiltered) => set({ zoomToFiltered })} />
        </>
      )}
      {s.source === "qgisServer" && (
        <>
          <TextField label="Project filename" placeholder={c?.defaultProject || "planning.qgz"} value={s.qgisProject}
            onCommit={(qgisProject) => set({ qgisProject, qgisLayer: "", qgisFilterLayer: "", layers: [] })} />
          <Hint>Filename only (created in QGIS Desktop). Leave blank for the connection default.</Hint>
          <ServiceLayers s={s} label={"Layers" + loadingText} empty={c?.message || "No layers available from this QGIS Server project."}
            value={s.qgisLayer} onPick={(name) => update((x) => pickQgisLayer(x, name))} />
          <InfoBox s={s} name={s.qgisLayer} />
          <SelectField label="Style" value={s.style} options={styles} onCommit={(style) => set({ style })} />
          <Hint>QGIS Desktop owns cartography. Named styles appear only when QGIS Server advertises them.</Hint>
          <QgisFilterLayerPicker catalog={c} layerName={s.qgisLayer} filterLayer={s.qgisFilterLayer} onChange={(qgisFilterLayer) => set({ qgisFilterLayer })} />
          <FilterMappingEditor mappings={s.filterMappings} parameters={report?.parameters ?? []} {...qgisTexts} onChange={(filterMappings) => set({ filterMappings })} />
          <CheckField label="Zoom to filtered" checked={s.zoomToFiltered} onCommit={(zoomToFiltered) => set({ zoomToFiltered })} />
        </>
      )}
      {s.source === "wms" && (
        <>
          <ServiceLayers s={s} label={"Layers" + loadingText} empty="No layers available from this WMS." value={s.wmsLayer} withAbstract
            onPick={(name) => update((x) => pickWmsLayer(x, name))} />
          <InfoBox s={s} name={s.wmsLayer} withTitle />
          <SelectField label="Style" value={s.style} options={styles} onCommit={(style) => set({ style })} />
          <SelectField label="Image Format" value={s.imageFormat}
            options={imageFormatOptions(c).map((f) => ({ value: f, label: f === "image/jpeg" ? "JPEG" : "PNG" }))}
            onCommit={(imageFormat) => set({ imageFormat })} />
        </>
      )}
      {!["geoserver", "qgisServer", "wms"].includes(s.source) && !coords && (
        <div className="map-layers">
          <div className="map-heading"><span>Layers</span></div>
          {s.layers.length === 0 && <Hint>No layers available from this source.</Hint>}
          {s.layers.map((l) => (
            <CheckField key={l.id} label={(l.title || l.name) + (l.geometryColumn ? " · " + l.geometryColumn : "")} checked={l.enabled}
              onCommit={() => update((x) => toggleLayer(x, l.id))} />
          ))}
          <SelectField label="Style" value={s.style} options={styles} onCommit={(style) => set({ style })} />
        </div>
      )}

      <SelectField label="Extent" value={s.extentMode}
        options={extentOptions(c, undefined).map((m) => ({ value: m, label: extentModeLabel(m) }))} onCommit={(extentMode) => set({ extentMode })} />
      {s.extentMode === "fixed" && (["minX", "minY", "maxX", "maxY"] as const).map((k) => (
        <NumberField key={k} label={k} value={s.extent?.[k] ?? 0} emptyValue={0}
          onCommit={(v) => update((x) => ({ ...x, extent: { ...(x.extent ?? { minX: 0, minY: 0, maxX: 0, maxY: 0 }), [k]: Number.isFinite(v) ? v : 0 } }))} />
      ))}
      {s.extentMode === "sql" && (
        <label className="fld-col">
          <span className="fld-label">Extent SQL</span>
          <textarea className="fld-text" aria-label="Extent SQL" placeholder="SELECT ST_Extent(geom) …" value={s.extentSql}
            onChange={(e) => set({ extentSql: e.target.value })} />
        </label>
      )}
      {s.extentMode === "parameter" && (
        <TextField label="Extent parameter" placeholder="MAP_EXTENT" value={s.extentParameter} onCommit={(extentParameter) => set({ extentParameter })} />
      )}
      {s.source !== "wms" && projections.length > 0 && (
        <SelectField label="Projection" value={s.projection || projections[0]} options={projections} onCommit={(projection) => set({ projection })} />
      )}
      {s.source === "wms" && s.projection && <Hint>{"CRS (automatic): " + s.projection}</Hint>}
      <SelectField label="Basemap" value={s.basemap} options={basemapOptions.map(([value, label]) => ({ value, label }))} onCommit={(basemap) => set({ basemap })} />
      <div className="map-heading"><span>Decorations</span></div>
      <CheckField label="Legend" checked={s.showLegend} onCommit={(showLegend) => set({ showLegend })} />
      <CheckField label="Scale Bar" checked={s.showScaleBar} onCommit={(showScaleBar) => set({ showScaleBar })} />
      <CheckField label="North Arrow" checked={s.showNorthArrow} onCommit={(showNorthArrow) => set({ showNorthArrow })} />
      <CheckField label="Copyright" checked={s.showCopyright} onCommit={(showCopyright) => set({ showCopyright })} />
      <CheckField label="Overview Map" checked={s.showOverview} onCommit={(showOverview) => set({ showOverview })} />
      {showMessage && <Hint>{c?.message}</Hint>}
      {s.error && <div className="map-error" role="alert">{s.error}</div>}
      </div>
    </Dialog>
    {question}
    </>
  );
}

function styleChoices(s: WizardState) {
  const c = s.catalog;
  if (s.source === "geoserver") return stylesForLayer(c, s.geoserverLayer);
  if (s.source === "qgisServer") return stylesForLayer(c, s.qgisLayer);
  if (s.source === "wms") {
    const l = findCatalogLayer(c, s.wmsLayer);
    const list = l?.styles?.length ? l.styles : c?.styles ?? [];
    return list.length ? list : [placeholderStyle];
  }
  const enabled = s.layers.filter((l) => l.enabled);
  if (enabled.length === 1) {
    const e = enabled[0];
    const m = c?.layers.find((x) => x.id === e.id || (!!x.nativeName && x.nativeName === e.nativeName) ||
      ((x.schema ?? "") === e.schema && (x.table ?? "") === e.table && (x.geometryColumn ?? "") === e.geometryColumn));
    if (m?.styles?.length) return m.styles;
  }
  return c?.styles?.length ? c.styles : [placeholderStyle];
}

function ServiceLayers(p: { s: WizardState; label: string; empty: string; value: string; withAbstract?: boolean; onPick: (name: string) => void }) {
  const layers = p.s.catalog?.layers ?? [];
  return (
    <div className="fld-col" role="radiogroup" aria-label="Layers">
      <span className="fld-label">{p.label}</span>
      {layers.length === 0 && <Hint>{p.empty}</Hint>}
      {layers.map((l: any) => {
        const name = l.nativeName || l.name;
        return (
          <label key={l.id + name} className="fld-check">
            <input type="radio" name="map-wizard-layer" checked={p.value === name} onChange={() => p.onPick(name)} />
            <span>{l.title || l.name}<br /><small>{p.withAbstract ? l.abstract || name : name}</small></span>
          </label>
        );
      })}
    </div>
  );
}

function InfoBox({ s, name, withTitle }: { s: WizardState; name: string; withTitle?: boolean }) {
  const layer = findCatalogLayer(s.catalog, name);
  if (!layer) return null;
  const e = s.extent;
  return (
    <div className="map-info">
      <div>{"Layer · " + name}</div>
      {withTitle && <div>{"Title · " + (layer.title || layer.name)}</div>}
      <div>{"CRS · " + (s.projection || pickPreferredCrs(layerProjections(s.catalog, layer)))}</div>
      {e && <div>{"Bounding Box · " + [e.minX, e.minY, e.maxX, e.maxY].join(", ")}</div>}
    </div>
  );
}

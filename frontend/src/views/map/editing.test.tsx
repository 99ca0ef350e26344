import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../../bridge/transport";
import { deferred, flush, scriptedBridge } from "../../test/scripted";
import { initialState, store, useDesigner } from "../../store/store";
import { elementCommit } from "../inspector/common";
import MapInspector from "./MapInspector";
import MapWizardDialog from "./MapWizardDialog";

const map = { id: "m", type: "map", bandId: "d", source: "postgis", connectionId: "pg", bounds: { x: 0, y: 0, width: 400, height: 300 } };
const base = (el: any = map) => ({
  name: "R",
  bands: [{ id: "d", type: "detail", height: 50, items: ["m"] }],
  groups: [], parameters: [], fields: [{ name: "name", class: "java.lang.String" }],
  dataSource: { connectionId: "pg" },
  query: { geometryColumn: "geom", tables: [] },
  elements: { m: el },
});
const flags = { CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false, ListConnections: () => [{ id: "pg", name: "PG", provider: "postgis" }] };
const catalog = (projection: string) => ({ layers: [], styles: [], extentModes: [], projections: [projection] });

function Host() {
  const r = useDesigner((s) => s.report);
  return <MapInspector el={r.elements.m} report={r} commit={elementCommit("m")} />;
}

beforeEach(() => store.setState({ ...initialState(), report: base() }));
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
});

describe("map SQL", () => {
  it("typing commits one update after a pause, leaving the field commits what is left", async () => {
    vi.useFakeTimers();
    const b = scriptedBridge({ ...flags, UpdateElement: (el: any) => base(el), DiscoverMapCatalog: () => catalog("EPSG:4326") });
    render(<Host />);
    await act(async () => {});
    const sql = screen.getByLabelText("Map SQL") as HTMLTextAreaElement;
    for (const text of ["S", "SE", "SELECT geom FROM parcels"]) fireEvent.change(sql, { target: { value: text } });
    const updates = () => b.calls.filter((c) => c.name === "UpdateElement" && (c.args[0] as any).mapSql).map((c) => (c.args[0] as any).mapSql);
    expect(updates()).toEqual([]);
    expect(sql.value).toBe("SELECT geom FROM parcels");
    await act(async () => {
      vi.advanceTimersByTime(700);
    });
    expect(updates()).toEqual(["SELECT geom FROM parcels"]);
    fireEvent.change(sql, { target: { value: "SELECT geom FROM lots" } });
    fireEvent.blur(sql);
    await act(async () => {
      vi.advanceTimersByTime(700);
    });
    expect(updates()).toEqual(["SELECT geom FROM parcels", "SELECT geom FROM lots"]);
  });
});

describe("map section against a held bridge", () => {
  it("keeps the catalogue of the latest source when answers arrive in reverse order", async () => {
    const answers: ReturnType<typeof deferred<any>>[] = [];
    scriptedBridge({
      ...flags,
      UpdateElement: (el: any) => base(el),
      DiscoverMapCatalog: () => {
        const d = deferred<any>();
        answers.push(d);
        return d.promise;
      },
    });
    render(<Host />);
    await act(flush);
    fireEvent.change(screen.getByLabelText("Source"), { target: { value: "oracle_spatial" } });
    await act(flush);
    fireEvent.change(screen.getByLabelText("Source"), { target: { value: "sqlite_spatial" } });
    await act(flush);
    expect(answers).toHaveLength(3);
    await act(async () => {
      answers[2].resolve(catalog("EPSG:3"));
      await flush();
      answers[1].resolve(catalog("EPSG:2"));
      answers[0].resolve(catalog("EPSG:1"));
      await flush();
    });
    const options = [...(screen.getByLabelText("Projection") as HTMLSelectElement).options].map((o) => o.value);
    expect(options).toEqual(["EPSG:3"]);
    expect(store.getState().report.elements.m).toMatchObject({ source: "sqlite_spatial", connectionId: "pg", projection: "EPSG:3" });
  });

  it("keeps Fill Color when Opacity follows before the first answer", async () => {
    const held = deferred<any>();
    const b = scriptedBridge({
      ...flags,
      DiscoverMapCatalog: () => new Promise(() => {}),
      UpdateElement: (el: any) => (el.symbology.singleSymbol.opacity === 1 ? base(el) : held.promise.then(() => base(el))),
    });
    render(<Host />);
    fireEvent.change(screen.getByLabelText("Fill Color"), { target: { value: "#ff0000" } });
    fireEvent.change(screen.getByLabelText("Opacity"), { target: { value: "1" } });
    await act(async () => {
      held.resolve(null);
      await flush();
      await flush();
    });
    const sent = b.calls.filter((c) => c.name === "UpdateElement").map((c: any) => c.args[0].symbology.singleSymbol);
    expect(sent[sent.length - 1]).toMatchObject({ fillColor: "#FF0000", opacity: 1 });
    expect(store.getState().report.elements.m.symbology.singleSymbol).toMatchObject({ fillColor: "#FF0000", opacity: 1 });
  });

  it("opens the label builder with the field wrapped and stores the bare name back", async () => {
    scriptedBridge({ ...flags, DiscoverMapCatalog: () => new Promise(() => {}), UpdateElement: (el: any) => base(el) });
    store.setState({ report: base({ ...map, labels: { enabled: true, field: "name" } }) });
    render(<Host />);
    fireEvent.click(screen.getByText("Expression Builder…"));
    const target = store.getState().expressionBuilderTarget!;
    expect([target.value, target.title, target.expectedType]).toEqual(["$F{name}", "Map Label Expression", "string"]);
    await act(async () => {
      target.onApply({ expression: "$F{code}" } as any);
      await flush();
    });
    expect(store.getState().report.elements.m.labels.field).toBe("code");
  });

  it("restores the projection shown before when the location goes back to the geometry field", async () => {
    scriptedBridge({ ...flags, DiscoverMapCatalog: () => new Promise(() => {}), UpdateElement: (el: any) => base(el) });
    store.setState({ report: base({ ...map, source: "reportDataset", projection: "EPSG:3857" }) });
    render(<Host />);
    const location = () => screen.getByLabelText("Location Source");
    fireEvent.change(location(), { target: { value: "coordinates" } });
    await act(flush);
    expect(store.getState().report.elements.m).toMatchObject({ locationSource: "coordinates", projection: "EPSG:4326" });
    expect(screen.queryByTestId("map-layers")).toBeNull();
    fireEvent.change(location(), { target: { value: "geometry" } });
    await act(flush);
    expect(store.getState().report.elements.m).toMatchObject({ locationSource: "geometry", projection: "EPSG:3857" });
  });
});

describe("map section timing", () => {
  it("shows a stored GeoServer URL as legacy and asks for its catalogue after 400 ms", async () => {
    vi.useFakeTimers();
    const b = scriptedBridge({ ...flags, DiscoverMapCatalog: () => ({ layers: [], styles: [], extentModes: [], projections: [] }) });
    store.setState({ report: base({ ...map, source: "geoserver", connectionId: "", serviceUrl: "http://gs/wms" }) });
    render(<Host />);
    expect(screen.getByText("Legacy service URL (no connection): http://gs/wms")).toBeTruthy();
    const sent = () => b.calls.filter((c) => c.name === "DiscoverMapCatalog");
    await act(async () => void (await vi.advanceTimersByTimeAsync(399)));
    expect(sent()).toHaveLength(0);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(sent().map((c: any) => [c.args[0].connectionId, c.args[0].serviceUrl])).toEqual([["", "http://gs/wms"]]);
  });
});

describe("map dialog against a held bridge", () => {
  it("sends one XYZ request 400 ms after the last key", async () => {
    vi.useFakeTimers();
    const b = scriptedBridge({ ...flags, DiscoverMapCatalog: () => catalog("EPSG:3857") });
    store.setState({ mapWizardOpen: true, pendingBandId: "d", pendingCreatePos: { x: 0, y: 0 } });
    render(<MapWizardDialog />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    fireEvent.click(screen.getByLabelText("XYZ"));
    expect(screen.getByText("Enter a service URL to load layers and styles.")).toBeTruthy();
    const sent = () => b.calls.filter((c) => c.name === "DiscoverMapCatalog").length;
    const before = sent();
    for (const t of ["h", "ht", "http://t/{z}"]) {
      fireEvent.change(screen.getByLabelText("Service URL"), { target: { value: t } });
      await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    }
    expect(sent()).toBe(before);
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    expect(sent()).toBe(before + 1);
    expect((b.calls.at(-1) as any).args[0]).toMatchObject({ source: "xyz", serviceUrl: "http://t/{z}", connectionId: "" });
  });
});

describe("a map on the report's dataset of a CSV report", () => {
  it("says in the section and in the dialog that it cannot query the source", async () => {
    const csv = { ...base({ ...map, source: "reportDataset", connectionId: "" }), dataSource: { connectionId: "c", provider: "csv" } };
    store.setState({ report: csv });
    scriptedBridge({ ...flags, DiscoverMapCatalog: () => catalog("EPSG:4326") });
    const want = "A map cannot query the report's CSV source: choose a spatial database as the map's source.";
    render(<Host />);
    await act(async () => {});
    expect(screen.getByTestId("map-dataset-problem").textContent).toBe(want);
    cleanup();
    store.setState({ mapWizardOpen: true, pendingBandId: "d", pendingCreatePos: { x: 0, y: 0 } });
    render(<MapWizardDialog />);
    await act(async () => {});
    fireEvent.click(screen.getByLabelText("Current Report Dataset"));
    await act(async () => {});
    expect(screen.getByTestId("map-dataset-problem").textContent).toBe(want);
  });
});

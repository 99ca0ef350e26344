import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge/transport";
import { flush, scriptedBridge } from "../../test/scripted";
import { store } from "../../store/store";
import { QueryPane } from "./query/QueryPane";
import { AnalysisPane } from "./analysis/AnalysisPane";
import { DatasetsPane } from "./datasets/DatasetsPane";

afterEach(() => {
  cleanup();
  setTransport(null);
  store.setState({ report: null, connections: [] });
});

const table = (id: string, name: string) => ({ id, schema: "s", name, alias: name[0] });
const withQuery = (provider: string, tables: any[], extra: object = {}) =>
  store.getState().setReport({ name: "R", dataSource: { provider }, query: { mode: "visual", tables, select: [], ...extra } });

describe("query pane", () => {
  it.each([
    ["postgis", 1, "present, disabled"],
    ["postgis", 2, "present, enabled"],
    ["csv", 2, "absent"],
  ])("%s with %d table(s): + Add Join is %s", (provider, n, want) => {
    scriptedBridge({ SyncQuery: () => null });
    withQuery(provider, [table("a", "alpha"), table("b", "beta")].slice(0, n));
    render(<QueryPane />);
    const button = screen.queryByText("+ Add Join") as HTMLButtonElement | null;
    expect(!button ? "absent" : button.disabled ? "present, disabled" : "present, enabled").toBe(want);
  });

  it("Edit SQL seeds only an empty manual SQL; BigQuery offers no mode switch", async () => {
    const b = scriptedBridge({ SyncQuery: () => null, CompileQuery: (q) => ({ ...q, generatedSql: "SELECT 1" }) });
    withQuery("postgis", [table("a", "alpha")], { manualSql: "SELECT mine" });
    render(<QueryPane />);
    await act(async () => {
      fireEvent.click(screen.getByText("Edit SQL"));
      await flush();
    });
    expect(store.getState().report.query).toMatchObject({ mode: "sql", manualSql: "SELECT mine", generatedSql: "SELECT 1" });
    expect(b.names()).toContain("CompileQuery");
    cleanup();
    withQuery("bigquery", []);
    render(<QueryPane />);
    expect(screen.queryByText("Edit SQL")).toBeNull();
    expect(screen.queryByText("Visual Mode")).toBeNull();
  });
});

describe("analysis and datasets panes", () => {
  it("a MySQL report shows only the notice", () => {
    withQuery("mysql", []);
    render(<AnalysisPane />);
    expect(screen.getByTestId("analysis-pane").textContent).toBe("Analysis BuilderAnalysis Builder is currently available for PostgreSQL/PostGIS data sources only.");
  });

  it("Preview shows why the entire-dataset SQL cannot be generated instead of the live SQL's rows", async () => {
    const b = scriptedBridge({
      GenerateAnalysisSQL: () => { throw new Error('analysis field "amount" not found'); },
      PreviewQuery: () => ({ columns: ["n"], rows: [] }),
      SyncQuery: () => null,
    });
    store.getState().setReport({
      name: "R", dataSource: { provider: "postgis", connectionId: "c" }, query: { mode: "sql", manualSql: "SELECT 1" },
      datasets: [{ id: "a1", name: "Amounts", query: "SELECT amount FROM t WHERE g = $P{CURRENT_GROUP}", analysis: { type: "frequency", scope: "currentGroup" } }],
    });
    render(<AnalysisPane />);
    fireEvent.click(screen.getByText("Amounts"));
    await act(async () => {
      fireEvent.click(screen.getByText("Preview"));
      await flush();
    });
    expect(screen.getByTestId("analysis-error").textContent).toContain('analysis field "amount" not found');
    expect(b.names()).not.toContain("PreviewQuery");
  });

  it("a custom dataset's checks come before any call; one field reads singular", async () => {
    const b = scriptedBridge({
      UpsertDataset: (d) => ({ name: "R", datasets: [{ ...d, fields: [{ name: "n", class: "java.lang.Long" }] }] }),
      CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false,
    });
    store.getState().setReport({ name: "R", dataSource: { provider: "sqlite", connectionId: "c" }, datasets: [{ id: "x", name: "Taken", analysis: { type: "frequency" } }] });
    render(<DatasetsPane />);
    const save = () => act(async () => {
      fireEvent.click(screen.getByText("Discover fields"));
      await flush();
    });
    await save();
    expect(screen.getByTestId("datasets-error").textContent).toBe("Dataset name is required");
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: " Taken " } });
    await save();
    expect(screen.getByTestId("datasets-error").textContent).toBe("Dataset SQL is required");
    fireEvent.change(screen.getByLabelText("SQL"), { target: { value: "SELECT 1 AS n" } });
    await save();
    expect(screen.getByTestId("datasets-error").textContent).toBe('Dataset name "Taken" already exists');
    expect(b.names()).not.toContain("UpsertDataset");
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Counts" } });
    await save();
    expect(screen.getByTestId("datasets-success").textContent).toBe("Discovered 1 field.");
    expect(b.calls.find((c) => c.name === "UpsertDataset")!.args[0]).toMatchObject({ name: "Counts", provider: "sqlite", connectionId: "c", query: "SELECT 1 AS n", fields: [] });
  });
});

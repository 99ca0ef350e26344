import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge/transport";
import { deferred, flush, scriptedBridge } from "../../test/scripted";
import { store } from "../../store/store";
import { DataPreviewPane, ParametersPane } from "./DataPanes";

afterEach(() => {
  cleanup();
  setTransport(null);
  store.setState({ report: null, connections: [], preview: null, previewError: "" });
});

const flags = { CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false, SyncQuery: () => null };
const existing = { id: "p1", name: "p_country", type: "Text", selection: "multiple", defaultValues: ["Chile"] };

describe("parameter editor", () => {
  it("waits for the answer, keeps a refused save open with the message, and splits new defaults", async () => {
    const answer = deferred<any>();
    const b = scriptedBridge({ ...flags, SaveParameter: () => answer.promise });
    store.getState().setReport({ name: "R", parameters: [existing], query: { mode: "visual" } });
    render(<ParametersPane />);
    fireEvent.click(screen.getByText("Add Parameter"));
    fireEvent.click(screen.getByText("Multiple Values"));
    fireEvent.click(screen.getByRole("tab", { name: "Default" }));
    fireEvent.change(screen.getByPlaceholderText("Mtn, Pacific"), { target: { value: "Mtn, Pacific" } });
    fireEvent.click(screen.getByRole("tab", { name: "General" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "1p" } });
    fireEvent.click(screen.getByText("Save"));
    await act(flush);
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(true);
    const sent = b.calls.find((c) => c.name === "SaveParameter")!.args[0] as any;
    expect([sent.name, sent.defaultValues, sent.selection]).toEqual(["1p", ["Mtn", "Pacific"], "multiple"]);
    await act(async () => answer.reject(new Error("invalid parameter name")));
    expect(screen.getByRole("alert").textContent).toBe("invalid parameter name");
    expect(screen.getByTestId("param-editor")).toBeTruthy();
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(false);
  });

  it("refuses an empty name and a taken one before sending", async () => {
    const b = scriptedBridge({ ...flags });
    store.getState().setReport({ name: "R", parameters: [existing], query: { mode: "visual" } });
    render(<ParametersPane />);
    fireEvent.click(screen.getByText("Add Parameter"));
    for (const [name, message] of [["", "The parameter needs a name"], ["p_country", "Another parameter is already named p_country"]]) {
      fireEvent.change(screen.getByLabelText("Name"), { target: { value: name } });
      fireEvent.click(screen.getByText("Save"));
      await act(flush);
      expect(screen.getByRole("alert").textContent).toBe(message);
    }
    expect(b.names()).not.toContain("SaveParameter");
  });

  it("keeps the editor working through every Data Type and saves a date default", async () => {
    const b = scriptedBridge({ ...flags, SaveParameter: (p: any) => ({ name: "R", parameters: [p] }) });
    store.getState().setReport({ name: "R", parameters: [] });
    render(<ParametersPane />);
    fireEvent.click(screen.getByText("Add Parameter"));
    const classes: Record<string, string> = {
      Date: "java.util.Date", DateTime: "java.sql.Timestamp", Integer: "java.lang.Integer", Long: "java.lang.Long",
      Decimal: "java.lang.Double", Boolean: "java.lang.Boolean", Text: "java.lang.String",
    };
    fireEvent.click(screen.getByText("Advanced"));
    for (const [type, cls] of Object.entries(classes)) {
      fireEvent.change(screen.getByLabelText("Data Type"), { target: { value: type } });
      expect((screen.getByLabelText("Data Type") as HTMLSelectElement).value).toBe(type);
      expect(screen.getByText("Automatically mapped from Data Type + Selection → " + cls)).toBeTruthy();
    }
    fireEvent.change(screen.getByLabelText("Data Type"), { target: { value: "Date" } });
    fireEvent.click(screen.getByRole("tab", { name: "Default" }));
    expect(screen.getByText("Default Value")).toBeTruthy();
    const field = screen.getByPlaceholderText('"" or new java.util.Date()');
    fireEvent.change(field, { target: { value: "new java.util.Date()" } });
    fireEvent.blur(field);
    fireEvent.click(screen.getByText("Save"));
    await act(flush);
    const sent = b.calls.find((c) => c.name === "SaveParameter")!.args[0] as any;
    expect([sent.type, sent.defaultValue]).toEqual(["Date", "new java.util.Date()"]);
    expect(screen.queryByTestId("param-editor")).toBeNull();
  });

  it("lists the parameters and reports a failed delete in the status bar", async () => {
    scriptedBridge({ ...flags, DeleteParameter: () => { throw new Error("no such parameter"); } });
    store.getState().setReport({ name: "R", parameters: [existing] });
    render(<ParametersPane />);
    expect(screen.getByText("Chile")).toBeTruthy();
    expect(screen.getByText("Multiple")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText("Delete")));
    expect(store.getState().status).toBe("Delete failed: no such parameter");
  });
});

describe("data preview", () => {
  it("shows the truncated count and the page status", async () => {
    const rows = Array.from({ length: 100 }, (_, i) => [String(i)]);
    scriptedBridge({ PreviewQuery: () => ({ columns: ["n"], rows, truncated: true, bytesProcessed: 1536 }) });
    store.setState({ connections: [{ id: "c1", name: "T", provider: "sqlite" }] });
    store.getState().setReport({ dataSource: { provider: "sqlite", connectionId: "c1" }, query: { mode: "sql", manualSql: "select n from t" } });
    render(<DataPreviewPane />);
    await act(flush);
    expect(screen.getByTestId("data-preview-footer").textContent).toBe("100 rows (truncated at 100) · 1.50 KB processed · Preview: 100 rows");
    expect(screen.getAllByRole("row")).toHaveLength(101);
  });

  it("without SQL says so", () => {
    scriptedBridge({});
    store.getState().setReport({ query: { mode: "visual" } });
    render(<DataPreviewPane />);
    expect(screen.getAllByText("No query has been defined.")).toHaveLength(2);
  });
});

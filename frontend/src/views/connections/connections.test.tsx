import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge/transport";
import { flush, scriptedBridge } from "../../test/scripted";
import { initialState, store } from "../../store/store";
import { defaultsFor } from "../../logic/connections/forms";
import { ConnectionManager } from "./ConnectionManager";

const sales = { ...defaultsFor("postgis"), id: "c1", name: "Sales", host: "db", database: "shop", passwordSet: true };

beforeEach(() => store.setState({ ...initialState(), showConnectionManager: true }));
afterEach(() => {
  cleanup();
  setTransport(null);
});

const buttons = () => screen.getAllByRole("button").map((b) => b.textContent);
const chooseKind = async (label: string) => {
  fireEvent.click(screen.getByTestId("type-picker"));
  fireEvent.click(screen.getByRole("option", { name: label }));
  await flush();
};

describe("connection manager", () => {
  it("offers the buttons the form allows", async () => {
    store.setState({ connections: [sales], connectionEditor: null });
    render(<ConnectionManager />);
    expect(buttons()).toEqual(expect.arrayContaining(["Test Connection", "Save", "Close"]));
    expect(buttons()).not.toContain("Duplicate");
    expect(buttons()).not.toContain("Delete");
    await chooseKind("ArcGIS Feature Server");
    expect(buttons()).not.toContain("Test Connection");
    expect(screen.getByText("Browse Layers")).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByText("Sales"));
    expect(buttons()).toEqual(expect.arrayContaining(["Test Connection", "Save", "Duplicate", "Delete", "Close"]));
    expect(screen.getByLabelText("Password").getAttribute("placeholder")).toBe("(unchanged if blank)");
    expect(screen.getByText("PostgreSQL · db/shop")).toBeTruthy();
  });

  it("asks before deleting; Cancel sends nothing", async () => {
    const b = scriptedBridge({ DeleteConnection: () => null, ListConnections: () => [] });
    store.setState({ connections: [sales], connectionEditor: sales });
    render(<ConnectionManager />);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.getByRole("alertdialog").textContent).toContain(
      'Delete connection "Sales"? Its stored password and the data files kept with it are removed.');
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(b.names()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await act(async () => {
      fireEvent.click(screen.getAllByRole("button", { name: "Delete" }).at(-1)!);
      await flush();
    });
    expect(b.calls.map((c) => [c.name, ...c.args])).toEqual([["DeleteConnection", "c1"], ["ListConnections"]]);
    expect(screen.getByTestId("cm-success").textContent).toBe("Connection deleted.");
    expect(screen.getByText("No Connections Yet")).toBeTruthy();
  });

  it("names a damaged catalogue file and sets it aside when asked", async () => {
    const message = "The connections file /h/connections.json is damaged (unexpected end of input). It was kept unchanged; set it aside to start with an empty list of connections.";
    const b = scriptedBridge({
      SetAsideSettingsFile: () => "/h/connections.json.damaged-1", ListConnections: () => [], SettingsNotices: () => [],
    });
    store.setState({ settingsNotices: [{ kind: "damaged", file: "connections.json", path: "/h/connections.json", message }] });
    render(<ConnectionManager />);
    expect(screen.getByTestId("cm-damaged").textContent).toContain(message);
    expect(b.names()).toEqual([]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Set Aside and Start Empty" }));
      await flush();
    });
    expect(b.calls.map((c) => [c.name, ...c.args])).toEqual([["SetAsideSettingsFile", "connections.json"], ["ListConnections"], ["SettingsNotices"]]);
    expect(screen.queryByTestId("cm-damaged")).toBeNull();
  });

  it("shows each kind's footnote, none for Excel and XML", async () => {
    render(<ConnectionManager />);
    const foot = () => document.querySelector(".cm-footnote")?.textContent ?? null;
    expect(foot()).toBe("PostgreSQL / PostGIS. Passwords are stored in the OS credential store.");
    await chooseKind("Excel");
    expect(foot()).toBeNull();
    await chooseKind("XML");
    expect(foot()).toBeNull();
    await chooseKind("DuckDB");
    expect(foot()).toMatch(/^DuckDB embedded analytics\./);
  });

  it("JSON offers root with nothing found; DuckDB keeps one header row", async () => {
    render(<ConnectionManager />);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Feed" } });
    await chooseKind("JSON");
    expect(screen.getByLabelText<HTMLInputElement>("Name").value).toBe("Feed");
    const options = (label: string) => [...screen.getByLabelText(label).querySelectorAll("option")].map((o) => o.textContent);
    expect(options("Record collection")).toEqual(["root"]);
    await chooseKind("DuckDB");
    fireEvent.click(screen.getByLabelText("Data Files"));
    fireEvent.change(screen.getByLabelText("Authentication"), { target: { value: "headers" } });
    fireEvent.click(screen.getByText("+ Add Header"));
    expect(screen.getAllByTitle("Remove header")).toHaveLength(2);
    fireEvent.change(screen.getAllByLabelText("Header")[0], { target: { value: "X-Key" } });
    fireEvent.click(screen.getAllByTitle("Remove header")[1]);
    fireEvent.click(screen.getAllByTitle("Remove header")[0]);
    expect(screen.getAllByLabelText<HTMLInputElement>("Header").map((i) => i.value)).toEqual([""]);
  });

  it("Escape closes the type list first, then the dialog", async () => {
    render(<ConnectionManager />);
    const pickerButton = screen.getByTestId("type-picker");
    fireEvent.keyDown(pickerButton, { key: "ArrowDown" });
    const list = screen.getByTestId("type-list");
    expect(list.querySelector(".highlighted")?.textContent).toBe("PostgreSQL");
    fireEvent.keyDown(list, { key: "ArrowUp" });
    expect(list.querySelector(".highlighted")?.textContent).toBe("ArcGIS Feature Server");
    fireEvent.keyDown(list, { key: "Escape" });
    expect(screen.queryByTestId("type-list")).toBeNull();
    expect(store.getState().showConnectionManager).toBe(true);
    expect(document.activeElement).toBe(pickerButton);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(store.getState().showConnectionManager).toBe(false);
  });
});

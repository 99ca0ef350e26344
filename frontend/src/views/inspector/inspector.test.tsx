import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge/transport";
import { flush, scriptedBridge } from "../../test/scripted";
import { initialState, store } from "../../store/store";
import { Inspector } from "./Inspector";

const flags = { CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false };
const base = () => ({
  name: "R",
  page: { width: 612, height: 792, orientation: "Portrait" },
  bands: [{ id: "b1", name: "Detail", type: "detail", height: 30, items: ["e1", "e2", "s1"] }],
  groups: [],
  fields: [{ name: "code", class: "java.lang.String" }],
  calculatedFields: [{ id: "c1", name: "Margin", expression: "a - b", type: "Decimal", language: "calc" }],
  elements: {
    e1: { id: "e1", type: "field", name: "F", bandId: "b1", embedId: "taken", bounds: { x: 0, y: 0, width: 100, height: 20 } },
    e2: { id: "e2", type: "chart", name: "", bandId: "b1", bounds: { x: 0, y: 0, width: 100, height: 20 } },
    s1: { id: "s1", type: "subreport", name: "Sub", bandId: "b1", subreportReportKey: "gone", bounds: { x: 0, y: 0, width: 100, height: 20 } },
  },
  query: { mode: "visual" },
});

beforeEach(() => store.setState({ ...initialState(), report: base() }));
afterEach(() => {
  cleanup();
  setTransport(null);
});

const select = (patch: object) => act(() => store.setState(patch));

describe("inspector", () => {
  it.each([
    [{ selectedBandId: "b1" }, "Band · Detail"],
    [{ selectedElementId: "e2", selectedElementIds: ["e2"] }, "chart"],
    [{ selectedElementIds: ["e1", "e2"], selectedElementId: "e2" }, "2 selected"],
    [{ selectedCalculatedFieldId: "c1" }, "Calculated Field · Margin"],
  ])("%j is headed %j", (sel, text) => {
    scriptedBridge({ ...flags, ListThemes: () => [], ListProjectReports: () => [] });
    render(<Inspector />);
    select(sel);
    expect(screen.getByTestId("inspector-subtitle").textContent).toBe(text);
  });

  it("sends band height 1 for 0 and never sends an entry that is no number", async () => {
    const b = scriptedBridge({ ...flags, ListThemes: () => [], UpdateBand: (band: any) => ({ ...base(), bands: [band] }) });
    render(<Inspector />);
    select({ selectedBandId: "b1" });
    const input = screen.getByTestId("band-height");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "" } });
    fireEvent.change(input, { target: { value: "0" } });
    await act(flush);
    expect(b.calls.filter((c) => c.name === "UpdateBand").map((c: any) => c.args[0].height)).toEqual([1]);
  });

  it("refuses an Embed ID of another element, keeps the typed text, and stores a valid one", async () => {
    const b = scriptedBridge({ ...flags, UpdateElement: (el: any) => ({ ...base(), elements: { ...base().elements, e2: el } }) });
    render(<Inspector />);
    select({ selectedElementId: "e2", selectedElementIds: ["e2"] });
    const input = screen.getByTestId("embed-id") as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "taken" } });
    fireEvent.blur(input);
    expect(screen.getByText("This Embed ID is already used by another element.")).toBeTruthy();
    expect(input.value).toBe("taken");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "mine" } });
    await act(flush);
    expect(b.calls.filter((c) => c.name === "UpdateElement").map((c: any) => c.args[0].embedId)).toEqual(["mine"]);
  });

  it("keeps Apply disabled until a value changes and shows the service's error", async () => {
    scriptedBridge({ ...flags, UpsertCalculatedField: () => Promise.reject(new Error("unknown field $F{nope}")) });
    render(<Inspector />);
    select({ selectedCalculatedFieldId: "c1" });
    const apply = screen.getByTestId("calc-apply") as HTMLButtonElement;
    expect(apply.disabled).toBe(true);
    fireEvent.change(screen.getByTestId("calc-expression"), { target: { value: "$F{nope}" } });
    expect(apply.disabled).toBe(false);
    await act(async () => {
      fireEvent.click(apply);
      await flush();
    });
    expect(screen.getByTestId("calc-error").textContent).toBe("unknown field $F{nope}");
  });

  it("lists sibling reports with a broken one disabled, unless it is the current choice", async () => {
    scriptedBridge({
      ...flags,
      ListProjectReports: () => [{ key: "main", name: "Main", isMain: true }, { key: "live", name: "Live" }, { key: "gone", name: "Gone", broken: true }],
      GetProjectReportParameters: () => [{ name: "P" }],
    });
    render(<Inspector />);
    select({ selectedElementId: "s1", selectedElementIds: ["s1"] });
    await act(flush);
    const options = [...(screen.getByTestId("subreport-report") as HTMLSelectElement).options].map((o) => [o.textContent, o.disabled]);
    expect(options).toEqual([["Select report…", false], ["Live", false], ["Gone (missing)", false]]);
  });
});

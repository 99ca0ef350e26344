import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { fieldEntries, initialWizardState, type WizardState } from "../../logic/wizards/state";
import { FieldsStep, LayoutStep } from "./ReportWizard";

afterEach(cleanup);

function withColumns(columns: { name: string; dataType?: string; isGeometry?: boolean }[]): WizardState {
  const allFields = fieldEntries("t0", "towns", columns);
  return { ...initialWizardState(), table: "towns", allFields, selectedFields: allFields.map((f) => f.key) };
}

describe("wizard steps", () => {
  it("without a geometry: no Include Map, and Map Report disabled", () => {
    const plain = withColumns([{ name: "region", dataType: "text" }, { name: "n", dataType: "integer" }]);
    render(<FieldsStep state={plain} patch={() => {}} />);
    expect(screen.queryByText("Include Map")).toBeNull();
    expect(screen.getByTestId("wz-selected-count").textContent).toBe("Selected fields (2)");
    cleanup();
    render(<LayoutStep state={{ ...plain, layout: "summary" }} patch={() => {}} />);
    expect((screen.getByTestId("wz-layout-mapReport") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId("wz-summary-note").textContent)
      .toBe("Automatically creates charts and totals from selected numeric fields (category: region).");
    cleanup();
    const geo = withColumns([{ name: "n", dataType: "integer" }, { name: "geom", isGeometry: true }]);
    render(<FieldsStep state={geo} patch={() => {}} />);
    expect(screen.getByText("Include Map")).toBeTruthy();
    cleanup();
    render(<LayoutStep state={{ ...geo, layout: "summary" }} patch={() => {}} />);
    expect((screen.getByTestId("wz-layout-mapReport") as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByTestId("wz-summary-note").textContent)
      .toBe("Automatically creates charts and totals from selected numeric fields.");
  });

  it("moves the last selected field up and the first down", () => {
    const s = withColumns([{ name: "a" }, { name: "b" }, { name: "c" }]);
    const sent: string[][] = [];
    render(<FieldsStep state={s} patch={(p) => sent.push(p.selectedFields!)} />);
    fireEvent.click(screen.getByText("Move Up"));
    fireEvent.click(screen.getByText("Move Down"));
    expect(sent).toEqual([["t0.a", "t0.c", "t0.b"], ["t0.b", "t0.a", "t0.c"]]);
  });
});

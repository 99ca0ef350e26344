import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { store } from "../../store/store";
import { CalculatedFieldDialog } from "./Dialogs";

afterEach(() => {
  cleanup();
  store.setState({ report: null, calculatedFieldDialogOpen: false, editingCalculatedFieldId: null });
});

const report = {
  name: "R",
  fields: [{ name: "qty", class: "java.lang.Integer" }, { name: "price", class: "java.lang.Double" }],
  calculatedFields: [{ id: "c1", name: "net", type: "Decimal", expression: "qty * price", language: "calc" }],
  parameters: [],
  variables: [],
};

function open(id: string | null) {
  store.setState({ report });
  store.getState().setCalculatedFieldDialogOpen(true, id);
  render(<CalculatedFieldDialog />);
}
const isOpen = () => store.getState().calculatedFieldDialogOpen;
const question = () => screen.queryByTestId("calc-discard-confirm");
const escape = () => fireEvent.keyDown(window, { key: "Escape" });
const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

describe("calculated-field dialog", () => {
  it("asks before Escape or Cancel throws typed work away; Cancel keeps it, Discard closes", () => {
    open(null);
    fireEvent.change(input("Name"), { target: { value: "net2" } });
    fireEvent.change(input("Expression"), { target: { value: "qty * price * (1 - 0.1)" } });
    escape();
    expect(isOpen()).toBe(true);
    expect(question()?.textContent).toContain("Discard unsaved changes to the calculated field?");
    // Escape answers the question with Cancel: the work stays.
    escape();
    expect(question()).toBeNull();
    expect([input("Name").value, input("Expression").value]).toEqual(["net2", "qty * price * (1 - 0.1)"]);
    fireEvent.click(screen.getByText("Cancel"));
    expect(question()).not.toBeNull();
    fireEvent.click(screen.getByText("Discard"));
    expect(isOpen()).toBe(false);
  });

  // why: only a change from what the dialog opened with is work to lose
  it.each([
    ["a new field left empty", null, () => {}, false],
    ["an edited field left as it was", "c1", () => {}, false],
    ["an edited field typed back to its own text", "c1", () => {
      fireEvent.change(input("Expression"), { target: { value: "qty" } });
      fireEvent.change(input("Expression"), { target: { value: "qty * price" } });
    }, false],
    ["an edited field with another result type", "c1", () => fireEvent.change(input("Result Type"), { target: { value: "Integer" } }), true],
    ["a new field switched to Java", null, () => fireEvent.click(screen.getByText("Java Expression")), true],
  ] as const)("Escape on %s", (_what, id, edit, asks) => {
    open(id);
    edit();
    escape();
    expect(isOpen()).toBe(asks);
    expect(question() !== null).toBe(asks);
  });
});

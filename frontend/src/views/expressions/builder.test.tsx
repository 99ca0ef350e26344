import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { store } from "../../store/store";
import ExpressionBuilder from "./ExpressionBuilder";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  store.setState({ report: null, preview: null, expressionBuilderOpen: false, expressionBuilderTarget: null });
});

const report = {
  name: "R",
  fields: [{ name: "price", class: "java.lang.Double" }],
  calculatedFields: [{ id: "c1", name: "Total", type: "Decimal", expression: "price * 2" }],
  parameters: [{ name: "p_region" }],
  variables: [],
};

function open(target: Record<string, unknown>) {
  const onApply = vi.fn();
  store.setState({ report, expressionBuilderOpen: true, expressionBuilderTarget: { onApply, ...target } as any });
  render(<ExpressionBuilder />);
  return onApply;
}

const editor = () => screen.getByTestId("expr-editor") as HTMLTextAreaElement;

describe("expression builder", () => {
  it("works with storage that throws: OK applies the trimmed text with its language and class", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const onApply = open({ value: " $F{price} * 2 ", title: "Advanced" });
    expect(screen.getByText("Advanced · Free-form editor — toolbox inserts templates only")).toBeTruthy();
    expect(screen.getByTestId("expr-message").textContent).toBe("✓ Valid Expression");
    // Inserting records a recent entry, whose write fails quietly.
    fireEvent.doubleClick(screen.getByText("Math.Min()"));
    expect(editor().value).toBe(" $F{price} * 2 Math.min(${a}, ${b})");
    fireEvent.change(editor(), { target: { value: " $F{price} * 2 " } });
    fireEvent.click(screen.getByText("OK"));
    expect(onApply).toHaveBeenCalledTimes(1);
    expect(onApply.mock.calls[0][0]).toEqual({ language: "java", expression: "$F{price} * 2", returnType: "java.lang.Double" });
    expect(store.getState().expressionBuilderOpen).toBe(false);
  });

  it("in the calc dialect inserts bare names, hides parameters and disables Test", () => {
    const onApply = open({ value: "", dialect: "calc" });
    expect(screen.getByText("Parameters use Jasper mode ($P{…}).")).toBeTruthy();
    const test = screen.getByText("Test") as HTMLButtonElement;
    expect([test.disabled, test.title]).toEqual([true, "Test is available for Jasper expressions"]);
    fireEvent.doubleClick(screen.getByText(/Total/, { selector: ".eb-name" }));
    expect(editor().value).toBe("Total");
    fireEvent.click(screen.getByText("OK"));
    expect(onApply.mock.calls[0][0]).toMatchObject({ language: "calc", expression: "Total" });
  });

  it("Escape closes an open completion list first, then asks before the edited text is lost", () => {
    const onApply = open({ value: "" });
    act(() => {
      fireEvent.change(editor(), { target: { value: "$F{pr", selectionStart: 5, selectionEnd: 5 } });
    });
    expect(screen.getByTestId("expr-completion").textContent).toContain("price");
    fireEvent.keyDown(editor(), { key: "Escape" });
    expect(screen.queryByTestId("expr-completion")).toBeNull();
    expect(store.getState().expressionBuilderOpen).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(store.getState().expressionBuilderOpen).toBe(true);
    const ask = screen.getByTestId("expression-discard-confirm");
    expect(ask.textContent).toContain("Discard unsaved changes to the expression?");
    // Escape answers the question (Cancel) and keeps the text.
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByTestId("expression-discard-confirm")).toBeNull();
    expect(editor().value).toBe("$F{pr");
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByText("Discard"));
    expect(store.getState().expressionBuilderOpen).toBe(false);
    expect(onApply).not.toHaveBeenCalled();
  });

  it("Escape with the text unchanged closes at once", () => {
    const onApply = open({ value: "$F{price}" });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(store.getState().expressionBuilderOpen).toBe(false);
    expect(onApply).not.toHaveBeenCalled();
  });
});

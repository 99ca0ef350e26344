import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NumberField, TextField, parseNumberEntry, pickerColour } from "./fields";

afterEach(cleanup);

describe("number entries", () => {
  it.each([
    ["12", undefined, 12],
    [" 2.5 ", undefined, 2.5],
    ["", undefined, undefined],
    ["", 1, 1],
    ["abc", 1, undefined],
    ["Infinity", 0, undefined],
    ["-Infinity", 0, undefined],
    ["NaN", 0, undefined],
    ["1e400", 0, undefined],
  ])("%j (empty means %j) commits %j", (raw, empty, want) => {
    expect(parseNumberEntry(raw, empty)).toBe(want);
  });

  it("never hands NaN on, shows 0 for a stored value that is no number, and shows the stored value after a failed commit", async () => {
    const commits: number[] = [];
    let fail = false;
    const onCommit = vi.fn((n: number) => {
      commits.push(n);
      return fail ? Promise.reject(new Error("no")) : undefined;
    });
    const { rerender } = render(<NumberField label="X" value={NaN} onCommit={onCommit} testId="x" />);
    const input = screen.getByTestId("x") as HTMLInputElement;
    expect(input.value).toBe("0");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "" } });
    expect(commits).toEqual([]);
    rerender(<NumberField label="X" value={5} onCommit={onCommit} testId="x" />);
    fail = true;
    fireEvent.change(input, { target: { value: "7" } });
    expect(commits).toEqual([7]);
    await new Promise((r) => setTimeout(r, 0));
    expect(input.value).toBe("5");
  });
});

describe("text field", () => {
  it("shows the typed text while focused and the stored value once the focus leaves", () => {
    const sent: string[] = [];
    render(<TextField label="Name" value="stored" onCommit={(t) => sent.push(t)} testId="t" />);
    const input = screen.getByTestId("t") as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "ab" } });
    expect(input.value).toBe("ab");
    fireEvent.blur(input);
    expect(input.value).toBe("stored");
    expect(sent).toEqual(["ab"]);
  });
});

it.each([
  ["#1A1A2E00", "#1A1A2E"],
  ["", "#000000"],
  ["transparent", "#000000"],
  ["#ff0000", "#ff0000"],
])("colour %j shows as %j", (v, want) => expect(pickerColour(v)).toBe(want));

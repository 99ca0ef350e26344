import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Guard } from "./guard";
import { Dialog } from "./kit";

afterEach(cleanup);

let broken = true;
function Fragile() {
  if (broken) throw new Error("Cannot read properties of null (reading 'value')");
  return <div>drawn</div>;
}

describe("a part of the page that throws", () => {
  it("shows what failed in its own place, leaves its neighbours drawn, and draws again on Try Again", () => {
    broken = true;
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <>
        <Guard what="Data Preview pane"><Fragile /></Guard>
        <div>neighbour</div>
      </>,
    );
    const note = screen.getByTestId("view-failed");
    expect(note.textContent).toContain("Data Preview pane failed");
    expect(note.textContent).toContain("Cannot read properties of null (reading 'value')");
    expect(screen.getByText("neighbour")).toBeTruthy();
    broken = false;
    fireEvent.click(screen.getByText("Try Again"));
    expect(screen.getByText("drawn")).toBeTruthy();
    expect(screen.queryByTestId("view-failed")).toBeNull();
  });

  it("inside a dialog keeps the dialog's own close button working; a dialog that fails whole can be closed", () => {
    broken = true;
    vi.spyOn(console, "error").mockImplementation(() => {});
    const onClose = vi.fn();
    render(<Dialog open title="Parameter Manager" onClose={onClose}><Fragile /></Dialog>);
    expect(screen.getByTestId("view-failed").textContent).toContain("The Parameter Manager dialog failed");
    fireEvent.click(screen.getByLabelText("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();

    const close = vi.fn(() => (broken = false));
    render(<Guard what="Wizard" floating onClose={close}><Fragile /></Guard>);
    fireEvent.click(screen.getByText("Close"));
    expect(close).toHaveBeenCalledTimes(1);
    expect(screen.getByText("drawn")).toBeTruthy();
  });
});

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { keepFocus, scrollPanes } from "./focus";
import { Button } from "./basic";
import { Dialog } from "./kit";

// jsdom lays nothing out: every element counts as shown.
const rects = HTMLElement.prototype.getClientRects;
beforeAll(() => {
  HTMLElement.prototype.getClientRects = () => [{}] as unknown as DOMRectList;
  keepFocus();
});
afterAll(() => {
  HTMLElement.prototype.getClientRects = rects;
});

const active = () => document.activeElement;

function Rows({ rows, version, busy }: { rows: string[]; version: number; busy?: boolean }) {
  return (
    <div>
      <button>First</button>
      <div data-testid="rows">
        {rows.map((r) => <button key={r + version} data-field={r}>{r}</button>)}
      </div>
      <Button busy={busy} onClick={() => {}}>Apply</Button>
    </div>
  );
}

describe("focus", () => {
  it("a control drawn anew hands the focus to its stand-in; one gone, to the nearest part's first control; a busy one keeps it", async () => {
    const view = render(<Rows rows={["city", "region"]} version={0} />);
    const region = () => document.querySelector<HTMLElement>("[data-field=region]")!;
    act(() => region().focus());
    // The list drawn again: new elements, the same row.
    view.rerender(<Rows rows={["city", "region"]} version={1} />);
    await waitFor(() => expect(active()).toBe(region()));
    expect(active()?.textContent).toBe("region");
    // The row gone: the first control left in its list.
    view.rerender(<Rows rows={["city"]} version={1} />);
    await waitFor(() => expect(active()?.textContent).toBe("city"));
    // Busy: Apply stays focusable and ignores presses.
    const apply = screen.getByText("Apply");
    act(() => apply.focus());
    view.rerender(<Rows rows={["city"]} version={1} busy />);
    expect(active()).toBe(apply);
    expect(apply.getAttribute("aria-disabled")).toBe("true");
    const presses = vi.fn();
    view.rerender(<Button busy onClick={presses}>Apply</Button>);
    fireEvent.click(screen.getByText("Apply"));
    expect(presses).not.toHaveBeenCalled();
    view.unmount();
  });

  it("a press elsewhere or a control let go of on purpose: nothing takes the focus back", async () => {
    const view = render(<Rows rows={["city"]} version={0} />);
    // Blurred and still there: the page changing after does not focus it again.
    act(() => screen.getByText("city").focus());
    act(() => (document.activeElement as HTMLElement).blur());
    view.rerender(<Rows rows={["city", "region"]} version={0} />);
    await new Promise((r) => setTimeout(r, 20));
    expect(active()).toBe(document.body);
    act(() => screen.getByText("city").focus());
    fireEvent.pointerDown(document.body);
    act(() => (document.activeElement as HTMLElement).blur());
    view.rerender(<Rows rows={[]} version={0} />);
    await new Promise((r) => setTimeout(r, 20));
    expect(active()).toBe(document.body);
    view.unmount();
  });

  it("a dialog gives the focus back to its opener drawn anew while it was open, and to it once it is available again", async () => {
    function Page() {
      const [open, setOpen] = useState(false);
      const [version, setVersion] = useState(0);
      const [busy, setBusy] = useState(false);
      return (
        <div>
          <button key={version} data-focus-key="edit-regions" onClick={() => setOpen(true)}>Edit Relationship</button>
          <button disabled={busy} onClick={() => setOpen(true)}>Refresh</button>
          <Dialog open={open} title="Relationship" onClose={() => setOpen(false)}>
            <button onClick={() => setVersion(version + 1)}>Redraw</button>
            <button onClick={() => {
              setBusy(true);
              setOpen(false);
            }}>Generate</button>
            <button onClick={() => setBusy(false)}>Done</button>
          </Dialog>
        </div>
      );
    }
    render(<Page />);
    const opener = screen.getByText("Edit Relationship");
    act(() => opener.focus());
    fireEvent.click(opener);
    await waitFor(() => expect(screen.getByRole("dialog")).toBeTruthy());
    fireEvent.click(screen.getByText("Redraw"));
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(active()?.textContent).toBe("Edit Relationship"));
    expect(active()).not.toBe(opener);
    expect(opener.isConnected).toBe(false);

    // The opener busy when the dialog closes gets the focus as soon as it is available.
    const refresh = screen.getByText("Refresh");
    act(() => refresh.focus());
    fireEvent.click(refresh);
    await waitFor(() => expect(screen.getByRole("dialog")).toBeTruthy());
    fireEvent.click(screen.getByText("Generate"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await new Promise((r) => setTimeout(r, 10));
    expect((refresh as HTMLButtonElement).disabled).toBe(true);
    act(() => {
      refresh.removeAttribute("disabled");
    });
    await waitFor(() => expect(active()).toBe(refresh));
  });

  it("a pane that overflows with nothing to Tab to is a named Tab stop, and stops being one", async () => {
    function Pane({ rows, button }: { rows: number; button?: boolean }) {
      return <div data-testid="pane" data-key-scroll="Summary">{Array.from({ length: rows }, (_, i) => <div key={i}>row {i}</div>)}{button && <button>Go</button>}</div>;
    }
    const view = render(<Pane rows={3} />);
    const pane = screen.getByTestId("pane");
    let height = 300;
    Object.defineProperty(pane, "scrollHeight", { get: () => height });
    Object.defineProperty(pane, "clientHeight", { get: () => 100 });
    const frame = vi.spyOn(window, "requestAnimationFrame").mockImplementation((fn) => (fn(0), 1));
    scrollPanes();
    expect([pane.tabIndex, pane.getAttribute("role"), pane.getAttribute("aria-label")]).toEqual([0, "region", "Summary"]);
    view.rerender(<Pane rows={3} button />);
    scrollPanes();
    expect(pane.hasAttribute("tabindex")).toBe(false);
    view.rerender(<Pane rows={3} />);
    height = 100;
    scrollPanes();
    expect([pane.hasAttribute("tabindex"), pane.hasAttribute("role")]).toEqual([false, false]);
    frame.mockRestore();
    view.unmount();
  });
});

import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { useOptionList } from "./lists";
import { MenuButton, MenuItem, type FocusAt } from "./menus";
import { ContextItem, ContextMenu } from "./contextMenu";

function List({ pick, insert }: { pick: (name: string) => void; insert: (name: string) => void }) {
  const list = useOptionList();
  return (
    <div role="listbox" aria-label="Tables" {...list}>
      {["roads", "towns", "rivers"].map((t) => (
        <div key={t} role="option" aria-selected={t === "towns"} onClick={() => pick(t)}>{t}</div>
      ))}
      <div role="option" aria-selected={false} data-pick="dblclick" onDoubleClick={() => insert("lakes")}>lakes</div>
    </div>
  );
}

function Menu({ act: chosen }: { act: (label: string) => void }) {
  const [open, setOpen] = useState<{ on: boolean; focusAt: FocusAt | null }>({ on: false, focusAt: null });
  return (
    <MenuButton kind="tb-drop" label="Report" open={open.on} focusAt={open.focusAt} setOpen={(on, focusAt) => setOpen({ on, focusAt: focusAt ?? null })}>
      <MenuItem label="Compile" disabled act={() => chosen("Compile")} />
      <MenuItem label="Validate" act={() => chosen("Validate")} />
      <MenuItem label="Summary…" act={() => chosen("Summary…")} />
    </MenuButton>
  );
}

const focused = () => document.activeElement?.textContent;

describe("keys", () => {
  it("a list is one Tab stop on its chosen option; arrows, Home and End move; Enter and Space pick as a click or a double click", () => {
    const pick = vi.fn();
    const insert = vi.fn();
    render(<List pick={pick} insert={insert} />);
    const option = (name: string) => screen.getByText(name);
    expect(["roads", "towns", "rivers", "lakes"].map((n) => option(n).tabIndex)).toEqual([-1, 0, -1, -1]);
    option("towns").focus();
    fireEvent.keyDown(option("towns"), { key: "ArrowDown" });
    expect(focused()).toBe("rivers");
    expect(option("rivers").tabIndex).toBe(0);
    fireEvent.keyDown(option("rivers"), { key: "Home" });
    expect(focused()).toBe("roads");
    fireEvent.keyDown(option("roads"), { key: "ArrowUp" });
    expect(focused()).toBe("roads");
    fireEvent.keyDown(option("roads"), { key: " " });
    expect(pick).toHaveBeenCalledWith("roads");
    fireEvent.keyDown(option("roads"), { key: "End" });
    expect(focused()).toBe("lakes");
    fireEvent.keyDown(option("lakes"), { key: "Enter" });
    expect(insert).toHaveBeenCalledWith("lakes");
    expect(pick).toHaveBeenCalledTimes(1);
  });

  it("a menu opens by keys, not by the focus; arrows pass disabled items; Escape and a choice give the focus back to its title", () => {
    const chosen = vi.fn();
    const { container } = render(<Menu act={chosen} />);
    const title = screen.getByText("Report", { exact: false });
    title.focus();
    expect(container.querySelector(".tb-drop.open")).toBeNull();
    fireEvent.keyDown(title, { key: "Enter" });
    expect(container.querySelector(".tb-drop.open")).not.toBeNull();
    expect(focused()).toBe("Validate");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(focused()).toBe("Summary…");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(focused()).toBe("Validate");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(container.querySelector(".tb-drop.open")).toBeNull();
    expect(document.activeElement).toBe(title);
    fireEvent.keyDown(title, { key: "ArrowUp" });
    expect(focused()).toBe("Summary…");
    fireEvent.click(document.activeElement!);
    expect(chosen).toHaveBeenCalledWith("Summary…");
    expect(container.querySelector(".tb-drop.open")).toBeNull();
    expect(document.activeElement).toBe(title);
  });

  it("a context menu takes the focus and closes on Escape and on a press outside it, not inside", async () => {
    const close = vi.fn();
    const chosen = vi.fn();
    render(
      <>
        <div data-testid="outside">canvas</div>
        <ContextMenu className="ex-menu" label="Explorer" x={10} y={10} onClose={close}>
          <ContextItem label="Add Total…" close={close} act={() => chosen("total")} />
          <ContextItem label="Insert into Detail" close={close} act={() => chosen("insert")} />
        </ContextMenu>
      </>,
    );
    await act(async () => {});
    expect(focused()).toBe("Add Total…");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(focused()).toBe("Insert into Detail");
    fireEvent.mouseDown(document.activeElement!);
    expect(close).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(close).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(screen.getByTestId("outside"));
    expect(close).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByText("Insert into Detail"));
    expect(chosen).toHaveBeenCalledWith("insert");
  });
});

import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../bridge/transport";
import { flush, scriptedBridge } from "../test/scripted";
import { pageDescription, selectionText } from "../logic/status";
import { orderTemplates } from "../logic/templates";
import { store } from "../store/store";
import { Splash } from "./frame/Splash";
import { clampExplorer, Frame } from "./frame/Frame";
import { TemplateDialog } from "./templates/TemplateDialog";

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.useRealTimers();
});

describe("splash", () => {
  it("shows progress, keeps the error view, fades once", async () => {
    vi.useFakeTimers();
    const b = scriptedBridge({});
    render(<Splash />);
    await act(async () => {});
    expect(b.emitted.map((e) => e.event)).toEqual(["splash:ui-ready"]);
    expect(screen.getByTestId("splash-status").textContent).toBe("Loading...");
    act(() => b.fire("splash:info", { version: "0.2.2" }));
    act(() => b.fire("splash:progress", "Loading preferences..."));
    expect(screen.getByText("Version 0.2.2")).toBeTruthy();
    expect(screen.getByTestId("splash-status").textContent).toBe("Loading preferences...");
    act(() => b.fire("splash:dismiss"));
    act(() => b.fire("splash:dismiss"));
    expect(screen.getByTestId("splash").className).toContain("fading");
    await act(async () => vi.advanceTimersByTime(300));
    expect(b.emitted.filter((e) => e.event === "splash:fade-complete")).toHaveLength(1);
  });

  it("after an error ignores progress and dismissal, and offers the log and exit", async () => {
    const b = scriptedBridge({});
    render(<Splash />);
    await act(async () => {});
    act(() => b.fire("splash:error", ""));
    act(() => b.fire("splash:progress", "Starting UI..."));
    act(() => b.fire("splash:dismiss"));
    expect(screen.getByText("An unknown startup error occurred.")).toBeTruthy();
    expect(screen.getByTestId("splash").className).not.toContain("fading");
    fireEvent.click(screen.getByText("View Log"));
    fireEvent.click(screen.getByText("Exit"));
    await flush();
    expect(b.emitted.map((e) => e.event)).toEqual(["splash:ui-ready", "splash:view-log", "splash:exit"]);
  });
});

describe("status bar texts", () => {
  it.each([
    [{ width: 612, height: 792, orientation: "Portrait" }, "Letter Portrait"],
    [{ width: 842, height: 595, orientation: "Landscape" }, "A4 Landscape"],
    [{ width: 600, height: 400 }, "600 × 400 Portrait"],
  ])("page %o", (page, text) => expect(pageDescription(page)).toBe(text));
  it("selection", () => {
    expect(selectionText({ name: "Title", type: "staticText", bounds: { x: 12.4, y: 30.6 } })).toBe("Title (12, 31)");
    expect(selectionText(null)).toBe("No selection");
  });
  it("explorer width stays between 180 and 480", () => {
    expect([clampExplorer(-500), clampExplorer(300), clampExplorer(2000)]).toEqual([180, 300, 480]);
  });
});

const t = (id: string, name = id) => ({ id, name, category: "c", page: "Letter Portrait" });

describe("templates", () => {
  it("orders the well-known ones first; a reused id takes the built-in's place", () => {
    const list = [t("asset-tag"), t("statistics"), t("blank"), t("mine"), t("gis-report"), t("blank", "My Blank")];
    expect(orderTemplates(list).map((x) => x.name)).toEqual(["My Blank", "gis-report", "statistics", "asset-tag", "mine"]);
  });

  it("creates once from the preselected template with the default name", async () => {
    let release!: () => void;
    const b = scriptedBridge({
      ListTemplatesWithPreviews: () => [t("blank", "Blank"), t("gis-report", "GIS Report"), t("shipping-label", "Shipping Label")],
      NewReportFromTemplate: (id: string, name: string) => new Promise((r) => (release = () => r({ name, bands: [] }))),
      CanUndo: () => false, CanRedo: () => false, HasClipboard: () => false,
    });
    store.setState({ newReportDialogOpen: true });
    render(<TemplateDialog />);
    await act(async () => {});
    expect(screen.getByTestId("template-name").textContent).toBe("GIS Report");
    expect(screen.getByTestId("template-page").textContent).toBe("Page: Letter Portrait");
    fireEvent.change(screen.getByLabelText("Report name"), { target: { value: "" } });
    fireEvent.click(screen.getByText("Create"));
    fireEvent.click(screen.getByText("Creating…"));
    await act(async () => release());
    expect(b.calls.filter((c) => c.name === "NewReportFromTemplate").map((c) => c.args)).toEqual([["gis-report", "Untitled Report"]]);
    expect(store.getState()).toMatchObject({ mainTab: "design", status: "New report from gis-report", newReportDialogOpen: false });
  });
});

describe("frame", () => {
  it("File → New Report opens the welcome dialog; a failing action reaches the status bar", async () => {
    scriptedBridge({ OpenReport: () => { throw new Error("not a project file"); } });
    store.setState({ report: { name: "R", bands: [], elements: {} }, status: "Ready" });
    render(<Frame />);
    fireEvent.click(screen.getByText("New Report…"));
    await act(async () => flush());
    // The frame's dialogs load the first time they open.
    expect(await screen.findByTestId("welcome-dialog")).toBeTruthy();
    fireEvent.click(screen.getByText("Cancel"));
    fireEvent.click(screen.getByText("Open…"));
    await act(async () => flush());
    expect(screen.getByTestId("status").textContent).toBe("not a project file");
    expect((screen.getByText("Paste") as HTMLButtonElement).disabled).toBe(true);
  });

  it("New, Open and Exit ask before unsaved changes are lost; Cancel changes nothing", async () => {
    const b = scriptedBridge({ IsDirty: () => true, OpenReport: () => null });
    store.setState({ report: { name: "Sales", bands: [], elements: {} }, status: "Ready", dirty: true });
    render(<Frame />);
    for (const item of ["New Report…", "Open…", "Exit"]) {
      fireEvent.click(screen.getByText(item));
      await act(async () => flush());
      expect((await screen.findByTestId("discard-dialog")).textContent).toContain("Discard unsaved changes to \u201cSales\u201d?");
      fireEvent.click(screen.getByText("Cancel"));
      await act(async () => flush());
      expect(screen.queryByTestId("discard-dialog")).toBeNull();
    }
    expect(screen.queryByTestId("welcome-dialog")).toBeNull();
    expect(b.calls.filter((c) => c.name === "OpenReport")).toEqual([]);
    fireEvent.click(screen.getByText("Open…"));
    await act(async () => flush());
    fireEvent.click(screen.getByText("Discard"));
    await act(async () => flush());
    expect(b.calls.filter((c) => c.name === "OpenReport").length).toBe(1);
    fireEvent.click(screen.getByText("New Report…"));
    await act(async () => flush());
    fireEvent.click(screen.getByText("Discard"));
    await act(async () => flush());
    expect(await screen.findByTestId("welcome-dialog")).toBeTruthy();
  });

  it("the unsaved prompt holds the focus on Cancel; Save saves before Open goes on", async () => {
    const b = scriptedBridge({
      IsDirty: () => true, OpenReport: () => null, SyncQuery: () => null, GetProjectPath: () => "/p",
      SaveReport: () => ({ report: { name: "Sales", bands: [], elements: {} }, compile: { ok: true } }),
    });
    store.setState({ report: { name: "Sales", bands: [], elements: {} }, status: "Ready", dirty: true });
    render(<Frame />);
    fireEvent.click(screen.getByText("Open…"));
    await act(async () => flush());
    await screen.findByTestId("discard-dialog");
    expect(document.activeElement?.textContent).toBe("Cancel");
    fireEvent.click(within(screen.getByTestId("discard-dialog")).getByText("Save"));
    await act(async () => flush());
    expect(b.names().filter((n) => n === "SaveReport" || n === "OpenReport")).toEqual(["SaveReport", "OpenReport"]);
  });

  it("a save that finds another program's files asks: Reload takes theirs, Overwrite keeps this one", async () => {
    const report = { name: "Sales", bands: [], elements: {} };
    const conflict = { message: "project.json and sales.jrxml in /p were changed on disk …", files: ["/p/project.json", "/p/sales.jrxml"] };
    const b = scriptedBridge({
      SyncQuery: () => null, GetProjectPath: () => "/p", GetSubreportKey: () => "", CanUndo: () => false, CanRedo: () => false, HasClipboard: () => false,
      SaveReport: () => ({ report, conflict }),
      SaveReportOverwrite: () => ({ report, compile: { ok: true, durationMs: 1 } }),
      ReloadReport: () => ({ name: "Sales by them", bands: [], elements: {} }),
    });
    store.setState({ report, status: "Ready", dirty: true, saveConflict: null });
    render(<Frame />);
    await act(async () => void (await store.getState().saveReport()));
    const dialog = await screen.findByTestId("save-conflict-dialog");
    expect(dialog.textContent).toContain(conflict.message);
    expect(document.activeElement?.textContent).toBe("Cancel");
    expect(store.getState()).toMatchObject({ dirty: true, status: "Not saved: " + conflict.message });
    fireEvent.click(within(dialog).getByText("Reload"));
    await act(async () => flush());
    expect(screen.queryByTestId("save-conflict-dialog")).toBeNull();
    expect(store.getState()).toMatchObject({ dirty: false, status: "Reloaded /p" });
    expect(store.getState().report.name).toBe("Sales by them");

    store.setState({ dirty: true });
    await act(async () => void (await store.getState().saveReport()));
    fireEvent.click(within(screen.getByTestId("save-conflict-dialog")).getByText("Overwrite"));
    await act(async () => flush());
    expect(b.names().filter((n) => n.startsWith("SaveReport") || n === "ReloadReport"))
      .toEqual(["SaveReport", "ReloadReport", "SaveReport", "SaveReportOverwrite"]);
    expect(store.getState().dirty).toBe(false);
  });

  it("a save whose project folder is gone offers only Save As, and makes nothing in the old place", async () => {
    const report = { name: "Sales", bands: [], elements: {} };
    const conflict = { message: "the project folder /p no longer exists (it was renamed, moved or deleted); nothing was saved. …", files: ["/p"], kind: "missing" };
    const b = scriptedBridge({
      SyncQuery: () => null, GetProjectPath: () => "/p", GetSubreportKey: () => "", CanUndo: () => false, CanRedo: () => false, HasClipboard: () => false,
      SaveReport: () => ({ report, conflict }),
      SaveReportAs: () => null,
    });
    store.setState({ report, status: "Ready", dirty: true, saveConflict: null });
    render(<Frame />);
    await act(async () => void (await store.getState().saveReport()));
    const dialog = await screen.findByTestId("save-conflict-dialog");
    expect(dialog.textContent).toContain("Project Folder Missing");
    expect(dialog.textContent).toContain(conflict.message);
    expect(within(dialog).queryByText("Overwrite")).toBeNull();
    expect(within(dialog).queryByText("Reload")).toBeNull();
    fireEvent.click(within(dialog).getByText("Save As…"));
    await act(async () => flush());
    expect(b.names().filter((n) => n.startsWith("SaveReport") || n === "ReloadReport")).toEqual(["SaveReport", "SaveReportAs"]);
    expect(store.getState().dirty).toBe(true);
  });

  it("says once what is wrong with the settings; a damaged file is set aside only when asked", async () => {
    const damaged = { kind: "damaged", file: "connections.json", path: "/h/connections.json", message: "The connections file /h/connections.json is damaged (…). It was kept unchanged; …" };
    const unwritable = { kind: "unwritable", path: "/h", message: "Settings and connections cannot be saved: the folder /h cannot be written (read-only file system)." };
    const b = scriptedBridge({
      SetAsideSettingsFile: () => "/h/connections.json.damaged-1", ListConnections: () => [], SettingsNotices: () => [unwritable],
    });
    store.setState({ report: { name: "R", bands: [], elements: {} }, status: "Ready", settingsNotices: [damaged, unwritable], settingsNoticesShown: [] });
    render(<Frame />);
    expect((await screen.findByTestId("settings-damaged-dialog")).textContent).toContain(damaged.message);
    expect(document.activeElement?.textContent).toBe("Cancel");
    fireEvent.click(screen.getByText("Set Aside and Start Empty"));
    await act(async () => flush());
    expect(b.calls.filter((c) => c.name === "SetAsideSettingsFile").map((c) => c.args)).toEqual([["connections.json"]]);
    expect(store.getState().status).toBe("The damaged connections.json was set aside as /h/connections.json.damaged-1");
    expect(screen.queryByTestId("settings-damaged-dialog")).toBeNull();
    expect(screen.getByTestId("settings-notice-dialog").textContent).toContain("/h cannot be written");
    fireEvent.click(screen.getByText("OK"));
    await act(async () => store.getState().loadSettingsNotices());
    expect(screen.queryByTestId("settings-notice-dialog")).toBeNull();
  });

  it("names a settings folder that went missing and makes it anew only when asked", async () => {
    const missing = { kind: "missing", path: "/h/.config/Orvane Report Studio", message: "The settings folder /h/.config/Orvane Report Studio no longer exists (…)." };
    let notices = [missing];
    const b = scriptedBridge({
      CreateSettingsFolder: () => { notices = []; return null; }, ListConnections: () => [], SettingsNotices: () => notices,
    });
    store.setState({ report: { name: "R", bands: [], elements: {} }, status: "Ready", settingsNotices: [missing], settingsNoticesShown: [] });
    render(<Frame />);
    // The frame's own lists (the project's reports) may be asked for meanwhile on a slow machine.
    const calls = () => b.names().filter((n: string) => n !== "ListProjectReports");
    expect((await screen.findByTestId("settings-missing-dialog")).textContent).toContain(missing.message);
    expect(document.activeElement?.textContent).toBe("Cancel");
    expect(calls()).toEqual([]);
    fireEvent.click(screen.getByText("Create It Anew"));
    await act(async () => flush());
    expect(calls()).toEqual(["CreateSettingsFolder", "ListConnections", "SettingsNotices"]);
    expect(store.getState()).toMatchObject({ status: "The settings folder was made anew", settingsNotices: [] });
    expect(screen.queryByTestId("settings-missing-dialog")).toBeNull();
  });

  it("a chosen menu item closes its menu until the pointer leaves it", async () => {
    scriptedBridge({});
    store.setState({ report: { name: "R", bands: [], elements: {} }, status: "Ready", dirty: false, aboutOpen: false });
    render(<Frame />);
    const help = screen.getByText("Help").parentElement!;
    fireEvent.click(screen.getByText("About Orvane Report Designer"));
    expect(help.hasAttribute("data-dismissed")).toBe(true);
    fireEvent.mouseLeave(help);
    expect(help.hasAttribute("data-dismissed")).toBe(false);
    store.getState().setAboutOpen(false);
  });
});

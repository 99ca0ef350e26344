import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge/transport";
import { deferred, flush, scriptedBridge } from "../../test/scripted";
import { store } from "../../store/store";
import { previewInitial } from "../../store/preview";
import type { PdfRenderer } from "../lazy/renderer";
import { ParamPrompt } from "./ParamPrompt";
import { PreviewTab } from "./PreviewTab";

afterEach(() => {
  cleanup();
  setTransport(null);
  store.setState({ ...previewInitial(), report: null, connections: [] });
});

const flags = { CanUndo: () => true, CanRedo: () => false, HasClipboard: () => false, SyncQuery: () => null };

// A renderer that records what it was asked to draw.
function fakeRenderer(pages: number) {
  const log: string[] = [];
  const renderer: PdfRenderer = {
    load: () => ({
      promise: Promise.resolve({
        numPages: pages,
        pageSize: async () => ({ width: 612, height: 792 }),
        render: (n, _c, scale) => {
          log.push("draw " + n + " @" + scale);
          return { promise: Promise.resolve(), cancel: () => {} };
        },
        destroy: () => log.push("destroy"),
      }),
      cancel: () => {},
    }),
  };
  return { renderer, log };
}

const title = (t: string) => screen.getByTitle(t) as HTMLButtonElement;

describe("Preview tab", () => {
  it.each([
    [{ name: "R", elements: {} }, "The report printed no pages: it has no data source."],
    [{ name: "R", elements: {}, queryString: "SELECT 1 WHERE false" }, "The report printed no pages: its query returned no rows."],
  ])("a report that printed nothing says why and counts 0 pages", async (report, text) => {
    scriptedBridge({ ...flags, PreviewReport: () => ({ ok: true, pdf: btoa("%PDF"), pageCount: 0 }) });
    store.getState().setReport(report);
    const { renderer } = fakeRenderer(1);
    render(<PreviewTab renderer={renderer} />);
    await act(flush);
    await act(flush);
    expect(screen.getByTestId("preview-no-pages").textContent).toBe(text);
    expect(screen.getByTestId("page-of").textContent).toBe("Page 0 / 0");
    expect(screen.getByText("Preview ready · 0 pages")).toBeTruthy();
    expect(screen.queryByTestId("pdf-view")).toBeNull();
    expect(title("Next Page").disabled).toBe(true);
  });

  it("says above the page and in the status lines when the rows stopped at the cap", async () => {
    const notice = "Preview shows the first 5,000 of 16,049 rows; totals cover those rows only";
    let answer: any = { ok: true, pdf: btoa("%PDF"), pageCount: 1, notice };
    scriptedBridge({ ...flags, PreviewReport: () => answer });
    store.getState().setReport({ name: "R", elements: {} });
    render(<PreviewTab renderer={fakeRenderer(1).renderer} />);
    await act(flush);
    await act(flush);
    expect(screen.getByTestId("preview-notice").textContent).toBe(notice);
    expect(screen.getByText("Preview ready · 1 page · " + notice)).toBeTruthy();
    expect(store.getState().status).toBe("Preview ready · " + notice);
    // A preview that read every row says nothing of the kind.
    answer = { ok: true, pdf: btoa("%PDF"), pageCount: 1 };
    await act(() => store.getState().refreshReportPreview({}, true));
    expect(screen.queryByTestId("preview-notice")).toBeNull();
    expect(store.getState().status).toBe("Preview ready");
  });

  it("pages and zooms a three-page PDF, and shows the stale banner", async () => {
    scriptedBridge({ ...flags, PreviewReport: () => ({ ok: true, pdf: btoa("%PDF"), pageCount: 3 }) });
    store.getState().setReport({ name: "R", elements: {} });
    const { renderer, log } = fakeRenderer(3);
    render(<PreviewTab renderer={renderer} />);
    await act(flush);
    await act(flush);
    expect(screen.getByTestId("page-of").textContent).toBe("Page 1 / 3");
    expect([title("First Page").disabled, title("Next Page").disabled, title("Printing is not available yet").disabled]).toEqual([true, false, true]);
    fireEvent.click(title("Last Page"));
    await act(flush);
    expect(screen.getByTestId("page-of").textContent).toBe("Page 3 / 3");
    expect([title("Next Page").disabled, title("Last Page").disabled]).toEqual([true, true]);
    fireEvent.click(title("Zoom In"));
    await act(flush);
    expect(screen.getByTestId("zoom").textContent).toBe("110 %");
    await waitFor(() => expect(log).toContain("draw 3 @1.1"));
    expect(screen.getByText("Preview ready · 3 pages")).toBeTruthy();

    act(() => store.getState().applyReport({ name: "R", elements: { e: { id: "e" } } }));
    expect(screen.getByText("The report has changed. Refresh Preview?")).toBeTruthy();
    fireEvent.click(screen.getByText("Keep Current"));
    expect(screen.queryByText("The report has changed. Refresh Preview?")).toBeNull();

    // The drawn count is the shown document's: a new PDF counts from one again.
    const drawn = () => screen.getByTestId("pdf-view").getAttribute("data-drawn");
    fireEvent.click(title("Previous Page"));
    await waitFor(() => expect(Number(drawn())).toBeGreaterThan(1));
    await act(() => store.getState().refreshReportPreview({}, true));
    await waitFor(() => expect(drawn()).toBe("1"));
  });

  it("shows a compile error with its badge and a timeout as a preview error", async () => {
    const b = scriptedBridge({
      ...flags,
      CompileReport: () => ({ ok: false, error: { category: "compilation", message: "Errors", errors: [{ line: 12, column: 5, message: "Field not found : missing" }], stackTrace: "at x" } }),
    });
    store.getState().setReport({ name: "R" });
    await store.getState().compileReport();
    render(<PreviewTab />);
    await act(flush);
    expect(b.names()).not.toContain("PreviewReport");
    expect(screen.getByText("Compilation error")).toBeTruthy();
    expect(screen.getByText("Line 12, col 5")).toBeTruthy();
    fireEvent.click(screen.getByText("View Details"));
    expect(screen.getByText("at x")).toBeTruthy();
    act(() => store.setState({ reportPreviewError: { category: "timeout", message: "too slow", diagnostics: [], stackTrace: "" } }));
    expect(screen.getByText("Preview error")).toBeTruthy();
  });
});

describe("run-time prompt", () => {
  const country = { id: "1", name: "country", type: "Text", selection: "multiple", lookup: { enabled: true, sql: "select country from towns" } };
  const city = { id: "2", name: "city", type: "Text", selection: "single", required: true, lookup: { enabled: true, sql: "select city from towns where $X{IN, country, country}" } };

  it("keeps city locked until a country is chosen and drops an older generation's answer", async () => {
    const answers: Record<string, ReturnType<typeof deferred<any>>[]> = { country: [], city: [] };
    const b = scriptedBridge({
      PreviewQuery: (_c: string, sql: string) => {
        const d = deferred<any>();
        answers[sql.includes("city") ? "city" : "country"].push(d);
        return d.promise;
      },
    });
    store.setState({ report: { dataSource: { provider: "sqlite", connectionId: "c1" }, parameters: [country, city] }, connections: [{ id: "c1", name: "T", provider: "sqlite" }] });
    let submitted: any = null;
    render(<ParamPrompt parameters={[city, country]} initial={{}} onCancel={() => {}} onSubmit={(v) => (submitted = v)} />);
    await act(flush);
    expect(screen.getByText("Select country first")).toBeTruthy();
    expect((screen.getByLabelText("city") as HTMLSelectElement).disabled).toBe(true);
    await act(async () => answers.country[0].resolve({ columns: ["country"], rows: [["Smith, John"], ["Chile"]] }));
    const countries = screen.getByLabelText("country") as HTMLSelectElement;
    const pick = (label: string) => {
      for (const o of countries.options) o.selected = o.value === label;
      fireEvent.change(countries);
    };
    await act(async () => pick("Chile"));
    await act(async () => pick("Smith, John"));
    // The lookups receive the selection as a list, the comma inside a value kept.
    expect(b.calls.filter((c) => c.name === "PreviewQuery").map((c) => c.args[2])).toEqual([{ country: [], city: "" }, { country: ["Chile"], city: "" }, { country: ["Smith, John"], city: "" }]);
    await act(async () => answers.city[1].resolve({ columns: ["city"], rows: [["Lima"]] }));
    await act(async () => answers.city[0].resolve({ columns: ["city"], rows: [["Santiago"]] }));
    const cities = [...(screen.getByLabelText("city") as HTMLSelectElement).options].map((o) => o.value);
    expect(cities).toEqual(["", "Lima"]);
    expect([...countries.selectedOptions].map((o) => o.value)).toEqual(["Smith, John"]);
    fireEvent.click(screen.getByText("Generate Preview"));
    expect(submitted).toEqual({ country: ["Smith, John"], city: "" });
  });

  it("says when a lookup has no connection", async () => {
    scriptedBridge({});
    store.setState({ report: { query: {}, parameters: [city] }, connections: [] });
    render(<ParamPrompt parameters={[{ ...city, lookup: { ...city.lookup, sql: "select 1 from t" } }]} initial={{}} onCancel={() => {}} onSubmit={() => {}} />);
    await act(flush);
    expect(screen.getByText("No datasource connection for lookup")).toBeTruthy();
  });
});

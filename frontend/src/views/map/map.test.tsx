import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FilterMappingEditor, qgisTexts } from "./FilterMappingEditor";
import { QgisFilterLayerPicker } from "./QgisFilterLayerPicker";

afterEach(cleanup);

describe("filter mappings", () => {
  it("keeps a deleted parameter visible and edits rows by position", () => {
    const onChange = vi.fn();
    render(<FilterMappingEditor mappings={[{ reportParameter: "gone", geoserverField: "f", operator: "" }]}
      parameters={[{ name: "Region" }, { name: "" }]} onChange={onChange} {...qgisTexts} />);
    const select = screen.getByLabelText("Parameter") as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["", "Region", "gone"]);
    expect((screen.getByLabelText("Op") as HTMLSelectElement).value).toBe("=");
    expect(screen.getByText("Filter mappings")).toBeTruthy();
    fireEvent.change(select, { target: { value: "Region" } });
    expect(onChange).toHaveBeenLastCalledWith([{ reportParameter: "Region", geoserverField: "f", operator: "" }]);
    fireEvent.click(screen.getByText("+ Add mapping"));
    expect(onChange.mock.lastCall?.[0]).toHaveLength(2);
    fireEvent.click(screen.getByTitle("Remove mapping"));
    expect(onChange).toHaveBeenLastCalledWith([]);
  });
});

describe("QGIS filter leaf", () => {
  const catalog = {
    layers: [
      { id: "city", name: "city", nativeName: "city", childLayers: ["roads", "rivers"] },
      { id: "one", name: "one", nativeName: "one", childLayers: ["roads"] },
    ],
    styles: [],
    projections: [],
  };
  it("asks for a leaf only when a group has several", () => {
    const onChange = vi.fn();
    const { rerender, container } = render(<QgisFilterLayerPicker catalog={catalog} layerName="city" filterLayer="" onChange={onChange} />);
    fireEvent.change(screen.getByLabelText("Filter layer"), { target: { value: "rivers" } });
    expect(onChange).toHaveBeenCalledWith("rivers");
    rerender(<QgisFilterLayerPicker catalog={catalog} layerName="one" filterLayer="" onChange={onChange} />);
    expect(container.textContent).toContain("Filtering uses leaf layer roads.");
    rerender(<QgisFilterLayerPicker catalog={catalog} layerName="roads" filterLayer="" onChange={onChange} />);
    expect(container.textContent).toBe("");
  });
});

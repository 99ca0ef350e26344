import { describe, expect, it } from "vitest";
import { addQueryTable as addTable, emptyVisualQuery, removeQueryTable, setTableJoin, unlinkedTables, type TableDescription } from "../query";
import { DataStep, initialStepState, WIZARD_TABLE, type DataStepApi, type StepState } from "./dataStep";
import { tableBandNote } from "./wizards";
import {
  assembleSpec, canAdvance, fieldEntries, guessDataType, initialTableSelection, initialWizardState, providerLabel,
  withMargins, withPageSize, type WizardState,
} from "./state";

describe("type guess", () => {
  it.each([
    ["integer", "", "integer"], ["bigserial", "", "integer"], ["character varying", "point", "integer"],
    ["numeric", "", "double"], ["money", "", "double"], ["REAL", "", "double"], ["boolean", "", "boolean"],
    ["timestamp with time zone", "", "date"], ["USER-DEFINED", "geometry", "geometry"], ["geography", "", "geometry"],
    ["text", "", "text"], ["", "", "text"],
  ])("%s / %s is %s", (dataType, udt, want) => expect(guessDataType(dataType, udt)).toBe(want));
  it("gives geometry columns geometry and Object whatever their types", () => {
    const [f] = fieldEntries("t", "parcels", [{ name: "geom", dataType: "integer", isGeometry: true }]);
    expect([f.dataType, f.class, f.key]).toEqual(["geometry", "java.lang.Object", "t.geom"]);
  });
});

const cols = (...names: string[]) => names.map((name) => ({ name, dataType: "integer" }));
const addQueryTable = (q: any, t: TableDescription) => addTable(q, t, WIZARD_TABLE).query;

// A state over orders joined to customers, both selecting id.
function twoTables(): WizardState {
  let q = addQueryTable(emptyVisualQuery("c1"), { schema: "main", name: "orders", columns: [...cols("id", "customer_id"), { name: "item", dataType: "text" }] });
  q = addQueryTable(q, { schema: "main", name: "customers", columns: [...cols("id"), { name: "region", dataType: "text" }] });
  const [o, c] = q.tables;
  q = setTableJoin(q, c.id, { leftTableId: o.id, leftColumn: "customer_id", rightColumn: "id" });
  const fields = [...fieldEntries(o.id, "orders", cols("id", "customer_id").concat([{ name: "item", dataType: "text" }])),
    ...fieldEntries(c.id, "customers", [...cols("id"), { name: "region", dataType: "text" }])];
  return {
    ...initialWizardState(), connectionId: "c1", query: q, allFields: fields, table: "orders", schema: "main",
    selectedFields: [o.id + ".id", o.id + ".item", c.id + ".id", c.id + ".region"],
  };
}

describe("spec", () => {
  it("sends clashing columns under their tables' aliases everywhere", () => {
    const s = twoTables();
    const spec: any = assembleSpec(s);
    const aliases = spec.query.select.filter((x: any) => x.selected).map((x: any) => x.alias ?? x.column);
    expect(aliases).toEqual(["o0_id", "item", "c1_id", "region"]);
    expect(spec.selectedFields).toEqual(["o0_id", "item", "c1_id", "region"]);
    expect(spec.allFields.map((f: any) => f.name)).toEqual(["o0_id", "customer_id", "item", "c1_id", "region"]);
    expect(spec.allFields[0]).toMatchObject({ column: "id", tableId: s.query.tables[0].id });
    expect([spec.schema, spec.table, spec.query.connectionId]).toEqual(["main", "orders", "c1"]);
  });

  it("sends a second table's group field by its alias, else by its column", () => {
    const s = twoTables();
    const c = s.query.tables[1].id;
    expect(assembleSpec({ ...s, layout: "grouped", groupBy: c + ".id" }).groupBy).toBe("c1_id");
    expect(assembleSpec({ ...s, layout: "grouped", groupBy: c + ".region" }).groupBy).toBe("region");
    expect(assembleSpec({ ...s, groupBy: "typed" }).groupBy).toBe("typed");
  });

  it("includes a map only with a geometry", () => {
    const s = twoTables();
    expect(s.includeMap).toBe(true);
    expect(assembleSpec(s).includeMap).toBe(false);
    expect(assembleSpec({ ...s, geometryColumn: "geom" }).includeMap).toBe(true);
    expect(assembleSpec({ ...s, geometryColumn: "geom", includeMap: false }).includeMap).toBe(false);
  });

  it("sends the parent table it shows", () => {
    const s = { ...twoTables(), layout: "masterDetail", childTable: "orders" };
    expect((assembleSpec(s) as any).masterDetail).toMatchObject({ parentTable: "orders", parentSchema: "main", childTable: "orders" });
    expect((assembleSpec({ ...s, parentTable: "customers", parentSchema: "crm" }) as any).masterDetail)
      .toMatchObject({ parentTable: "customers", parentSchema: "crm" });
  });

  it("resets margins with the page size and sets all four from one entry", () => {
    const page = { ...initialWizardState().page, marginTop: 36, marginLeft: 36 };
    expect(withPageSize(page, "A4")).toMatchObject({ size: "A4", marginTop: 20, marginBottom: 20, marginLeft: 20, marginRight: 20 });
    expect(withMargins(page, "30")).toMatchObject({ marginTop: 30, marginBottom: 30, marginLeft: 30, marginRight: 30 });
    expect(withMargins(page, "x").marginTop).toBe(0);
  });

  it("advances by the step's rule", () => {
    const s = twoTables();
    expect(canAdvance(s, "dataSource")).toBe(true);
    const q = addQueryTable(s.query, { schema: "main", name: "notes", columns: cols("n") });
    expect(unlinkedTables(q)).toHaveLength(1);
    expect(canAdvance({ ...s, query: q }, "dataSource")).toBe(false);
    expect(canAdvance({ ...s, selectedFields: [] }, "fields")).toBe(false);
    expect(canAdvance({ ...s, layout: "grouped" }, "layout")).toBe(false);
    expect(canAdvance({ ...s, layout: "masterDetail", table: "" }, "layout")).toBe(false);
    expect(providerLabel("postgis")).toBe("PostgreSQL");
    expect(providerLabel("kafka")).toBe("kafka");
    expect(providerLabel("")).toBe("Unknown");
  });
});

describe("first selection of a table", () => {
  const plain = (n: number) => fieldEntries("t", "t", Array.from({ length: n }, (_, i) => ({ name: "c" + i, dataType: "text" })));
  it.each([[10, 6], [8, 8], [3, 3]])("%i plain columns select %i", (n, want) => {
    expect(initialTableSelection(plain(n))).toEqual(plain(n).slice(0, want).map((f) => f.key));
  });
  it("takes the key when there is nothing else", () => {
    const f = fieldEntries("t", "t", [{ name: "id", isPrimaryKey: true }, { name: "geom", isGeometry: true }]);
    expect(initialTableSelection(f)).toEqual(["t.id"]);
  });
});

function harness(api: Partial<DataStepApi>) {
  let wizard = initialWizardState();
  let step: StepState = initialStepState();
  const full: DataStepApi = {
    listSchemas: async () => [{ name: "main" }], listTables: async () => [], listColumns: async () => [],
    previewWizardDataset: async () => ({}), suggestJoins: async () => [], ...api,
  };
  const ds = new DataStep(full, { get: () => wizard, set: (p) => (wizard = { ...wizard, ...p }) },
    { get: () => step, set: (p) => (step = { ...step, ...p }) });
  return { ds, wizard: () => wizard, step: () => step };
}

describe("data step", () => {
  it("ignores a late answer for a connection no longer chosen", async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const h = harness({
      listSchemas: async (id) => {
        if (id === "first") await slow;
        return [{ name: id === "first" ? "old_schema" : "main" }];
      },
      listTables: async (_id, schema) => [{ name: schema + "_table" }],
    });
    const first = h.ds.chooseConnection("first", "postgis");
    await h.ds.chooseConnection("second", "sqlite");
    release();
    await first;
    expect(h.wizard().connectionId).toBe("second");
    expect(h.step().schemas).toEqual(["main"]);
    expect(h.step().tables).toEqual([{ name: "main_table" }]);
    expect(h.wizard().schema).toBe("main");
    expect(h.step().loading).toBe(false);
  });

  it("offers main for a connection without schemas and chooses it", async () => {
    const h = harness({ listSchemas: async () => [{ name: " " }] });
    await h.ds.chooseConnection("c", "sqlite");
    expect(h.step().schemas).toEqual(["main"]);
    expect(h.wizard().schema).toBe("main");
  });

  it("adds a first table with its preview, and a second one without a join opens the relationship", async () => {
    const h = harness({
      listColumns: async (_c, _s, t) => (t === "towns" ? [{ name: "id", dataType: "integer", isPrimaryKey: true }, { name: "town", dataType: "text" }] : [{ name: "body", dataType: "text" }]),
      previewWizardDataset: async (_c, _s, t) => (t === "towns" ? { rowCount: 3, columnCount: 2 } : Promise.reject(new Error("x"))),
    });
    await h.ds.chooseConnection("c", "sqlite");
    await h.ds.clickTable({ name: "towns", schema: "main" });
    expect(h.wizard()).toMatchObject({ name: "Towns", table: "towns", primaryKey: "id", previewRowCount: 3, includeMap: false });
    expect(h.wizard().selectedFields.map((k) => k.split(".")[1])).toEqual(["town"]);
    h.ds.startAdding();
    await h.ds.clickTable({ name: "notes", schema: "main" });
    expect(h.step().relationship).toMatchObject({ isNew: true, leftColumn: "id", rightColumn: "body" });
    expect(h.wizard().previewRowCount).toBe(0);
    expect(h.wizard().previewColumnCount).toBe(1);
    h.ds.cancelRelationship();
    expect(h.wizard().query.tables.map((t) => t.name)).toEqual(["towns"]);
    expect(h.wizard().primaryKey).toBe("id");
    await h.ds.clickTable({ name: "towns", schema: "MAIN" });
    expect(h.wizard().query.tables).toHaveLength(1);
    await h.ds.addTable({ name: "towns", schema: "MAIN" });
    expect(h.step().error).toBe("“towns” is already in the report. Self-joins are available in Query Builder.");
  });

  it("refuses a relationship without columns or onto itself", async () => {
    const h = harness({ listColumns: async () => [{ name: "id", dataType: "integer" }] });
    await h.ds.chooseConnection("c", "sqlite");
    await h.ds.clickTable({ name: "a" });
    h.ds.startAdding();
    await h.ds.clickTable({ name: "b" });
    const b = h.wizard().query.tables[1].id;
    h.ds.updateRelationship({ rightColumn: "" });
    expect(h.ds.saveRelationship()).toBe(false);
    expect(h.step().error).toBe("Choose left and right columns for the relationship");
    h.ds.updateRelationship({ rightColumn: "id", leftTableId: b });
    expect(h.ds.saveRelationship()).toBe(false);
    expect(h.step().error).toBe("Join both sides to different sources");
    h.ds.updateRelationship({ leftTableId: h.wizard().query.tables[0].id, type: "LEFT" });
    expect(h.ds.saveRelationship()).toBe(true);
    expect(h.wizard().query.joins).toMatchObject([{ type: "LEFT", rightTableId: b, leftColumn: "id" }]);
  });

  it("removes a middle table with the tables joined only through it", () => {
    let q = addQueryTable(emptyVisualQuery("c"), { schema: "", name: "a", columns: cols("id") });
    q = addQueryTable(q, { schema: "", name: "b", columns: cols("id") });
    q = addQueryTable(q, { schema: "", name: "c", columns: cols("id") });
    const [a, b, c] = q.tables;
    q = setTableJoin(q, b.id, { leftTableId: a.id, leftColumn: "id", rightColumn: "id" });
    q = setTableJoin(q, c.id, { leftTableId: b.id, leftColumn: "id", rightColumn: "id" });
    expect(removeQueryTable(q, b.id).tables.map((t) => t.name)).toEqual(["a"]);
    expect(removeQueryTable(q, a.id).tables).toEqual([]);
  });
});

describe("table wizard band note", () => {
  it.each<[any, string]>([
    [{ type: "detail", name: "Detail" }, ""],
    [undefined, ""],
    [{ type: "summary", name: "Summary" }, "a table in the Summary band prints one record; put it in the detail band to list every row"],
    [{ type: "groupFooter", name: "" }, "a table in the groupFooter band prints one record; put it in the detail band to list every row"],
  ])("%o", (band, want) => expect(tableBandNote(band)).toBe(want));
});

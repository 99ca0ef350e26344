import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../bridge/transport";
import { scriptedBridge } from "../../test/scripted";
import {
  addQueryTable, appendSuggestedJoins, chooseParam, disambiguateAliases, dropTableFromPane, emptyVisualQuery, hasQueryTable,
  operatorsFor, aggregatesFor, paneTexts, removeQueryTable, selectByFieldKeys, setTableJoin, tickParam, unlinkedTables, valueInputs,
  type TableDescription, type VisualQuery,
} from ".";

afterEach(() => setTransport(null));

const cols = (...names: string[]) => names.map((n) => ({ name: n, isGeometry: n === "geom" }));
const add = (q: any, name: string, c = cols("id"), extra: object = {}) => addQueryTable(q, { schema: "public", name, columns: c, ...extra }).query;
const aliases = (q: VisualQuery) => q.tables.map((t) => t.alias);
const join = (q: VisualQuery, l: number, r: number): VisualQuery =>
  setTableJoin(q, q.tables[r].id, { leftTableId: q.tables[l].id, leftColumn: "id", rightColumn: "id" });

describe("adding tables", () => {
  it("aliases: first letter and table count, a path's last segment, external files by name", () => {
    let q = add(add(add(emptyVisualQuery(), "customers"), "cities"), "orders");
    expect(aliases(q)).toEqual(["c", "c1", "o2"]);
    expect(aliases(add(emptyVisualQuery(), "/customers/customer"))).toEqual(["c"]);
    expect(aliases(add(emptyVisualQuery(), "/"))).toEqual(["t"]);
    q = addQueryTable(q, { schema: "files", name: "sales.parquet", type: "EXTERNAL_FILE", source: "https://x/s.parquet", columns: [] }).query;
    expect(q.tables[3]).toMatchObject({ alias: "sales.parquet", objectType: "EXTERNAL_FILE", format: "auto" });
  });

  it("after a removal a new table takes the first alias of its form not in use", () => {
    let q = add(add(add(emptyVisualQuery(), "customers"), "orders"), "cities");
    q = join(join(q, 0, 1), 0, 2);
    expect(aliases(q)).toEqual(["c", "o1", "c2"]);
    q = removeQueryTable(q, q.tables[1].id);
    expect(aliases(add(q, "clients"))).toEqual(["c", "c2", "c3"]);
  });

  it("selects every column and the query's geometry unless asked not to, and keeps the first geometry column", () => {
    const q = add(emptyVisualQuery(), "parcels", cols("id", "geom", "price"));
    expect(q.select.map((s) => [s.column, s.selected])).toEqual([["id", true], ["geom", true], ["price", true]]);
    expect(q.geometryColumn).toBe("geom");
    // A second spatial table's geometry is not the query's: it stays unselected.
    const two = add(q, "zones", cols("zid", "geom"));
    expect(two.select.slice(3).map((s) => [s.column, s.selected])).toEqual([["zid", true], ["geom", false]]);
    expect(two.geometryColumn).toBe("geom");
    const none = addQueryTable(emptyVisualQuery(), { schema: "s", name: "t", columns: cols("a") }, { preselect: false }).query;
    expect(none.select[0].selected).toBe(false);
    expect(add({ mode: "sql" }, "x").tables).toHaveLength(1);
    expect(hasQueryTable(q, "PUBLIC", "Parcels")).toBe(true);
  });

  it("suggested joins are appended; a failed suggestion appends none", async () => {
    const q = add(add(emptyVisualQuery("c1"), "customers"), "orders");
    const suggested = { id: "j", type: "INNER", leftTableId: q.tables[0].id, leftColumn: "id", rightTableId: q.tables[1].id, rightColumn: "customer_id", autoDetected: true };
    const bridge = scriptedBridge({ SuggestJoins: () => [suggested] });
    expect((await appendSuggestedJoins("c1", q, q.tables.slice(0, 1), q.tables[1])).joins).toEqual([suggested]);
    expect(bridge.calls[0].args).toEqual(["c1", q.tables.slice(0, 1), q.tables[1]]);
    scriptedBridge({ SuggestJoins: () => { throw new Error("no keys"); } });
    expect((await appendSuggestedJoins("c1", q, [], q.tables[1])).joins).toEqual([]);
  });
});

describe("removing tables and connectivity", () => {
  const chain = () => {
    let q = add(add(add(add(emptyVisualQuery(), "a", cols("id", "geom")), "b"), "c", cols("id", "geom")), "d");
    q = join(join(join(q, 0, 1), 1, 2), 0, 3); // a-b-c, a-d
    q.filters = [{ id: "f", logic: "AND", tableId: q.tables[2].id, column: "id", operator: "=", isParam: false }];
    return q;
  };

  it("removing a middle table drops those it alone linked to the first; filters stay", () => {
    const q = chain();
    const out = removeQueryTable(q, q.tables[1].id);
    expect(aliases(out)).toEqual(["a", "d3"]);
    expect(out.joins).toHaveLength(1);
    expect(out.select.map((s) => s.tableId)).not.toContain(q.tables[2].id);
    expect(out.filters).toHaveLength(1);
    expect(out.geometryColumn).toBe("geom");
  });

  it("removing the first table empties the query; an incomplete join does not connect", () => {
    const q = chain();
    expect(removeQueryTable(q, q.tables[0].id)).toMatchObject({ tables: [], joins: [], select: [] });
    expect(removeQueryTable(q, q.tables[0].id).geometryColumn).toBeUndefined();
    const loose = setTableJoin(q, q.tables[3].id, { leftTableId: q.tables[0].id, leftColumn: "", rightColumn: "id" });
    expect(unlinkedTables(loose)).toEqual([q.tables[3].id]);
    expect(unlinkedTables(q)).toEqual([]);
  });

  it("the pane's remove takes every entry naming the table but leaves the geometry column", () => {
    const q = chain();
    const out = dropTableFromPane(q, q.tables[2].id);
    expect(out.filters).toEqual([]);
    expect(out.joins.every((j) => j.leftTableId !== q.tables[2].id && j.rightTableId !== q.tables[2].id)).toBe(true);
    expect(out.geometryColumn).toBe("geom");
  });
});

describe("aliases of colliding columns", () => {
  it("rebuilds table_column aliases with _2 on repeats and drops them when no longer needed", () => {
    let q = add(add(add(emptyVisualQuery(), "orders", cols("id", "name")), "order_items", cols("id")), "orders", cols("id"));
    q.select[1].alias = "label";
    const keys = q.select.map((s) => s.tableId + "." + s.column);
    q = selectByFieldKeys(q, keys);
    expect(q.select.map((s) => s.alias)).toEqual(["o_id", "label", "o1_id", "o2_id"]);
    q.tables[2].alias = "o";
    q = disambiguateAliases(q);
    expect(q.select.map((s) => s.alias)).toEqual(["o_id", "label", "o1_id", "o_id_2"]);
    q = selectByFieldKeys(q, keys.slice(0, 2));
    expect(q.select.map((s) => s.alias)).toEqual([undefined, "label", undefined, undefined]);
  });
});

describe("as the report wizard calls them", () => {
  const numbered = (q: any, t: TableDescription, preselect = false) => addQueryTable(q, t, { preselect, aliasStyle: "numbered" }).query;
  const col = (name: string, isGeometry = false) => ({ name, isGeometry });

  it("adds tables with numbered aliases and their entries", () => {
    let q = numbered(emptyVisualQuery("c"), { schema: "public", name: "Roads", columns: [col("id"), col("geom", true)] }, true);
    q = numbered(q, { schema: "", name: "/data/2024/_x.csv", columns: [col("a")] });
    q = numbered(q, { schema: "files", name: "sales", type: "EXTERNAL_FILE", source: "s3://b/sales.parquet", columns: [col("a")] });
    q = numbered(q, { schema: "", name: "123", columns: [] });
    expect(aliases(q)).toEqual(["r0", "x1", "sales", "t3"]);
    expect(q.tables[2]).toMatchObject({ objectType: "EXTERNAL_FILE", source: "s3://b/sales.parquet", format: "auto" });
    expect(q.select.slice(0, 2).map((s) => s.selected)).toEqual([true, true]);
    expect(q.select[2].selected).toBe(false);
    expect(q.geometryColumn).toBe("geom");
    expect(hasQueryTable(q, "PUBLIC", "roads")).toBe(true);
    expect(hasQueryTable(q, "", "roads")).toBe(false);
  });

  it("aliases colliding columns, numbers repeats and takes its aliases back", () => {
    let q = numbered(emptyVisualQuery(), { schema: "", name: "a", columns: [col("id"), col("name")] });
    q = numbered(q, { schema: "", name: "b", columns: [col("id"), col("ID")] });
    q.tables[1].alias = "a0";
    const [a, b] = q.tables;
    const both = selectByFieldKeys(q, [a.id + ".id", b.id + ".id", b.id + ".ID", a.id + ".name"]);
    expect(both.select.map((s) => s.alias ?? "")).toEqual(["a0_id", "", "a0_id_2", "a0_ID"]);
    const one = selectByFieldKeys(both, [a.id + ".id", a.id + ".name"]);
    expect(one.select.map((s) => s.alias ?? "")).toEqual(["", "", "", ""]);
    const own = { ...one, select: one.select.map((s, i) => (i === 1 ? { ...s, alias: "Label" } : s)) };
    expect(disambiguateAliases(own).select[1].alias).toBe("Label");
  });

  it("replaces a table's join and appends the joins its own suggestion gives", async () => {
    let q = numbered(emptyVisualQuery("c"), { schema: "", name: "a", columns: [col("id")] });
    q = numbered(q, { schema: "", name: "b", columns: [col("a_id")] });
    const b = q.tables[1];
    q = setTableJoin(q, b.id, { id: "j1", leftTableId: q.tables[0].id, leftColumn: "id", rightColumn: "a_id" });
    q = setTableJoin(q, b.id, { type: "LEFT", leftTableId: q.tables[0].id, leftColumn: "id", rightColumn: "a_id" });
    expect(q.joins).toMatchObject([{ id: "j1", type: "LEFT", rightTableId: b.id }]);
    const proposal = { id: "", type: "INNER", leftTableId: "x", leftColumn: "a", rightTableId: "y", rightColumn: "b", autoDetected: true };
    const suggested = await appendSuggestedJoins("c", q, [], b, async () => [proposal]);
    expect(suggested.joins).toHaveLength(2);
    expect(suggested.joins[1].id).not.toBe("");
    const failed = await appendSuggestedJoins("c", q, [], b, async () => { throw new Error("no keys"); });
    expect(failed.joins).toHaveLength(1);
  });

  it("a numbered alias skips the numbers other tables use", () => {
    const named = (name: string) => ({ schema: "", name, columns: [col("id")] });
    let q = numbered(numbered(numbered(emptyVisualQuery(), named("customers")), named("orders")), named("cities"));
    expect(aliases(q)).toEqual(["c0", "o1", "c2"]);
    q = removeQueryTable(join(join(q, 0, 1), 0, 2), q.tables[1].id);
    expect(aliases(numbered(q, named("clients")))).toEqual(["c0", "c2", "c3"]);
  });
});

describe("filters bound to parameters", () => {
  const params = [
    { name: "p_order_date", selection: "single" },
    { name: "regions", selection: "multiple" },
  ];
  const filter = { id: "f", logic: "AND", tableId: "t", column: "order-date", operator: "=", isParam: false };

  it("ticking Param picks the column's parameter and writes its reference", () => {
    expect(tickParam(filter, params)).toMatchObject({ isParam: true, paramName: "p_order_date", value: ":p_order_date", operator: "=" });
    expect(tickParam({ ...filter, column: "zone" }, [params[1]])).toMatchObject({ paramName: "regions", operator: "IN" });
    expect(tickParam({ ...filter, column: "P_x" }, [])).toMatchObject({ paramName: "P_x", value: ":P_x" });
  });

  it("a multiple parameter sets IN, a single one = again; BETWEEN on a parameter has no second field", () => {
    const multi = chooseParam(tickParam(filter, params), "regions", params);
    expect(multi.operator).toBe("IN");
    expect(chooseParam(multi, "p_order_date", params).operator).toBe("=");
    expect(chooseParam(multi, "", params)).toMatchObject({ operator: "=", value: "" });
    expect(valueInputs({ ...multi, operator: "BETWEEN" })).toBe("param");
    expect(valueInputs({ ...filter, operator: "BETWEEN" })).toBe("two");
    expect(valueInputs({ ...filter, operator: "IS NULL" })).toBe("none");
  });
});

describe("by provider", () => {
  it.each([
    ["csv", ["=", "<>", ">", ">=", "<", "<=", "IN", "IS NULL", "IS NOT NULL"], [""]],
    ["sqlite", ["=", "<>", ">", ">=", "<", "<=", "LIKE", "BETWEEN", "IN", "IS NULL", "IS NOT NULL"], ["", "COUNT", "SUM", "AVG", "MIN", "MAX"]],
    ["postgis", ["=", "<>", ">", ">=", "<", "<=", "LIKE", "ILIKE", "BETWEEN", "IN", "IS NULL", "IS NOT NULL"], ["", "COUNT", "SUM", "AVG", "MIN", "MAX"]],
  ])("%s offers its operators and aggregates", (provider, ops, aggs) => {
    expect(operatorsFor(provider)).toEqual(ops);
    expect(aggregatesFor(provider)).toEqual(aggs);
  });

  it("the subtitle counts ticked fields only", () => {
    const q = { tables: [{}, {}], select: [1, 1, 1, 1, 1, 0, 0, 0].map((x) => ({ selected: !!x })) };
    expect(paneTexts("postgis", false, q).subtitle).toBe("2 table(s) · 5 field(s)");
    expect(paneTexts("cassandra", true, q).title).toBe("Astra Table Query");
  });
});

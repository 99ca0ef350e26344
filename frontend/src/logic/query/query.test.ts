import { describe, expect, it } from "vitest";
import {
  addQueryTable, appendSuggestedJoins, disambiguateAliases, emptyVisualQuery, hasQueryTable, selectByFieldKeys,
  setTableJoin,
} from "./visualQuery";

const col = (name: string, isGeometry = false) => ({ name, isGeometry });

describe("visual query", () => {
  it("adds tables with the explorer's aliases and entries", () => {
    let q = addQueryTable(emptyVisualQuery("c"), { schema: "public", name: "Roads", columns: [col("id"), col("geom", true)], selectNonGeometry: true });
    q = addQueryTable(q, { schema: "", name: "/data/2024/_x.csv", columns: [col("a")] });
    q = addQueryTable(q, { schema: "files", name: "sales", type: "EXTERNAL_FILE", source: "s3://b/sales.parquet", columns: [col("a")] });
    q = addQueryTable(q, { schema: "", name: "123", columns: [] });
    expect(q.tables.map((t) => t.alias)).toEqual(["r0", "x1", "sales", "t3"]);
    expect(q.tables[2]).toMatchObject({ objectType: "EXTERNAL_FILE", source: "s3://b/sales.parquet", format: "auto" });
    expect(q.select.slice(0, 2).map((s) => s.selected)).toEqual([true, false]);
    expect(q.geometryColumn).toBe("geom");
    expect(hasQueryTable(q, "PUBLIC", "roads")).toBe(true);
    expect(hasQueryTable(q, "", "roads")).toBe(false);
  });

  it("aliases colliding columns, numbers repeats and takes its aliases back", () => {
    let q = addQueryTable(emptyVisualQuery(), { schema: "", name: "a", columns: [col("id"), col("name")] });
    q = addQueryTable(q, { schema: "", name: "b", columns: [col("id"), col("ID")] });
    q.tables[1].alias = "a0";
    const [a, b] = q.tables;
    const both = selectByFieldKeys(q, [a.id + ".id", b.id + ".id", b.id + ".ID", a.id + ".name"]);
    expect(both.select.map((s) => s.alias ?? "")).toEqual(["a0_id", "", "a0_id_2", "a0_ID"]);
    const one = selectByFieldKeys(both, [a.id + ".id", a.id + ".name"]);
    expect(one.select.map((s) => s.alias ?? "")).toEqual(["", "", "", ""]);
    const own = { ...one, select: one.select.map((s, i) => (i === 1 ? { ...s, alias: "Label" } : s)) };
    expect(disambiguateAliases(own).select[1].alias).toBe("Label");
  });

  it("replaces a table's join and appends suggested ones", async () => {
    let q = addQueryTable(emptyVisualQuery("c"), { schema: "", name: "a", columns: [col("id")] });
    q = addQueryTable(q, { schema: "", name: "b", columns: [col("a_id")] });
    const b = q.tables[1];
    q = setTableJoin(q, b.id, { id: "j1", leftTableId: q.tables[0].id, leftColumn: "id", rightColumn: "a_id" });
    q = setTableJoin(q, b.id, { type: "LEFT", leftTableId: q.tables[0].id, leftColumn: "id", rightColumn: "a_id" });
    expect(q.joins).toMatchObject([{ id: "j1", type: "LEFT", rightTableId: b.id }]);
    const suggested = await appendSuggestedJoins(async () => [{ id: "", type: "INNER", leftTableId: "x", leftColumn: "a", rightTableId: "y", rightColumn: "b", autoDetected: true }], "c", q, [], b);
    expect(suggested.joins).toHaveLength(2);
    expect(suggested.joins[1].id).not.toBe("");
    const failed = await appendSuggestedJoins(async () => { throw new Error("no keys"); }, "c", q, [], b);
    expect(failed.joins).toHaveLength(1);
  });
});

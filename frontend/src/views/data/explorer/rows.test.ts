import { describe, expect, it } from "vitest";
import { badge, treeRows, groupKey } from "./rows";

const state = (extra: object = {}) => ({ schemas: ["HR"], openSchemas: { HR: true }, openGroups: { [groupKey("HR", "table")]: true }, openTables: {}, errors: {}, ...extra });

describe("explorer rows", () => {
  it("an Oracle schema of views shows only the Views group, though Tables is open", () => {
    const rows = treeRows(state(), "oracle", "c", { "c:HR": [{ name: "V1", type: "view" }, { name: "V2", type: "view" }] }, {});
    expect(rows.map((r) => r.kind === "group" ? r.label + " (" + r.count + ")" : r.kind)).toEqual(["schema", "Views (2)"]);
  });

  it("other providers list tables flat with their columns and errors under the row", () => {
    const rows = treeRows(
      state({ openTables: { "HR.emp": true }, errors: { "HR.dept": "RuntimeError: gone" } }), "postgis", "c",
      { "c:HR": [{ name: "emp", type: "table" }, { name: "dept", type: "table" }] }, { "c:HR.emp": [{ name: "id" }] },
    );
    expect(rows.map((r) => r.key)).toEqual(["s:HR", "t:HR.emp", "c:HR.emp.id", "t:HR.dept", "e:HR.dept"]);
    expect(["view", "materialized_view", "synonym", "EXTERNAL_FILE", "table", ""].map(badge)).toEqual(["V", "MV", "S", "F", "T", "T"]);
  });
});

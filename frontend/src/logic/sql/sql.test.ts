import { describe, expect, it } from "vitest";
import {
  candidateTables, completionSchema, defaultSchema, editorDialect, fromTables, qualifierBefore, qualifierColumns, qualifierTables, resolveAlias, whereColumns,
} from ".";

describe("editor dialect", () => {
  it.each([
    ["mysql", "MySQL"], ["mariadb", "MariaSQL"], [" GPKG ", "SQLite"], ["mssql", "MSSQL"], ["cassandra", "Cassandra"],
    ["oracle", "PLSQL"], ["bigquery", "BigQuery"], ["snowflake", "StandardSQL"], ["db2", "StandardSQL"],
    ["duckdb", "PostgreSQL"], ["csv", "PostgreSQL"], ["", "PostgreSQL"], ["whatever", "PostgreSQL"],
  ])("%s → %s", (provider, dialect) => {
    expect(editorDialect({ dataSource: { provider } }, [])).toBe(dialect);
  });

  it("falls back to the query connection's provider", () => {
    expect(editorDialect({ dataSource: {}, query: { connectionId: "c" } }, [{ id: "c", provider: "sqlite" }])).toBe("SQLite");
  });
});

describe("completion schema", () => {
  const tables = { "c:public": [{ name: "orders" }, { name: "customers" }], "c:proj.sales": [{ name: "items" }] };
  const columns = { "c:public.orders": [{ name: "id" }, { name: "amount" }] };

  it("nests dotted schemas and lists unloaded tables without columns", () => {
    expect(completionSchema("c", ["public", "proj.sales"], tables, columns)).toEqual({
      public: { orders: ["id", "amount"], customers: [] },
      proj: { sales: { items: [] } },
    });
  });

  it.each([
    [["Sales", "MAIN", "x"], "MAIN"], [["x", "dbo"], "dbo"], [["proj.sales", "b"], "proj"], [[], undefined],
  ])("default schema of %j is %s", (schemas, want) => {
    expect(defaultSchema(schemas as string[])).toBe(want);
  });
});

describe("qualifiers", () => {
  it.each([
    ["SELECT * FROM orders o WHERE o.", ["o"], ""],
    ['SELECT s."Order ""x""".am', ["s", 'Order "x"'], "am"],
    ["SELECT [dbo].[t].", ["dbo", "t"], ""],
    ["SELECT `p.d`.tab.co", ["p.d", "tab"], "co"],
  ])("%s", (text, parts, partial) => {
    expect(qualifierBefore(text)).toEqual({ parts, partial });
  });

  it("no qualifier at the end gives none", () => {
    expect(qualifierBefore("SELECT amount FROM orders")).toBeNull();
  });

  it("an alias of FROM or JOIN stands for its table; keywords are no aliases", () => {
    const sql = "SELECT * FROM public.orders AS o JOIN customers c ON c.id = o.customer_id WHERE o.";
    expect(resolveAlias(sql, "o")).toEqual(["public", "orders"]);
    expect(resolveAlias(sql, "C")).toEqual(["customers"]);
    expect(resolveAlias("SELECT * FROM orders WHERE x.", "where")).toBeNull();
    expect(qualifierTables("SELECT * FROM orders o WHERE o.", ["o"])).toEqual(["orders"]);
  });

  it("candidate tables: a name in every schema, a schema-qualified name, nothing for the unknown", () => {
    const tables = { "c:public": [{ name: "Orders" }], "c:archive": [{ name: "orders" }] };
    expect(candidateTables(["orders"], "c", ["public", "archive"], tables)).toEqual([
      { schema: "public", table: "Orders" }, { schema: "archive", table: "orders" },
    ]);
    expect(candidateTables(["ARCHIVE", "gone"], "c", [], tables)).toEqual([{ schema: "archive", table: "gone" }]);
    expect(candidateTables(["nowhere", "t"], "c", ["public"], tables)).toEqual([]);
    expect(candidateTables(["x"], "c", ["public"], tables)).toEqual([]);
  });
});

describe("columns of a qualifier", () => {
  const schema = { public: { orders: ["id", "amount"] }, sales: { orders: ["customer_id"], items: [] } };
  it("after FROM orders o, o. means orders in every schema; unknown qualifiers name nothing", () => {
    const sql = "SELECT * FROM orders o WHERE o.";
    expect(qualifierColumns(schema, sql, ["o"])).toEqual(["id", "amount", "customer_id"]);
    expect(qualifierColumns(schema, sql, ["sales", "ORDERS"])).toEqual(["customer_id"]);
    expect(qualifierColumns(schema, sql, ["x"])).toBeNull();
    expect(qualifierColumns(schema, sql, ["sales", "gone"])).toBeNull();
  });
});

describe("columns after WHERE", () => {
  const schema = { public: { orders: ["id", "amount", "region"], regions: ["region", "name"] }, sales: { orders: ["id", "total"] } };
  it.each<[string, string[][]]>([
    ["SELECT * FROM orders o JOIN regions r ON r.region = o.region WHERE ", [["orders"], ["regions"]]],
    ["select * from public.orders, regions where ", [["public", "orders"], ["regions"]]],
    ["SELECT a, b FROM orders WHERE x IN (1, 2)", [["orders"]]],
  ])("the tables of %s", (sql, want) => expect(fromTables(sql)).toEqual(want));

  it.each<[string, string, string[]]>([
    // A bare table name stands for that table in any schema.
    ["after WHERE: the FROM tables' columns", "SELECT * FROM orders o JOIN regions r ON r.region = o.region WHERE ", ["id", "amount", "region", "total", "name"]],
    ["after AND in the WHERE clause", "SELECT * FROM public.orders WHERE amount > 5 AND ", ["id", "amount", "region"]],
    ["a schema-qualified table", "SELECT * FROM sales.orders WHERE ", ["id", "total"]],
    ["before WHERE: none", "SELECT * FROM orders ", []],
    ["after ORDER BY: none", "SELECT * FROM orders WHERE id > 1 ORDER BY ", []],
  ])("%s", (_, sql, want) => expect(whereColumns(schema, sql, sql)).toEqual(want));
});

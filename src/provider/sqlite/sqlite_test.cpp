/*
 * Runs the provider against database files made from SQL scripts in temporary folders and compares
 * what comes back: rows, columns, catalogue entries and exact error texts. Most tests walk a table
 * of cases, so a new case is usually one more entry. The preview tests share one small script,
 * while the browsing test makes a richer file of its own. The last two tests open no file, as they
 * check SQL building and text conversion directly.
 */
#include "provider/sqlite/sqlite.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/test_files.h"
#include "provider/sqlite/testdb.h"

namespace orvane::provider::sqlite {
namespace {

using testdb::Conn;

// Table n holds 1 to 101, one row more than the 100 a preview gives when its limit is 0. The three
// people have distinct kinds, so an id in a result shows which kind matched.
const char* kPeople = R"sql(
CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, kind TEXT);
INSERT INTO people VALUES (1, 'O''Brien', 'a'), (2, 'Ann', 'b'), (3, 'Bo', 'c');
CREATE TABLE n (x INTEGER);
WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 101)
  INSERT INTO n SELECT x FROM c;
)sql";

// dir must stay declared before path: members are set up in that order, and path is built from
// dir. The constructor body then finds both ready and makes the file.
struct PeopleFile {
  PeopleFile() { testdb::Make(path, kPeople); }
  testfiles::TempDir dir;
  std::string path = dir / "people.db";
};

// Appends the items one by one to an explicit array, so the result is an array whatever the items
// are.
json::Value List(std::initializer_list<json::Value> items) {
  json::Value out = json::Value::array();
  for (const auto& v : items) out.push_back(v);
  return out;
}

TEST(SQLitePreview, ParametersAreBoundNeverRewrittenIntoTheText) {
  PeopleFile f;
  // One length on each side of the limit for byte strings: 64 bytes are shown in full, 65 become a
  // size note.
  std::string blob64(64, 'A'), blob65(65, 'A');
  auto hex = [](const std::string& s) {
    std::string out = "X'";
    for (char c : s) out += fmt::format("{:02X}", static_cast<unsigned char>(c));
    return out + "'";
  };
  struct Case {
    // Markers inside a line comment or a quoted text are left alone, so :other needs no value and
    // '10:30 :late' comes back unchanged. A bound value that looks like a marker comes back
    // unchanged too.
    std::string sql;
    // A list, or the text "a, b", spreads over several placeholders: excluding kinds a and b
    // leaves id 3. A null inside a list does not stop the other items from matching. An absent
    // kinds gives no rows for NOTIN, and an absent :missing reads as an empty cell.
    ParamValues values;
    // Invalid UTF-8 is expected as the replacement character. That literal is split before its
    // final a, because the hex escape would otherwise take the letter in as a further digit.
    std::vector<std::vector<std::string>> want;
  } cases[] = {
      {"SELECT name FROM people WHERE name = :name -- see :other",
       {{"name", "O'Brien"}},
       {{"O'Brien"}}},
      {"SELECT '10:30 :late' AS t", {{"late", "x"}}, {{"10:30 :late"}}},
      {"SELECT id FROM people WHERE $X{NOTIN, kind, kinds} ORDER BY id",
       {{"kinds", List({"a", "b"})}},
       {{"3"}}},
      {"SELECT id FROM people WHERE $X{NOTIN, kind, kinds}", {}, {}},
      {"SELECT id FROM people WHERE $X{IN, kind, kinds} ORDER BY id",
       {{"kinds", "a, b"}},
       {{"1"}, {"2"}}},
      {"SELECT id FROM people WHERE $X{IN, id, ids}", {{"ids", List({1, nullptr})}}, {{"1"}}},
      {"SELECT id FROM people WHERE kind = $P{kinds} ORDER BY id",
       {{"kinds", List({"b", "c"})}},
       {{"2"}, {"3"}}},
      {"SELECT id FROM people WHERE kind = $P{kinds}", {{"kinds", "a"}}, {{"1"}}},
      {"SELECT :flag AS f, :missing AS m, $P{n} AS n, :d AS d",
       {{"flag", true}, {"n", 7}, {"d", 1e6}},
       {{"1", "", "7", "1e+06"}}},
      {"SELECT :v AS v;", {{"v", ":word $P{x} '"}}, {{":word $P{x} '"}}},
      {"SELECT " + hex(blob64) + ", " + hex(blob65), {}, {{blob64, "<blob 65 bytes>"}}},
      {"SELECT CAST(X'FF61' AS TEXT), X'C3'", {}, {{"\xEF\xBF\xBD" "a", "\xEF\xBF\xBD"}}},
  };
  Provider p;
  for (const auto& c : cases) {
    auto got = p.PreviewQuery(Conn(f.path), c.sql, c.values, 0);
    ASSERT_TRUE(got) << c.sql << ": " << got.error().message();
    ASSERT_TRUE(*got) << c.sql;
    EXPECT_EQ((*got)->rows, c.want) << c.sql;
    EXPECT_FALSE((*got)->truncated) << c.sql;
  }
}

TEST(SQLitePreview, RowLimitsAndFailures) {
  PeopleFile f;
  Provider p;
  struct Case {
    std::string sql;
    int64_t limit;
    size_t rows;
    bool truncated;
  } cases[] = {
      {"SELECT x FROM n", 0, 100, true},
      {"SELECT x FROM n WHERE x <= 100", 0, 100, false},
      {"SELECT x FROM n ORDER BY x DESC;", 5, 5, true},
      {"SELECT x FROM n WHERE x <= 3 -- trailing", 3, 3, false},
      {"PRAGMA table_info(people)", 2, 2, true},
  };
  for (const auto& c : cases) {
    auto got = p.PreviewQuery(Conn(f.path), c.sql, {}, c.limit);
    ASSERT_TRUE(got) << c.sql << ": " << got.error().message();
    EXPECT_EQ((*got)->rows.size(), c.rows) << c.sql;
    EXPECT_EQ((*got)->truncated, c.truncated) << c.sql;
  }
  auto cols = p.PreviewQuery(Conn(f.path), "SELECT id, name AS who FROM people", {}, 1);
  ASSERT_TRUE(cols);
  EXPECT_EQ((*cols)->columns, (std::vector<std::string>{"id", "who"}));

  // The wording is that of friendlyPreviewErr; friendlyErr would have blamed the opening of the
  // file.
  auto bad = p.PreviewQuery(Conn(f.path), "SELECT nope FROM people", {}, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Query error: no such column: nope");

  // Blank SQL opens nothing, so a missing file does not matter.
  auto blank = p.PreviewQuery(Conn(f.dir / "missing.db"), "  \n", {}, 0);
  ASSERT_TRUE(blank);
  EXPECT_TRUE((*blank)->columns.empty());
  EXPECT_TRUE((*blank)->rows.empty());
}

TEST(SQLitePreview, NothingWritesToTheFileWhateverTheReadOnlyOption) {
  PeopleFile f;
  // Taken before any statement runs. The bytes show a changed content, and the time shows a
  // rewrite that left the same bytes.
  auto mtime = std::filesystem::last_write_time(f.path);
  std::string bytes = testfiles::ReadFile(f.path);
  Provider p;
  // Each option value meets each statement. The RETURNING forms answer rows although they write,
  // and the last statement hides its DELETE behind a harmless SELECT, so neither answering rows
  // nor the first word can decide.
  for (const char* option : {"", "TRUE", "true", "1", "yes", " true"}) {
    for (const char* sql :
         {"DELETE FROM people", "UPDATE people SET name = 'x' RETURNING id",
          "INSERT INTO people (name) VALUES ('z') RETURNING id", "CREATE TABLE t (x)",
          "PRAGMA user_version = 5", "SELECT 1; DELETE FROM people"}) {
      auto got = p.PreviewQuery(Conn(f.path, option), sql, {}, 0);
      EXPECT_FALSE(got) << "option '" << option << "': " << sql;
    }
  }
  auto refused = p.PreviewQuery(Conn(f.path), "DELETE FROM people", {}, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Query error: sqlite: statement is not read-only");
  EXPECT_EQ(testfiles::ReadFile(f.path), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(f.path), mtime);
  auto rows = p.PreviewQuery(Conn(f.path), "SELECT count(*) FROM people", {}, 0);
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)->rows, (std::vector<std::vector<std::string>>{{"3"}}));
}

TEST(SQLiteOpen, FixedWordsForFilesThatCannotBeRead) {
  testfiles::TempDir dir;
  // The file exists but lacks the SQLite header, so it passes the existence check and the engine
  // turns it down.
  testfiles::WriteFile(dir / "notes.db", std::string(4096, 'x'));
  std::filesystem::create_directories(dir / "folder.db");
  // In a "file:" address these characters would start a query, start a fragment or escape a byte;
  // here they are part of the name.
  const std::string odd = dir / "a?b#c%20d.db";
  testdb::Make(odd, "CREATE TABLE t (x); CREATE VIEW v AS SELECT x FROM t;");
  struct Case {
    ConnectionConfig config;
    std::string want;  // error text, or the test's message on success
  } cases[] = {
      {Conn(""), "SQLite database not found"},
      {Conn(dir / "missing.db"), "SQLite database not found"},
      {Conn(dir / "notes.db"), "Unable to open SQLite database"},
      {Conn(dir / "folder.db"), "Unable to open SQLite database: disk I/O error"},
      {Conn(odd), "Connected (SQLite)"},
  };
  Provider p;
  for (const auto& c : cases) {
    auto got = p.TestConnection(c.config);
    // Success and failure are both compared with want, so a case that ends the wrong way fails on
    // its text.
    if (got) {
      EXPECT_EQ(got->message, c.want) << c.config.database;
    } else {
      EXPECT_EQ(got.error().message(), c.want) << c.config.database;
    }
  }
  // The host field names the file when the database field is blank.
  ConnectionConfig byHost;
  // The blanks around the path must be trimmed, as the database reported below is the bare path.
  byHost.host = " " + odd + " ";
  auto test = p.TestConnection(byHost);
  ASSERT_TRUE(test) << test.error().message();
  EXPECT_TRUE(test->connected);
  EXPECT_EQ(test->database, odd);
  EXPECT_EQ(test->driver, "org.sqlite.JDBC");
  EXPECT_FALSE(test->serverVersion.empty());
  EXPECT_EQ(test->schemaCount, 1);
  // The view counts along with the table.
  EXPECT_EQ(test->tableCount, 2);
}

TEST(SQLiteBrowse, CatalogueKeysAndColumns) {
  testfiles::TempDir dir;
  const std::string path = dir / "shop.db";
  // AUTOINCREMENT with an insert makes sqlite_sequence, and ANALYZE makes sqlite_stat1, so there
  // are internal tables to hide beside sqlitestats and sqlite1, which must stay listed. The key of
  // customers names region first although id is the first column. The key of loose names no target
  // column.
  testdb::Make(path, R"sql(
    CREATE TABLE customers (id INTEGER, region mediumint NOT NULL, name varchar(40),
      PRIMARY KEY (region, id));
    CREATE TABLE "odd""name" (x);
    CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, region INTEGER,
      FOREIGN KEY (customer_id, region) REFERENCES customers (id, region),
      FOREIGN KEY (id) REFERENCES "odd""name" (x));
    CREATE TABLE loose (p INTEGER REFERENCES customers);
    CREATE TABLE sqlitestats (x);
    CREATE TABLE sqlite1 (x);
    CREATE TABLE counter (id INTEGER PRIMARY KEY AUTOINCREMENT);
    INSERT INTO counter DEFAULT VALUES;
    CREATE VIEW big_orders AS SELECT * FROM orders;
    CREATE TABLE lines (price REAL, quantity INTEGER, discount REAL, note);
    INSERT INTO lines VALUES (14.0, 12, 0.0, NULL), (9.8, 10, 0.15, 'x'), (34.8, 5, 0, 3);
    CREATE VIEW amounts AS SELECT price, price * quantity * (1 - discount) AS extended,
      quantity * 2 AS twice, quantity || 'x' AS tag, note, NULL AS blank,
      CAST(x'ff' AS BLOB) AS raw FROM lines;
    ANALYZE;
  )sql");
  Provider p;
  auto config = Conn(path);

  auto schemas = p.ListSchemas(config);
  ASSERT_TRUE(schemas);
  ASSERT_EQ(schemas->size(), 1u);
  EXPECT_EQ((*schemas)[0].name, "main");

  auto tables = p.ListTables(config, "");
  ASSERT_TRUE(tables);
  std::vector<std::string> listed;
  for (const auto& t : *tables) listed.push_back(t.schema + "." + t.name + ":" + t.type);
  // Only SQLite's own tables (sqlite_sequence, sqlite_stat1) are hidden.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "main.amounts:view", "main.big_orders:view", "main.counter:table",
                        "main.customers:table", "main.lines:table", "main.loose:table",
                        "main.odd\"name:table", "main.orders:table", "main.sqlite1:table",
                        "main.sqlitestats:table"}));

  auto columns = p.ListColumns(config, "ignored", "customers");
  ASSERT_TRUE(columns);
  ASSERT_EQ(columns->size(), 3u);
  EXPECT_EQ((*columns)[1].name, "region");
  EXPECT_EQ((*columns)[1].dataType, "mediumint");
  EXPECT_EQ((*columns)[1].udtName, "mediumint");
  EXPECT_FALSE((*columns)[1].isNullable);
  // id is second in the key, so this checks that a place other than 1 counts as well.
  EXPECT_TRUE((*columns)[0].isPrimaryKey);
  EXPECT_EQ((*columns)[2].dataType, "varchar(40)");
  EXPECT_TRUE((*columns)[2].isNullable);
  EXPECT_FALSE((*columns)[2].isPrimaryKey);
  EXPECT_FALSE((*columns)[2].isGeometry);
  // Columns without a declared type are typed from their values: a view's expressions, a
  // column declared bare; mixed values are text, and a column of NULLs keeps no type.
  auto view = p.ListColumns(config, "main", "amounts");
  ASSERT_TRUE(view) << view.error().message();
  std::vector<std::string> types;
  for (const auto& c : *view) types.push_back(c.name + ":" + c.dataType);
  // The note column holds NULL, 'x' and 3: text and integer together give TEXT. Doubling the
  // quantities gives 24, 20 and 10, hence INTEGER, while 14.0 * 12 * (1 - 0.0) and its fellows
  // stay REAL.
  EXPECT_EQ(types, (std::vector<std::string>{"price:REAL", "extended:REAL", "twice:INTEGER",
                                             "tag:TEXT", "note:TEXT", "blank:", "raw:BLOB"}));
  auto none = p.ListColumns(config, "", "nowhere");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto quoted = p.ListColumns(config, "", "odd\"name");
  ASSERT_TRUE(quoted);
  ASSERT_EQ(quoted->size(), 1u);

  auto keys = p.ListPrimaryKeys(config, "", "customers");
  ASSERT_TRUE(keys);
  // Table order, although the key is declared as (region, id).
  EXPECT_EQ(*keys, (std::vector<std::string>{"id", "region"}));

  auto fks = p.ListForeignKeys(config, "", "orders");
  ASSERT_TRUE(fks) << fks.error().message();
  std::vector<std::string> pairs;
  for (const auto& k : *fks) {
    pairs.push_back(k.constraintName + " " + k.sourceSchema + "." + k.sourceTable + "." +
                    k.sourceColumn + "->" + k.targetSchema + "." + k.targetTable + "." +
                    k.targetColumn);
  }
  // SQLite numbers a table's keys from the last one declared, so the key on id is 0 and the
  // composite key is 1. The latter takes two entries with one constraint name.
  EXPECT_EQ(pairs, (std::vector<std::string>{"fk_orders_0 main.orders.id->main.odd\"name.x",
                                             "fk_orders_1 main.orders.customer_id->main.customers.id",
                                             "fk_orders_1 main.orders.region->main.customers.region"}));
  // One key without a target column fails the whole call, not just its own entry.
  auto unnamed = p.ListForeignKeys(config, "", "loose");
  EXPECT_FALSE(unnamed);
}

TEST(SQLiteBuildQuery, QuotedNamesAndFilter) {
  // A star stays unquoted among quoted fields, and a schema or filter of blanks adds nothing to
  // the SQL.
  struct Case {
    DatasetSpec spec;
    std::string want;
  } cases[] = {
      {{.schema = "main", .table = "t", .fields = {"x", "*"}},
       R"(SELECT "x", * FROM "main"."t")"},
      {{.schema = " ", .table = "t", .fields = {"a\"b"}, .filter = "  "}, R"(SELECT "a""b" FROM "t")"},
      {{.table = "t", .filter = "x > 1"}, R"(SELECT * FROM "t" WHERE x > 1)"},
  };
  Provider p;
  for (const auto& c : cases) {
    auto got = p.BuildQuery(c.spec);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
  auto missing = p.BuildQuery({.schema = "main"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "table is required");
}

TEST(SQLiteText, GeometryTypesCellsAndErrors) {
  struct TypeCase {
    std::string in, want;
  } types[] = {{"point zm", "POINT"},         {"MultiPolygon Z", "MULTIPOLYGON"},
               {"CURVEPOLYGONZ", "CURVEPOLYGONZ"}, {"Z", "Z"},
               {"", "GEOMETRY"},               {" linestring m ", "LINESTRING"},
               {"GEOMETRYCOLLECTIONZM", "GEOMETRYCOLLECTION"}};
  for (const auto& c : types) EXPECT_EQ(normalizeGeometryType(c.in), c.want) << c.in;

  using platform::sqldb::DateTime;
  // Midnight prints as a date alone only when the last field is 0 too: a 1 there brings the time
  // back, though the fraction itself is not printed.
  struct CellCase {
    platform::sqldb::Value in;
    std::string want;
  } cells[] = {
      {std::monostate{}, ""},
      {DateTime{2024, 1, 31}, "2024-01-31"},
      {DateTime{2024, 1, 31, 0, 0, 0, 1}, "2024-01-31 00:00:00"},
      {DateTime{2024, 1, 31, 13, 5, 9, 500}, "2024-01-31 13:05:09"},
      {2.5, "2.5"},
      {1e-5, "1e-05"},
      {int64_t{-4000000000}, "-4000000000"},
      {true, "true"},
  };
  for (const auto& c : cells) EXPECT_EQ(formatCell(c.in), c.want);

  // The text is 310 bytes long, 10 before the run of e, so the cut at 240 keeps 230 of them.
  std::string longText = "near \"x\": " + std::string(300, 'e');
  struct ErrCase {
    std::string in, want;
  } errs[] = {
      {"open: No such file or directory", "SQLite database not found"},
      {"The system cannot find the path specified", "SQLite database not found"},
      {"database disk image is malformed", "Unable to open SQLite database"},
      {"file is not a database", "Unable to open SQLite database"},
      {"no such table: gpkg_contents", "GeoPackage metadata is incomplete or invalid"},
      {" disk I/O error ", "Unable to open SQLite database: disk I/O error"},
      {longText, "Unable to open SQLite database: " + longText.substr(0, 240) + "…"},
  };
  for (const auto& c : errs) EXPECT_EQ(friendlyErr(Error(c.in)).message(), c.want) << c.in;
  // Cut at a character boundary: 239 ASCII bytes and then a two-byte letter.
  std::string wide = std::string(239, 'a') + "é and more";
  // The letter would fill bytes 240 and 241, one past the limit, so it is dropped whole.
  EXPECT_EQ(friendlyPreviewErr(Error(wide)), "Query error: " + std::string(239, 'a') + "…");
  EXPECT_EQ(friendlyPreviewErr(Error("bad \xFF byte")), "Query error: bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace orvane::provider::sqlite

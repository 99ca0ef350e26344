// Generated SQL run on the local PostgreSQL and MariaDB servers, with the report parameters
// bound the way the report engine binds them.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/numfmt.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "querybuilder/generate.h"
#include "querybuilder/inject.h"

namespace orvane::querybuilder {
namespace {

using namespace std::chrono_literals;
namespace sqldb = platform::sqldb;
using model::FilterClause;
using model::QueryDefinition;
using model::QueryTable;
using Values = std::map<std::string, std::vector<std::string>>;
using Table = std::vector<std::vector<std::string>>;

// $P{name} becomes one placeholder, $X{IN, column, name} a membership test over the values.
struct Bound {
  std::string sql;
  // Kept in the order the placeholders appear in sql: "?" is matched by position, and "$N" is
  // numbered from this list's size.
  std::vector<sqldb::Value> args;
};

// Walks the text once from left to right, so arguments and placeholders stay in step. With
// dollarPlaceholders, "a = $P{r} AND $X{IN, c, n}" with r = {N} and n = {1, 2} becomes "a = $1 AND
// c IN ($2, $3)" with the arguments N, 1, 2. A name missing from values makes at() throw, which
// fails the test.
Bound Bind(const std::string& report, const Values& values, bool dollarPlaceholders) {
  Bound b;
  auto placeholder = [&](const std::string& v) {
    b.args.emplace_back(v);
    // The size is read after the append, so numbering starts at $1.
    return dollarPlaceholders ? "$" + std::to_string(b.args.size()) : std::string("?");
  };
  size_t i = 0;
  while (i < report.size()) {
    if (report.compare(i, 3, "$P{") == 0) {
      size_t end = report.find('}', i);
      // Only the first value is used here; an empty value list throws.
      b.sql += placeholder(values.at(report.substr(i + 3, end - i - 3)).at(0));
      i = end + 1;
    } else if (report.compare(i, 7, "$X{IN, ") == 0) {
      size_t end = report.find('}', i);
      std::string body = report.substr(i + 7, end - i - 7);
      // Splitting at the last ", " keeps commas in the column part: "f(a, b), n" gives the column
      // "f(a, b)" and the name "n".
      size_t comma = body.rfind(", ");
      std::string list;
      for (const auto& v : values.at(body.substr(comma + 2))) {
        // One placeholder for each value. A collection needs at least one, since both PostgreSQL
        // and MariaDB reject an empty IN ().
        list += (list.empty() ? "" : ", ") + placeholder(v);
      }
      b.sql += body.substr(0, comma) + " IN (" + list + ")";
      i = end + 1;
    } else {
      b.sql += report[i++];
    }
  }
  return b;
}

// Turns results into strings so that one expected table serves both servers, whatever type each
// returns for a column. A type not handled here shows as "?".
std::string Text(const sqldb::Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* n = std::get_if<int64_t>(&v)) return numfmt::Int(*n);
  if (auto* d = std::get_if<double>(&v)) return numfmt::Shortest(*d);
  return sqldb::IsNull(v) ? "NULL" : "?";
}

struct Server {
  std::shared_ptr<sqldb::DB> db;
  // Borrowed from the reference ForProvider returns; it is not owned here.
  const sqldialect::Dialect* dialect;
  std::string schema;
  // True for "$1" placeholders, false for "?".
  bool dollar;
};

// Generates, binds and runs one query. The checks are EXPECT with an explicit return because
// gtest's ASSERT macros need a function that returns void; after a failure the caller gets an
// empty or partial table and goes on.
Table Run(Server& s, const QueryDefinition& d, const std::vector<model::Parameter>& params,
          const Values& values) {
  auto report = GenerateSQLDialect(d, params, s.dialect);
  EXPECT_TRUE(report) << report.error().message();
  if (!report) return {};
  Bound b = Bind(*report, values, s.dollar);
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  auto rows = s.db->Query(ctx, b.sql, b.args);
  EXPECT_TRUE(rows) << b.sql << ": " << rows.error().message();
  if (!rows) return {};
  Table out;
  while (true) {
    auto more = rows->Next();
    EXPECT_TRUE(more) << more.error().message();
    // Stops both on an error and at the end of the rows; after an error the rows read so far are
    // still returned.
    if (!more || !*more) break;
    std::vector<std::string> row;
    for (const auto& v : rows->Values()) row.push_back(Text(v));
    out.push_back(std::move(row));
  }
  return out;
}

FilterClause Filter(std::string tableId, std::string column, std::string op, std::string value,
                    std::string logic = "AND") {
  FilterClause f;
  f.logic = std::move(logic);
  f.tableId = std::move(tableId);
  f.column = std::move(column);
  f.operator_ = std::move(op);
  f.value = std::move(value);
  return f;
}

// Filters, columns and the join refer to the tables by the ids t1 and t2, not by name or alias.
// Each order in kRows has a matching customer, so the LEFT join yields exactly one row per order.
QueryDefinition Orders(const std::string& schema) {
  QueryDefinition d;
  d.tables = {QueryTable{"t1", schema, "qb_orders", "o", "", "", ""},
              QueryTable{"t2", schema, "qb_customers", "", "", "", ""}};
  d.joins = {model::QueryJoin{"j", "LEFT", "t1", "customer_id", "t2", "id", false}};
  return d;
}

// Runs the statements in the given order under one 30 second limit. A failed ASSERT leaves only
// this function, not the test that called it.
void Seed(Server& s, const std::vector<std::string>& statements) {
  auto ctx = sqldb::Context::Background().WithTimeout(30s);
  for (const auto& st : statements) {
    auto r = s.db->Exec(ctx, st);
    ASSERT_TRUE(r) << st << ": " << r.error().message();
  }
}

// Loaded on both servers, so the SQL must be valid on each. The code column is text but mixes
// digits and words, which shows whether a filter value is compared as text; the doubled quote
// stores O'Brien.
const std::vector<std::string> kRows = {
    "INSERT INTO qb_customers VALUES (1, 'Ann', 'DE'), (2, 'Bob', 'FR'), (3, 'Cy', 'US')",
    "INSERT INTO qb_orders VALUES (1, 1, 'open', '12', 10, '2024-01-05'), "
    "(2, 2, 'closed', '1', 20, '2024-02-10'), (3, 1, 'open', 'abc', 30, '2024-03-15'), "
    "(4, 3, 'closed', 'x', 40, '2025-01-01'), (5, 2, 'closed', 'O''Brien', 50, '2024-06-01')",
};

// Only reads, and needs the tables freshly filled from kRows. Both servers must give the same
// results, so the dialect has to express ILIKE for MariaDB, which has no such operator.
void Exercise(Server& s) {
  // The grouped, joined report query with a collection and a range parameter.
  QueryDefinition d = Orders(s.schema);
  d.select = {{"s1", "t1", "id", "", "", true},
              {"s2", "t2", "name", "Customer", "", true},
              {"s3", "t1", "total", "Total", "SUM", true}};
  // Orders 1 and 3 pass as open, 2 and 5 through Bob's country FR; order 4 is closed, from the US
  // and outside 2024. The expected rows are the same whichever way the OR and the AND group.
  FilterClause countries = Filter("t2", "country", "IN", ":countries", "OR");
  countries.isParam = true;
  countries.paramName = "countries";
  FilterClause period = Filter("t1", "created", "BETWEEN", ":period");
  period.isParam = true;
  period.paramName = "period";
  d.filters = {Filter("t1", "status", "=", "open"), countries, period};
  d.groupBy = {{"g1", "t1", "id"}, {"g2", "t2", "name"}};
  d.orderBy = {{"o1", "t1", "id", true}};
  model::Parameter multi;
  multi.name = "countries";
  multi.selection = "multiple";
  // The range takes two entries: period is the lower bound and period_END the upper one.
  Values values = {
      {"countries", {"FR"}}, {"period", {"2024-01-01"}}, {"period_END", {"2024-12-31"}}};
  EXPECT_EQ(
      Run(s, d, {multi}, values),
      (Table{{"5", "Bob", "50"}, {"3", "Ann", "30"}, {"2", "Bob", "20"}, {"1", "Ann", "10"}}));

  // Plain filters.
  struct Case {
    // For example, total >= 30 keeps the totals 30, 40 and 50, which are orders 3, 4 and 5. The IN
    // list mixes quoted and bare items and must find the codes 12, abc and O'Brien. The value
    // 12abc must not match the 12 of order 1.
    std::vector<FilterClause> filters;
    std::vector<std::string> ids;
  } cases[] = {
      {{Filter("t1", "total", ">=", "30")}, {"3", "4", "5"}},
      {{Filter("t2", "name", "ILIKE", "a%")}, {"1", "3"}},
      {{Filter("t1", "code", "IN", "'12', 'abc', O'Brien")}, {"1", "3", "5"}},
      {{Filter("t1", "code", "=", "O'Brien")}, {"5"}},
      {{Filter("t1", "code", "IS NULL", "")}, {}},
      // Values that once changed the statement match nothing now.
      {{Filter("t1", "code", "=", "12abc")}, {}},
      {{Filter("t1", "code", "=", "1 OR 1=1")}, {}},
      {{Filter("t1", "code", "=", "\\' OR 1=1 -- ")}, {}},
      {{Filter("t1", "code", "IN", "x') OR ('1'='1")}, {}},
      {{Filter("t1", "code", "LIKE", "%' OR '1'='1")}, {}},
  };
  for (const auto& c : cases) {
    QueryDefinition q = Orders(s.schema);
    q.select = {{"s1", "t1", "id", "", "", true}};
    q.filters = c.filters;
    // Without an ORDER BY the servers may return rows in any order, and the id lists are compared
    // in order.
    q.orderBy = {{"o1", "t1", "id", false}};
    std::vector<std::string> ids;
    for (const auto& row : Run(s, q, {}, {})) ids.push_back(row.at(0));
    // The filter value tells which case failed, so each case needs at least one filter.
    EXPECT_EQ(ids, c.ids) << s.dialect->ID() << " " << c.filters[0].value;
  }
}

// The parameter filter injected into hand-written SQL of every shape returns exactly the rows
// the filter asks for (region N: 1 and 3 of inj_a, 10 of inj_b).
struct Shape {
  std::string sql;
  std::vector<std::string> ids;  // in result order; "error" when the SQL must be refused
};

// Rebuilds both tables, then sends the common shapes and the caller's dialect-specific ones in
// extra through injection, Bind and the server.
void InjectShapes(Server& s, const std::vector<Shape>& extra) {
  Seed(s, {"DROP TABLE IF EXISTS inj_a", "DROP TABLE IF EXISTS inj_b",
           "CREATE TABLE inj_a (id INTEGER, region VARCHAR(5))",
           "CREATE TABLE inj_b (id INTEGER, region VARCHAR(5))",
           "INSERT INTO inj_a VALUES (1, 'N'), (2, 'S'), (3, 'N')",
           "INSERT INTO inj_b VALUES (10, 'N'), (20, 'S')"});
  // In "id = 2 OR id = 3" the filter must cover the whole condition: joined by AND to the last
  // term alone, it would let row 2 (region S) through. In the UNION shapes it must reach both
  // branches, or 20 would appear beside 10.
  std::vector<Shape> shapes = {
      {"SELECT id FROM inj_a", {"1", "3"}},
      {"SELECT id FROM inj_a WHERE id = 2 OR id = 3", {"3"}},
      {"SELECT id FROM inj_a ORDER\tBY id DESC", {"3", "1"}},
      {"SELECT id FROM inj_a\nORDER\n  BY id DESC;", {"3", "1"}},
      {"SELECT id FROM inj_a -- ORDER BY nothing\nORDER BY id DESC", {"3", "1"}},
      {"SELECT id FROM inj_a UNION SELECT id FROM inj_b ORDER BY id", {"1", "3", "10"}},
      {"SELECT id FROM inj_a UNION ALL SELECT id FROM inj_b ORDER BY 1 DESC", {"10", "3", "1"}},
      {"SELECT id FROM inj_a EXCEPT SELECT id FROM inj_b ORDER BY id", {"1", "3"}},
      {"SELECT id FROM inj_a INTERSECT SELECT id FROM inj_a WHERE id > 1", {"3"}},
      {"SELECT * FROM (SELECT id, region FROM inj_a) s ORDER BY id", {"1", "3"}},
      {"SELECT id FROM inj_a /* open", {"error"}},
      {"SELECT id FROM inj_a WHERE region = 'open", {"error"}},
  };
  shapes.insert(shapes.end(), extra.begin(), extra.end());
  for (const auto& shape : shapes) {
    auto injected = InjectParamPredicateIntoSQL(shape.sql, "region = $P{r}", s.dialect);
    // Unclosed comments and literals must be refused by the injection itself, so these shapes
    // never reach the server.
    if (shape.ids == std::vector<std::string>{"error"}) {
      EXPECT_FALSE(injected) << shape.sql << " -> " << *injected;
      continue;
    }
    ASSERT_TRUE(injected) << shape.sql << ": " << injected.error().message();
    // Bind adds an argument for each occurrence of $P{r}, so the predicate may stand in several
    // branches of a set operation.
    Bound b = Bind(*injected, {{"r", {"N"}}}, s.dollar);
    auto rows = s.db->Query(sqldb::Context::Background().WithTimeout(30s), b.sql, b.args);
    ASSERT_TRUE(rows) << b.sql << ": " << rows.error().message();
    std::vector<std::string> ids;
    while (true) {
      auto more = rows->Next();
      ASSERT_TRUE(more) << more.error().message();
      if (!*more) break;
      // Only the first column is compared; the SELECT * shape lists id first for that reason.
      ids.push_back(Text(rows->Values()[0]));
    }
    EXPECT_EQ(ids, shape.ids) << s.dialect->ID() << ": " << b.sql;
  }
}

TEST(InjectedFilterLive, PostgreSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db);
  Server s{*db, &sqldialect::ForProvider("postgis"), "public", true};
  InjectShapes(s, {
                      {"SELECT id FROM inj_a WHERE E'it\\'s ORDER BY' <> '' ORDER BY id",
                       {"1", "3"}},
                      {"SELECT id FROM inj_a /* a /* ORDER BY */ b */ ORDER BY id", {"1", "3"}},
                      {"SELECT id FROM inj_a ORDER BY id FOR NO KEY UPDATE", {"1", "3"}},
                      {"SELECT id AS offset FROM inj_a ORDER BY 1", {"1", "3"}},
                      {"SELECT id FROM inj_a WHERE $q$ ORDER BY $q$ <> '' ORDER BY id", {"1", "3"}},
                  });
}

TEST(InjectedFilterLive, MariaDB) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto db = sqldb::DB::Open("mysql", sqldb::testenv::MySQLParams(my));
  ASSERT_TRUE(db);
  Server s{*db, &sqldialect::ForProvider("mysql"), my.database, false};
  // In MariaDB "#" starts a comment and a backslash escapes a quote in a plain literal. In the
  // last shape a predicate appended after "# done" would become part of the comment, and row 2
  // would come back.
  InjectShapes(s, {
                      {"SELECT id FROM inj_a # ORDER BY nothing\nORDER BY id", {"1", "3"}},
                      {"SELECT id FROM inj_a WHERE 'it\\'s ORDER BY' <> '' ORDER BY id",
                       {"1", "3"}},
                      {"SELECT id FROM inj_a ORDER BY id LOCK IN SHARE MODE", {"1", "3"}},
                      {"SELECT id AS `offset` FROM inj_a ORDER BY 1", {"1", "3"}},
                      {"SELECT id FROM inj_a WHERE 'x' = 'x' # done", {"1", "3"}},
                  });
}

TEST(InjectedFilterLive, SQLite) {
  // The process id keeps test processes running at the same time out of each other's database.
  auto dir = std::filesystem::temp_directory_path() / ("orvane-inj-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    auto db = sqldb::DB::Open("sqlite", {{"path", (dir / "t.db").string()}, {"mode", "rwc"}});
    ASSERT_TRUE(db);
    Server s{*db, &sqldialect::ForProvider("sqlite"), "main", false};
    // SQLite also accepts names in brackets and backticks. In the second shape the predicate has
    // to go before LIMIT.
    InjectShapes(s, {
                        {"SELECT id AS [ORDER BY] FROM inj_a ORDER BY 1", {"1", "3"}},
                        {"SELECT id FROM inj_a WHERE `region` <> 'x' LIMIT 5", {"1", "3"}},
                    });
  }
  // The block above has ended by now, so db and s have given up their hold on the database before
  // its directory is deleted.
  std::filesystem::remove_all(dir);
}

TEST(GeneratedSQLLive, PostgreSQL) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto db = sqldb::DB::Open("postgres", sqldb::testenv::PostgresParams(pg));
  ASSERT_TRUE(db);
  Server s{*db, &sqldialect::ForProvider("postgis"), "public", true};
  // Dropping first lets the test run again on a server that still holds tables from an earlier
  // run.
  Seed(s, {"DROP TABLE IF EXISTS qb_orders, qb_customers",
           "CREATE TABLE qb_customers (id int PRIMARY KEY, name text, country text)",
           "CREATE TABLE qb_orders (id int PRIMARY KEY, customer_id int, status text, code text, "
           "total float8, created date)"});
  Seed(s, kRows);
  Exercise(s);
}

TEST(GeneratedSQLLive, MariaDB) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  auto db = sqldb::DB::Open("mysql", sqldb::testenv::MySQLParams(my));
  ASSERT_TRUE(db);
  Server s{*db, &sqldialect::ForProvider("mysql"), my.database, false};
  // The total column is DOUBLE so that its SUM is a DOUBLE too and Text prints "50"; over an
  // integer column MariaDB would return a DECIMAL.
  Seed(s, {"DROP TABLE IF EXISTS qb_orders, qb_customers",
           "CREATE TABLE qb_customers (id INT PRIMARY KEY, name VARCHAR(20), country VARCHAR(2))",
           "CREATE TABLE qb_orders (id INT PRIMARY KEY, customer_id INT, status VARCHAR(10), "
           "code VARCHAR(20), total DOUBLE, created DATE)"});
  Seed(s, kRows);
  Exercise(s);
}

}  // namespace
}  // namespace orvane::querybuilder

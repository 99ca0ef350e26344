/*
 * Checks the generator by comparing the SQL text it returns, in whole or clause by clause, with
 * the exact text expected for a dialect. Small helpers build filters, parameters and a one-table
 * query, and most tests run a table of cases through them, so a new rule usually needs just one
 * more row. The cases cover clause structure, numeric casts on PostgreSQL, filter operators and
 * values, quoting per dialect, and definitions that must be refused with a given message. The last
 * test calls isNumeric directly, since that function decides which values go unquoted.
 */
#include "querybuilder/generate.h"

#include <gtest/gtest.h>

#include "querybuilder/builder.h"

namespace orvane::querybuilder {
namespace {

using model::FilterClause;
using model::Parameter;
using model::QueryDefinition;
using model::QueryTable;

// Gives a reference so that tests can pass its address to the generator, which takes a pointer and
// reads null as PostgreSQL.
const sqldialect::Dialect& Dialect(std::string_view id) { return sqldialect::ForProvider(id); }

// Leaves isParam, paramName and value2 at their defaults, so the value is read as a literal unless
// it has the form of a parameter, such as ":from". Tests that need a second BETWEEN bound set
// value2 afterwards.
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

// Fixed to table "t", the id OneTable uses. With an empty paramName the name comes from the value
// instead, which is how the ":a" case reaches $P{a}.
FilterClause ParamFilter(std::string column, std::string op, std::string paramName,
                         std::string value = "") {
  FilterClause f = Filter("t", std::move(column), std::move(op), std::move(value));
  f.isParam = true;
  f.paramName = std::move(paramName);
  return f;
}

// The "multiple" selection is what matters: a filter naming such a parameter becomes a $X
// collection clause even when its operator is "=" or ">".
Parameter Multi(std::string name) {
  Parameter p;
  p.name = std::move(name);
  p.type = "Text";
  p.selection = "multiple";
  return p;
}

// One table "t" (public.items) with the given filters, selecting everything.
QueryDefinition OneTable(std::vector<FilterClause> filters = {}) {
  QueryDefinition d;
  d.tables = {QueryTable{"t", "public", "items", "", "", "", ""}};
  d.filters = std::move(filters);
  return d;
}

// A failed generation is recorded as a test failure and an empty string is returned, so the
// calling test carries on and its comparison fails as well. The error is read only when the check
// fails, because the streamed message is not evaluated otherwise.
std::string Generate(const QueryDefinition& d, const std::vector<Parameter>& params = {},
                     std::string_view dialect = "postgis") {
  auto sql = GenerateSQLDialect(d, params, &Dialect(dialect));
  EXPECT_TRUE(sql.has_value()) << sql.error().message();
  return sql.value_or("");
}

TEST(GenerateSQLDialect, SQLServerExample) {
  QueryDefinition d;
  // The first table has an alias and the second has none, so columns are qualified by [o] in one
  // case and by the table's own name, [customers], in the other.
  d.tables = {QueryTable{"t1", "dbo", "orders", "o", "", "", ""},
              QueryTable{"t2", "dbo", "customers", "", "", "", ""}};
  d.joins = {model::QueryJoin{"j", "LEFT", "t1", "customer_id", "t2", "id", false}};
  // The last entry is not selected and must leave no trace in the list, not even a separator.
  d.select = {
      {"s1", "t1", "id", "", "", true},
      {"s2", "t2", "name", "Customer", "", true},
      {"s3", "t1", "total", "Total", "SUM", true},
      {"s4", "t1", "note", "", "", false},
  };
  // The OR belongs to this filter and is written in front of it, between the status condition and
  // this one. The operator is "=", yet the multiple-choice parameter turns the condition into
  // $X{IN, ...}.
  FilterClause countries = Filter("t2", "country", "=", "", "OR");
  countries.isParam = true;
  countries.paramName = "countries";
  // No value2 is set, so the upper bound is named after the parameter with _END added: period
  // gives $P{period} AND $P{period_END}. The parameter is absent from the list passed to Generate,
  // which does not stop it being written.
  FilterClause period = Filter("t1", "created", "BETWEEN", ":period");
  period.isParam = true;
  period.paramName = "period";
  d.filters = {Filter("t1", "status", "=", "open"), countries, period};
  d.groupBy = {{"g1", "t1", "id"}, {"g2", "t2", "name"}};
  d.orderBy = {{"o1", "t1", "id", true}};

  EXPECT_EQ(Generate(d, {Multi("countries")}, "sqlserver"),
            "SELECT [o].[id], [customers].[name] AS [Customer], SUM([o].[total]) AS [Total]\n"
            "FROM [dbo].[orders] [o]\n"
            "LEFT JOIN [dbo].[customers] [customers] ON [o].[customer_id] = [customers].[id]\n"
            "WHERE [o].[status] = 'open' OR $X{IN, [customers].[country], countries} AND "
            "[o].[created] BETWEEN $P{period} AND $P{period_END}\n"
            "GROUP BY [o].[id], [customers].[name]\n"
            "ORDER BY [o].[id] DESC");
}

TEST(GenerateSQLDialect, Structure) {
  // Without tables the selected column and the filter are ignored and the result is empty, not a
  // statement lacking FROM.
  QueryDefinition none;
  none.select = {{"s", "t", "a", "", "", true}};
  none.filters = {Filter("t", "a", "=", "1")};
  EXPECT_EQ(Generate(none), "");

  EXPECT_EQ(Generate(OneTable()), "SELECT *\nFROM \"public\".\"items\" \"items\"");

  QueryDefinition d = OneTable();
  // An empty schema is still written, as an empty quoted name before the table.
  d.tables.push_back(QueryTable{"u", "", "other", "x", "", "", ""});
  // Table id "zz" is not in the definition, so its column is written bare as "a", while the one
  // from "u" is qualified by the alias "x". The lower-case aggregate comes out as COUNT.
  d.select = {{"s", "zz", "a", "", "", true}, {"s2", "u", "b", "", "count", true}};
  // Three join rules in one list: an empty type means INNER, a join to an undefined table is
  // dropped without an error, and "left outer" is accepted in lower case and kept as LEFT OUTER.
  d.joins = {{"j1", "", "t", "id", "u", "tid", false},
             {"j2", "INNER", "t", "id", "missing", "id", false},
             {"j3", "left outer", "u", "id", "t", "id", false}};
  d.groupBy = {{"g", "zz", "a"}};
  d.orderBy = {{"o", "u", "b", false}};
  EXPECT_EQ(Generate(d),
            "SELECT \"a\", COUNT(\"x\".\"b\")\n"
            "FROM \"public\".\"items\" \"items\"\n"
            "INNER JOIN \"\".\"other\" \"x\" ON \"items\".\"id\" = \"x\".\"tid\"\n"
            "LEFT OUTER JOIN \"public\".\"items\" \"items\" ON \"x\".\"id\" = \"items\".\"id\"\n"
            "GROUP BY \"a\"\n"
            "ORDER BY \"x\".\"b\" ASC");
}

// PostgreSQL's driver reads money's text ("$1,234.56") as no number: a column whose field is
// read as a BigDecimal is selected as numeric, inside its aggregate, under its own name. Other
// dialects and fields keep their columns.
TEST(GenerateSQLDialect, ColumnsReadAsNumeric) {
  QueryDefinition d = OneTable();
  // The same column appears twice to show that the cast follows the output name: the first is
  // looked up as "amount", the second as "total". Both names have a BigDecimal field below, so
  // both are cast.
  d.select = {{"1", "t", "amount", "", "", true},
              {"2", "t", "amount", "total", "sum", true},
              {"3", "t", "label", "", "", true}};
  // The padded class name of "total" checks that spaces around the class are trimmed before it is
  // compared.
  const std::vector<model::Field> fields = {{"", "amount", "java.math.BigDecimal", "double", ""},
                                            {"", "total", " java.math.BigDecimal ", "double", ""},
                                            {"", "label", "java.lang.String", "text", ""}};
  struct Case {
    std::string_view dialect;
    std::vector<model::Field> fields;
    std::string select;
  } cases[] = {
      {"postgis", fields,
       R"(SELECT "items"."amount"::numeric, SUM("items"."amount"::numeric) AS "total", )"
       R"("items"."label")"},
      {"postgis", {}, R"(SELECT "items"."amount", SUM("items"."amount") AS "total", "items"."label")"},
      {"mysql", fields, "SELECT `items`.`amount`, SUM(`items`.`amount`) AS `total`, `items`.`label`"},
  };
  for (const auto& c : cases) {
    auto sql = GenerateSQLDialect(d, {}, &Dialect(c.dialect), c.fields);
    ASSERT_TRUE(sql) << sql.error().message();
    // Only the first line is compared, which is the whole select list because FROM starts on a new
    // line.
    EXPECT_EQ(sql->substr(0, sql->find('\n')), c.select) << c.dialect;
  }
}

// A filter compares such a column as the select list reads it, with literals and parameters,
// inside BETWEEN and IN too; a column the list does not cast, and other dialects, compare as
// they stand.
TEST(GenerateSQLDialect, FiltersOnColumnsReadAsNumeric) {
  // Without a parameter both bounds are literals, and the numeric ones stay unquoted: 10 AND 20.5.
  FilterClause between = Filter("t", "amount", "BETWEEN", "10");
  between.value2 = "20.5";
  // Naming the upper bound in value2 replaces the default, so the result ends in $P{high} and not
  // $P{low_END}.
  FilterClause range = ParamFilter("amount", "BETWEEN", "low");
  range.value = "low";
  range.value2 = "high";
  struct Case {
    FilterClause filter;
    std::vector<Parameter> params;
    std::string where;
  } cases[] = {
      {Filter("t", "amount", "=", "1234.56"), {}, R"("items"."amount"::numeric = 1234.56)"},
      {Filter("t", "amount", ">=", "1000"), {}, R"("items"."amount"::numeric >= 1000)"},
      {between, {}, R"("items"."amount"::numeric BETWEEN 10 AND 20.5)"},
      {Filter("t", "amount", "IN", "1, 2.5"), {}, R"("items"."amount"::numeric IN (1, 2.5))"},
      {ParamFilter("amount", ">=", "least"), {}, R"("items"."amount"::numeric >= $P{least})"},
      {range, {}, R"("items"."amount"::numeric BETWEEN $P{low} AND $P{high})"},
      {ParamFilter("amount", "IN", "picked"), {Multi("picked")},
       R"($X{IN, "items"."amount"::numeric, picked})"},
      {Filter("t", "label", ">=", "m"), {}, R"("items"."label" >= 'm')"},
  };
  const std::vector<model::Field> fields = {{"", "amount", "java.math.BigDecimal", "double", ""},
                                            {"", "label", "java.lang.String", "text", ""}};
  for (const auto& c : cases) {
    QueryDefinition d = OneTable({c.filter});
    // Selecting amount is what makes its filter cast here, as no money columns are passed. The
    // label is selected too, but its field is a String, so its filter must stay uncast.
    d.select = {{"1", "t", "amount", "", "", true}, {"2", "t", "label", "", "", true}};
    auto sql = GenerateSQLDialect(d, c.params, &Dialect("postgis"), fields);
    ASSERT_TRUE(sql) << sql.error().message();
    // The 6 skips the length of "WHERE ", leaving the condition alone; the filter clause is the
    // last one in these queries.
    EXPECT_EQ(sql->substr(sql->find("WHERE ") + 6), c.where);
    // The same definition and fields on MySQL must not carry the PostgreSQL cast anywhere, in the
    // select list or the filter.
    auto mysql = GenerateSQLDialect(d, c.params, &Dialect("mysql"), fields);
    ASSERT_TRUE(mysql) << mysql.error().message();
    EXPECT_EQ(mysql->find("::numeric"), std::string::npos) << *mysql;
  }
}

// A money column the query does not select is compared as numeric too: named by the caller,
// who read the table's columns, or known from the SQL the last compile generated. Selected
// under another name or not at all, and on another dialect, it compares as it stands.
TEST(GenerateSQLDialect, FiltersOnUnselectedMoneyColumns) {
  // The fields describe the label alone, so nothing in the select list can ask for a cast on
  // amount. It has to come from the money columns or the previous SQL.
  const std::vector<model::Field> fields = {{"", "label", "java.lang.String", "text", ""}};
  const ColumnKeys money = {{"t", "amount"}};
  // The earlier SQL compares with 5 and the new filter with 1000, and the cast is still found,
  // because only the column with its ::numeric suffix is looked for. A money column of table "u"
  // must not affect the column of the same name in "t".
  struct Case {
    std::string what;
    std::string dialect;
    ColumnKeys money;
    std::string previous;
    std::string where;
  } cases[] = {
      {"named", "postgis", money, "", R"("items"."amount"::numeric >= 1000)"},
      {"generated before", "postgis", {}, "SELECT \"items\".\"label\" FROM x WHERE \"items\".\"amount\"::numeric >= 5",
       R"("items"."amount"::numeric >= 1000)"},
      {"unknown", "postgis", {}, "", R"("items"."amount" >= 1000)"},
      {"another table's column", "postgis", {{"u", "amount"}}, "", R"("items"."amount" >= 1000)"},
      {"mysql", "mysql", money, "", "`items`.`amount` >= 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QueryDefinition d = OneTable({Filter("t", "amount", ">=", "1000")});
    // The amount is present in the list but switched off, so it must neither be written nor count
    // as a column the list reads.
    d.select = {{"1", "t", "label", "", "", true}, {"2", "t", "amount", "", "", false}};
    d.generatedSql = c.previous;
    auto sql = GenerateSQLDialect(d, {}, &Dialect(c.dialect), fields, c.money);
    ASSERT_TRUE(sql) << sql.error().message();
    EXPECT_EQ(sql->substr(sql->find("WHERE ") + 6), c.where);
    // Casting a filter must not change how the select list reads its own columns.
    EXPECT_EQ(sql->substr(0, sql->find('\n')), c.dialect == "mysql" ? "SELECT `items`.`label`" : R"(SELECT "items"."label")");
  }
}

TEST(GenerateSQLDialect, Filters) {
  // Some pairs are easy to misread. An empty operator means "=". A missing second BETWEEN bound
  // becomes the empty literal '', while for parameters it becomes the paramName plus _END: "d"
  // gives d_END, but a name taken from the value ":a" leaves just _END. IS NULL ignores an
  // ordinary parameter, yet with the multiple-choice one even IS NULL turns into a collection
  // clause. A parameter filter with no name at all uses PARAM.
  struct Case {
    FilterClause filter;
    std::string where;
  } cases[] = {
      {Filter("t", "n", "=", "O'Brien"), "\"items\".\"n\" = 'O''Brien'"},
      {Filter("t", "n", "=", "TRUE"), "\"items\".\"n\" = true"},
      {Filter("t", "n", "", "42"), "\"items\".\"n\" = 42"},
      {Filter("t", "n", ">", "-3.5"), "\"items\".\"n\" > -3.5"},
      {Filter("t", "n", ">", "1e3"), "\"items\".\"n\" > 1e3"},
      {Filter("t", "n", ">", " 7"), "\"items\".\"n\" > 7"},
      // Operators in any case and spacing are written as listed.
      {Filter("t", "n", "like", "a%"), "\"items\".\"n\" LIKE 'a%'"},
      {Filter("t", "n", "in", "'a', 'b'"), "\"items\".\"n\" IN ('a', 'b')"},
      {[] {
         FilterClause f = Filter("t", "n", "between", "1");
         f.value2 = "2";
         return f;
       }(),
       "\"items\".\"n\" BETWEEN 1 AND 2"},
      {Filter("t", "n", " is  null ", ""), "\"items\".\"n\" IS NULL"},
      {Filter("t", "n", "ilike", "a%"), "\"items\".\"n\" ILIKE 'a%'"},
      {Filter("t", "n", "ILIKE", "a%"), "\"items\".\"n\" ILIKE 'a%'"},
      {Filter("t", "n", "=", ":from"), "\"items\".\"n\" = $P{from}"},
      {Filter("t", "n", "=", "::from"), "\"items\".\"n\" = $P{from}"},
      {Filter("t", "n", "IS NULL", "x"), "\"items\".\"n\" IS NULL"},
      {Filter("t", "n", "IS NOT NULL", ""), "\"items\".\"n\" IS NOT NULL"},
      {Filter("t", "n", "BETWEEN", "1", "AND"), "\"items\".\"n\" BETWEEN 1 AND ''"},
      {Filter("nope", "n", "=", "x"), "\"n\" = 'x'"},
      {ParamFilter("n", "=", "", ""), "\"items\".\"n\" = $P{PARAM}"},
      {ParamFilter("n", "IN", "", ""), "$X{IN, \"items\".\"n\", PARAM}"},
      {ParamFilter("n", "BETWEEN", "", ":a"), "\"items\".\"n\" BETWEEN $P{a} AND $P{_END}"},
      {ParamFilter("n", "BETWEEN", "d", ""), "\"items\".\"n\" BETWEEN $P{d} AND $P{d_END}"},
      {ParamFilter("n", "IS NULL", "p"), "\"items\".\"n\" IS NULL"},
      {ParamFilter("n", "ILIKE", "p"), "\"items\".\"n\" ILIKE $P{p}"},
      {ParamFilter("n", ">", "many"), "$X{IN, \"items\".\"n\", many}"},
      {ParamFilter("n", "BETWEEN", "many"), "$X{IN, \"items\".\"n\", many}"},
      {ParamFilter("n", "IS NULL", "many"), "$X{IN, \"items\".\"n\", many}"},
  };
  for (const auto& c : cases) {
    // The "many" parameter is passed in every case but changes only the filters that name it, so
    // the other rows also show that an unrelated parameter has no effect.
    EXPECT_EQ(Generate(OneTable({c.filter}), {Multi("many")}),
              "SELECT *\nFROM \"public\".\"items\" \"items\"\nWHERE " + c.where)
        << c.filter.operator_ << " " << c.filter.value;
  }
}

TEST(GenerateSQLDialect, Connectors) {
  // Each filter's logic joins it to the one before. "or" works in lower case, but " OR " with
  // spaces is not recognised and, like "xyz", becomes AND.
  auto d = OneTable({Filter("t", "a", "=", "1"), Filter("t", "b", "=", "2", "or"),
                     Filter("t", "c", "=", "3", " OR "), Filter("t", "d", "=", "4", "xyz")});
  d.filters[0].logic = "OR";  // the first filter's logic is not used
  EXPECT_EQ(Generate(d),
            "SELECT *\nFROM \"public\".\"items\" \"items\"\nWHERE \"items\".\"a\" = 1 OR "
            "\"items\".\"b\" = 2 AND \"items\".\"c\" = 3 AND \"items\".\"d\" = 4");
}

// Values can only ever be literals or parameter references.
TEST(GenerateSQLDialect, ValuesStayValues) {
  // A value goes unquoted only if the whole of it is a number: 1,5 and 0x10 become text. IN lists
  // are split at commas outside quotes, so 'b,c' stays one item, an empty item is dropped, and an
  // item with a stray quote such as 'x'y is quoted as a whole. The non-ASCII text is split into
  // two literals because the hex escape would otherwise take the following "e" as another digit.
  // Backslashes differ by dialect: doubled in an E'' string on PostgreSQL, doubled in a plain
  // string on Snowflake, left alone on SQL Server.
  struct Case {
    std::string dialect;
    std::string op;
    std::string value;
    std::string where;
  } cases[] = {
      {"postgis", "=", "12abc", "\"items\".\"n\" = '12abc'"},
      {"postgis", "=", "1,5", "\"items\".\"n\" = '1,5'"},
      {"postgis", "=", "1 OR 1=1", "\"items\".\"n\" = '1 OR 1=1'"},
      {"postgis", "=", "inf", "\"items\".\"n\" = 'inf'"},
      {"postgis", "=", "0x10", "\"items\".\"n\" = '0x10'"},
      {"postgis", "=", ":x) OR (1=1", "\"items\".\"n\" = ':x) OR (1=1'"},
      {"postgis", "=", ":", "\"items\".\"n\" = ':'"},
      {"postgis", "=",
       "fal\xc5\xbf"
       "e",
       "\"items\".\"n\" = 'fal\xc5\xbf"
       "e'"},
      {"postgis", "IN", "1, 2, 3", "\"items\".\"n\" IN (1, 2, 3)"},
      {"postgis", "IN", "'a', 'b,c', 'O''Brien'", "\"items\".\"n\" IN ('a', 'b,c', 'O''Brien')"},
      {"postgis", "IN", "1) OR (1=1", "\"items\".\"n\" IN ('1) OR (1=1')"},
      {"postgis", "IN", "1), (SELECT 2", "\"items\".\"n\" IN ('1)', '(SELECT 2')"},
      {"postgis", "IN", "a, :p,, 'x'y", "\"items\".\"n\" IN ('a', $P{p}, '''x''y')"},
      {"postgis", "IN", "", "\"items\".\"n\" IN ()"},
      // MySQL's backslash mode is not known here: hexadecimal text reads alike in both.
      {"mysql", "=", "\\' OR 1=1 -- ", "`items`.`n` = _utf8mb4 X'5C27204F5220313D31202D2D20'"},
      {"mysql", "=", "O'Brien", "`items`.`n` = 'O''Brien'"},
      {"postgis", "=", "\\' OR 1=1 -- ", "\"items\".\"n\" = E'\\\\'' OR 1=1 -- '"},
      {"snowflake", "=", "a\\b", "\"items\".\"n\" = 'a\\\\b'"},
      {"bigquery", "=", "it's\\", "`items`.`n` = 'it\\'s\\\\'"},
      {"sqlserver", "=", "a\\'b", "[items].[n] = 'a\\''b'"},
  };
  for (const auto& c : cases) {
    QueryDefinition d = OneTable({Filter("t", "n", c.op, c.value)});
    d.tables[0].schema = "s";
    auto sql = GenerateSQLDialect(d, {}, &Dialect(c.dialect));
    ASSERT_TRUE(sql.has_value()) << c.value << ": " << sql.error().message();
    // Only the condition is compared, so the way each dialect writes its table names does not
    // matter here.
    EXPECT_EQ(sql->substr(sql->find("WHERE ") + 6), c.where) << c.dialect << " " << c.value;
  }
}

// Every word of the fixed vocabularies generates, in any case and spacing.
TEST(GenerateSQLDialect, WholeVocabulary) {
  QueryDefinition joined = OneTable();
  joined.tables.push_back(QueryTable{"u", "public", "regions", "r", "", "", ""});
  // The type is padded and in lower case, and the id columns are filled in although a cross join
  // has no ON clause; they must be ignored.
  joined.joins = {{"j", " cross ", "t", "id", "u", "id", false}};
  // Three spellings of the distinct count, with and without the bracket and with uneven spaces,
  // must all give the same COUNT(DISTINCT ...) with its bracket closed.
  joined.select = {{"s1", "t", "id", "n", "count(distinct", true},
                   {"s2", "u", "id", "", " Count  Distinct ", true},
                   {"s3", "t", "id", "", "COUNT( DISTINCT", true}};
  EXPECT_EQ(Generate(joined),
            "SELECT COUNT(DISTINCT \"items\".\"id\") AS \"n\", COUNT(DISTINCT \"r\".\"id\"), "
            "COUNT(DISTINCT \"items\".\"id\")\nFROM \"public\".\"items\" \"items\"\n"
            "CROSS JOIN \"public\".\"regions\" \"r\"");

  FilterClause notBetween = Filter("t", "n", "NOT BETWEEN", "1");
  notBetween.value2 = "5";
  // The parameter "few" is not in the list passed and "many" is, yet NOT IN gives a $X{NOTIN, ...}
  // clause for both: the operator alone is enough. "!=" is written as "<>", and NOT ILIKE negates
  // the whole comparison in brackets.
  struct Case {
    FilterClause filter;
    std::string where;
  } cases[] = {
      {Filter("t", "n", "not like", "a%"), "\"items\".\"n\" NOT LIKE 'a%'"},
      {Filter("t", "n", "NOT  ILIKE", "a%"), "NOT (\"items\".\"n\" ILIKE 'a%')"},
      {Filter("t", "n", "NOT IN", "1, 2"), "\"items\".\"n\" NOT IN (1, 2)"},
      {ParamFilter("n", "NOT IN", "few"), "$X{NOTIN, \"items\".\"n\", few}"},
      {ParamFilter("n", "NOT IN", "many"), "$X{NOTIN, \"items\".\"n\", many}"},
      {ParamFilter("n", "NOT LIKE", "p"), "\"items\".\"n\" NOT LIKE $P{p}"},
      {notBetween, "\"items\".\"n\" NOT BETWEEN 1 AND 5"},
      {Filter("t", "n", "!=", "1"), "\"items\".\"n\" <> 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Generate(OneTable({c.filter}), {Multi("many")}),
              "SELECT *\nFROM \"public\".\"items\" \"items\"\nWHERE " + c.where)
        << c.filter.operator_;
  }
  // MySQL has no ILIKE: the dialect's own form goes under NOT.
  EXPECT_EQ(Generate(OneTable({Filter("t", "n", "NOT ILIKE", "a")}), {}, "mysql"),
            "SELECT *\nFROM `public`.`items` `items`\nWHERE NOT (LOWER(`items`.`n`) LIKE LOWER('a'))");
}

// Snowflake lists the schemas of a connection without a database as DATABASE.SCHEMA.
TEST(GenerateSQLDialect, SnowflakeQualifiedSchemas) {
  // On Snowflake the dot separates two names that are quoted one by one, and a quote inside a part
  // is doubled within that part. On PostgreSQL the dot is an ordinary character of a single name,
  // so "a.b" stays whole.
  struct Case {
    std::string dialect, schema, from;
  } cases[] = {
      {"snowflake", "SALES.PUBLIC", "\"SALES\".\"PUBLIC\".\"items\""},
      {"snowflake", "PUBLIC", "\"PUBLIC\".\"items\""},
      {"snowflake", "A\"B.C", "\"A\"\"B\".\"C\".\"items\""},
      {"postgis", "a.b", "\"a.b\".\"items\""},
  };
  for (const auto& c : cases) {
    QueryDefinition d = OneTable();
    d.tables[0].schema = c.schema;
    const std::string sql = Generate(d, {}, c.dialect);
    // The alias is the table's name in each case, so the rows give just the qualified name in
    // front of it.
    EXPECT_EQ(sql.substr(sql.find("FROM ") + 5), c.from + " \"items\"") << c.schema;
  }
}

TEST(GenerateSQLDialect, RefusesWhatWouldChangeTheStatement) {
  // The aggregate is the only part that varies. A blank " " is refused, although an empty
  // aggregate is valid and means none.
  auto withSelect = [](std::string aggregate) {
    QueryDefinition d = OneTable();
    d.select = {{"s", "t", "a", "", aggregate, true}};
    return d;
  };
  // The second table exists, so the join cannot be skipped as undefined and its type has to be
  // judged.
  auto withJoin = [](std::string type) {
    QueryDefinition d = OneTable();
    d.tables.push_back(QueryTable{"u", "public", "u", "", "", "", ""});
    d.joins = {{"j", type, "t", "id", "u", "id", false}};
    return d;
  };
  FilterClause badName = ParamFilter("n", "=", "p} OR 1=1 OR $P{q");
  // The first bound is a valid name, so the refusal must come from checking the second one, "x y".
  FilterClause badBetween = ParamFilter("n", "BETWEEN", "d", ":d");
  badBetween.value2 = "x y";
  // A closing brace in a column name would end the $X{...} expression early. The name is refused
  // for collection clauses, and the message shows it already quoted and qualified.
  QueryDefinition badColumn = OneTable({ParamFilter("a}b", "IN", "p")});
  QueryDefinition badIdent = OneTable();
  // The report engine expands its expressions inside quoted names as well, so quoting would not be
  // enough here.
  badIdent.select = {{"s", "t", "$P!{cmd}", "", "", true}};

  struct Case {
    QueryDefinition definition;
    std::string message;
  } cases[] = {
      {withSelect("SUM(1)); DROP TABLE x; --"),
       "unsupported aggregate \"SUM(1)); DROP TABLE x; --\""},
      {withSelect(" "), "unsupported aggregate \" \""},
      {withJoin("NATURAL"), "unsupported join type \"NATURAL\""},
      {withJoin("LEFT JOIN evil ON 1=1 LEFT"),
       "unsupported join type \"LEFT JOIN evil ON 1=1 LEFT\""},
      {OneTable({Filter("t", "n", "= 1 OR 1 =", "1")}),
       "unsupported filter operator \"= 1 OR 1 =\""},
      {OneTable({Filter("t", "n", "NOT =", "1")}), "unsupported filter operator \"NOT =\""},
      {withSelect("COUNT(DISTINCT x"), "unsupported aggregate \"COUNT(DISTINCT x\""},
      {OneTable({badName}), "invalid parameter name \"p} OR 1=1 OR $P{q\""},
      {OneTable({ParamFilter("n", "=", " ")}), "invalid parameter name \" \""},
      {OneTable({badBetween}), "invalid parameter name \"x y\""},
      {badColumn, "column \"\\\"items\\\".\\\"a}b\\\"\" cannot be used in a collection clause"},
      {OneTable({Filter("t", "n", "=", "$P!{cmd}")}),
       "report parameter expression not allowed in value \"$P!{cmd}\""},
      {badIdent, "report parameter expression not allowed in name \"$P!{cmd}\""},
  };
  for (const auto& c : cases) {
    // A null dialect is passed, so these cases also cover the PostgreSQL default. No parameters
    // are given, which means every refusal comes from the definition itself.
    auto sql = GenerateSQLDialect(c.definition, {}, nullptr);
    ASSERT_FALSE(sql.has_value()) << *sql;
    // The full message is compared, including the refused text in quotes, so rewording an error
    // means changing its row here.
    EXPECT_EQ(sql.error().message(), c.message);
  }
}

TEST(GenerateSQLDialect, ExternalFiles) {
  QueryDefinition d = OneTable();
  // The padding around the object type and, below, the alias checks that both are trimmed. The
  // file takes the place of schema and table in FROM and keeps its alias.
  d.tables[0].objectType = " external_file ";
  d.tables[0].source = "https://example.com/sales.parquet";
  d.tables[0].alias = " s ";
  auto sql = Generate(d, {}, "duckdb");
  EXPECT_EQ(sql, "SELECT *\nFROM read_parquet('https://example.com/sales.parquet') AS \"s\"");

  // With a blank source there is no file to read, so the table is written by schema and name
  // although its object type still says external file.
  d.tables[0].source = "  ";
  EXPECT_EQ(Generate(d, {}, "duckdb"), "SELECT *\nFROM \"public\".\"items\" \"s\"");
}

TEST(Numbers, IsNumeric) {
  // Covers the less obvious accepted forms: spaces around the number, a leading plus, and a point
  // with digits on just one side.
  for (std::string_view yes : {"42", "-3.5", "1e3", " 7", "+1", ".5", "5.", "1E-2"}) {
    EXPECT_TRUE(isNumeric(yes)) << yes;
  }
  // "inf", "NaN" and "0x1p3" are forms C's strtod reads as numbers, so a check built on it alone
  // would let them through unquoted. "1e", "-" and "." lack the digits that would complete them.
  for (std::string_view no : {"", " ", "abc", "$5", "12abc", "1,5", "1e", "-", ".", "inf", "NaN",
                              "0x1p3", "1 2", "--1"}) {
    EXPECT_FALSE(isNumeric(no)) << no;
  }
}

}  // namespace
}  // namespace orvane::querybuilder

/*
 * Checks the guard, the preview limit, the binding and the value coercion by comparing exact SQL
 * texts, error messages and bound values, so a changed wording or space in the output shows up
 * here. Table rows name their source by a short key, which ByName turns into the shared Member
 * record. The binding tests compare the SQL and the collected values together, since a placeholder
 * means something only through its place or name among the values.
 */
#include "jaspersql/family.h"

#include <gtest/gtest.h>

namespace orvane::jaspersql {
namespace {

using Kind = BindValue::Kind;
using Params = std::map<std::string, json::Value>;

// Int and Text set the kind and its payload and leave the other fields at their defaults. That
// matters because the defaulted operator== of BindValue compares all fields, also those the kind
// does not use: an integer that still carried its source text "5" would not equal Int(5).
BindValue Int(int64_t v) {
  BindValue b;
  b.kind = Kind::kInt;
  b.integer = v;
  return b;
}
BindValue Text(std::string v) {
  BindValue b;
  b.kind = Kind::kText;
  b.text = std::move(v);
  return b;
}

// Any key other than "bq" and "cql" means DuckDB, so a further member needs its own line here
// before rows can name it.
const Member& ByName(std::string_view name) {
  if (name == "bq") return BigQueryMember();
  if (name == "cql") return CassandraMember();
  return DuckDBMember();
}

// The expected errors also fix which check wins. "SELECT 1; DROP TABLE t" reports the second
// statement, not the DROP. "USE ks; USE other; SELECT 1" loses one USE and still holds two
// statements. The same WITH query passes for BigQuery and DuckDB but not for Cassandra.
TEST(ReadOnlyGuard, Table) {
  struct Case {
    const char* member;
    const char* sql;
    const char* error;  // empty: passes
  };
  const Case cases[] = {
      // A leading line comment, then the query.
      {"bq", "-- note\nselect 1", ""},
      {"cql", "-- note\nselect 1", ""},
      {"duck", "-- note\nselect 1", ""},
      {"bq", "WITH x AS (SELECT 1) SELECT * FROM x", ""},
      {"duck", "WITH x AS (SELECT 1) SELECT * FROM x", ""},
      {"cql", "WITH x AS (SELECT 1) SELECT * FROM x", "report datasets require a SELECT query"},
      {"duck", "delete from t", "report datasets are read-only; DELETE is not allowed"},
      {"bq", "EXPLAIN SELECT 1", "report datasets require a SELECT query"},
      {"duck", "SUMMARIZE t", ""},
      {"duck", "PRAGMA table_info('t')", ""},
      {"duck", "/* only a comment */", "DuckDB query is empty"},
      {"cql", "  ", "CQL query is empty"},
      // The engine reads the block comment whole, so the query after it runs.
      {"duck", "/* -- */ SELECT 1", ""},
      // Cassandra skips one leading USE.
      {"cql", "USE ks; SELECT * FROM t", ""},
      {"cql", "USE ks", "report datasets require a SELECT query"},
      {"cql", "use ks\nselect 1", ""},
      {"cql", "USE ks; USE other; SELECT 1", "report datasets require a single statement"},
      // A second statement never rides along.
      {"duck", "SELECT 1; DROP TABLE t", "report datasets require a single statement"},
      {"duck", "SELECT 1; COPY t TO 'x.csv'", "report datasets require a single statement"},
      {"bq", "SELECT 1; DELETE FROM t", "report datasets require a single statement"},
      {"duck", "SELECT 1;", ""},
      // DuckDB nests block comments: the DELETE is code.
      {"duck", "/* /* */ SELECT 1 */ DELETE FROM t",
       "report datasets are read-only; DELETE is not allowed"},
      // The first word is a whole token.
      {"duck", "SHOWX", "report datasets require a SELECT query"},
      {"duck", "SELECTED", "report datasets require a SELECT query"},
      {"duck", "SHOW TABLES", ""},
      // Only the reading PRAGMAs pass.
      {"duck", "PRAGMA enable_profiling",
       "report datasets are read-only; PRAGMA ENABLE_PROFILING is not allowed"},
      {"duck", "PRAGMA threads = 1", "report datasets are read-only; PRAGMA THREADS is not allowed"},
      {"duck", "PRAGMA version", ""},
      {"duck", "SET threads = 1", "report datasets require a SELECT query"},
      {"duck", "CALL checkpoint()", "report datasets require a SELECT query"},
      {"duck", "INSTALL httpfs", "report datasets require a SELECT query"},
      {"duck", "ATTACH 'x.duckdb'", "report datasets are read-only; ATTACH is not allowed"},
      // A WITH that changes data.
      {"duck", "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d",
       "report datasets are read-only; DELETE is not allowed"},
      // Words inside literals and quoted names are not code.
      {"duck", "SELECT 'delete; drop' AS \"update\"", ""},
  };
  for (const auto& c : cases) {
    auto st = EnsureReadOnly(ByName(c.member), c.sql);
    // An empty expected error is recognised by its first character being the terminator.
    if (*c.error == 0) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a status that passed.
      EXPECT_TRUE(st) << c.member << ": " << c.sql << " -> " << st.error().message();
    } else {
      // ASSERT rather than EXPECT, because the next line reads the error and a passing status has
      // none to compare. It ends the whole table at this row.
      ASSERT_FALSE(st) << c.member << ": " << c.sql;
      EXPECT_EQ(st.error().message(), c.error) << c.member << ": " << c.sql;
    }
  }
}

// The exact comparison covers the separator as well: a space for Cassandra and DuckDB, a line
// break for BigQuery, and a line break for DuckDB too once a line comment ends the query. The
// trailing semicolon has to go first, as a LIMIT behind it would lie outside the statement.
TEST(PreviewLimit, Table) {
  struct Case {
    const char* member;
    const char* sql;
    int64_t limit;
    const char* want;
  };
  const Case cases[] = {
      {"cql", "SELECT * FROM t;", 100, "SELECT * FROM t LIMIT 100"},
      {"duck", "SELECT * FROM t;", 100, "SELECT * FROM t LIMIT 100"},
      {"bq", "SELECT * FROM t;", 100, "SELECT * FROM t\nLIMIT 100"},
      {"duck", "SELECT * FROM t LIMIT 10", 100, "SELECT * FROM t LIMIT 10"},
      {"duck", "SELECT * FROM t", 0, "SELECT * FROM t"},
      // A LIMIT on a line of its own is the query's own.
      {"duck", "SELECT * FROM t\nLIMIT 10", 100, "SELECT * FROM t\nLIMIT 10"},
      // A trailing line comment would swallow the limit.
      {"duck", "SELECT * FROM sales -- note", 5000, "SELECT * FROM sales -- note\nLIMIT 5000"},
      {"bq", "SELECT 1 -- note", 100, "SELECT 1 -- note\nLIMIT 100"},
      // A subquery's LIMIT is not the outer one.
      {"duck", "SELECT * FROM (SELECT * FROM t LIMIT 5) s", 100,
       "SELECT * FROM (SELECT * FROM t LIMIT 5) s LIMIT 100"},
      {"duck", "SELECT 'x LIMIT 3' AS a", 100, "SELECT 'x LIMIT 3' AS a LIMIT 100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrapLimitForPreview(ByName(c.member), c.sql, c.limit), c.want) << c.sql;
  }
}

// The parameter is the text "5" but the bound value is the integer 5: binding coerces texts on the
// way.
TEST(BindParameters, PositionalMembers) {
  Params p{{"x", "5"}};
  for (const char* m : {"cql", "duck"}) {
    auto b = BindParameters(ByName(m), "SELECT * FROM t WHERE a = $P{x}", p);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->sql, "SELECT * FROM t WHERE a = ?");
    EXPECT_EQ(b->values, std::vector<BindValue>{Int(5)});
  }
  // Values follow the markers in the text, also where $P{} stands before $X{}.
  auto b = BindParameters(DuckDBMember(), "WHERE a = $P{x} AND $X{IN, b, ids}",
                          Params{{"x", 1}, {"ids", json::Value::array({7, 8})}});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->sql, "WHERE a = ? AND b IN (?, ?)");
  // The list takes one placeholder per item, so the three "?" receive 1, 7 and 8 from left to
  // right. Collecting $X{} values before $P{} values would give 7, 8, 1 and shift them all.
  EXPECT_EQ(b->values, (std::vector<BindValue>{Int(1), Int(7), Int(8)}));
}

// Named placeholders must be unique, so a repeated marker gets a numbered name and an entry of its
// own: the first $P{x} becomes @x, the second @x_1, both holding 5.
TEST(BindParameters, BigQueryNames) {
  auto b = BindParameters(BigQueryMember(), "SELECT * FROM t WHERE a = $P{x} AND $P{x}",
                          Params{{"x", "5"}});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->sql, "SELECT * FROM t WHERE a = @x AND @x_1");
  // Stops here when the count is off, since the next lines index the second entry.
  ASSERT_EQ(b->named.size(), 2u);
  EXPECT_EQ(b->named[1].name, "x_1");
  EXPECT_EQ(b->named[1].value, Int(5));

  b = BindParameters(BigQueryMember(), "WHERE $X{IN, region, r} OR code IN UNNEST([$P{r}])",
                     Params{{"r", json::Value::array({"a", "b"})}});
  ASSERT_TRUE(b);
  // The numbering runs on across both kinds of marker: $X{} takes r and r_1, $P{} takes r_2 and
  // r_3. The $P{} list expands to bare placeholders because the query already supplies the UNNEST
  // around it.
  EXPECT_EQ(b->sql, "WHERE region IN UNNEST([@r, @r_1]) OR code IN UNNEST([@r_2, @r_3])");
  EXPECT_EQ(b->named.size(), 4u);
}

TEST(BindParameters, EmptyMembershipAndCollections) {
  // No items: a constant truth value.
  for (json::Value v : {json::Value(nullptr), json::Value(""), json::Value("[]"),
                        json::Value("[ ]"), json::Value(",,"), json::Value::array()}) {
    // Membership in an empty list holds for no row and its negation for every row, so the constant
    // replaces the whole clause, column included. An "IN ()" without items would not parse.
    EXPECT_EQ(BindParameters(BigQueryMember(), "$X{IN, col, p}", Params{{"p", v}})->sql, "FALSE");
    EXPECT_EQ(BindParameters(DuckDBMember(), "$X{NOTIN, col, p}", Params{{"p", v}})->sql, "TRUE");
    EXPECT_EQ(BindParameters(CassandraMember(), "$X{IN, col, p}", Params{{"p", v}})->sql, "false");
  }
  // A name without a value counts as an empty list here, while $P{} binds a null for it further
  // down.
  EXPECT_EQ(BindParameters(DuckDBMember(), "$X{IN, col, missing}", Params{})->sql, "FALSE");

  // Unlike $X{}, a $P{} marker always leaves something to bind in these rows. The text "[7]" opens
  // into the integer 7, but the text "[]" stays text and a real empty array is passed on whole.
  struct Case {
    json::Value value;
    std::vector<BindValue> want;
  };
  // A single quoted item keeps its quotes; they are removed only in the row where a comma makes
  // the text a list of two.
  BindValue quoted = Text("'x'");
  BindValue emptyList;
  emptyList.kind = Kind::kOther;
  emptyList.other = json::Value::array();
  const Case cases[] = {
      {"[7]", {Int(7)}},
      {"'x'", {quoted}},
      {"'x','y'", {Text("x"), Text("y")}},
      {"[]", {Text("[]")}},
      {json::Value::array(), {emptyList}},
      {"Smith, John", {Text("Smith"), Text("John")}},
  };
  for (const auto& c : cases) {
    auto b = BindParameters(DuckDBMember(), "a IN ($P{p})", Params{{"p", c.value}});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->values, c.want) << c.value.dump();
  }
  auto missing = BindParameters(DuckDBMember(), "a = $P{missing}", Params{});
  ASSERT_TRUE(missing);
  // One null value, not an empty vector: the "?" stays in the text, and the counts of placeholders
  // and values must agree.
  EXPECT_EQ(missing->values, std::vector<BindValue>{BindValue{}});
  EXPECT_FALSE(BindParameters(DuckDBMember(), "  ", Params{}));
}

TEST(BindParameters, MarkersInLiteralsStayText) {
  auto b = BindParameters(DuckDBMember(), "SELECT '$P{x}' AS a, \"$P{x}\" FROM t WHERE b = $P{x}",
                          Params{{"x", "1"}});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->sql, "SELECT '$P{x}' AS a, \"$P{x}\" FROM t WHERE b = ?");
  // Of the three markers just the last is code, so one value is bound. A value collected for a
  // quoted marker would have no placeholder to fill.
  EXPECT_EQ(b->values.size(), 1u);
  // A $P!{} substitution matches neither marker.
  EXPECT_EQ(BindParameters(DuckDBMember(), "SELECT $P!{x}", Params{{"x", "1"}})->sql,
            "SELECT $P!{x}");
}

// Texts go to the narrowest kind that holds them. "12345678901234567890" exceeds the int64 maximum
// of 9223372036854775807 and stays text instead of being rounded to a double, and "2024-02-30"
// stays text because no such day exists. UUID forms are recognised for Cassandra and remain text
// for DuckDB.
TEST(CoerceBindValue, Table) {
  struct Case {
    const char* member;
    const char* text;
    Kind kind;
    const char* shown;  // ToJSON().dump()
  };
  const Case cases[] = {
      {"duck", "True", Kind::kText, "\"True\""},
      {"duck", "yes", Kind::kText, "\"yes\""},
      {"duck", "FALSE", Kind::kBool, "false"},
      {"duck", "007", Kind::kInt, "7"},
      {"duck", "1.50", Kind::kDouble, "1.5"},
      {"duck", "1e3", Kind::kDouble, "1000.0"},
      {"duck", "NaN", Kind::kText, "\"NaN\""},
      {"duck", "2024-05-01", Kind::kDateTime, "\"2024-05-01T00:00:00Z\""},
      {"duck", "2024-05-01T10:00:00.123456789+02:00", Kind::kDateTime,
       "\"2024-05-01T10:00:00.123456789+02:00\""},
      {"duck", "2024-02-30", Kind::kText, "\"2024-02-30\""},
      {"duck", "12345678901234567890", Kind::kText, "\"12345678901234567890\""},
      {"cql", "123e4567-e89b-12d3-a456-426614174000", Kind::kUUID,
       "\"123e4567-e89b-12d3-a456-426614174000\""},
      {"cql", "{123E4567E89B12D3A456426614174000}", Kind::kUUID,
       "\"123e4567-e89b-12d3-a456-426614174000\""},
      {"duck", "123e4567-e89b-12d3-a456-426614174000", Kind::kText,
       "\"123e4567-e89b-12d3-a456-426614174000\""},
  };
  for (const auto& c : cases) {
    // The input is a JSON string in every row, so the kind comes from reading the text and not
    // from the JSON type.
    BindValue v = CoerceBindValue(ByName(c.member), json::Value(c.text));
    EXPECT_EQ(v.kind, c.kind) << c.text;
    // dump() puts quotes around texts, which keeps the number 7 apart from a text "7".
    EXPECT_EQ(v.ToJSON().dump(), c.shown) << c.text;
  }
}

// Empty pieces survive the split, even the single one of an empty text, so a caller that wants
// items must drop them itself. Quotes shield a comma and stay on the piece.
TEST(SplitCSV, KeepsEmptyPiecesAndQuotes) {
  EXPECT_EQ(SplitCSV("a,b,"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(SplitCSV(""), (std::vector<std::string>{""}));
  EXPECT_EQ(SplitCSV("'a,b',c"), (std::vector<std::string>{"'a,b'", "c"}));
  EXPECT_EQ(FirstWord("SELECT\t1"), "SELECT");
}

}  // namespace
}  // namespace orvane::jaspersql

/*
 * Runs field discovery against small SQLite files and checks each column's name, Java class and
 * the evidence behind it. The first test compares whole descriptions over a table of queries, the
 * second shows when rows are read and which error comes back, and the third covers how parameter
 * defaults become sample values. The first two share a fixture whose rows are chosen to contradict
 * the declared types, overflow when evaluated, or lie beyond the sample.
 */
#include <gtest/gtest.h>

#include "base/test_files.h"
#include "model/bands.h"
#include "provider/sqlite/sqlite.h"
#include "provider/sqlite/testdb.h"

namespace orvane::provider::sqlite {
namespace {

using testdb::Conn;

// Each odd value serves a case: text in the INTEGER column id shows that declarations win, the
// smallest 64-bit integer in m makes abs() fail, and u holds 256 integers before its decimal and
// its text.
struct SampleFile {
  SampleFile() {
    testdb::Make(path, R"sql(
      CREATE TABLE t (id INTEGER, big BIGINT, m INTEGER, label TEXT);
      INSERT INTO t VALUES ('not a number', 1, -9223372036854775808, 'x'), (2, 2, 1, 'y');
      CREATE TABLE u (x);
      WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 256)
        INSERT INTO u SELECT x FROM c;
      INSERT INTO u VALUES (2.5), ('text');
    )sql");
  }
  // Must stay ahead of path, whose initialiser uses it; members are initialised in declaration
  // order, and both before the constructor body runs.
  testfiles::TempDir dir;
  std::string path = dir / "sample.db";
};

TEST(SQLiteDiscovery, DeclaredTypesFirstThenSampledValues) {
  SampleFile f;
  struct Case {
    std::string sql;
    ParamValues values;
    // The evidence prints as its number: 1 for a declared type, 2 for sampled values, 0 for none.
    std::vector<std::string> want;  // "name class evidence" per column
  } cases[] = {
      {"SELECT id, big, label FROM t",
       {},
       {"id java.lang.Long 1", "big java.lang.Long 1", "label java.lang.String 1"}},
      {"SELECT column1 AS v FROM (VALUES (3), (4000000000))", {}, {"v java.lang.Long 2"}},
      // Small integers too: the rows past the sample may not be.
      {"SELECT column1 AS v FROM (VALUES (3), (4))", {}, {"v java.lang.Long 2"}},
      {"SELECT column1 AS v FROM (VALUES (3), (2.5))", {}, {"v java.lang.Double 2"}},
      {"SELECT column1 AS v FROM (VALUES (3), ('x'))", {}, {"v java.lang.String 2"}},
      {"SELECT column1 AS v FROM (VALUES (X'00'), (X'01'))", {}, {"v [B 2"}},
      {"SELECT column1 AS v FROM (VALUES (X'00'), (1))", {}, {"v java.lang.String 2"}},
      {"SELECT NULL AS v, count(*) AS n FROM t WHERE 0",
       {},
       {"v java.lang.String 0", "n java.lang.Long 2"}},
      // Rows past the 256th (a decimal and a text here) never count.
      {"SELECT x FROM u", {}, {"x java.lang.Long 2"}},
      {"SELECT :who AS who, $P{n} + 0 AS n FROM t;",
       {{"who", "O'Brien"}, {"n", 4000000000}},
       {"who java.lang.String 2", "n java.lang.Long 2"}},
      {"SELECT id -- with a comment", {}, {}},
  };
  for (const auto& c : cases) {
    auto got = DiscoverSQLFields(c.sql, c.values, Conn(f.path));
    // An empty want marks the query that must fail. Its closing comment must not hide the
    // wrapper's parenthesis, or the message would be a syntax error and not the missing column.
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.sql;
      EXPECT_EQ(got.error().message(), "Query error: no such column: id") << c.sql;
      continue;
    }
    ASSERT_TRUE(got) << c.sql << ": " << got.error().message();
    std::vector<std::string> described;
    for (const auto& field : *got) {
      described.push_back(field.field.name + " " + field.field.class_ + " " +
                          std::to_string(field.evidence));
      EXPECT_EQ(field.Conclusive(), field.evidence != kNoEvidence);
    }
    EXPECT_EQ(described, c.want) << c.sql;
  }
}

TEST(SQLiteDiscovery, SamplesOnlyWhenATypeIsMissing) {
  SampleFile f;
  // abs() of the smallest integer fails once a row is read; the zero-row shape reads none.
  auto declared = DiscoverSQLFields("SELECT id FROM t WHERE abs(m) > 0", {}, Conn(f.path));
  ASSERT_TRUE(declared) << declared.error().message();
  ASSERT_EQ(declared->size(), 1u);
  EXPECT_EQ((*declared)[0].field.dataType, model::DataTypeFromJavaClass("java.lang.Long"));

  // id + 0 has no declared type, so rows are sampled; abs(-9223372036854775808) would be
  // 9223372036854775808, one more than a 64-bit integer holds.
  auto sampled = DiscoverSQLFields("SELECT id, id + 0 AS e FROM t WHERE abs(m) > 0", {}, Conn(f.path));
  ASSERT_FALSE(sampled);
  // A statement refused up front is a query error; a failure while reading rows is the engine's.
  EXPECT_EQ(sampled.error().message(), "integer overflow");

  auto again = DiscoverSQLFields("SELECT id FROM t WHERE abs(m) > 0", {}, Conn(f.path));
  ASSERT_TRUE(again);
  // Ids are made anew on each run, so the same column of the same query gets a different one.
  EXPECT_NE((*again)[0].field.id, (*declared)[0].field.id);
  EXPECT_FALSE((*again)[0].field.id.empty());

  // A blank SQL opens nothing.
  auto blank = FieldsFromSQL("  ", {}, Conn(f.dir / "missing.db"));
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());
  // The same absent path with real SQL does fail, which proves that the blank query never tried to
  // open it.
  auto missing = FieldsFromSQL("SELECT 1", {}, Conn(f.dir / "missing.db"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "SQLite database not found");
  // One query mixes both sources: label has a declared type, while the class of r comes from its
  // value.
  auto fields = FieldsFromSQL("SELECT label, 1.5 AS r FROM t", {}, Conn(f.path));
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[1].class_, "java.lang.Double");
  EXPECT_EQ((*fields)[1].dataType, model::DataTypeFromJavaClass("java.lang.Double"));
}

TEST(SQLiteDiscovery, SampleParametersFromDefaults) {
  auto param = [](std::string name, std::string type, std::string def,
                  std::string selection = "") {
    model::Parameter p;
    p.name = std::move(name);
    p.type = std::move(type);
    p.defaultValue = std::move(def);
    p.selection = std::move(selection);
    return p;
  };
  std::vector<model::Parameter> params = {param("n", "Integer", "7"), param("t", "Text", ""),
                                          param("b", "Boolean", "true"),
                                          param("d", "Decimal", "")};
  // The key " d " still reaches parameter d, and its text becomes a number. The empty default of t
  // is kept as an empty text.
  ParamValues got = ExpressionSampleParams(params, {{" d ", std::string("2.5")}});
  EXPECT_EQ(got, (ParamValues{{"n", 7}, {"t", ""}, {"b", true}, {"d", 2.5}}));
  // Unlike an empty Text default, an empty Decimal default yields no entry at all.
  EXPECT_TRUE(ExpressionSampleParams({param("d", "Decimal", "")}, {}).empty());
}

}  // namespace
}  // namespace orvane::provider::sqlite

/*
 * Compares what the SQL helpers return with exact expected text or a yes/no answer. The early
 * groups cover trimming the closing semicolon and attaching a row limit, the middle ones cover
 * which statements are refused and why, and the last ones cover scanning and quoting rules that
 * differ between engines. Trimming comes first because the limit functions rely on it: they check
 * the statement, trim it, and only then put text around it. Table-driven groups print the input
 * when a case fails, so a mismatch can be found without a debugger.
 */
#include <gtest/gtest.h>

#include "sqldialect/dialect.h"
#include "sqldialect/scan.h"

namespace orvane::sqldialect {
namespace {

// The text, or "error: " and the message.
std::string Got(const Result<std::string>& r) {
  // Folding both outcomes into one string lets a single comparison cover success and failure, and
  // an unexpected error shows its message in the test output.
  return r ? *r : "error: " + r.error().message();
}

// A semicolon is cut only when nothing but space and comments follows it, and the search then
// repeats. "SELECT 1; ;  " loses the second semicolon, then the first, then the blanks. "SELECT 1;
// x" keeps its semicolon because code follows. Dollar tags are case-sensitive, so $Tag$ is not
// closed by $tag$ and the last semicolon there still belongs to the literal. An unclosed quote
// likewise runs to the end, while an unclosed square bracket is read as plain code.
TEST(TrimTrailingSemicolonTest, Cases) {
  struct Case {
    const char* sql;
    const char* want;
  } cases[] = {
      {"SELECT 1;\n", "SELECT 1"},
      {"SELECT 1; ;  ", "SELECT 1"},
      {"SELECT 1; -- done", "SELECT 1"},
      {"SELECT 1; /* note */", "SELECT 1"},
      {"SELECT 1; /* open", "SELECT 1"},
      {"SELECT 1; SELECT 2  \n", "SELECT 1; SELECT 2"},
      {"SELECT 1 -- done  ", "SELECT 1 -- done"},
      {"SELECT 'a;''b;'", "SELECT 'a;''b;'"},
      {"SELECT 'a;''b;';", "SELECT 'a;''b;'"},
      {"SELECT \"x;\"\"y\";", "SELECT \"x;\"\"y\""},
      {"SELECT `x;``y`;", "SELECT `x;``y`"},
      {"SELECT [x;y];", "SELECT [x;y]"},
      {"SELECT $$a;b$$;", "SELECT $$a;b$$"},
      {"SELECT $fn$ a; $$ ; $fn$;", "SELECT $fn$ a; $$ ; $fn$"},
      {"SELECT $Tag$ a; $tag$ ;", "SELECT $Tag$ a; $tag$ ;"},
      {"SELECT [x; 1;", "SELECT [x; 1"},
      {"SELECT 'open; 1;", "SELECT 'open; 1;"},
      {"SELECT $1;", "SELECT $1"},
      {"SELECT $ 1;", "SELECT $ 1"},
      {"", ""},
      {"  \n ", ""},
      {"  SELECT 1 ;", "  SELECT 1"},
      {"SELECT 1 /* ; */ ;", "SELECT 1 /* ; */"},
      {"SELECT 1; -- a\n-- b\n", "SELECT 1"},
      {"SELECT 1; x", "SELECT 1; x"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimTrailingSemicolon(c.sql), c.want) << c.sql;
}

TEST(WrapLimitTest, Forms) {
  const Dialect& pg = ForProvider("postgis");
  EXPECT_EQ(Got(WrapLimit("SELECT 1;", 5)), "SELECT * FROM (SELECT 1) AS _orvane_preview LIMIT 5");
  EXPECT_EQ(Got(AppendLimit("SELECT 1;", 3)), "SELECT 1 LIMIT 3");
  // With no dialect the id is empty, so no engine branch matches and the LIMIT form is used.
  EXPECT_EQ(Got(WrapLimitDialect(nullptr, "SELECT 1", 5)),
            "SELECT * FROM (SELECT 1) AS _orvane_preview LIMIT 5");
  // PostGIS has no branch of its own either, so its result must equal the plain wrapper's.
  EXPECT_EQ(Got(WrapLimitDialect(&pg, "SELECT 1", 5)), Got(WrapLimit("SELECT 1", 5)));
  // Oracle takes no AS before a table alias, and an unquoted name there must start with a letter,
  // hence the alias without a leading underscore.
  EXPECT_EQ(Got(WrapLimitDialect(&ForProvider("oracle"), "SELECT 1 FROM dual;", 3)),
            "SELECT * FROM (SELECT 1 FROM dual) orvane_preview FETCH NEXT 3 ROWS ONLY");
  // Zero is a valid limit, since only negative values are refused. TOP stands before the select
  // list, so here the number comes ahead of the inner query.
  EXPECT_EQ(Got(WrapLimitDialect(&ForProvider("sqlserver"), "SELECT 1", 0)),
            "SELECT TOP 0 * FROM (SELECT 1) AS orvane_preview");
  EXPECT_EQ(Got(WrapLimitDialect(&ForProvider("db2"), "SELECT 1", 2)),
            "SELECT * FROM (SELECT 1) AS orvane_preview FETCH FIRST 2 ROWS ONLY");
  EXPECT_EQ(Got(WrapLimitDialect(&ForProvider("mysql"), "SELECT 1", 2)),
            "SELECT * FROM (SELECT 1) AS _orvane_preview LIMIT 2");
  // ROWNUM is tested in the outer query, so any ordering inside the parentheses is done before
  // rows are counted.
  EXPECT_EQ(Got(WrapLimitRownum("SELECT 1 FROM dual", 1)),
            "SELECT * FROM (SELECT 1 FROM dual) orvane_preview WHERE ROWNUM <= 1");
}

// A statement ending in a line comment must not swallow the wrapper's tail.
TEST(WrapLimitTest, TrailingLineCommentEndsWithLineFeed) {
  const Dialect* mysql = &ForProvider("mysql");
  EXPECT_EQ(Got(WrapLimit("SELECT * FROM t -- done", 5)),
            "SELECT * FROM (SELECT * FROM t -- done\n) AS _orvane_preview LIMIT 5");
  // Trailing blanks are trimmed before the line feed is added, so the feed directly follows
  // "done".
  EXPECT_EQ(Got(AppendLimit("SELECT * FROM t -- done  ", 5)), "SELECT * FROM t -- done\n LIMIT 5");
  EXPECT_EQ(Got(WrapLimitDialect(&ForProvider("sqlserver"), "SELECT * FROM t -- x", 5)),
            "SELECT TOP 5 * FROM (SELECT * FROM t -- x\n) AS orvane_preview");
  EXPECT_EQ(Got(WrapLimitRownum("SELECT * FROM t --x", 5)),
            "SELECT * FROM (SELECT * FROM t --x\n) orvane_preview WHERE ROWNUM <= 5");
  // The number sign starts a comment only under the MySQL dialect, so the dialect has to reach the
  // comment check for the line feed to appear.
  EXPECT_EQ(Got(WrapLimitDialect(mysql, "SELECT * FROM t # done", 5)),
            "SELECT * FROM (SELECT * FROM t # done\n) AS _orvane_preview LIMIT 5");
  EXPECT_EQ(Got(AppendLimit("SELECT * FROM t # done", 5, mysql)),
            "SELECT * FROM t # done\n LIMIT 5");
  // Here the semicolon precedes the comment, so both are cut together and no line feed is needed.
  EXPECT_EQ(Got(AppendLimit("SELECT * FROM t; # done", 5, mysql)), "SELECT * FROM t LIMIT 5");
  // "#" is an operator outside MySQL, and dashes inside literals are no comment.
  EXPECT_EQ(Got(WrapLimit("SELECT 1 # 2", 5)),
            "SELECT * FROM (SELECT 1 # 2) AS _orvane_preview LIMIT 5");
  EXPECT_EQ(Got(WrapLimit("SELECT '--'", 5)),
            "SELECT * FROM (SELECT '--') AS _orvane_preview LIMIT 5");
  // The comment is already closed by the line feed inside the text and the statement ends in code,
  // so nothing is added.
  EXPECT_EQ(Got(WrapLimit("SELECT 1 -- a\nFROM t", 5)),
            "SELECT * FROM (SELECT 1 -- a\nFROM t) AS _orvane_preview LIMIT 5");
  EXPECT_EQ(Got(WrapLimit("SELECT * FROM t; -- done", 5)),
            "SELECT * FROM (SELECT * FROM t) AS _orvane_preview LIMIT 5");
}

// Only one query can be limited: anything else would run with the limit attached.
TEST(WrapLimitTest, RefusesWhatIsNotOneQuery) {
  const Dialect* pg = &ForProvider("postgis");
  const Dialect* mysql = &ForProvider("mysql");
  // The messages are matched in full because they tell apart the reasons for refusal. Unclosed
  // text is tested before the leading word, so an open comment after a valid SELECT reports kOpen.
  const std::string kNotOne = "error: the SQL must be one SELECT or WITH statement";
  const std::string kOpen = "error: the SQL has an unclosed comment, literal or quoted name";
  struct Case {
    const Dialect* dialect;
    const char* sql;
    // Empty when the statement must be accepted.
    std::string want;
  } cases[] = {
      {nullptr, "DELETE FROM t", kNotOne},
      {mysql, "UPDATE t SET a = 1", kNotOne},
      {nullptr, "SELECT 1; DELETE FROM t", kNotOne},
      {nullptr, "SELECT * FROM t /* open", kOpen},
      {nullptr, "SELECT 'open", kOpen},
      {pg, "SELECT * FROM t /* a /* b */ still open", kOpen},
      {pg, "SELECT E'it\\'s", kOpen},
      {mysql, "SELECT 'it\\'s", kOpen},
      {pg, "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", kNotOne},
      {pg, "WITH x AS (SELECT 1) DELETE FROM t", kNotOne},
      {mysql, "/*!50000 DELETE FROM t */", kNotOne},
      {nullptr, "", kNotOne},
      // Queries pass, in every spelling.
      {pg, "(SELECT 1)", ""},
      {pg, "with recursive r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT * FROM r", ""},
      {pg, "WITH a AS MATERIALIZED (SELECT 1), b AS (VALUES (2)) SELECT * FROM a, b", ""},
      {mysql, "SELECT 'it\\'s'", ""},
      {pg, "SELECT E'it\\'s'", ""},
  };
  for (const auto& c : cases) {
    auto got = CheckSingleQuery(c.sql, c.dialect);
    EXPECT_EQ(got ? "" : "error: " + got.error().message(), c.want) << c.sql;
  }
  EXPECT_EQ(Got(AppendLimit("DELETE FROM t", 3)), kNotOne);
  // The statement itself is valid, so this error can only come from the limit.
  EXPECT_EQ(Got(WrapLimitDialect(nullptr, "SELECT 1", -1)),
            "error: row limit must not be negative");
  EXPECT_EQ(Got(AppendLimit("SELECT * FROM t /* x", 3)), kOpen);
}

// A recursive query's SEARCH and CYCLE clauses list columns with commas that do not end the
// WITH part; the part after them is still checked.
TEST(ReturnsRowsTest, SearchAndCycleClauses) {
  const Dialect* pg = &ForProvider("postgis");
  // Shared start of the cases: a three-column recursive part whose body is closed, so the text
  // added to it begins exactly where SEARCH or CYCLE may stand.
  const std::string r =
      "WITH RECURSIVE t (a, b, c) AS (SELECT 1, 2, 3 UNION ALL SELECT a + 1, b, c FROM t "
      "WHERE a < 5) ";
  struct Case {
    std::string sql;
    // False covers both a malformed clause and a well-formed one that leads to something other
    // than a query. "CYCLE a, b SET m SELECT" fails because USING is missing, and "USING p, d AS
    // (DELETE" fails because the comma after p starts another WITH part whose body is no query.
    bool rows;
  } cases[] = {
      {r + "SEARCH DEPTH FIRST BY a SET ord SELECT * FROM t", true},
      {r + "SEARCH DEPTH FIRST BY a, b SET ord SELECT * FROM t ORDER BY ord", true},
      {r + "search breadth first by a, \"b\", c set ord select * from t", true},
      {r + "CYCLE a, b SET is_cycle USING path SELECT * FROM t", true},
      {r + "CYCLE a SET is_cycle TO true DEFAULT false USING path SELECT * FROM t", true},
      {r + "CYCLE a, b, c SET mark TO 'Y' DEFAULT 'N' USING path SELECT * FROM t", true},
      {r + "CYCLE a SET mark TO -1 DEFAULT 0 USING path SELECT * FROM t", true},
      {r + "SEARCH DEPTH FIRST BY a, b SET ord CYCLE b, c SET m USING p, u AS (SELECT 1) "
           "SELECT * FROM t, u",
       true},
      {"(" + r + "CYCLE a, b SET m USING p SELECT * FROM t)", true},
      // What follows the clauses is still read as before.
      {r + "CYCLE a, b SET m USING p, d AS (DELETE FROM x RETURNING *) SELECT * FROM d", false},
      {r + "SEARCH DEPTH FIRST BY a, b SET ord DELETE FROM x", false},
      {r + "CYCLE a, b SET m USING p UPDATE x SET y = 1", false},
      // Malformed clauses.
      {r + "SEARCH DEPTH FIRST BY a, b SELECT * FROM t", false},
      {r + "SEARCH FIRST BY a SET ord SELECT * FROM t", false},
      {r + "CYCLE a, b SET m TO true USING p SELECT * FROM t", false},
      {r + "CYCLE a, b SET m SELECT * FROM t", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReturnsRows(c.sql, pg), c.rows) << c.sql;
    // Both functions send a WITH statement through the same check, so they must agree here. They
    // need not agree elsewhere: VALUES returns rows but is refused as a statement to limit.
    EXPECT_EQ(static_cast<bool>(CheckSingleQuery(c.sql, pg)), c.rows) << c.sql;
  }
  EXPECT_EQ(Got(WrapLimit(r + "CYCLE a, b SET m USING p SELECT a FROM t", 6, pg)),
            "SELECT * FROM (" + r + "CYCLE a, b SET m USING p SELECT a FROM t) AS _orvane_preview LIMIT 6");
}

// Each dialect's own comments and quotes.
TEST(ScanSQLTest, DialectRules) {
  struct Case {
    const char* provider;
    const char* sql;
    // The expected text shows where the scanner saw code. In PostgreSQL a plain 'a\' is a complete
    // literal, so the quote after the semicolon opens a new one that hides the final semicolon and
    // nothing is cut. In MySQL the backslash escapes the quote, so the literal ends later and the
    // final semicolon goes. "5--1;" loses its semicolon because MySQL needs a space after the
    // dashes to start a comment.
    const char* trimmed;
  } cases[] = {
      {"mysql", "SELECT 'a\\';' ;", "SELECT 'a\\';'"},
      {"mysql", "SELECT \"a\\\";\" ;", "SELECT \"a\\\";\""},
      {"mysql", "SELECT 1; # done", "SELECT 1"},
      {"mysql", "SELECT 5--1;", "SELECT 5--1"},
      {"postgis", "SELECT E'a\\';' ;", "SELECT E'a\\';'"},
      {"postgis", "SELECT 'a\\';' ;", "SELECT 'a\\';' ;"},
      {"postgis", "SELECT 1 /* a /* b */ ; */;", "SELECT 1 /* a /* b */ ; */"},
      {"postgis", "SELECT a$b$c; SELECT $b$;", "SELECT a$b$c; SELECT $b$;"},
      {"sqlite", "SELECT $a; SELECT $a;", "SELECT $a; SELECT $a"},
      {"oracle", "SELECT q'[it's;]' FROM dual;", "SELECT q'[it's;]' FROM dual"},
      {"snowflake", "SELECT 1; // done", "SELECT 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimTrailingSemicolon(c.sql, &ForProvider(c.provider)), c.trimmed)
        << c.provider << ": " << c.sql;
  }
}

TEST(TextLiteralTest, EngineRules) {
  struct Case {
    const char* provider;
    const char* text;
    // Whether the server treats a backslash as an escape, or empty when that is unknown. When
    // unknown, PostGIS switches to the E'' form and MySQL to hexadecimal, where 5C27 is a
    // backslash and a quote, so the result reads the same in either mode. Text without a backslash
    // needs neither form.
    std::optional<bool> backslash;
    std::string want;
  } cases[] = {
      {"postgis", "O'Brien", std::nullopt, "'O''Brien'"},
      {"postgis", "\\' OR 1=1 --", std::nullopt, "E'\\\\'' OR 1=1 --'"},
      {"postgis", "a\\b", false, "'a\\b'"},
      {"mysql", "O'Brien", std::nullopt, "'O''Brien'"},
      {"mysql", "a\\'", true, "'a\\\\'''"},
      {"mysql", "a\\'", false, "'a\\'''"},
      {"mysql", "\\'", std::nullopt, "_utf8mb4 X'5C27'"},
      {"sqlite", "a\\'b", std::nullopt, "'a\\''b'"},
      {"snowflake", "a\\'b", std::nullopt, "'a\\\\''b'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Got(TextLiteral(&ForProvider(c.provider), c.text, c.backslash)), c.want)
        << c.provider << ": " << c.text;
  }
  // The length is given explicitly because a plain C string would end at the NUL, which is also
  // why this case is not in the table.
  EXPECT_EQ(Got(TextLiteral(nullptr, std::string_view("a\0b", 3))),
            "error: text value \"a\\x00b\" holds a NUL character, which SQL text cannot carry");
}

}  // namespace
}  // namespace orvane::sqldialect

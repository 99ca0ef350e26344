#include <gtest/gtest.h>

#include "sqldialect/dialect.h"

namespace orvane::sqldialect {
namespace {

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
  EXPECT_EQ(WrapLimit("SELECT 1;", 5), "SELECT * FROM (SELECT 1) AS _orvane_preview LIMIT 5");
  EXPECT_EQ(AppendLimit("SELECT 1;", -3), "SELECT 1 LIMIT -3");
  EXPECT_EQ(WrapLimitDialect(nullptr, "SELECT 1", 5),
            "SELECT * FROM (SELECT 1) AS _orvane_preview LIMIT 5");
  EXPECT_EQ(WrapLimitDialect(&pg, "SELECT 1", 5), WrapLimit("SELECT 1", 5));
  EXPECT_EQ(WrapLimitDialect(&ForProvider("oracle"), "SELECT 1 FROM dual;", 3),
            "SELECT * FROM (SELECT 1 FROM dual) orvane_preview FETCH NEXT 3 ROWS ONLY");
  EXPECT_EQ(WrapLimitDialect(&ForProvider("sqlserver"), "SELECT 1", 0),
            "SELECT TOP 0 * FROM (SELECT 1) AS orvane_preview");
  EXPECT_EQ(WrapLimitDialect(&ForProvider("db2"), "SELECT 1", 2),
            "SELECT * FROM (SELECT 1) AS orvane_preview FETCH FIRST 2 ROWS ONLY");
  EXPECT_EQ(WrapLimitDialect(&ForProvider("mysql"), "SELECT 1", 2),
            "SELECT * FROM (SELECT 1) AS _orvane_preview LIMIT 2");
  EXPECT_EQ(WrapLimitRownum("SELECT 1 FROM dual", 1),
            "SELECT * FROM (SELECT 1 FROM dual) orvane_preview WHERE ROWNUM <= 1");
}

// A statement ending in a line comment must not swallow the wrapper's tail.
TEST(WrapLimitTest, TrailingLineCommentEndsWithLineFeed) {
  EXPECT_EQ(WrapLimit("SELECT * FROM t -- done", 5),
            "SELECT * FROM (SELECT * FROM t -- done\n) AS _orvane_preview LIMIT 5");
  EXPECT_EQ(AppendLimit("SELECT * FROM t -- done  ", 5), "SELECT * FROM t -- done\n LIMIT 5");
  EXPECT_EQ(WrapLimitDialect(&ForProvider("sqlserver"), "SELECT * FROM t -- x", 5),
            "SELECT TOP 5 * FROM (SELECT * FROM t -- x\n) AS orvane_preview");
  EXPECT_EQ(WrapLimitRownum("SELECT * FROM t --x", 5),
            "SELECT * FROM (SELECT * FROM t --x\n) orvane_preview WHERE ROWNUM <= 5");
  EXPECT_EQ(WrapLimitDialect(&ForProvider("mysql"), "SELECT * FROM t # done", 5),
            "SELECT * FROM (SELECT * FROM t # done\n) AS _orvane_preview LIMIT 5");
  // "#" is an operator outside MySQL, and dashes inside literals are no comment.
  EXPECT_EQ(WrapLimit("SELECT 1 # 2", 5),
            "SELECT * FROM (SELECT 1 # 2) AS _orvane_preview LIMIT 5");
  EXPECT_EQ(WrapLimit("SELECT '--'", 5), "SELECT * FROM (SELECT '--') AS _orvane_preview LIMIT 5");
  EXPECT_EQ(WrapLimit("SELECT 1 -- a\nFROM t", 5),
            "SELECT * FROM (SELECT 1 -- a\nFROM t) AS _orvane_preview LIMIT 5");
  EXPECT_EQ(WrapLimit("SELECT * FROM t; -- done", 5),
            "SELECT * FROM (SELECT * FROM t) AS _orvane_preview LIMIT 5");
}

}  // namespace
}  // namespace orvane::sqldialect

/*
 * Checks how data-file tables are marked on a connection and how a blank manual text becomes a
 * SELECT. The definitions are built by hand and the SQL compared as exact text, so quoting and
 * line breaks count. No engine runs here.
 */
#include "provider/duckdb/compile.h"

#include <gtest/gtest.h>

namespace orvane::provider::duckdb {
namespace {

// The id is copied before the name is moved; the other way round it would read a moved-from
// string.
model::QueryTable Table(std::string name, std::string alias = "") {
  model::QueryTable t;
  t.id = name;
  t.name = std::move(name);
  t.alias = std::move(alias);
  return t;
}

TEST(DuckDBCompile, EnrichExternalTables) {
  ConnectionConfig files;
  files.provider = "duckdb";
  files.options["files"] =
      R"([{"alias":"sales","source":"https://h/s.parquet","format":"parquet"},
          {"alias":"people","source":"https://h/p.csv"}])";
  model::QueryDefinition q;
  // No file is called x, so this table is found through its alias.
  auto byAlias = Table("x", "people");
  auto keptFormat = Table("PEOPLE");
  // A format already set must survive, while the empty alias is still filled in.
  keptFormat.format = "csv";
  q.tables = {Table("SALES"), byAlias, keptFormat, Table("other")};

  auto out = EnrichExternalTables(q, files);
  // Rows follow the order of q.tables. The second format is "auto" because the people entry states
  // none, and the last table matches no file and stays bare.
  struct Want {
    std::string objectType, source, format, alias;
  } want[] = {
      {"EXTERNAL_FILE", "https://h/s.parquet", "parquet", "sales"},
      {"EXTERNAL_FILE", "https://h/p.csv", "auto", "people"},
      {"EXTERNAL_FILE", "https://h/p.csv", "csv", "people"},
      {"", "", "", ""},
  };
  ASSERT_EQ(out.tables.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out.tables[i].objectType, want[i].objectType) << i;
    EXPECT_EQ(out.tables[i].source, want[i].source) << i;
    EXPECT_EQ(out.tables[i].format, want[i].format) << i;
    EXPECT_EQ(out.tables[i].alias, want[i].alias) << i;
  }

  // The same files with a database path and no mode word resolve to database mode, so the query
  // comes back unchanged.
  ConnectionConfig database = files;
  database.database = "/x/a.duckdb";
  auto same = EnrichExternalTables(q, database);
  EXPECT_EQ(same.tables[0].objectType, "");
  EXPECT_EQ(same.tables[0].source, "");
}

TEST(DuckDBCompile, CompileManualSQL) {
  auto file = Table("sales 2024");
  // Lower case on purpose: the type is compared without regard to case.
  file.objectType = "external_file";
  file.source = "https://h/data/s.parquet";
  model::QueryDefinition q;
  q.mode = "visual";
  q.tables = {file, Table("other")};
  auto out = CompileManualSQL(q);
  EXPECT_EQ(out.mode, "sql");
  EXPECT_EQ(out.manualSql,
            "SELECT *\nFROM read_parquet('https://h/data/s.parquet') AS \"sales 2024\"");
  EXPECT_EQ(out.generatedSql, out.manualSql);

  // In the first case x is left out because its last flag is false, and the quote inside n"m is
  // doubled. In the second the file: source has no reader, so the plain name stays. In the third,
  // text that is not blank keeps its outer spaces.
  struct Case {
    std::string note;
    model::QueryTable first;
    std::vector<model::SelectField> select;
    std::string manual, want;
  } cases[] = {
      {"plain table, selected columns only", Table("t"),
       {{"1", "t", "id", "", "", true}, {"2", "t", "x", "", "", false}, {"3", "o", "n\"m", "", "", true}},
       "", "SELECT \"id\", \"n\"\"m\"\nFROM \"t\""},
      {"a source no reader takes keeps the quoted name",
       [] {
         auto t = Table("bad");
         t.objectType = "EXTERNAL_FILE";
         t.source = "file:///etc/passwd";
         return t;
       }(),
       {}, "", "SELECT *\nFROM \"bad\""},
      {"manual text stays untrimmed", Table("t"), {}, " SELECT 1 ", " SELECT 1 "},
  };
  for (const auto& c : cases) {
    model::QueryDefinition in;
    in.tables = {c.first};
    in.select = c.select;
    in.manualSql = c.manual;
    auto o = CompileManualSQL(in);
    EXPECT_EQ(o.manualSql, c.want) << c.note;
    EXPECT_EQ(o.generatedSql, c.want) << c.note;
  }
  // With no table to select from the text stays empty, yet the mode still becomes "sql".
  auto none = CompileManualSQL(model::QueryDefinition{});
  EXPECT_EQ(none.mode, "sql");
  EXPECT_EQ(none.manualSql, "");
  EXPECT_EQ(none.generatedSql, "");
}

}  // namespace
}  // namespace orvane::provider::duckdb

/*
 * Checks the data-file rules from option text to SQL: which mode a connection is in, how entries
 * are read and written back, which alias and format a source gets, and what the reader call or
 * error message says. The tests work on strings alone and open no address, so hosts such as h need
 * not exist. Messages are compared in full, including how an address is shortened in them.
 */
#include "provider/duckdb/files.h"

#include <gtest/gtest.h>

namespace orvane::provider::duckdb {
namespace {

ConnectionConfig WithOptions(std::map<std::string, std::string> options,
                             std::string database = "") {
  ConnectionConfig c;
  c.provider = "duckdb";
  c.database = std::move(database);
  c.options = std::move(options);
  return c;
}

const char* kOneEntry = R"([{"alias":"sales","source":"https://h/s.parquet"}])";

TEST(DuckDBModeTest, ConnectionMode) {
  // The mode word is enough without a file: the next check shows that this connection has no
  // entries.
  EXPECT_EQ(ConnectionMode(WithOptions({{"mode", " Data_Files "}})), "files");
  EXPECT_TRUE(FileEntries(WithOptions({{"mode", " Data_Files "}})).empty());
  // The option says database, but a file is listed and the database path is blank, so files wins.
  // Adding the path a.db below turns the result round.
  EXPECT_EQ(ConnectionMode(WithOptions({{"mode", "database"}, {"files", kOneEntry}})), "files");
  EXPECT_EQ(ConnectionMode(WithOptions({{"mode", "database"}, {"files", kOneEntry}}, "a.db")),
            "database");
  EXPECT_EQ(ConnectionMode(WithOptions({})), "database");
  EXPECT_EQ(DatabasePath(WithOptions({}, "  /x/a.db ")), "/x/a.db");
}

TEST(DuckDBFilesTest, FileAliasesAsSourceList) {
  // The text is not JSON, so it is split at semicolons and the blank middle piece is dropped. The
  // query ?sig=1 stays in the source but does not reach the alias.
  auto entries = FileEntries(WithOptions(
      {{"fileAliases", " https://h/x/Sales 2024.csv ;  ; https://h/y/data.parquet?sig=1 "}}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].alias, "Sales_2024");
  EXPECT_EQ(entries[0].source, "https://h/x/Sales 2024.csv");
  EXPECT_EQ(entries[0].format, "auto");
  EXPECT_EQ(entries[1].alias, "data");
  EXPECT_EQ(entries[1].source, "https://h/y/data.parquet?sig=1");
  EXPECT_EQ(LogicalFileNames(WithOptions({{"fileAliases", "https://h/a.csv;https://h/b.json"}})),
            (std::vector<std::string>{"a", "b"}));
}

TEST(DuckDBFilesTest, NormalisesEntries) {
  // The second entry has an alias but no address and is dropped, leaving two. The first takes its
  // source from path and its alias b from the file name.
  auto entries = FileEntries(WithOptions(
      {{"files", R"([{"alias":"","path":"  https://h/a/b.json.gz  "},{"alias":"x"},)"
                 R"({"alias":" 2024 sales ","source":"https://h/q","format":" NDJSON "}])"}}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].alias, "b");
  EXPECT_EQ(entries[0].source, "https://h/a/b.json.gz");
  EXPECT_EQ(entries[0].path, "");
  EXPECT_EQ(entries[0].format, "auto");
  EXPECT_EQ(entries[1].alias, "_2024_sales");
  EXPECT_EQ(entries[1].format, "json");
  // Encoding what was just read changes nothing in it, and the empty path is left out of the JSON.
  EXPECT_EQ(EncodeFileEntries(entries),
            R"([{"alias":"b","source":"https://h/a/b.json.gz","format":"auto"},)"
            R"({"alias":"_2024_sales","source":"https://h/q","format":"json"}])");
  EXPECT_EQ(EncodeFileEntries({}), "[]");
  EXPECT_EQ(EncodeFileEntries({FileEntry{"a", "", "", "csv"}}), "[]");
}

TEST(DuckDBFilesTest, DefaultAliases) {
  // The trailing slash is ignored for an HTTP address but not for /tmp/x/, which therefore ends in
  // an empty name and gives "data". The percent-encoded case is decoded before it is sanitised:
  // each é turns into one underscore, giving _t_. A general extension is cut once, so a.b.c gives
  // a.b and then a_b.
  struct Case {
    const char* source;
    const char* want;
  } cases[] = {
      {"https://h/reports/", "reports"},
      {"https://h/", "data"},
      {"https://h/?q=1", "data"},
      {"https://example.com", "example"},
      {"C:\\data\\2023-Q1.CSV", "_2023_Q1"},
      {"https://h/a/", "a"},
      {"/tmp/x/", "data"},
      {"https://h/%C3%A9t%C3%A9.csv", "_t_"},
      {".hidden", "_hidden"},
      {"a.b.c", "a_b"},
  };
  for (const auto& c : cases) EXPECT_EQ(defaultAlias(c.source), c.want) << c.source;
}

TEST(DuckDBFilesTest, Formats) {
  EXPECT_EQ(NormalizeFormat(" NDJSON "), "json");
  // A word outside the known formats passes through in lower case; it is refused later, when a
  // reader is chosen.
  EXPECT_EQ(NormalizeFormat("Excel"), "excel");
  EXPECT_EQ(NormalizeFormat(""), "auto");
  // The .parquet inside the query must not count as the file's ending.
  EXPECT_EQ(*DetectFormatFromSource("https://h/f.CSV.GZ?x=.parquet"), "csv");
  EXPECT_EQ(*DetectFormatFromSource("https://h/f.parq#x"), "parquet");
  // The message must show neither u:p nor the query, only a mark that something was cut.
  auto bad = DetectFormatFromSource("https://u:p@h/f.xlsx?sig=1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "cannot auto-detect format from URL \"https://h/f.xlsx?\u2026\" — select Parquet, "
            "CSV, or JSON explicitly");
}

TEST(DuckDBFilesTest, ExternalFromRelation) {
  auto rel = ExternalFromRelation(FileEntry{"sales", "https://h/s.parquet", "", ""});
  ASSERT_TRUE(rel) << rel.error().message();
  EXPECT_EQ(*rel, "read_parquet('https://h/s.parquet') AS \"sales\"");

  // The alias goes in as given, with its quote doubled, because this path does not sanitise it.
  // The apostrophe in the source is doubled inside the literal.
  rel = ExternalFromRelation(FileEntry{"a\"b", "https://h/it's.csv", "", "auto"});
  ASSERT_TRUE(rel);
  EXPECT_EQ(*rel, "read_csv_auto('https://h/it''s.csv') AS \"a\"\"b\"");

  // Blank alias and format are both worked out from the source: events from the file name, the
  // JSON reader from .jsonl.
  rel = TableFunctionSQL("", "https://h/x/events.jsonl", "");
  ASSERT_TRUE(rel);
  EXPECT_EQ(*rel, "read_json_auto('https://h/x/events.jsonl') AS \"events\"");

  struct Bad {
    FileEntry entry;
    const char* message;
  } bad[] = {
      {{"a", "https://h/x.csv", "", "Excel"},
       "unsupported format \"Excel\" (use auto, parquet, csv, or json)"},
      {{"a", "file:///tmp/x.csv", "", ""},
       "Data Files requires an HTTP or HTTPS URL (local paths are not supported in this "
       "phase): file:///tmp/x.csv"},
      {{"a", "C:\\data\\x.csv", "", ""},
       "Data Files requires an HTTP or HTTPS URL (local paths are not supported in this "
       "phase): c:\\data\\x.csv"},
      {{"a", "https:///x.csv", "", ""}, "invalid remote source URL: https:///x.csv"},
      {{"a", "  ", "", ""}, "remote source URL is required"},
  };
  for (const auto& b : bad) {
    auto r = ExternalFromRelation(b.entry);
    ASSERT_FALSE(r) << b.entry.source;
    EXPECT_EQ(r.error().message(), b.message);
  }
}

TEST(DuckDBFilesTest, FindFileEntry) {
  // The two aliases differ only in case, so both match the wanted name and the first one listed is
  // returned.
  auto config = WithOptions({{"files", R"([{"alias":"Sales","source":"https://h/a.csv"},)"
                                       R"({"alias":"sales","source":"https://h/b.csv"}])"}});
  auto e = FindFileEntry("  SALES ", config);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->source, "https://h/a.csv");
  EXPECT_FALSE(FindFileEntry("other", config));
}

TEST(DuckDBFilesTest, RedactURL) {
  EXPECT_EQ(RedactURL("https://user:secret@h/p/f.csv?token=x"), "https://h/p/f.csv?\u2026");
  EXPECT_EQ(RedactURL("https://h/p/f.csv"), "https://h/p/f.csv");
  // Relative text has no scheme and is cut at the # directly.
  EXPECT_EQ(RedactURL("data/f.csv#frag"), "data/f.csv?\u2026");
  // The port is not a number, so the address does not parse, and the query still has to be
  // removed.
  EXPECT_EQ(RedactURL("https://h:bad/x?y"), "https://h:bad/x?\u2026");
  EXPECT_EQ(RedactURL("  "), "");
}

}  // namespace
}  // namespace orvane::provider::duckdb

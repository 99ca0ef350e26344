/*
 * Runs the CSV provider against real files in a temporary folder: which paths it opens or refuses,
 * what the catalogue calls answer, how tables are named, and what queries return under limits and
 * parameters. Many cases compare whole error texts, so a reworded message fails here. The helper
 * at builds the connection, and errorOf turns a result into text that a table of cases can hold.
 */
#include "provider/csv/csv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/test_files.h"

namespace orvane::provider::csv {
namespace {

using testfiles::TempDir;

// Each column has a job: region holds a quoted comma, amount mixes 120.50 with whole numbers and
// must become decimal, and day mixes plain dates with a date and time and must become datetime.
const char kSales[] =
    "id,region,amount,day\n"
    "1,\"North, East\",120.50,2024-01-05\n"
    "2,south,99,2024-01-06\n"
    "3,south,300,2024-01-07T10:00:00Z\n";

ConnectionConfig at(const std::string& path, std::map<std::string, std::string> options = {}) {
  ConnectionConfig c;
  c.provider = "csv";
  c.database = path;
  c.options = std::move(options);
  return c;
}

// Empty text stands for success, so one table can list both the refused and the accepted paths.
std::string errorOf(const Result<std::vector<SchemaInfo>>& r) {
  return r ? "" : r.error().message();
}

TEST(CSVProvider, OpeningTheFile) {
  TempDir dir;
  testfiles::WriteFile(dir / "sales.csv", kSales);
  // The link points at a good file in the same folder, so its refusal can only come from its being
  // a link.
  ASSERT_EQ(::symlink((dir / "sales.csv").c_str(), (dir / "link.csv").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder.csv").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);  // nobody writes: must not block
  // The folder x exists so that "x/../sales.csv" would really lead to a file; the ".." itself is
  // what must be refused.
  std::filesystem::create_directories(dir / "x");
  // A name that merely begins with two dots is no step to the parent folder and has to open.
  testfiles::WriteFile(dir / "..x.csv", kSales);
  struct Case {
    ConnectionConfig config;
    std::string error;
  };
  // An unavailable file is named by its last path part alone, or by resourceFile where that is
  // set. The colon delimiter appears twice: with a missing file the file is reported, with an
  // existing one the delimiter.
  const Case cases[] = {
      {at(dir / "x/../sales.csv"), "invalid resource path"},
      {at("C:\\reports\\..\\other.csv"), "invalid resource path"},
      {at(dir / "link.csv"), "invalid resource path"},
      {at(dir / "folder.csv"), "invalid resource path"},
      {at(dir / "pipe.csv"), "invalid resource path"},
      {at("/nowhere/exports/sales.csv"), "Resource unavailable: sales.csv"},
      {at("D:\\exports\\sales.csv"), "Resource unavailable: sales.csv"},
      {at("/nowhere/exports/sales.csv", {{"resourceFile", "data/sales.csv"}}),
       "Resource unavailable: data/sales.csv"},
      {at(""), "Resource unavailable: CSV file"},
      {at("/nowhere/x.csv", {{"delimiter", "colon"}}), "Resource unavailable: x.csv"},
      {at(dir / "sales.csv", {{"delimiter", "colon"}}),
       "unsupported CSV delimiter \"colon\" (use comma, tab, semicolon, pipe, or auto)"},
      {at(dir / "..x.csv"), ""},
      {at("  " + dir / "sales.csv" + " "), ""},
  };
  // ListSchemas is the probe for opening, since its answer is fixed and its errors come from
  // loading the file.
  Provider p;
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(p.ListSchemas(c.config)), c.error) << c.config.database;
  }
}

TEST(CSVProvider, Browsing) {
  TempDir dir;
  testfiles::WriteFile(dir / "sales.csv", kSales);
  // The upper-case extension must still select detection, which then has to find the semicolons.
  testfiles::WriteFile(dir / "report.TXT", "a;b;c\n1;2;3\n4;5;6\n");
  Provider p;
  auto test = p.TestConnection(at(dir / "sales.csv"));
  ASSERT_TRUE(test.has_value()) << test.error().message();
  EXPECT_EQ(test->message, "Read 4 columns from sales.csv");
  EXPECT_EQ(test->driver, "CSV collection");
  EXPECT_EQ(test->database, "sales.csv");

  // Schema and table names match without regard to letter case, here and for "SALES" below.
  auto tables = p.ListTables(at(dir / "sales.csv"), "DATA");
  ASSERT_TRUE(tables.has_value());
  EXPECT_EQ((*tables)[0].name, "sales");
  EXPECT_EQ(p.ListTables(at("/nowhere.csv"), "public").error().message(),
            "CSV file has no schema \"public\"");  // before the file is looked at

  auto cols = p.ListColumns(at(dir / "sales.csv"), "", "SALES");
  ASSERT_TRUE(cols.has_value());
  std::vector<std::string> kinds;
  for (const auto& c : *cols) kinds.push_back(c.name + ":" + c.dataType);
  EXPECT_EQ(kinds, (std::vector<std::string>{"id:integer", "region:string", "amount:decimal",
                                             "day:datetime"}));
  EXPECT_EQ(p.ListColumns(at(dir / "sales.csv"), "", "other").error().message(),
            "CSV file has no table \"other\"");

  auto txt = p.ListColumns(at(dir / "report.TXT"), "", "");
  ASSERT_TRUE(txt.has_value()) << txt.error().message();
  EXPECT_EQ(txt->size(), 3u);  // detected: semicolons
  EXPECT_EQ(StoredDelimiter(at(dir / "report.TXT"), dir / "report.TXT"), "auto");
}

TEST(CSVProvider, Names) {
  // The dot after \xff ends the hex escape, which would otherwise swallow following hex digits.
  // The bad byte becomes an underscore, and trimming the ends leaves "bad".
  const std::pair<const char*, const char*> cases[] = {
      {"data/Sales 2024.csv", "Sales_2024"}, {"2024-sales.csv", "t_2024_sales"},
      {"__.csv", "csv"},                     {"données.csv", "données"},
      {"my..file.csv", "my__file"},          {".csv", "csv"},
      {"2024 Q1.csv", "t_2024_Q1"},          {"archive.tar.gz", "archive_tar"},
      {"C:\\data\\x.csv", "x"},              {"bad\xff.csv", "bad"},
  };
  for (const auto& [label, name] : cases) EXPECT_EQ(TableName(label), name) << label;
  Provider p;
  EXPECT_EQ(*p.BuildQuery({}), "SELECT * FROM \"data\".\"csv\"");
  DatasetSpec spec;
  spec.table = "sales";
  spec.fields = {"id", "say \"hi\""};
  // A quote inside a field name is doubled, so the name stays one identifier.
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT \"id\", \"say \"\"hi\"\"\" FROM \"data\".\"sales\"");
}

TEST(CSVProvider, Queries) {
  TempDir dir;
  testfiles::WriteFile(dir / "sales.csv", kSales);
  std::string many = "id,amount\n";
  // std::to_string writes six decimals, so row 2 holds 3.000000 in the file.
  for (int i = 1; i <= 150; ++i) many += std::to_string(i) + "," + std::to_string(i * 1.5) + "\n";
  testfiles::WriteFile(dir / "many.csv", many);
  Provider p;

  auto full = p.PreviewQuery(at(dir / "many.csv"), "SELECT * FROM many", {}, 100);
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ((*full)->rows.size(), 100u);
  EXPECT_TRUE((*full)->truncated);
  EXPECT_EQ((*full)->rows[1], (std::vector<std::string>{"2", "3"}));  // 3.0 previews as 3
  // Exactly 100 rows match a cap of 100: the preview is full but nothing was cut, which catches a
  // count that is off by one.
  auto exact = p.PreviewQuery(at(dir / "many.csv"), "SELECT * FROM many WHERE id <= 100", {}, 100);
  EXPECT_FALSE((*exact)->truncated);
  // A limit of 0 means no cap.
  auto all = p.PreviewQuery(at(dir / "many.csv"), "SELECT * FROM many", {}, 0);
  EXPECT_EQ((*all)->rows.size(), 150u);
  // The rows the query matches in the whole file, past the cap: the head read counts them all.
  for (auto [sql, want] : {std::pair<const char*, int64_t>{"SELECT * FROM many", 150},
                           {"SELECT * FROM many WHERE id > 20", 130},
                           {"SELECT * FROM many ORDER BY id DESC", 150}}) {
    // Starts at a value no count can have, so a call that leaves it unset fails the check.
    int64_t matched = -1;
    auto capped = FetchTypedRows(at(dir / "many.csv"), sql, nullptr, 11, &matched);
    ASSERT_TRUE(capped.has_value()) << capped.error().message();
    EXPECT_EQ(capped->size(), 11u) << sql;
    EXPECT_EQ(matched, want) << sql;
  }

  auto preview = p.PreviewQuery(at(dir / "sales.csv"), "SELECT * FROM sales ORDER BY id", {}, 10);
  ASSERT_TRUE(preview.has_value());
  // The preview drops the last zero of 120.50 and gives the plain date a midnight time.
  EXPECT_EQ((*preview)->rows[0],
            (std::vector<std::string>{"1", "North, East", "120.5", "2024-01-05 00:00:00"}));

  // A multiple selection is promoted to the collection form, "North, East" one item.
  const ParamValues values = {{"regions", json::Value::array({"North, East", "south"})}, {"min", 100}};
  // The amount 99 fails the minimum of 100, which leaves 300 and 120.50; the falling order puts id
  // 3 before id 1.
  auto rows = FetchTypedRows(at(dir / "sales.csv"),
                             "SELECT id, day FROM sales WHERE region = $P{regions} AND amount > "
                             "$P{min} ORDER BY amount DESC",
                             &values, 5000);
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  ASSERT_EQ(rows->size(), 2u);
  // The time given in UTC keeps its Z, while the plain date becomes midnight without a zone.
  EXPECT_EQ(json::Value((*rows)[0]).dump(), R"({"day":"2024-01-07T10:00:00Z","id":3})");
  EXPECT_EQ(json::Value((*rows)[1]).dump(), R"({"day":"2024-01-05T00:00:00","id":1})");

  // No row has id 99, so the types cannot come from the result's rows.
  auto fields = FieldsFromSQL(at(dir / "sales.csv"), "SELECT id, day FROM sales WHERE id = 99", nullptr);
  ASSERT_TRUE(fields.has_value());
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].class_, "java.lang.Long");
  EXPECT_EQ((*fields)[0].dataType, "integer");
  EXPECT_EQ((*fields)[1].class_, "java.sql.Timestamp");
  EXPECT_EQ((*fields)[1].dataType, "date");
  auto again = FieldsFromSQL(at(dir / "sales.csv"), "SELECT id, day FROM sales WHERE id = 99", nullptr);
  EXPECT_NE((*fields)[0].id, (*again)[0].id);

  // The table name t is not the file's, yet the expected error is about the unknown field.
  EXPECT_EQ(FetchTypedRows(at(dir / "sales.csv"), "SELECT nope FROM t", nullptr, 0).error().message(),
            "CSV query references unknown field \"nope\"");
}

}  // namespace
}  // namespace orvane::provider::csv

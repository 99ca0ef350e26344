#include "provider/excel/excel.h"

#include <gtest/gtest.h>

#include "base/test_files.h"
#include "docsource/excelfile/test_workbook.h"

namespace orvane::provider::excel {
namespace {

using namespace docsource::excelfile::testbook;

TEST(ExcelProvider, SheetsQueriesAndMessages) {
  testfiles::TempDir dir;
  const std::string header = row(1, inl("A1", "id") + inl("B1", "city"));
  const std::string rows = row(2, num("A2", "1") + inl("B2", "Lima")) + row(3, num("A3", "2") + inl("B3", "Quito"));
  testfiles::WriteFile(dir / "book.xlsx", workbook({{"Data", header + rows, "", ""}, {"Summary", row(1, inl("A1", "total")) + row(2, num("A2", "2")), "", ""}}));
  testfiles::WriteFile(dir / "big.xlsx", std::string(33554433, 'x'));
  ConnectionConfig c;
  c.provider = "excel";
  c.database = dir / "book.xlsx";
  Provider p;
  auto test = p.TestConnection(c);
  ASSERT_TRUE(test.has_value()) << test.error().message();
  EXPECT_EQ(test->collections, (std::vector<std::string>{"Data", "Summary"}));
  EXPECT_EQ(test->tableCount, 2);
  EXPECT_EQ(test->message, "Read 2 columns from Data");
  c.options["sheet"] = "summary";
  EXPECT_EQ(p.TestConnection(c)->message, "Read 1 columns from Summary");
  c.options.clear();

  EXPECT_EQ(p.ListColumns(c, "", "DATA")->size(), 2u);
  EXPECT_EQ(p.ListColumns(c, "", "Other").error().message(), "workbook has no worksheet \"Other\"");
  EXPECT_EQ(p.ListPrimaryKeys(c, "", "Other").error().message(), "workbook has no worksheet \"Other\"");
  EXPECT_EQ(p.ListTables(c, "public").error().message(), "Excel workbook has no schema \"public\"");

  auto preview = p.PreviewQuery(c, "SELECT city FROM \"data\".\"Data\" ORDER BY city DESC", {}, 1);
  ASSERT_TRUE(preview.has_value()) << preview.error().message();
  EXPECT_EQ((*preview)->rows, (std::vector<std::vector<std::string>>{{"Quito"}}));
  EXPECT_TRUE((*preview)->truncated);
  EXPECT_EQ(p.PreviewQuery(c, "SELECT * FROM Data JOIN b", {}, 1).error().message(),
            "Excel queries do not support JOIN");
  EXPECT_EQ(p.PreviewQuery(c, "SELECT * FROM Nope", {}, 1).error().message(),
            "workbook has no worksheet \"Nope\"");
  auto fields = FieldsFromSQL(c, "SELECT id FROM Data", nullptr);
  EXPECT_EQ((*fields)[0].class_, "java.lang.Long");
  EXPECT_EQ(FetchTypedRows(c, "SELECT * FROM Data", nullptr, 0)->size(), 2u);

  c.database = dir / "big.xlsx";
  EXPECT_EQ(p.ListSchemas(c).error().message(), "Excel file exceeds the 33554432 byte limit");
  EXPECT_EQ(*p.BuildQuery({}), "SELECT * FROM \"data\".\"Sheet1\"");
}

// A query reads the sheet it names and no other; listing reads each sheet only up to its first
// value, so a fault further down a sheet shows when that sheet is read.
TEST(ExcelProvider, AQueryReadsOnlyTheSheetItNames) {
  testfiles::TempDir dir;
  const std::string data = row(1, inl("A1", "id") + inl("B1", "city")) + row(2, num("A2", "1") + inl("B2", "Lima"));
  const std::string broken = row(1, inl("A1", "n")) + "<row r=\"2\"><c r=\"A2\"><v>1</v></row>";
  testfiles::WriteFile(dir / "book.xlsx",
                       workbook({{"Empty", "", "", ""}, {"Data", data, "", ""}, {"Broken", broken, "", ""}}));
  ConnectionConfig c;
  c.provider = "excel";
  c.database = dir / "book.xlsx";
  Provider p;
  auto preview = p.PreviewQuery(c, "SELECT city FROM \"data\".\"Data\"", {}, 10);
  ASSERT_TRUE(preview.has_value()) << preview.error().message();
  EXPECT_EQ((*preview)->rows, (std::vector<std::vector<std::string>>{{"Lima"}}));
  EXPECT_EQ(p.ListColumns(c, "", "")->size(), 2u);  // the first sheet that holds a value

  auto tables = p.ListTables(c, "data");
  ASSERT_TRUE(tables.has_value()) << tables.error().message();
  std::vector<std::string> names;
  for (const auto& t : *tables) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Data", "Broken"}));

  EXPECT_EQ(p.PreviewQuery(c, "SELECT * FROM Broken", {}, 10).error().message(),
            "worksheet \"Broken\" could not be read");
  EXPECT_EQ(p.PreviewQuery(c, "SELECT * FROM Empty", {}, 10).error().message(),
            "worksheet \"Empty\" has no tabular data");
}

}  // namespace
}  // namespace orvane::provider::excel

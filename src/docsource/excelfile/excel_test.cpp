#include "docsource/excelfile/excel.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "base/depth.h"
#include "base/test_files.h"
#include "docsource/excelfile/test_workbook.h"

namespace orvane::docsource::excelfile {
namespace {

using namespace testbook;

const std::string kHeader = row(2, inl("A2", "id") + inl("B2", "name") + inl("C2", "amount") + inl("D2", "day"));
const std::string kData = row(3, num("A3", "1") + inl("B3", "x") + num("C3", "2.5") + num("D3", "45292", 1)) +
                          row(4, num("A4", "2") + inl("B4", "y") + num("C4", "3") + num("D4", "45293", 2));

Result<Workbook> open(const std::string& bytes) {
  cf::StringSource src(bytes);
  return Open(&src, static_cast<int64_t>(bytes.size()));
}

TEST(ExcelWorkbooks, SheetsHeadersAndTypes) {
  const std::string bytes = workbook({{"Data", row(1, inl("A1", "Sales 2024")) + kHeader + kData, "<mergeCell ref=\"A1:D1\"/>", ""},
                                      {"Hidden", row(1, inl("A1", "h")), "", "hidden"},
                                      {"Empty", "", "", ""}});
  auto wb = open(bytes);
  ASSERT_TRUE(wb.has_value()) << wb.error().message();
  auto sheets = wb->Sheets();
  ASSERT_TRUE(sheets.has_value()) << sheets.error().message();
  EXPECT_EQ(*sheets, std::vector<std::string>{"Data"});
  auto t = wb->Table("Data");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  std::string kinds;
  for (const auto& c : t->columns) kinds += c.name + ":" + c.kind + " ";
  EXPECT_EQ(kinds, "id:integer name:string amount:decimal day:date ");
  EXPECT_EQ(cf::ToJSON(*t)["rows"].dump(),
            R"([{"amount":2.5,"day":"2024-01-01","id":1,"name":"x"},{"amount":3.0,"day":"2024-01-02","id":2,"name":"y"}])");
  EXPECT_EQ(*Select(*sheets, "", "SELECT * FROM \"data\".\"DATA\""), "Data");
  EXPECT_EQ(Select(*sheets, "", "SELECT * FROM Other").error().message(), "workbook has no worksheet \"Other\"");
  EXPECT_EQ(wb->Table("Hidden").error().message(), "workbook has no worksheet \"Hidden\"");
  ASSERT_TRUE(wb->Close());
  EXPECT_EQ(wb->Table("Data").error().message(), "workbook is not a valid .xlsx file");

  auto w1904 = open(workbook({{"Data", kHeader + row(3, num("A3", "1") + inl("B3", "x") + num("C3", "1") + num("D3", "0", 1)), "", ""}}, true));
  EXPECT_EQ(cf::ToJSON(*w1904->Table("Data"))["rows"][0]["day"], "1904-01-01");
  auto times = open(workbook({{"Data", row(1, inl("A1", "t")) + row(2, num("A2", "45292.5", 3)), "", ""}}));
  EXPECT_EQ(cf::ToJSON(*times->Table("Data"))["rows"][0]["t"], "2024-01-01T12:00:00Z");
}

TEST(ExcelWorkbooks, Refusals) {
  struct Case {
    std::string name, bytes, error;
  };
  std::string encrypted = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(500, '\0');
  for (char c : std::string("EncryptedPackage")) encrypted += std::string(1, c) + '\0';
  std::string renamedXls = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(500, '\0');
  const std::string huge(34 * 1024 * 1024, ' ');
  const std::string thirty(30 * 1024 * 1024, ' ');
  const Case cases[] = {
      {"title merged over two rows",
       workbook({{"Data", row(1, inl("A1", "Sales 2024")) + kHeader + kData, "<mergeCell ref=\"A1:D2\"/>", ""}}),
       "worksheet \"Data\" has merged cells that make the header ambiguous"},
      {"uncached formula",
       workbook({{"Data", kHeader + row(3, num("A3", "1") + inl("B3", "x") + "<c r=\"C3\"><f>B3*2</f></c>"), "", ""}}),
       "worksheet \"Data\" cell C3 has a formula with no cached result"},
      {"error cell",
       workbook({{"Data", kHeader + kData + row(5, num("A5", "3") + "<c r=\"C5\" t=\"e\"><v>#DIV/0!</v></c>"), "", ""}}),
       "worksheet \"Data\" cell C5 contains an Excel error"},
      {"blank header", workbook({{"Data", row(1, inl("A1", "a") + inl("C1", "c")), "", ""}}),
       "worksheet \"Data\" has a blank header"},
      {"duplicate header", workbook({{"Data", row(1, inl("A1", "Name") + inl("B1", " Name ")), "", ""}}),
       "worksheet \"Data\" has duplicate header \"Name\""},
      {"title alone", workbook({{"Data", row(1, inl("A1", "T")), "<mergeCell ref=\"A1:C1\"/>", ""}}),
       "worksheet \"Data\" has no tabular data"},
      {"encrypted", encrypted, "password-protected Excel workbooks are not supported"},
      {"renamed xls", renamedXls, "workbook is not a valid .xlsx file"},
      {"three bytes", "PK\x03", "workbook is not a valid .xlsx file"},
      {"not a zip", "PK\x03\x04garbage", "workbook is not a valid .xlsx file"},
      {"document type in a part",
       zipOf({{"xl/workbook.xml", "<!DOCTYPE w [<!ENTITY x 'y'>]><workbook><sheets/></workbook>"}}),
       "workbook is not a valid .xlsx file"},
      {"a part expanding past its cap", workbook({{"Data", "<row r=\"1\">" + inl("A1", "a") + "</row><!--" + huge + "-->", "", ""}}),
       "Excel file exceeds the 67108864 byte limit"},
      {"parts expanding past the package cap",
       workbook({{"Data", kHeader + "<!--" + thirty + "-->", "", ""}, {"B", kHeader + "<!--" + thirty + "-->", "", ""},
                 {"C", kHeader + "<!--" + thirty + "-->", "", ""}}),
       "Excel file exceeds the 67108864 byte limit"},
  };
  for (const auto& c : cases) {
    std::string got;
    auto wb = open(c.bytes);
    if (!wb) {
      got = wb.error().message();
    } else {
      auto sheets = wb->Sheets();
      if (!sheets) {
        got = sheets.error().message();
      } else {
        auto t = wb->Table(sheets->front());
        got = t ? "" : t.error().message();
      }
    }
    EXPECT_EQ(got, c.error) << c.name;
  }
  std::string big(kMaxFileBytes + 1, 'x');
  cf::StringSource src(big);
  EXPECT_EQ(Open(&src, -1).error().message(), "Excel file exceeds the 33554432 byte limit");
}

TEST(ExcelWorkbooks, FormatCodes) {
  EXPECT_EQ(classifyFormatCode("yyyy-mm-dd"), 1);
  EXPECT_EQ(classifyFormatCode("h:mm"), 2);
  EXPECT_EQ(classifyFormatCode("mm:ss"), 2);
  EXPECT_EQ(classifyFormatCode("mmm"), 1);
  EXPECT_EQ(classifyFormatCode("0 \"days\""), 0);
  EXPECT_EQ(classifyFormatCode("[Red][h]:mm"), 2);
  EXPECT_EQ(classifyFormatCode("[$-409]mmmm d, yyyy"), 1);
  EXPECT_EQ(classifyFormatCode("General"), 0);
  int64_t s = 0;
  ASSERT_TRUE(excelSerialToTime(0.5, false, s));
  EXPECT_EQ(s, -2209161600 + 43200);  // 1899-12-30T12:00:00Z
  EXPECT_FALSE(excelSerialToTime(-1, false, s));
}

// Workbooks written by openpyxl, and one encrypted by msoffcrypto-tool (scripts/bootstrap
// installs both in .venv-tests).
void writePeerBooks(const testfiles::TempDir& dir) {
  const std::string python = std::string(ORVANE_SOURCE_DIR) + "/.venv-tests/bin/python";
  const std::string script = std::string(ORVANE_SOURCE_DIR) + "/src/docsource/excelfile/peer_books.py";
  ASSERT_EQ(std::system(("'" + python + "' '" + script + "' '" + dir.path() + "'").c_str()), 0);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ExcelWorkbooks, PeerWorkbooks) {
  testfiles::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(writePeerBooks(dir));
  auto read = [&](const std::string& name) { return readFile(dir / name); };
  auto wb = open(read("book.xlsx"));
  ASSERT_TRUE(wb.has_value()) << wb.error().message();
  EXPECT_EQ(*wb->Sheets(), std::vector<std::string>{"Data"});
  auto t = wb->Table("Data");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(cf::ToJSON(*t)["rows"].dump(),
            R"([{"amount":2.5,"day":"2024-01-01","id":1,"region":"north"},{"amount":3.0,"day":"2024-01-02","id":2,"region":"south"}])");
  auto error = [&](const std::string& name) {
    auto w = open(read(name));
    if (!w) return w.error().message();
    auto tt = w->Table("Data");
    return tt ? cf::ToJSON(*tt)["rows"].dump() : tt.error().message();
  };
  EXPECT_EQ(error("ambiguous.xlsx"), "worksheet \"Data\" has merged cells that make the header ambiguous");
  EXPECT_EQ(error("mac.xlsx"), R"([{"day":"1904-01-01"}])");
  EXPECT_EQ(error("formula.xlsx"), "worksheet \"Data\" cell C3 has a formula with no cached result");
  EXPECT_EQ(error("error.xlsx"), "worksheet \"Data\" cell C4 contains an Excel error");
  EXPECT_EQ(error("encrypted.xlsx"), "password-protected Excel workbooks are not supported");
}

// The uncached formula workbook re-saved by LibreOffice headless (scripts/bootstrap installs
// libreoffice-calc-nogui): the spreadsheet program's cached result and its own date styles.
TEST(ExcelWorkbooks, ResavedByLibreOffice) {
  testfiles::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(writePeerBooks(dir));
  auto before = open(readFile(dir / "resave.xlsx"));
  ASSERT_TRUE(before.has_value()) << before.error().message();
  EXPECT_EQ(before->Table("Data").error().message(), "worksheet \"Data\" cell C3 has a formula with no cached result");
  // A private home and profile, so no user's settings are read or written; bounded in time.
  const std::string command = "cd '" + dir.path() + "' && HOME='" + dir.path() + "' timeout 120 soffice --headless --norestore " +
                              "-env:UserInstallation=file://" + dir.path() + "/profile " +
                              "--convert-to xlsx --outdir '" + dir.path() + "/out' resave.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto wb = open(readFile(dir / "out/resave.xlsx"));
  ASSERT_TRUE(wb.has_value()) << wb.error().message();
  auto t = wb->Table("Data");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(cf::ToJSON(*t)["rows"].dump(),
            R"([{"a":1,"b":2,"c":3,"day":"2024-01-01"},{"a":1,"b":2,"c":4,"day":"2024-01-02"}])");
}

TEST(ExcelWorkbooks, BooleanCells) {
  const std::string cells =
      row(1, inl("A1", "n") + inl("B1", "flag")) +
      row(2, num("A2", "1") + "<c r=\"B2\" t=\"b\"><v>1</v></c>") +
      row(3, num("A3", "2") + "<c r=\"B3\" t=\"b\"/>") +
      row(4, num("A4", "3") + "<c r=\"B4\" t=\"b\" s=\"0\"><v>TRUE</v></c>") +
      row(5, num("A5", "4") + "<c r=\"B5\" t=\"b\"><v>0</v></c>") +
      row(6, num("A6", "5") + "<c r=\"B6\" t=\"b\"><v></v></c>") +
      row(7, "<c r=\"B7\" t=\"b\"/>");  // a row of no value is no record
  auto wb = open(workbook({{"Data", cells, "", ""}}));
  ASSERT_TRUE(wb.has_value()) << wb.error().message();
  auto t = wb->Table("Data");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(t->columns[1].kind, "boolean");
  EXPECT_EQ(cf::ToJSON(*t)["rows"].dump(),
            R"([{"flag":true,"n":1},{"flag":false,"n":2},{"flag":true,"n":3},{"flag":false,"n":4},{"flag":false,"n":5}])");
}

// Sheets that nest elements deeply (the reader keeps no tree), read on a worker's stack.
TEST(ExcelWorkbooks, DeepSheetXMLOnAWorkerStack) {
  depth::RunOnWorkerStack([] {
    for (size_t levels : {1000u, 20000u, 100000u}) {
      std::string deep;
      for (size_t i = 0; i < levels; ++i) deep += "<x>";
      for (size_t i = 0; i < levels; ++i) deep += "</x>";
      const std::string cells = row(1, inl("A1", "id")) + row(2, num("A2", "7") + deep);
      auto wb = open(workbook({{"Data", cells, "", ""}}));
      ASSERT_TRUE(wb.has_value()) << wb.error().message();
      auto t = wb->Table("Data");
      ASSERT_TRUE(t.has_value()) << levels << ": " << t.error().message();
      EXPECT_EQ(cf::ToJSON(*t)["rows"].dump(), R"([{"id":7}])") << levels;
    }
  });
}

// Four sheets of 40,000 x 8 written by openpyxl, about 59 MB of sheet XML: listing them and
// then reading one stays within the package limit, which each read counts afresh.
TEST(ExcelWorkbooks, PackageLimitCountsEachRead) {
  testfiles::TempDir dir;
  const std::string python = std::string(ORVANE_SOURCE_DIR) + "/.venv-tests/bin/python";
  const std::string script = std::string(ORVANE_SOURCE_DIR) + "/src/docsource/excelfile/peer_books.py";
  ASSERT_EQ(std::system(("'" + python + "' '" + script + "' '" + dir.path() + "' four-sheets").c_str()), 0);
  auto wb = open(readFile(dir / "four-sheets.xlsx"));
  ASSERT_TRUE(wb.has_value()) << wb.error().message();
  auto sheets = wb->Sheets();
  ASSERT_TRUE(sheets.has_value()) << sheets.error().message();
  EXPECT_EQ(*sheets, (std::vector<std::string>{"S1", "S2", "S3", "S4"}));
  for (const char* name : {"S4", "S1"}) {
    auto t = wb->Table(name);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(t->RowCount(), 40000u);
    EXPECT_EQ(t->columns.size(), 8u);
  }
  EXPECT_TRUE(wb->Sheets().has_value());
}

}  // namespace
}  // namespace orvane::docsource::excelfile

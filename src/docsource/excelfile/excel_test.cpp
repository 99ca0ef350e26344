/*
 * Builds .xlsx packages in memory from fragments of sheet XML, reads them through the workbook
 * reader, and compares the tables, error messages and cell dumps with expected text. Most checks
 * follow one path: bytes go to open, then Sheets or Table, and the table is turned to JSON rows so
 * that types and values are compared together. Further tests take workbooks written by other
 * programs, so that the reader is not judged by the helpers' own XML alone. The last group reads
 * the same sheet part by the scanner, by expat and by the two combined, and requires the same
 * outcome wherever the scanner does not decline the part.
 */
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

// The header sits in row 2 so that a test can put a title in row 1 above it, or leave that row
// out.
const std::string kHeader = row(2, inl("A2", "id") + inl("B2", "name") + inl("C2", "amount") + inl("D2", "day"));
// Serials 45292 and 45293 are 2024-01-01 and 2024-01-02. The last argument of num picks the cell's
// style, and the two day cells use different ones, so the column becomes a date only if both
// styles are judged as dates.
const std::string kData = row(3, num("A3", "1") + inl("B3", "x") + num("C3", "2.5") + num("D3", "45292", 1)) +
                          row(4, num("A4", "2") + inl("B4", "y") + num("C4", "3") + num("D4", "45293", 2));

// The source lives only as long as this call, while callers go on to read sheets from the returned
// workbook. Open must therefore have taken what it needs from the source before it returns.
Result<Workbook> open(const std::string& bytes) {
  cf::StringSource src(bytes);
  return Open(&src, static_cast<int64_t>(bytes.size()));
}

TEST(ExcelWorkbooks, SheetsHeadersAndTypes) {
  // The title is merged across row 1 only, so the header in row 2 stays unambiguous. The other two
  // sheets differ in one respect each: Hidden holds a value but is not visible, and Empty is
  // visible but holds nothing.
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
  // One fractional value makes the whole column decimal: amount holds 2.5 and 3, and the 3 then
  // comes out as 3.0 in the rows below. The id values 1 and 2 leave that column integer.
  EXPECT_EQ(kinds, "id:integer name:string amount:decimal day:date ");
  // The JSON keys come out in alphabetical order, not in the order of the columns.
  EXPECT_EQ(cf::ToJSON(*t)["rows"].dump(),
            R"([{"amount":2.5,"day":"2024-01-01","id":1,"name":"x"},{"amount":3.0,"day":"2024-01-02","id":2,"name":"y"}])");
  // The last part of the qualified name picks the sheet, whatever its case, and the answer has the
  // workbook's own spelling: "data"."DATA" gives Data.
  EXPECT_EQ(*Select(*sheets, "", "SELECT * FROM \"data\".\"DATA\""), "Data");
  EXPECT_EQ(Select(*sheets, "", "SELECT * FROM Other").error().message(), "workbook has no worksheet \"Other\"");
  // A hidden sheet is refused with the same words as a sheet that does not exist.
  EXPECT_EQ(wb->Table("Hidden").error().message(), "workbook has no worksheet \"Hidden\"");
  ASSERT_TRUE(wb->Close());
  // A closed workbook still answers, with an error instead of a table.
  EXPECT_EQ(wb->Table("Data").error().message(), "workbook is not a valid .xlsx file");

  // The final true asks for the 1904 date system, in which serial 0 is itself a valid day,
  // 1904-01-01.
  auto w1904 = open(workbook({{"Data", kHeader + row(3, num("A3", "1") + inl("B3", "x") + num("C3", "1") + num("D3", "0", 1)), "", ""}}, true));
  EXPECT_EQ(cf::ToJSON(*w1904->Table("Data"))["rows"][0]["day"], "1904-01-01");
  // A serial names no zone: the sheet's clock, with or without a zone given in an ISO cell.
  auto times = open(workbook({{"Data", row(1, inl("A1", "t") + inl("B1", "iso")) +
                                           row(2, num("A2", "45292.5", 3) + "<c r=\"B2\" t=\"d\"><v>2024-01-01T12:00:00+02:00</v></c>") +
                                           row(3, num("A3", "45292.25", 3) + "<c r=\"B3\" t=\"d\"><v>2024-01-01T12:00:00.25</v></c>"),
                               "", ""}}));
  // Only the ISO cell with an offset gets a zone: 12:00 at +02:00 becomes 10:00Z. The cell without
  // one keeps its clock and its .25 second. The serials' fractions are parts of a day, so .5 is
  // 12:00 and .25 is 06:00, both without a Z.
  EXPECT_EQ(cf::ToJSON(*times->Table("Data"))["rows"].dump(),
            R"([{"iso":"2024-01-01T10:00:00Z","t":"2024-01-01T12:00:00"},{"iso":"2024-01-01T12:00:00.25","t":"2024-01-01T06:00:00"}])");
}

// The workbook, its shared strings and its styles each padded with a comment of the given size:
// parts that the opening reads together.
std::string pastPackageCap(const std::string& padding) {
  // The padding goes in as a comment after the root element, where XML allows one, so the parts
  // stay well formed and only their expanded size can be the reason for a refusal.
  Parts p = workbookParts({{"Data", kHeader, "", ""}});
  p["xl/workbook.xml"] += "<!--" + padding + "-->";
  p["xl/styles.xml"] += "<!--" + padding + "-->";
  p["xl/sharedStrings.xml"] = "<sst><si><t>a</t></si></sst><!--" + padding + "-->";
  return zipOf(p);
}

TEST(ExcelWorkbooks, Refusals) {
  struct Case {
    std::string name, bytes, error;
  };
  // This and renamedXls begin with the same eight bytes and the same run of zeros. Only the stream
  // name added below separates them, so the two expected messages show that the name, not the
  // leading bytes, decides between password-protected and not valid.
  std::string encrypted = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(500, '\0');
  // Each letter is followed by a zero byte, which is how UTF-16LE stores the name. std::string(1,
  // c) makes the letter a string first, since adding two chars would add their numbers.
  for (char c : std::string("EncryptedPackage")) encrypted += std::string(1, c) + '\0';
  std::string renamedXls = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(500, '\0');
  // The two sizes hit different caps. 34 MiB is 35651584 bytes, over the 33554432 allowed for one
  // part but well under the 67108864 for the package. 30 MiB passes as a single part, and only
  // three such parts together, 90 MiB, exceed the package cap. Both refusals name the package
  // figure.
  const std::string huge(34 * 1024 * 1024, ' ');
  const std::string thirty(30 * 1024 * 1024, ' ');
  // Several cases differ from a readable sheet by one detail. The merge A1:D2 reaches into the
  // header row where A1:D1 would not, the blank header is column B between the filled A1 and C1,
  // and " Name " equals "Name" once its spaces are trimmed.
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
      {"parts expanding past the package cap", pastPackageCap(thirty), "Excel file exceeds the 67108864 byte limit"},
  };
  // A refusal may come from opening, from listing or from reading the table, and the first one met
  // is the one compared. A case added here that opens and lists must have at least one listed
  // sheet, because front() on an empty vector is undefined.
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
        // A table that reads without error leaves an empty string, which matches none of the
        // expected messages, so a case that is wrongly accepted fails.
        got = t ? "" : t.error().message();
      }
    }
    EXPECT_EQ(got, c.error) << c.name;
  }
  // One byte over the limit is the smallest input that must be refused. The size is passed as
  // unknown below, so the refusal has to come from counting what is read and not from a declared
  // size.
  std::string big(kMaxFileBytes + 1, 'x');
  cf::StringSource src(big);
  EXPECT_EQ(Open(&src, -1).error().message(), "Excel file exceeds the 33554432 byte limit");
}

TEST(ExcelWorkbooks, FormatCodes) {
  EXPECT_EQ(classifyFormatCode("yyyy-mm-dd"), 1);
  EXPECT_EQ(classifyFormatCode("h:mm"), 2);
  // The same letters mean different things by context: mm beside seconds is minutes and makes a
  // date-time, while mmm alone is a month and makes a date.
  EXPECT_EQ(classifyFormatCode("mm:ss"), 2);
  EXPECT_EQ(classifyFormatCode("mmm"), 1);
  // The quoted word contains d, y and s, but quoted text is literal, so the code stays a plain
  // number.
  EXPECT_EQ(classifyFormatCode("0 \"days\""), 0);
  // Brackets need telling apart: [Red] is a colour although it contains a d, while [h] is a count
  // of elapsed hours and marks a time. The locale prefix in the next code must not count either.
  EXPECT_EQ(classifyFormatCode("[Red][h]:mm"), 2);
  EXPECT_EQ(classifyFormatCode("[$-409]mmmm d, yyyy"), 1);
  EXPECT_EQ(classifyFormatCode("General"), 0);
  int64_t s = 0;
  ASSERT_TRUE(excelSerialToTime(0.5, false, s));
  // 1899-12-30 is 25569 days before 1970-01-01, and 25569 times 86400 is 2209161600. Half a day
  // adds 43200 seconds.
  EXPECT_EQ(s, -2209161600 + 43200);  // 1899-12-30T12:00:00Z
  EXPECT_FALSE(excelSerialToTime(-1, false, s));
}

// Serials as Excel shows them: the 1900 system holds a 29 February 1900 at serial 60, so the days
// before it are one day later than a count from 1899-12-30 gives; the 1904 system has no such day.
TEST(ExcelWorkbooks, SerialsAreTheDaysExcelShows) {
  // The rows stand on both sides of the day that never was. Counting 59 days from 1899-12-30 gives
  // 27 February 1900, and the extra day makes it the 28th, while 61 needs no correction and gives
  // 1 March. Serial 60 is absent because it names no real date. 0.5 shows that the correction does
  // not reach serials below 1, and the 1904 rows that it does not apply there.
  const struct {
    double serial;
    bool date1904;
    const char* shown;
  } cases[] = {
      {0.5, false, "1899-12-30T12:00:00Z"},  // a time of day alone
      {1, false, "1900-01-01T00:00:00Z"},
      {31.25, false, "1900-01-31T06:00:00Z"},
      {59, false, "1900-02-28T00:00:00Z"},
      {61, false, "1900-03-01T00:00:00Z"},
      {45292, false, "2024-01-01T00:00:00Z"},
      {1, true, "1904-01-02T00:00:00Z"},
      {59, true, "1904-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    int64_t s = 0;
    ASSERT_TRUE(excelSerialToTime(c.serial, c.date1904, s)) << c.serial;
    EXPECT_EQ(cf::DateTimeText(cf::DateTime{s, 0}), c.shown) << c.serial << (c.date1904 ? " (1904)" : "");
  }
}

// Workbooks written by openpyxl, and one encrypted by msoffcrypto-tool (scripts/bootstrap
// installs both in .venv-tests).
void writePeerBooks(const testfiles::TempDir& dir) {
  const std::string python = std::string(ORVANE_SOURCE_DIR) + "/.venv-tests/bin/python";
  const std::string script = std::string(ORVANE_SOURCE_DIR) + "/src/docsource/excelfile/peer_books.py";
  // The single quotes keep a path with spaces as one word for the shell. A failed ASSERT only
  // returns from this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  ASSERT_EQ(std::system(("'" + python + "' '" + script + "' '" + dir.path() + "'").c_str()), 0);
}

// Binary mode keeps the package bytes unchanged. A file that cannot be opened yields an empty
// string and no error here, so the failure shows up only when the bytes are read as a workbook.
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
  // Returns the rows when the table reads and the message when it does not, so one helper serves
  // both the refusals and mac.xlsx, which is expected to succeed.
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
  // Checking the refusal first proves that the input holds no cached result, so the values of c
  // expected further down can only have come from the recalculation.
  EXPECT_EQ(before->Table("Data").error().message(), "worksheet \"Data\" cell C3 has a formula with no cached result");
  // A private home and profile, so no user's settings are read or written; bounded in time.
  const std::string command = "cd '" + dir.path() + "' && HOME='" + dir.path() + "' timeout 120 soffice --headless --norestore " +
                              "-env:UserInstallation=file://" + dir.path() + "/profile " +
                              "--convert-to xlsx --outdir '" + dir.path() + "/out' resave.xlsx >/dev/null 2>&1";
  // When the time runs out, timeout exits with a non-zero status, so a program that hangs fails
  // here too. The converted copy goes into a directory of its own because it has the same name as
  // the input.
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto wb = open(readFile(dir / "out/resave.xlsx"));
  ASSERT_TRUE(wb.has_value()) << wb.error().message();
  auto t = wb->Table("Data");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(cf::ToJSON(*t)["rows"].dump(),
            R"([{"a":1,"b":2,"c":3,"day":"2024-01-01"},{"a":1,"b":2,"c":4,"day":"2024-01-02"}])");
}

TEST(ExcelWorkbooks, BooleanCells) {
  // A boolean cell with no value reads as false whether it is self-closed, as B3, or has an empty
  // v element, as B6. The word TRUE is accepted beside the digit 1. Row 7 has only such an empty
  // cell and yields no record, while rows 3 and 6 are kept because column A has a number.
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
  // A reader that recursed once per nested element would use stack in step with the depth, so the
  // depth grows to 100,000 levels to expose it.
  depth::RunOnWorkerStack([] {
    for (size_t levels : {1000u, 20000u, 100000u}) {
      std::string deep;
      for (size_t i = 0; i < levels; ++i) deep += "<x>";
      for (size_t i = 0; i < levels; ++i) deep += "</x>";
      // The nested elements follow the cell inside its row, so the reader has to pass over them
      // and still finish the row with the value 7.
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
  // If the reads shared one running total, a full pass over about 59 MB and then one more sheet of
  // about 15 MB would exceed 67108864 bytes. The last sheet is read before the first to show that
  // the order does not matter.
  for (const char* name : {"S4", "S1"}) {
    auto t = wb->Table(name);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(t->RowCount(), 40000u);
    EXPECT_EQ(t->columns.size(), 8u);
  }
  // Listing again after two full reads shows that those reads left nothing counted against it.
  EXPECT_TRUE(wb->Sheets().has_value());
}

// One sheet "Data": a header, then a row for each of cells, all in column A.
std::string bookOfRefs(const std::vector<std::string>& cells, const std::string& sharedStrings) {
  std::string rows = row(1, inl("A1", "text"));
  // The header takes row 1, so cells[0] lands in row 2. A cell may leave out its r attribute, and
  // being the first in its row it then falls in column A.
  for (size_t i = 0; i < cells.size(); ++i) rows += row(static_cast<int>(i) + 2, cells[i]);
  Parts p = workbookParts({{"Data", rows, "", ""}});
  p["xl/sharedStrings.xml"] = "<sst>" + sharedStrings + "</sst>";
  return zipOf(p);
}

// The table's text counts a shared string once for every cell that shows it: four cells of one
// 16 MiB string fill the limit exactly, one more byte of any cell passes it. The limit is the
// table's, so the cells need not be shared ones to reach it.
TEST(ExcelWorkbooks, TableTextLimitCountsEveryReference) {
  // The long string is 67108864 / 4 = 16777216 bytes, which keeps the shared strings part itself
  // below the cap for one part. Index 0 is the long string and index 1 the single letter that tips
  // the total over.
  const std::string quarter = "<si><t>" + std::string(kMaxTableTextBytes / 4, 'x') + "</t></si><si><t>y</t></si>";
  const std::string ref = "<c t=\"s\"><v>0</v></c>";
  const std::vector<std::string> four(4, ref);
  std::vector<std::string> past = four;
  past.push_back("<c t=\"s\"><v>1</v></c>");
  const std::string limit = "worksheet \"Data\" exceeds the 67108864 byte text limit";
  auto wb = open(bookOfRefs(four, quarter));
  ASSERT_TRUE(wb.has_value()) << wb.error().message();
  auto t = wb->Table("Data");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(t->RowCount(), 4u);
  // The four cells fill the limit to the byte and are still accepted, which also shows that the
  // header's own text is not counted.
  EXPECT_EQ(t->Store(0).text.size(), kMaxTableTextBytes);
  // Opening succeeds even here: the limit is applied only when the table is read, so the error
  // belongs to Table.
  auto over = open(bookOfRefs(past, quarter));
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->Table("Data").error().message(), limit);
  // The fifth entry lands in row 6, hence the reference A6. As an inline string it shows that the
  // count does not depend on shared strings.
  past.back() = inl("A6", "z");
  EXPECT_EQ(open(bookOfRefs(past, quarter))->Table("Data").error().message(), limit);
  // A number shown in a text column counts as the text it becomes.
  past.back() = num("A6", "1e300");
  EXPECT_EQ(open(bookOfRefs(past, quarter))->Table("Data").error().message(), limit);
}

// A long custom number format named by 20,000 styles, each shown by one cell: the format is
// judged once, not once for every style that names it (which would take hours).
TEST(ExcelWorkbooks, AFormatNamedByManyStylesIsJudgedOnce) {
  // The format is 16 MiB of zeros, so judging it for each of 20,000 styles would scan about 312
  // GiB. It consists of digit placeholders only, so the cells must stay numbers.
  std::string styles = "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"" +
                       std::string(16u << 20, '0') + "\"/></numFmts><cellXfs><xf numFmtId=\"0\"/>";
  std::string rows = row(1, inl("A1", "n"));
  for (int i = 1; i <= 20000; ++i) {
    styles += "<xf numFmtId=\"164\"/>";
    // The first xf in the list has index 0, so the one added in round i has index i. Each cell
    // therefore names a style of its own, and all of those point at the one format.
    rows += row(i + 1, num("A" + std::to_string(i + 1), std::to_string(i), i));
  }
  auto wb = open(workbook({{"Data", rows, "", ""}}, false, styles + "</cellXfs></styleSheet>"));
  ASSERT_TRUE(wb.has_value()) << wb.error().message();
  auto t = wb->Table("Data");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(t->columns[0].kind, "integer");
  EXPECT_EQ(t->RowCount(), 20000u);
}

// A workbook whose one sheet "Data" is the given part, with three shared strings.
std::string bookWithPart(const std::string& part) {
  Parts p = workbookParts({{"Data", "", "", ""}});
  // The part is stored exactly as given, so malformed XML reaches the reader unchanged.
  p["xl/worksheets/sheet1.xml"] = part;
  p["xl/sharedStrings.xml"] =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r></si><si><t xml:space="preserve"> two </t><rPh><t>x</t></rPh></si></sst>)";
  return zipOf(p);
}

// The sheet as the scanner reads it (perhaps handing over to expat) and as expat alone does.
struct Readings {
  std::string any, scanner, expat;
};

// Errors are turned into text as well, so two readings can be compared whether they succeeded or
// failed.
Readings readBoth(const std::string& bytes, const std::string& sheet = "Data") {
  auto text = [](const Result<std::string>& r) { return r ? *r : "error: " + r.error().message(); };
  Readings out;
  for (auto [how, to] : {std::pair{SheetReading::kAny, &out.any}, std::pair{SheetReading::kScanner, &out.scanner},
                         std::pair{SheetReading::kExpat, &out.expat}}) {
    // Each reading opens the workbook afresh, so that none can lean on what an earlier one left
    // behind.
    auto wb = open(bytes);
    if (!wb) {
      *to = "error: " + wb.error().message();
      continue;
    }
    *to = text(DescribeSheet(*wb, sheet, how));
  }
  return out;
}

const char kNS[] = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

// The tail goes after sheetData, which is where a worksheet keeps its merged ranges.
std::string sheetPart(const std::string& data, const std::string& tail = "") {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n<worksheet " + kNS +
         "><sheetData>" + data + "</sheetData>" + tail + "</worksheet>";
}

// The sheet scanner reads every part it takes exactly as expat does, cell by cell, and leaves
// to expat every part it is not sure of, with the same outcome.
TEST(ExcelWorkbooks, SheetScannerReadsAsExpat) {
  struct Case {
    std::string name, part;
    bool scanned;  // the scanner takes it without expat
  };
  // The 257 cells have no r attribute, so the column number that reaches the limit is the one the
  // reader counts for itself.
  const std::string wide = [] {
    std::string r;
    for (int c = 1; c <= 257; ++c) r += "<c><v>" + std::to_string(c) + "</v></c>";
    return row(1, r);
  }();
  // Single hyphens are allowed inside a comment but a double one is not, so the repeated text has
  // hyphens standing alone and ends in a space before the closing mark. The two-byte letter makes
  // the skipped text include non-ASCII characters.
  std::string longComment;
  while (longComment.size() < (3 << 20)) longComment += "a-b\xC3\xA9 ";
  // The flag says who reads the part, not whether it is valid. Cases marked true include sheets
  // that both readers refuse, such as a shared string index of 3 where only 0 to 2 exist, and
  // those must fail with the same message. Cases marked false include well-formed XML that the
  // scanner declines, such as the processing instruction. Length matters by kind: a comment of 3
  // MiB is skipped by the scanner, while a text of 2 MiB is left to expat.
  const Case cases[] = {
      {"typical", sheetPart(kHeader + kData), true},
      {"shared strings", sheetPart(row(1, "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>")), true},
      {"shared string out of range", sheetPart(row(1, "<c r=\"A1\" t=\"s\"><v>3</v></c>")), true},
      {"byte order mark, no declaration", "\xEF\xBB\xBF<worksheet><sheetData>" + kHeader + "</sheetData></worksheet>", true},
      {"declaration in single quotes, no encoding", "<?xml version='1.0'?><worksheet><sheetData>" + kHeader + "</sheetData></worksheet>", true},
      {"prefixed names",
       std::string("<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>") +
           "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c><x:c r=\"B1\" s=\"1\"><x:v>45292</x:v></x:c></x:row>"
           "<x:row><x:c x:r=\"C2\" t=\"str\"><x:f>A1</x:f><x:v>b</x:v></x:c></x:row></x:sheetData>"
           "<x:mergeCells><x:mergeCell ref=\"A3:B4\"/></x:mergeCells></x:worksheet>",
       true},
      {"attributes in other orders and quotes",
       sheetPart("<row spans='1:3' r = '2' ><c t='inlineStr'\n\tr=\"B2\"  s = \"2\" ><is><t>x</t></is></c><c s='1' r='C2'><v>1</v></c ></row >"),
       true},
      {"attribute values normalised", sheetPart("<row r=\"1\"><c r=\"A1\" t=\"s\t\"><v>1</v></c><c r=\"B1\" s=\"&#49;\"><v>2</v></c><c r='C1' t=\"&#x73;\"><v>2</v></c></row>"), true},
      {"self-closing cells", sheetPart(row(1, "<c r=\"A1\" s=\"2\"/><c r=\"B1\" t=\"b\"/><c r=\"C1\"><v/></c>") + "<row r=\"2\"/>"), true},
      {"entities and character references",
       sheetPart(row(1, inl("A1", "a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#65;&#x42;&#xe9;&#x1F600; &#13;&#10;&#9;") +
                            inl("B1", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ] ]] >"))),
       true},
      {"white space and line ends",
       sheetPart("\n  <row r=\"1\">\n    <c r=\"A1\">\n      <v> 12 </v>\n    </c>\n    <c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a\r\nb\rc\n</t></is></c>\r\n  </row>\n"),
       true},
      {"rich inline strings", sheetPart(row(1, "<c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> b</t></r><rPh><t>p</t></rPh></is></c>")), true},
      {"missing r", sheetPart("<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>x</t></is></c><c r=\"E1\"><v>5</v></c><c><v>6</v></c></row><row><c><v>2</v></c></row><row r=\"0\"><c><v>3</v></c></row>"), true},
      {"CDATA", sheetPart(row(1, "<c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<b> & ]] ]>\r\n]]></t></is></c><c r=\"B1\"><v><![CDATA[]]>4<![CDATA[2]]></v></c>")), true},
      {"comments",
       "<?xml version=\"1.0\"?>\n<!-- before --><worksheet><sheetData>" + row(1, "<!-- in a row --><c r=\"A1\"><v>1<!--in a value-->2</v></c>") +
           "</sheetData></worksheet>\n<!-- after -->\n",
       true},
      {"formulas and types",
       sheetPart(row(1, "<c r=\"A1\"><f>SUM(B1)</f><v>3</v></c><c r=\"B1\"><f> </f></c><c r=\"C1\"><f>X</f></c><c r=\"D1\" t=\"e\"><v>#N/A</v></c><c r=\"E1\" t=\"d\"><v>2024-01-01</v></c><c r=\"F1\" t=\"str\"><v>s</v></c>")),
       true},
      {"nested values", sheetPart(row(1, "<c r=\"A1\"><v>1<x>2</x>3</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>a<v>b</v>c</t></is></c>")), true},
      {"merged ranges", sheetPart(kHeader, "<mergeCells count=\"2\"><mergeCell ref=\"A1:D1\"/><mergeCell ref=\"B5:A4\"/><mergeCell ref=\"bad\"/></mergeCells>"), true},
      {"row limit", sheetPart(row(100001, num("A100001", "1"))), true},
      {"column limit", sheetPart(wide), true},
      {"a comment of three mebibytes", sheetPart(kHeader + "<!--" + longComment + "-->" + row(3, num("A3", "1"))), true},
      {"foreign elements", sheetPart(kHeader, "<ext:thing xmlns:ext=\"urn:x\" a=\"1\"><ext:v>9</ext:v></ext:thing>"), true},
      {"empty worksheet", "<worksheet/>", true},
      // Left to expat.
      {"document type", "<!DOCTYPE worksheet>" + sheetPart(kHeader), false},
      {"processing instruction", sheetPart(kHeader + "<?pi x?>"), false},
      {"declaration after a comment", "<!-- x --><?xml version=\"1.0\"?><worksheet/>", false},
      {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData>" + row(1, inl("A1", "caf\xE9")) + "</sheetData></worksheet>", false},
      {"mismatched end tag", sheetPart(row(1, "<c r=\"A1\"><v>1</c></v>")), false},
      {"unclosed root", "<worksheet><sheetData>" + kHeader, false},
      {"text after the root", sheetPart(kHeader) + "x", false},
      {"second root", sheetPart(kHeader) + "<worksheet/>", false},
      {"undefined entity", sheetPart(row(1, inl("A1", "a&nbsp;b"))), false},
      {"upper-case hex reference", sheetPart(row(1, inl("A1", "&#X41;"))), false},
      {"reference to a control character", sheetPart(row(1, inl("A1", "&#1;"))), false},
      {"reference to nothing", sheetPart(row(1, inl("A1", "&#0;"))), false},
      {"invalid UTF-8", sheetPart(row(1, inl("A1", "a\xC3("))), false},
      {"encoded surrogate", sheetPart(row(1, inl("A1", "\xED\xA0\x80"))), false},
      {"control character", sheetPart(row(1, inl("A1", "a\x01"))), false},
      {"CDATA end in text", sheetPart(row(1, inl("A1", "a]]>b"))), false},
      {"duplicate attribute", sheetPart(row(1, "<c r=\"A1\" r=\"B1\"><v>1</v></c>")), false},
      {"attributes run together", sheetPart(row(1, "<c r=\"A1\"t=\"s\"><v>1</v></c>")), false},
      {"unquoted attribute", sheetPart(row(1, "<c r=A1><v>1</v></c>")), false},
      {"less-than in an attribute", sheetPart(row(1, "<c r=\"A<1\"><v>1</v></c>")), false},
      {"carriage return in an attribute", sheetPart(row(1, "<c r=\"A1\" t=\"s\r\n\"><v>1</v></c>")), false},
      {"non-ASCII element name", sheetPart(row(1, "<c r=\"A1\"><v>1</v></c><\xC3\xA9/>")), false},
      {"name starting with a digit", sheetPart(row(1, "<1c/>")), false},
      {"double hyphen in a comment", sheetPart(row(1, "<!-- a -- b -->")), false},
      {"CDATA outside the root", "<![CDATA[x]]>" + sheetPart(kHeader), false},
      {"empty part", "", false},
      {"a comment left open", sheetPart(kHeader) + "<!--" + longComment, false},
      {"a text of two mebibytes", sheetPart(row(1, inl("A1", std::string(2 << 20, 'a')))), false},
  };
  for (const auto& c : cases) {
    const Readings r = readBoth(bookWithPart(c.part));
    // Compared with == inside EXPECT_TRUE so that a failure prints the first 300 characters and
    // not megabytes of cells.
    EXPECT_TRUE(r.any == r.expat) << c.name << ": " << r.any.substr(0, 300) << " / " << r.expat.substr(0, 300);
    // Where the flag is false the scanner has to say it is unsure. Reading the part correctly
    // would fail the case too, so the table also fixes which parts are handed over.
    EXPECT_TRUE(r.scanner == (c.scanned ? r.expat : "error: unsure")) << c.name << ": " << r.scanner.substr(0, 300);
  }

  // A sheet of many chunks, so that tokens straddle the chunks the part inflates in.
  std::string many;
  // Styles cycle through 0 to 3 and shared strings through 0 to 2, so every index exists. Row 7,
  // for example, has style 3, shared string 1 and a cached result of 14. Entities, a two-byte
  // letter, a line end, CDATA, comments and both quote styles recur in each row, giving many kinds
  // of token a chance to be split.
  for (int i = 1; i <= 6000; ++i) {
    const std::string n = std::to_string(i);
    many += "<row r=\"" + n + "\" spans=\"1:4\">" + num("A" + n, n, i % 4) + inl("B" + n, "n&amp;\xC3\xA9\r\n" + n) +
            "<c r=\"C" + n + "\" t=\"s\"><v>" + std::to_string(i % 3) + "</v></c><c r='D" + n + "'><f>A" + n +
            "*2</f><v><![CDATA[" + std::to_string(2 * i) + "]]></v></c><!-- " + n + " --></row>\n";
  }
  const Readings big = readBoth(bookWithPart(sheetPart(many)));
  // Guards the comparison that follows: two short error messages would also be equal, and this
  // demands that the cells were really read.
  EXPECT_GT(big.expat.size(), 300000u);
  EXPECT_TRUE(big.scanner == big.expat) << big.scanner.substr(0, 300);

  // Mutations of a small sheet: one byte changed, dropped or a token put in, anywhere.
  const std::string base = sheetPart(row(1, inl("A1", "a &amp; b") + "<c r=\"B1\" t=\"s\" s=\"1\"><v>1</v></c>") +
                                         row(2, "<c r=\"A2\"><f>X</f><v>2.5</v></c><c t=\"b\"/><c><v><![CDATA[7]]></v></c>"),
                                     "<mergeCells><mergeCell ref=\"A1:B1\"/></mergeCells>");
  // Pieces that open, close or break markup, with some deliberately incomplete: a lone \xC3 is
  // half of a two-byte character, and "]]" lacks the last character of a CDATA end.
  const char* tokens[] = {"<", ">", "/", "&", ";", "'", "\"", "=", " ", "\r", "\t", "]]>", "&#x41;", "&lt;", "<!--", "-->",
                          "<![CDATA[", "]]", ":", "x:", "\xC3", "\xC3\xA9", "\x01", "<v>", "</v>", "<c/>", "</c>", "?>"};
  // A constant seed gives the same 1,500 mutants on each run, so a failure can be repeated.
  uint64_t seed = 68;
  auto next = [&] {
    // The product wraps modulo 2 to the 64th, which unsigned arithmetic defines. The low bits of
    // such a generator repeat after short cycles, so the shift keeps only the upper 31.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(seed >> 33);
  };
  size_t taken = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string m = base;
    const size_t at = next() % m.size();
    switch (next() % 3) {
      case 0: m[at] = static_cast<char>(next() % 256); break;
      case 1: m.erase(at, 1); break;
      default: m.insert(at, tokens[next() % std::size(tokens)]); break;
    }
    const Readings r = readBoth(bookWithPart(m));
    EXPECT_EQ(r.any, r.expat) << testing::PrintToString(m);
    // An unsure scanner has given no reading to compare, and the check above has already covered
    // the handover to expat.
    if (r.scanner != "error: unsure") {
      ++taken;
      EXPECT_EQ(r.scanner, r.expat) << testing::PrintToString(m);
    }
  }
  // Without this floor a scanner that declined nearly everything would pass the loop. More than
  // 250 of the 1,500 mutants, a sixth, must be read by it alone.
  EXPECT_GT(taken, 250u);  // many mutants are still read by the scanner
}

// The peer workbooks' sheets are all read by the scanner, as expat reads them (messages too).
TEST(ExcelWorkbooks, SheetScannerReadsPeerWorkbooks) {
  testfiles::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(writePeerBooks(dir));
  for (const char* name : {"book.xlsx", "ambiguous.xlsx", "mac.xlsx", "formula.xlsx", "error.xlsx", "resave.xlsx"}) {
    const Readings r = readBoth(readFile(dir / name));
    // Checked on its own because a scanner that declined would otherwise show only as a mismatch
    // with expat, hiding that the sheet was never read.
    EXPECT_NE(r.scanner, "error: unsure") << name;
    EXPECT_EQ(r.scanner, r.expat) << name;
  }
}

}  // namespace
}  // namespace orvane::docsource::excelfile

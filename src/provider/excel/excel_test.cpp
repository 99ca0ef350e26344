#include "provider/excel/excel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "base/test_files.h"
#include "docsource/excelfile/test_workbook.h"

namespace orvane::provider::excel {
namespace {

using namespace docsource::excelfile::testbook;

// A line of /proc/self/status in KiB ("VmHWM", "VmSize").
long statusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(std::string(key) + ":", 0) == 0) return std::stol(line.substr(std::strlen(key) + 1));
  }
  return -1;
}

// Runs work in a forked child, its address space capped at 2 GiB above what it starts with so
// that a fault ends there rather than in the machine's swap. The child's answer, and its peak
// resident size in KiB after the work.
std::pair<std::string, long> inChild(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const rlim_t cap = static_cast<rlim_t>(statusKiB("VmSize") + (2L << 20)) * 1024;
    const struct rlimit limit{cap, cap};
    ::setrlimit(RLIMIT_AS, &limit);
    std::string out;
    try {
      out = work();
    } catch (const std::exception& e) {
      out = std::string("threw: ") + e.what();
    }
    out = std::to_string(statusKiB("VmHWM")) + "\n" + out;
    for (size_t at = 0; at < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const size_t nl = got.find('\n');
  if (nl == std::string::npos) return {"child ended with status " + std::to_string(status), -1};
  return {got.substr(nl + 1), std::stol(got.substr(0, nl))};
}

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

// A 30 MiB shared string shown by 99,990 cells: every part within its limits, a package of half
// a megabyte. Each operation that reads the sheet's table stops at the table's text limit, with
// the program's peak staying far below what the cells would spell out (3 TB); listing reads the
// sheet only up to its first value. The same string of white space only leaves every row blank,
// which is found once for the string, not once per cell.
TEST(ExcelProvider, ALongSharedStringInEveryCellIsRefused) {
  testfiles::TempDir dir;
  std::string rows = row(1, inl("A1", "text"));
  for (int r = 2; r <= 99991; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"s\"><v>0</v></c></row>";
  for (const char fill : {'x', ' '}) {
    Parts parts = workbookParts({{"Data", rows, "", ""}});
    parts["xl/sharedStrings.xml"] = "<sst><si><t xml:space=\"preserve\">" + std::string(30u << 20, fill) + "</t></si></sst>";
    testfiles::WriteFile(dir / "book.xlsx", zipOf(parts));
    ConnectionConfig c;
    c.provider = "excel";
    c.database = dir / "book.xlsx";
    auto [answers, peakKiB] = inChild([&c] {
      const Provider p;
      auto text = [](const auto& r) { return r ? std::string("ok") : r.error().message(); };
      std::string out;
      auto tables = p.ListTables(c, "data");
      out += "tables: " + (tables ? (tables->size() == 1 ? (*tables)[0].name : "?") : tables.error().message()) + "\n";
      out += "columns: " + text(p.ListColumns(c, "", "Data")) + "\n";
      out += "test: " + text(p.TestConnection(c)) + "\n";
      auto preview = p.PreviewQuery(c, "SELECT * FROM Data", {}, 100);
      out += "preview: " + (preview && *preview ? std::to_string((*preview)->rows.size()) + " rows" : text(preview)) + "\n";
      out += "fields: " + text(FieldsFromSQL(c, "SELECT text FROM Data", nullptr)) + "\n";
      out += "rows: " + text(FetchTypedRows(c, "SELECT * FROM Data", nullptr, 0)) + "\n";
      return out;
    });
    const std::string limit = "worksheet \"Data\" exceeds the 67108864 byte text limit";
    const std::string expected = fill == 'x'
        ? "tables: Data\ncolumns: " + limit + "\ntest: " + limit + "\npreview: " + limit + "\nfields: " + limit +
              "\nrows: " + limit + "\n"
        : std::string("tables: Data\ncolumns: ok\ntest: ok\npreview: 0 rows\nfields: ok\nrows: ok\n");
    std::printf("fill '%c': peak %ld KiB\n", fill, peakKiB);
    EXPECT_EQ(answers, expected) << "fill '" << fill << "'";
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 1L << 20) << "peak " << peakKiB << " KiB, fill '" << fill << "'";
  }
}

}  // namespace
}  // namespace orvane::provider::excel

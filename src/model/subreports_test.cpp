/*
 * Checks how a sub-report element's settings turn into paths, keys and Java expressions, partly
 * with tables of input and wanted output. Sub builds the element under test; the tests then read
 * its effective expressions, or put it in a Report and ask for the references. Defaults are
 * checked both through EnsureSubreportDefaults and through NormalizeElement. The tests share no
 * state, so their order does not matter.
 */
#include "model/subreports.h"

#include <gtest/gtest.h>

#include "model/normalize.h"

namespace orvane::model {
namespace {

// The id joins key and path, so elements built from different pairs can sit in one Report, though
// Sub("a", "") and Sub("", "a") would clash. It is built before the two strings are moved from.
Element Sub(std::string key, std::string path) {
  Element e;
  e.id = "s-" + key + path;
  e.type = "subreport";
  e.subreportReportKey = std::move(key);
  e.subreportPath = std::move(path);
  return e;
}

// Each word goes through all three normalisers, which read it independently: "json" is both a
// "collection" mode and a kind, while "beans" names a kind only and leaves the mode at "same".
TEST(Subreports, ModeAliases) {
  const struct {
    const char* in;
    const char* ds;
    const char* conn;
    const char* kind;
  } cases[] = {
      {" Empty_Data_Source ", "empty", "main", ""},
      {"emptydatasource", "empty", "main", ""},
      {"NewQuery", "newQuery", "main", ""},
      {"json", "collection", "main", "json"},
      {"beans", "same", "main", "bean"},
      {"Table_Dataset", "same", "main", "tableDataset"},
      {"Custom", "same", "custom", ""},
      {"whatever", "same", "main", ""},
      {"", "same", "main", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeSubreportDataSourceMode(c.in), c.ds) << c.in;
    EXPECT_EQ(NormalizeSubreportConnectionMode(c.in), c.conn) << c.in;
    EXPECT_EQ(NormalizeSubreportCollectionKind(c.in), c.kind) << c.in;
  }
}

TEST(Subreports, KeysAndPaths) {
  EXPECT_EQ(RelativeSubreportJasperPath("Monthly Sales"), "reports/monthly-sales.jasper");
  EXPECT_EQ(RelativeSubreportJasperPath(" ... "), "");
  EXPECT_EQ(SanitizeReportKey(" Sales Summary.json "), "Sales-Summary");
  // A run of other characters becomes one dash: the "à" and the two spaces before "vu" leave a
  // single "-". The dot in "b.c" is inside a folder name, so no extension is cut there.
  EXPECT_EQ(SanitizeReportKey("a/b.c/Déjà  vu"), "a-b-c-D-j-vu");
  EXPECT_EQ(SanitizeReportKey("__x--y__.jrxml"), "x-y");
  EXPECT_EQ(humanizeReportKey("monthly-sales_summary"), "Monthly Sales Summary");

  const struct {
    const char* in;
    const char* want;
  } canonical[] = {
      {"Sales Summary", "reports/sales-summary.jasper"},
      {"C:\\jobs\\Sub_1.JRXML", "C:/jobs/sub-1.jrxml"},
      {"reports/x.pdf", "reports/x.jasper"},
      {"reports//a/../Monthly Sales.JASPER", "reports/monthly-sales.jasper"},
      {"$P{dir} + \"\\\\x.jasper\"", "$P{dir} + \"\\\\x.jasper\""},
      {"", ""},
  };
  // This function tidies a path but does not confine it: the C:/ row keeps its folder and its
  // ".jrxml", while ".pdf" turns into ".jasper".
  for (const auto& c : canonical) EXPECT_EQ(canonicalSubreportResource(c.in), c.want) << c.in;
}

// Only plain paths that stay inside reports/ are used; expressions are the user's Java.
TEST(Subreports, PathsAreConfinedToReports) {
  const struct {
    const char* path;
    const char* expression;  // "" when the element is not written
  } cases[] = {
      {"reports/Monthly Sales.jrxml", "\"reports/monthly-sales.jasper\""},
      {"Monthly Sales", "\"reports/monthly-sales.jasper\""},
      {"./reports/sub/../x.jasper", "\"reports/x.jasper\""},
      {"reports\\y.JASPER", "\"reports/y.jasper\""},
      {"../x", ""},
      {"/tmp/x.jasper", ""},
      {"C:\\jobs\\Sub_1.JRXML", ""},
      {"C:x.jasper", ""},
      {"reports/../../x", ""},
      {"other/x.jasper", ""},
      {"$P{SUB}", "$P{SUB}"},
      {"\"/abs/x.jasper\"", "\"/abs/x.jasper\""},
  };
  for (const auto& c : cases) {
    Element e = Sub("", c.path);
    EXPECT_EQ(EffectiveSubreportExpression(e), c.expression) << c.path;
    Report r;
    r.elements[e.id] = e;
    auto refs = SubreportRefs(&r);
    // A usable plain path also yields text beginning with a quote, since it is written as a Java
    // literal, so a quoted expression can only be told apart by looking at the path itself.
    // Expressions and unwritten elements must give neither a reference nor a key.
    if (std::string_view(c.expression).empty() || c.expression[0] == '$' ||
        std::string_view(c.path).front() == '"') {
      EXPECT_TRUE(refs.empty()) << c.path;
      EXPECT_TRUE(SubreportReportKeys(&r).empty()) << c.path;
    } else {
      ASSERT_EQ(refs.size(), 1u) << c.path;
    }
  }
  // Naming nothing gives the two-character Java literal, unlike the empty string that marks an
  // element not to be written.
  EXPECT_EQ(EffectiveSubreportExpression(Sub("", "")), "\"\"");
  EXPECT_EQ(EffectiveSubreportExpression(Sub("Monthly Sales", "")),
            "\"reports/monthly-sales.jasper\"");
}

TEST(Subreports, RefsAndKeys) {
  Report r;
  // Six elements give three files: the first two name the same one, by key and by path, and the
  // last two give none.
  for (auto e : {Sub("Monthly Sales", ""), Sub("", "reports/monthly-sales.jasper"),
                 Sub("", ".\\reports\\Orders.jrxml"), Sub("", "reports/raw"),
                 Sub("", "$P{x}"), Sub("", "../../etc/x.jasper")}) {
    r.elements[e.id] = e;
  }
  auto refs = SubreportRefs(&r);
  // Sorting makes the check independent of element order. Capitals sort before small letters, so
  // "Orders" comes first here, while its key is lowercased and comes after "monthly-sales".
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(refs, (std::vector<std::string>{"reports/Orders.jasper", "reports/monthly-sales.jasper",
                                            "reports/raw.jasper"}));
  auto keys = SubreportReportKeys(&r);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"monthly-sales", "orders", "raw"}));
  EXPECT_TRUE(SubreportRefs(nullptr).empty());
  EXPECT_TRUE(SubreportReportKeys(nullptr).empty());
}

TEST(Subreports, Defaults) {
  Element byKey = Sub("Monthly Sales", "");
  // A name equal to the type word counts as unset and is replaced by a title made from the key;
  // the name "Orders" further down is kept.
  byKey.name = "subreport";
  byKey.subreportParameters.push_back(SubreportParameterMapping{"", "Year", {}});
  byKey.subreportParameters.push_back(SubreportParameterMapping{"keep", "Month", {}});
  Element normalized = NormalizeElement(byKey);
  EXPECT_EQ(normalized.subreportReportKey, "monthly-sales");
  EXPECT_EQ(normalized.subreportPath, "reports/monthly-sales.jasper");
  EXPECT_EQ(normalized.name, "Monthly Sales");
  EXPECT_EQ(normalized.subreportDataSource, "same");
  EXPECT_EQ(normalized.subreportConnection, "main");
  EXPECT_FALSE(normalized.subreportParameters[0].id.empty());
  EXPECT_EQ(normalized.subreportParameters[1].id, "keep");
  // A second pass must change nothing: a parameter id generated by the first one has to survive.
  Element again = NormalizeElement(normalized);
  EXPECT_EQ(again.subreportParameters[0].id, normalized.subreportParameters[0].id);
  EXPECT_EQ(again.subreportPath, normalized.subreportPath);

  Element named = Sub("Monthly Sales", "");
  named.name = "Orders";
  EnsureSubreportDefaults(&named);
  EXPECT_EQ(named.name, "Orders");

  Element byPath = Sub("", "reports/Monthly Sales.jrxml");
  EnsureSubreportDefaults(&byPath);
  EXPECT_EQ(byPath.subreportReportKey, "monthly-sales");
  // The stored path keeps ".jrxml"; only the reference drawn from it becomes ".jasper".
  EXPECT_EQ(byPath.subreportPath, "reports/monthly-sales.jrxml");
  Report r;
  r.elements[byPath.id] = byPath;
  EXPECT_EQ(SubreportRefs(&r), (std::vector<std::string>{"reports/monthly-sales.jasper"}));

  // An expression is nobody's key and stays as written.
  Element expr = Sub("", " $P{SUB_DIR} + \"\\\\x.jasper\"");
  EnsureSubreportDefaults(&expr);
  EXPECT_EQ(expr.subreportReportKey, "");
  EXPECT_EQ(expr.subreportPath, " $P{SUB_DIR} + \"\\\\x.jasper\"");
  EXPECT_EQ(EffectiveSubreportExpression(expr), "$P{SUB_DIR} + \"\\\\x.jasper\"");

  Element other;
  other.type = "field";
  EnsureSubreportDefaults(&other);
  EXPECT_EQ(other.subreportDataSource, "");
  EnsureSubreportDefaults(nullptr);
}

TEST(Subreports, RowsAndMappings) {
  const struct {
    const char* ds;
    const char* conn;
    const char* connExpr;
    const char* kind;
    const char* collExpr;
    const char* wantConn;
    const char* wantDS;
  } cases[] = {
      {"collection", "", "", "beans", "", "",
       "new net.sf.jasperreports.engine.data.JRBeanCollectionDataSource(java.util.Collections.emptyList())"},
      {"json", "", "", "json", "", "",
       "new net.sf.jasperreports.json.data.JsonDataSource(new "
       "java.io.ByteArrayInputStream(\"{}\".getBytes(\"UTF-8\")))"},
      {"collection", "", "", "", " $P{rows} ", "", "$P{rows}"},
      {"collection", "", "", "table", "", "", "$P{REPORT_DATA_SOURCE}"},
      {"empty", "custom", "$P{c}", "", "", "",
       "new net.sf.jasperreports.engine.JREmptyDataSource()"},
      {"same", "custom", "  ", "", "", "$P{REPORT_CONNECTION}", ""},
      {"newQuery", "custom", " $P{other} ", "", "", "$P{other}", ""},
      {"", "", "", "", "", "$P{REPORT_CONNECTION}", ""},
  };
  // In each row exactly one of the two results is non-empty: a connection or a data source. A
  // blank custom connection falls back to $P{REPORT_CONNECTION}, and the "empty" mode drops even a
  // custom connection that has an expression.
  for (const auto& c : cases) {
    Element e = Sub("k", "");
    e.subreportDataSource = c.ds;
    e.subreportConnection = c.conn;
    e.subreportConnectionExpr = c.connExpr;
    e.subreportCollectionKind = c.kind;
    e.subreportCollectionExpr = c.collExpr;
    EXPECT_EQ(EffectiveConnectionExpression(e), c.wantConn) << c.ds;
    EXPECT_EQ(EffectiveDataSourceExpression(e), c.wantDS) << c.ds;
  }

  SubreportParameterMapping empty;
  EXPECT_EQ(CompileExpression(empty), "\"\"");
  SubreportParameterMapping field{"", "Region", {}};
  field.source.type = "field";
  field.source.field = "region";
  EXPECT_EQ(CompileExpression(field), "$F{region}");
}

TEST(Subreports, TitlesAndMessages) {
  // With no key or name set, the title comes from the file stem, even for a path outside reports/.
  EXPECT_EQ(DisplaySubreportTitle(Sub("", "C:\\jobs\\monthly_sales.jasper")), "Monthly Sales");
  EXPECT_EQ(DisplaySubreportTitle(Sub("", "")), "Subreport");
  EXPECT_EQ(DescribeBrokenSubreportRef("monthly-sales", "reports/monthly-sales.jasper"),
            "Subreport \"Monthly Sales\" is missing (expected reports/monthly-sales.jasper)");
  // Without a key the expected path stands in for the title; its quote is escaped there and left
  // as it is in the brackets.
  EXPECT_EQ(DescribeBrokenSubreportRef("", "reports/x\".jasper"),
            "Subreport \"reports/x\\\".jasper\" is missing (expected reports/x\".jasper)");
}

}  // namespace
}  // namespace orvane::model

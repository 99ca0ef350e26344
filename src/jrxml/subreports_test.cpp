/*
 * Writes sub-report elements through ReportEmitter and checks the row source chosen, the layout
 * attributes, the parameters and the paths that give no element. The fixture builds a report with
 * three loaded targets, and Write fills the member e and passes it to a new emitter. e keeps its
 * values afterwards, so a test can alter it and write it again, until the next Write replaces it.
 */
#include <gtest/gtest.h>

#include "jrxml/emitter.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace orvane::jrxml {
namespace {

// The targets differ in what decides the row source: Notes has no query, Monthly has one on the
// report's own connection, and Elsewhere has the same query saved against another connection.
class SubreportWriterTest : public ::testing::Test {
 protected:
  SubreportWriterTest() : r(model::NewReport("R")) {
    model::Report empty = model::NewReport("Notes");
    model::Report queried = model::NewReport("Monthly");
    queried.query.mode = "sql";
    queried.query.manualSql = "select 1";
    queried.dataSource.connectionId = "main";
    // Copied after the query and its mode are set, so only the connection differs. The report's
    // name stays "Monthly" too; the target is found by its key.
    model::Report elsewhere = queried;
    elsewhere.dataSource.connectionId = "files";
    elsewhere.dataSource.connectionName = "Shop files";
    r.dataSource.connectionId = "main";
    // The keys are in lower case while the cases ask for "Notes" or "Monthly", so the lookup has
    // to match them regardless of case.
    model::SetSubreportTargets(r, {{"notes", std::make_shared<const model::Report>(empty)},
                                   {"monthly", std::make_shared<const model::Report>(queried)},
                                   {"elsewhere", std::make_shared<const model::Report>(elsewhere)}});
  }

  // An empty vector means that the element was not written. The defaults suit a sibling that reads
  // over the report's connection.
  std::vector<Element> Write(std::string key, std::string path, std::string mode = "same",
                             std::string kind = "") {
    e = model::NewElement(model::ElementSubreport, model::BandByType(r, model::BandSummary)->id,
                          0, 0);
    e.subreportReportKey = std::move(key);
    e.subreportPath = std::move(path);
    e.subreportDataSource = std::move(mode);
    e.subreportCollectionKind = std::move(kind);
    // A new emitter for each call keeps styles and refusals of one case out of the next.
    ReportEmitter em(r);
    return em.elementXML(e);
  }

  model::Report r;
  model::Element e;
};

TEST_F(SubreportWriterTest, Rows) {
  constexpr const char* kEmpty = "new net.sf.jasperreports.engine.JREmptyDataSource()";
  // Each row expects either a connection or a data source, never both, and `why` names the row
  // when a check fails.
  const struct {
    const char* why;
    const char* key;
    const char* mode;
    const char* kind;
    const char* connection;  // "" for none
    const char* dataSource;  // "" for none
  } cases[] = {
      {"a sibling without a query", "Notes", "same", "", "", kEmpty},
      {"a sibling with a query", "Monthly", "newQuery", "", "$P{REPORT_CONNECTION}", ""},
      {"not loaded", "Other", "same", "", "$P{REPORT_CONNECTION}", ""},
      {"json keeps its source", "Notes", "collection", "json", "",
       "new net.sf.jasperreports.json.data.JsonDataSource(new "
       "java.io.ByteArrayInputStream(\"{}\".getBytes(\"UTF-8\")))"},
      {"empty mode", "Monthly", "empty", "", "", kEmpty},
      // A sibling saved against another connection reads that one, by its key.
      {"another connection", "Elsewhere", "same", "",
       "com.orvane.map.Connections.get(\"files\", \"Subreport \\\"Subreport\\\"\", \"Shop files\", "
       "$P{REPORT_PARAMETERS_MAP})",
       ""},
  };
  for (const auto& c : cases) {
    auto out = Write(c.key, "", c.mode, c.kind);
    ASSERT_EQ(out.size(), 1u) << c.why;
    // An unset expression and an empty one read alike here, which lets the table write "" for
    // none.
    EXPECT_EQ(out[0].connectionExpression.value_or(""), c.connection) << c.why;
    EXPECT_EQ(out[0].dataSourceExpression.value_or(""), c.dataSource) << c.why;
  }
}

TEST_F(SubreportWriterTest, ElementAndParameters) {
  // This mapping has a value but no parameter name and has to be dropped. The next has a name but
  // no source, and has to come out trimmed, with an empty string literal as its value.
  model::SubreportParameterMapping unnamed;
  unnamed.source.type = "literal";
  unnamed.source.literal = "x";
  model::SubreportParameterMapping empty;
  empty.subreportParameter = " Year ";
  // With no path given, the file name comes from the key: "Monthly Sales" becomes monthly-sales.
  // No such target is loaded, so the connection is not replaced by an empty data source.
  auto out = Write("Monthly Sales", "");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, "subreport");
  EXPECT_EQ(out[0].expression, std::optional<std::string>("\"reports/monthly-sales.jasper\""));
  // New sub-reports stretch with their contents and remove the line when blank.
  EXPECT_EQ(out[0].stretchType, "ElementGroupHeight");
  EXPECT_EQ(out[0].overflowType, "Stretch");
  EXPECT_EQ(out[0].positionType, "");
  EXPECT_EQ(out[0].removeLineWhenBlank, std::optional<bool>(true));
  EXPECT_EQ(out[0].printRepeatedValues, std::optional<bool>(true));

  // e still holds what Write put there, so only the changes are set before it is written again.
  e.keepTogether = true;
  e.subreportParameters = {unnamed, empty};
  e.subreportConnection = "custom";
  e.subreportConnectionExpr = " $P{OtherConnection} ";
  ReportEmitter em(r);
  Element rec = em.elementXML(e)[0];
  EXPECT_EQ(rec.positionType, "Float");
  ASSERT_EQ(rec.parameters.size(), 1u);
  EXPECT_EQ(rec.parameters[0].name, "Year");
  EXPECT_EQ(rec.parameters[0].expression, std::optional<std::string>("\"\""));
  EXPECT_EQ(rec.connectionExpression, std::optional<std::string>("$P{OtherConnection}"));
  EXPECT_EQ(e.subreportReportKey, "Monthly Sales") << "the stored element is not changed";

  // A path that holds a parameter reference is passed on as an expression, without being quoted as
  // a file name.
  auto expr = Write("", "$P{SUB_DIR} + \"/x.jasper\"");
  ASSERT_EQ(expr.size(), 1u);
  EXPECT_EQ(expr[0].expression, std::optional<std::string>("$P{SUB_DIR} + \"/x.jasper\""));
  // These leave the reports folder by a parent step, an absolute path, a drive letter, and a path
  // that starts inside but climbs out: reports/../../x ends one level above the project.
  for (const char* outside : {"../x", "/tmp/x.jasper", "C:\\jobs\\Sub_1.JRXML", "reports/../../x"}) {
    EXPECT_TRUE(Write("", outside).empty()) << outside;
  }
}

}  // namespace
}  // namespace orvane::jrxml

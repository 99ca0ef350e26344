// A report over a saved BigQuery connection previews rows the program fetched itself from the
// service (the HTTPS stand-in here); the report runtime converts their texts to the declared
// classes and prints them.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "platform/bigquery/standin/standin.h"

namespace orvane::app {
namespace {

TEST(BigQueryPreview, ReportPrintsTypedRowsFromTheService) {
  const std::string runtime = std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
  if (!std::filesystem::exists(runtime + "/lib/orvane-report-runtime.jar")) {
    // A missing runtime jar fails the test only where CI is "true"; elsewhere the test is skipped.
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "no report runtime built";
    GTEST_SKIP() << "no report runtime built";
  }
  testfiles::TempDir home;
  // Declared after the temporary directory, so it is destroyed first: HOME points back before the
  // directory goes.
  struct HomeGuard {
    std::string saved;
    ~HomeGuard() { setenv("HOME", saved.c_str(), 1); }
  } guard{std::getenv("HOME") ? std::getenv("HOME") : ""};
  // Set before the app is made, so a HOME read from here on is the temporary one.
  setenv("HOME", home.path().c_str(), 1);

  platform::bigquery::standin::Server server;
  server.Install();
  // Every query gets the same two rows, whatever its SQL says.
  server.onQuery = [](const json::Value&) {
    platform::bigquery::standin::Answer a;
    a.schema = json::Value::parse(R"({"fields":[{"name":"day","type":"DATE"},
      {"name":"at","type":"TIMESTAMP"},{"name":"amount","type":"NUMERIC"},{"name":"city","type":"STRING"}]})");
    // Timestamps count microseconds since 1970, so 1714564800120000 is 2024-05-01 12:00:00.12 UTC.
    // The second row brings the edge cases: a year below 1000, a null timestamp and a negative
    // amount.
    a.rows = {json::Value::parse(R"({"f":[{"v":"2024-05-01"},{"v":"1714564800120000"},{"v":"12.5"},{"v":"Maipu"}]})"),
              json::Value::parse(R"({"f":[{"v":"0907-03-05"},{"v":null},{"v":"-3"},{"v":"Vina"}]})")};
    return a;
  };

  auto app = NewApp();
  app->SetRuntimeLocator([runtime] {
    jasper::Host host = jasper::Host::Current();
    auto real = host.getenv;
    // Only ORVANE_JASPER_HOME is answered here; other names go to the real lookup, which was
    // copied out before being replaced.
    host.getenv = [real, runtime](const std::string& name) {
      return name == "ORVANE_JASPER_HOME" ? runtime : real(name);
    };
    return jasper::FindRuntime(host);
  });
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  provider::ConnectionConfig c;
  c.name = "Sales";
  c.provider = "bigquery";
  c.options["projectId"] = "p";
  c.password = server.KeyJSON();
  auto saved = app->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();

  model::Report r = app->GetReport().Decode();
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  int x = 10;
  // The columns run in another order than the schema's, so values must be matched by name. With a
  // step of 135 and a width of 130 they start at 10, 145, 280 and 415, leaving gaps of 5.
  for (const char* name : {"day", "amount", "city", "at"}) {
    model::Element e = model::NewElement(model::ElementField, detail.id, x, 2);
    e.bounds = model::Rect{double(x), 2, 130, 20};
    e.binding.type = "field";
    e.binding.field = name;
    model::AddElement(r, e);
    x += 135;
  }
  const std::string sql = "SELECT day, at, amount, city FROM `sales.orders`";
  // These classes are what the runtime must turn the service's texts into, for example "12.5" into
  // a BigDecimal.
  r.fields = {model::Field{"day", "day", "java.time.LocalDate", "date", ""},
              model::Field{"at", "at", "java.sql.Timestamp", "datetime", ""},
              model::Field{"amount", "amount", "java.math.BigDecimal", "number", ""},
              model::Field{"city", "city", "java.lang.String", "text", ""}};
  r.dataSource.provider = "bigquery";
  r.dataSource.connectionId = saved->id;
  r.dataSource.connectionName = "Sales";
  r.query.mode = std::string(model::QueryModeSQL);
  r.query.manualSql = sql;
  r.query.connectionId = saved->id;
  r.queryString = sql;
  app->SetReport(r);

  preview::Result res = app->PreviewReport({});
  // Stops here on failure, with the result's JSON cut to 600 characters.
  ASSERT_TRUE(res.ok) << res.JSON().substr(0, 600);
  const std::string pdf = home / "out.pdf";
  ASSERT_TRUE(fs::WriteFileAtomic(pdf, res.PdfBytes()));
  // The "-" sends the extracted text to standard output, where the checks read it.
  auto text = process::Run(process::Command{.path = "pdftotext", .args = {pdf, "-"}});
  ASSERT_TRUE(text);
  // Only the years of the dates are looked for, so their print format stays free; "0907" must keep
  // its leading zero.
  for (const char* want : {"Maipu", "Vina", "2024", "0907", "12.5", "-3"}) {
    EXPECT_TRUE(strings::Contains(text->out, want)) << want << " in:\n" << text->out;
  }
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app

// A report over a saved Cassandra connection previews the node's rows: the program reads them
// over its own CQL client and the report runtime prints them in the fields' classes.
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
#include "provider/cassandra/cql/testnode.h"

namespace orvane::app {
namespace {

// Writes one row to a live Cassandra node, saves a connection to it through an App, and gives the
// report one field per column over that connection. The preview's PDF is turned back into text and
// searched for the inserted values. HOME points to a temporary folder before the App is created,
// and the report runtime is located through an overridden environment lookup. A missing runtime
// jar ends the test before the node is needed.
TEST(CassandraPreview, ReportOverANodePrintsItsTypedValues) {
  const std::string runtime = std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
  if (!std::filesystem::exists(runtime + "/lib/orvane-report-runtime.jar")) {
    // A missing runtime is a failure only where CI is exactly "true"; elsewhere the test is
    // skipped.
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "no report runtime built";
    GTEST_SKIP() << "no report runtime built";
  }
  ORVANE_REQUIRE_CASSANDRA(node);
  auto admin = node->Admin();
  ASSERT_TRUE(admin);
  // The statements run in order and can be repeated: an INSERT with the same primary key
  // overwrites the row in Cassandra. The total is 2^53 + 1, which a double would round to
  // 9007199254740992, so the test notices a bigint that passes through floating point.
  for (const char* s : {
           "CREATE KEYSPACE IF NOT EXISTS report_ks WITH replication = {'class': 'SimpleStrategy', "
           "'replication_factor': 1}",
           "CREATE TABLE IF NOT EXISTS report_ks.sales (id uuid PRIMARY KEY, qty int, total bigint, price decimal, "
           "sold timestamp, day date)",
           "INSERT INTO report_ks.sales (id, qty, total, price, sold, day) VALUES "
           "(6f9619ff-8b86-d011-b42d-00c04fc964ff, 7, 9007199254740993, 12.75, '2024-05-01T12:30:00Z', "
           "'2024-05-02')",
       }) {
    ASSERT_TRUE(admin->Query(s)) << s;
  }

  testfiles::TempDir home;
  // Declared after the temporary folder and before the App, so on any exit, a failed ASSERT
  // included, the App goes first, then HOME is restored, then the folder is removed.
  struct HomeGuard {
    std::string saved;
    ~HomeGuard() { setenv("HOME", saved.c_str(), 1); }
  } guard{std::getenv("HOME") ? std::getenv("HOME") : ""};
  setenv("HOME", home.path().c_str(), 1);
  auto app = NewApp();
  app->SetRuntimeLocator([runtime] {
    jasper::Host host = jasper::Host::Current();
    auto real = host.getenv;
    // Only this one variable is answered here; other names still reach the real environment.
    host.getenv = [real, runtime](const std::string& name) {
      return name == "ORVANE_JASPER_HOME" ? runtime : real(name);
    };
    return jasper::FindRuntime(host);
  });
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  provider::ConnectionConfig c = node->Config("report_ks");
  c.name = "Sales";
  c.passwordSet = true;
  auto saved = app->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();

  model::Report r = app->GetReport().Decode();
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  struct Col {
    const char* name;
    const char* cls;
  } cols[] = {{"qty", "java.lang.Integer"},      {"total", "java.lang.Long"},
              {"price", "java.math.BigDecimal"}, {"sold", "java.sql.Timestamp"},
              {"day", "java.time.LocalDate"},    {"id", "java.util.UUID"}};
  r.fields.clear();
  // Rows are 14 high and 15 apart. Six columns start at 2, 17, 32, 47, 62 and 77, so y ends at 92
  // and the band becomes 94 high, enough for the last row, which ends at 91.
  int y = 2;
  for (const auto& col : cols) {
    model::Element e = model::NewElement(model::ElementField, detail.id, 10, y);
    e.bounds = model::Rect{10, double(y), 400, 14};
    e.binding.type = "field";
    e.binding.field = col.name;
    model::AddElement(r, e);
    r.fields.push_back(model::Field{col.name, col.name, col.cls, model::DataTypeFromJavaClass(col.cls), ""});
    y += 15;
  }
  detail.height = y + 2;
  const std::string sql = "SELECT id, qty, total, price, sold, day FROM sales";
  r.dataSource.provider = "cassandra";
  r.dataSource.connectionId = saved->id;
  r.dataSource.connectionName = "Sales";
  r.query.mode = std::string(model::QueryModeSQL);
  r.query.manualSql = sql;
  r.query.connectionId = saved->id;
  // SetReport gets this report without a compile step, so the SQL to run is set by hand beside the
  // manual SQL.
  r.queryString = sql;
  app->SetReport(r);

  preview::Result res = app->PreviewReport({});
  ASSERT_TRUE(res.ok) << res.JSON().substr(0, 600);
  const std::string pdf = home / "out.pdf";
  ASSERT_TRUE(fs::WriteFileAtomic(pdf, res.PdfBytes()));
  auto text = process::Run(process::Command{.path = "pdftotext", .args = {pdf, "-"}});
  ASSERT_TRUE(text);
  for (const char* want : {"7", "9007199254740993", "12.75", "2024-05-02", "6f9619ff-8b86-d011-b42d-00c04fc964ff"}) {
    EXPECT_TRUE(strings::Contains(text->out, want)) << want << " in:\n" << text->out;
  }
  // The Secret Service is shared by the whole run: leave no password behind.
  EXPECT_TRUE(app->DeleteConnection(saved->id));
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app

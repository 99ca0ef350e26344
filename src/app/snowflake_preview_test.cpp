// A report over a saved Snowflake connection with an inline key previews on fakesnow through
// the real preview runner; the render's key file is gone afterwards.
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
#include "platform/jdbc/jdbc.h"
#include "platform/sqldb/sqldb.h"
#include "provider/snowflake/snowflake.h"

namespace orvane::app {
namespace {

TEST(SnowflakePreview, InlineKeyReportPrintsFakesnowRows) {
  const std::string runtime = std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
  // The jar is what the build leaves behind, so its absence means the preview cannot run. On CI
  // that fails the test, since a skip there would pass unnoticed; elsewhere the test is skipped.
  if (!std::filesystem::exists(runtime + "/lib/orvane-report-runtime.jar")) {
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "no report runtime built";
    GTEST_SKIP() << "no report runtime built";
  }
  const char* host = std::getenv("ORVANE_TEST_SNOWFLAKE_HOST");
  const char* port = std::getenv("ORVANE_TEST_SNOWFLAKE_PORT");
  if (!host || !port || !std::getenv("ORVANE_TEST_SECRET_SERVICE")) {
    // getenv is tested before its result goes into std::string, because building a string from a
    // null pointer is undefined.
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
      FAIL() << "fakesnow or the Secret Service is not set up";
    GTEST_SKIP() << "fakesnow or the Secret Service is not set up (run under scripts/testenv)";
  }
  provider::snowflake::UseAddressForTesting(host, std::atoi(port));
  // ASSERT_ macros return from the test at once, so the address is put back by a destructor and
  // not by a last line that a failure would jump over.
  struct AddressGuard {
    ~AddressGuard() { provider::snowflake::UseAddressForTesting("", 0); }
  } addressGuard;

  // The key is made anew for the run: genpkey writes the PEM to standard output, and pem->out goes
  // straight into the connection's options.
  auto pem = process::Run(process::Command{
      .path = "openssl", .args = {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}});
  ASSERT_TRUE(pem && pem->Success());
  provider::ConnectionConfig c;
  c.name = "Warehouse";
  c.provider = "snowflake";
  c.host = "acme";
  c.username = "reporter";
  c.database = "PREVIEWDB";
  c.options = {{"warehouse", "WH"}, {"authenticator", "keypair"}, {"privateKeyPem", pem->out}};
  {
    platform::jdbc::RegisterDrivers();
    // The setup connection differs from the saved one in its database, because PREVIEWDB comes
    // into being with the first statement below.
    auto setup = c;
    setup.database = "";
    auto db = platform::sqldb::DB::Open("snowflake", *provider::snowflake::buildConfig(setup));
    ASSERT_TRUE(db);
    // One context serves all four statements, so the 60 seconds cover them together.
    auto ctx = platform::sqldb::Context::Background().WithTimeout(std::chrono::seconds(60));
    // The order matters: database, schema, table, rows. CREATE OR REPLACE drops the rows of an
    // earlier run, so the table holds exactly the two cities inserted here.
    for (const char* sql : {"CREATE DATABASE IF NOT EXISTS PREVIEWDB", "CREATE SCHEMA IF NOT EXISTS PREVIEWDB.PUBLIC",
                            "CREATE OR REPLACE TABLE PREVIEWDB.PUBLIC.CITIES (NAME VARCHAR)",
                            "INSERT INTO PREVIEWDB.PUBLIC.CITIES VALUES ('Valparaiso'), ('Temuco')"}) {
      auto done = (*db)->Exec(ctx, sql);
      ASSERT_TRUE(done) << sql << ": " << done.error().message();
    }
  }

  // Declared before the guards and the app, so it is destroyed after them: HOME and TMPDIR point
  // elsewhere again before the folder is removed.
  testfiles::TempDir home;
  struct HomeGuard {
    std::string saved;
    ~HomeGuard() { setenv("HOME", saved.c_str(), 1); }
  } guard{std::getenv("HOME") ? std::getenv("HOME") : ""};
  setenv("HOME", home.path().c_str(), 1);
  // The engine's work folders (and a render's key file) come under this run's own folder.
  struct TmpGuard {
    std::string saved;
    // Tells an unset TMPDIR from an empty one, so that an unset variable is unset again
    // afterwards.
    bool had;
    ~TmpGuard() {
      if (had) {
        setenv("TMPDIR", saved.c_str(), 1);
      } else {
        unsetenv("TMPDIR");
      }
    }
  } tmpGuard{std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "", std::getenv("TMPDIR") != nullptr};
  // The folder must exist before TMPDIR names it. It lies under home, so the search at the end of
  // the test also covers the engine's work folders.
  std::filesystem::create_directories(home / "tmp");
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  auto app = NewApp();
  // Has to come before InitWithProgress, which looks for the runtime while it builds the engines.
  app->SetRuntimeLocator([runtime] {
    jasper::Host h = jasper::Host::Current();
    // The real lookup is copied out first; the new function answers one name itself and passes the
    // others on, without calling itself.
    auto real = h.getenv;
    h.getenv = [real, runtime](const std::string& name) {
      return name == "ORVANE_JASPER_HOME" ? runtime : real(name);
    };
    return jasper::FindRuntime(h);
  });
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto saved = app->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();

  model::Report r = app->GetReport().Decode();
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  model::Element e = model::NewElement(model::ElementField, detail.id, 10, 2);
  e.bounds = model::Rect{10, 2, 300, 20};
  e.binding.type = "field";
  e.binding.field = "NAME";
  model::AddElement(r, e);
  const std::string sql = "SELECT NAME FROM PREVIEWDB.PUBLIC.CITIES ORDER BY NAME";
  r.fields = {model::Field{"NAME", "NAME", "java.lang.String", "text", ""}};
  r.dataSource.provider = "snowflake";
  r.dataSource.connectionId = saved->id;
  r.dataSource.connectionName = "Warehouse";
  r.query.mode = std::string(model::QueryModeSQL);
  r.query.manualSql = sql;
  r.query.connectionId = saved->id;
  r.queryString = sql;
  app->SetReport(r);

  preview::Result res = app->PreviewReport({});
  ASSERT_TRUE(res.ok) << res.JSON().substr(0, 600);
  const std::string pdf = home / "out.pdf";
  ASSERT_TRUE(fs::WriteFileAtomic(pdf, res.PdfBytes()));
  // The "-" sends the extracted text to standard output, where text->out picks it up.
  auto text = process::Run(process::Command{.path = "pdftotext", .args = {pdf, "-"}});
  ASSERT_TRUE(text);
  EXPECT_TRUE(strings::Contains(text->out, "Valparaiso")) << text->out;
  EXPECT_TRUE(strings::Contains(text->out, "Temuco")) << text->out;
  // Shutdown closes the preview engine, which removes its work folder, so a key file found after
  // this point is one that was left behind.
  app->Shutdown();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    // EXPECT and not ASSERT: every leftover is listed, and the connection is still deleted below.
    EXPECT_NE(entry.path().filename(), "snowflake-key.pem") << entry.path();
  }
  (void)app->DeleteConnection(saved->id);
}

}  // namespace
}  // namespace orvane::app

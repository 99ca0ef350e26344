// The data commands resolve a database file inside the open project, join suggestions too.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_home.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::app {
namespace {

namespace sq = platform::sqldb;
using namespace std::chrono_literals;

Result<jasper::Runtime> NoJava() { return Fail("no Java here"); }

// Two projects, each with its own copy of shop.db; the connection names a path that exists in
// neither, so only the open project's copy can answer.
TEST(DataCommands, JoinSuggestionsAndForeignKeysUseTheOpenProject) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  TempHome home;
  testfiles::TempDir first, second;
  for (const auto* dir : {&first, &second}) {
    std::filesystem::create_directories(dir->path() + "/data");
    auto db = sq::DB::Open("sqlite", {{"path", dir->path() + "/data/shop.db"}, {"mode", "rwc"}});
    ASSERT_TRUE(db);
    const auto ctx = sq::Context::Background().WithTimeout(10s);
    for (const std::string sql :
         {"CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)",
          dir == &second ? "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER "
                           "REFERENCES customers(id))"
                         : "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER)"}) {
      auto made = (*db)->Exec(ctx, sql);
      ASSERT_TRUE(made) << made.error().message();
    }
  }
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  provider::ConnectionConfig c;
  c.provider = "sqlite";
  c.name = "Shop";
  c.database = home.dir / "moved/shop.db";
  auto saved = app->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();

  // The first project is opened (and its folder handed over) by a data request; then the
  // second becomes the open project.
  app->Design().SetReport(app->GetReport().Decode(), first.path());
  ASSERT_TRUE(app->ListTables(saved->id, "main"));
  app->Design().SetReport(app->GetReport().Decode(), second.path());

  model::QueryTable customers{.id = "c", .schema = "main", .name = "customers", .alias = "c"};
  model::QueryTable orders{.id = "o", .schema = "main", .name = "orders", .alias = "o1"};
  auto joins = app->SuggestJoins(saved->id, {customers}, orders);
  ASSERT_TRUE(joins) << joins.error().message();
  ASSERT_EQ(joins->size(), 1u);
  EXPECT_EQ((*joins)[0].leftColumn, "id");
  EXPECT_EQ((*joins)[0].rightColumn, "customer_id");

  app->Design().SetReport(app->GetReport().Decode(), first.path());
  ASSERT_TRUE(app->ListColumns(saved->id, "main", "orders"));
  app->Design().SetReport(app->GetReport().Decode(), second.path());
  auto keys = app->ListForeignKeys(saved->id, "main", "orders");
  ASSERT_TRUE(keys) << keys.error().message();
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ((*keys)[0].targetTable, "customers");
  app->Shutdown();
}

// Apply on the MariaDB test server: hand-written SQL gives its own fields, not the select list
// left from the visual query; a query whose fields cannot be read is refused in the server's
// words and leaves the report as it was.
TEST(DataCommands, AppliedQueryGivesItsFieldsOnMariaDB) {
  namespace te = platform::sqldb::testenv;
  auto server = te::Find("ORVANE_TEST_MYSQL");
  if (!server) {
    if (te::InCI()) FAIL() << "MariaDB not set up";
    GTEST_SKIP() << "run under scripts/testenv";
  }
  ORVANE_REQUIRE_SECRET_SERVICE();
  {
    auto db = sq::DB::Open("mysql", te::MySQLParams(*server));
    ASSERT_TRUE(db);
    const auto ctx = sq::Context::Background().WithTimeout(30s);
    for (const char* sql : {"DROP TABLE IF EXISTS applied_orders",
                            "CREATE TABLE applied_orders (xid INT, customer VARCHAR(40), "
                            "placed DATE, amount DECIMAL(10,2))"}) {
      auto done = (*db)->Exec(ctx, sql);
      ASSERT_TRUE(done) << done.error().message();
    }
  }
  TempHome home;
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto saved = app->SaveConnection({.name = "Shop", .provider = "mysql", .host = server->host,
                                    .port = *strings::ParseInt(server->port),
                                    .database = server->database, .username = server->user,
                                    .password = server->password, .sslMode = "disable"});
  ASSERT_TRUE(saved) << saved.error().message();
  const auto names = [](const model::Report& r) {
    std::vector<std::string> out;
    for (const auto& f : r.fields) out.push_back(f.name + ":" + f.class_);
    return out;
  };

  model::QueryDefinition q;
  q.mode = "visual";
  q.connectionId = saved->id;
  q.tables = {{.id = "o", .schema = server->database, .name = "applied_orders", .alias = "o"}};
  q.select = {{"1", "o", "customer", "", "", true}};
  auto visual = app->UpdateQuery(q);
  ASSERT_TRUE(visual) << visual.error().message();
  EXPECT_EQ(names(visual->Decode()), std::vector<std::string>{"customer:java.lang.String"});

  q.mode = "sql";
  q.manualSql = "SELECT xid, placed, amount * 2 AS doubled FROM applied_orders";
  auto manual = app->UpdateQuery(q);
  ASSERT_TRUE(manual) << manual.error().message();
  const std::vector<std::string> want = {"xid:java.lang.Integer", "placed:java.util.Date",
                                         "doubled:java.lang.Double"};
  EXPECT_EQ(names(manual->Decode()), want);

  model::QueryDefinition broken = q;
  broken.manualSql = "SELECT nope FROM applied_orders";
  auto refused = app->UpdateQuery(broken);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with(
      "Could not read the fields of this query: Error 1054 (42S22): Unknown column 'nope'"))
      << refused.error().message();
  const model::Report kept = app->GetReport().Decode();
  EXPECT_EQ(names(kept), want);
  EXPECT_EQ(kept.query.manualSql, q.manualSql);
  // One undo step goes back past the SQL to the visual query: the refusal took none.
  EXPECT_EQ(names(app->Undo().Decode()), std::vector<std::string>{"customer:java.lang.String"});
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
